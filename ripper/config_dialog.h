#pragma once
// TConfigDlg ("Options"): the drive kind, copy mode, block count and the speed and
// CD-Text switches of the main window's reader, made for one use and freed afterwards.
// The settings change only when it closes with OK. GUI thread only.

#include <string>

#include "platform/forms/form.h"

class TButton;
class TCheckBox;
class TComboBox;
class TEdit;
class TMMNumberEdit;
class TRadioGroup;
class TUpDown;
class TCDMainForm;

// The block count typed into the edit, limited to 1..50; Fallback when it is no number.
int TypedBlockCount(const std::string& Text, int Fallback);

class TConfigDlg : public TForm {
 public:
  TConfigDlg(TComponent* AOwner, TCDMainForm* Main);
  std::string ClassName() const override { return "TConfigDlg"; }

  void FormShow();
  void FormClose(TCloseAction& Action);
  void spinBlockcountChange();
  void edBlockCountExit();

 private:
  TCDMainForm* main_;
  TEdit* edDeviceName = nullptr;
  TComboBox* comboDeviceType = nullptr;
  TMMNumberEdit* edBlockCount = nullptr;
  TUpDown* spinBlockcount = nullptr;
  TRadioGroup* radioCopyMode = nullptr;
  TCheckBox* ckbIgnoreSpeed = nullptr;
  TCheckBox* ckbReadCDText = nullptr;
};
