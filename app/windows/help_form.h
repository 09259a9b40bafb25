#pragma once
// TfHelp, "Direct help for the Wave Player or Refresher": two tabs of read-only text, how to
// refresh a file and how to record one with the player window. The player's help button
// shows it. GUI thread only.

#include "platform/forms/form.h"

class TMemo;
class TPageControl;
class TTabSheet;

class TfHelp : public TForm {
 public:
  explicit TfHelp(TComponent* AOwner);
  std::string ClassName() const override { return "TfHelp"; }

  TPageControl* PageControl1;
  TTabSheet* TabSheet1;  // "How to Refresh a file"
  TTabSheet* TabSheet2;  // "How to record a file"
  TMemo* Memo1;
  TMemo* Memo2;
};
