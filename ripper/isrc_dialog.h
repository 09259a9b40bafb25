#pragma once
// TCDISRCDlg ("Read ISRC-Codes"): the progress window shown, not modal, while the main
// window reads the ISRC code of each track; its Cancel (or closing it) ends the reading
// after the track being read. GUI thread only.

#include <string>

#include "platform/forms/form.h"

class TButton;
class TGauge;
class TLabel;

class TCDISRCDlg : public TForm {
 public:
  explicit TCDISRCDlg(TComponent* AOwner);
  std::string ClassName() const override { return "TCDISRCDlg"; }

  bool GetCancelled() const { return cancelled_; }
  void SetProgress(int Percent);
  void ShowReading(const std::string& Text);

  void btnCancelClick() { cancelled_ = true; }

 private:
  TGauge* Gauge = nullptr;
  TLabel* Label1 = nullptr;
  TButton* btnCancel = nullptr;
  bool cancelled_ = false;
};
