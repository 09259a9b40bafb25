#pragma once
// TAnaSetup, "Spectrum Analyzer Setup ...": the analyzer settings a project file keeps.
// Each control applies to the main window's displays at once; "Close && Save" only closes
// (the main window writes the settings when it closes). GUI thread.

#include "platform/forms/form.h"

class TButton;
class TCheckBox;
class TForm1;
class TMMColorButton;
class TMMLEDLabel;
class TMMLEDSpin;
class TMMSwitch;
class TTimer;

class TAnaSetup : public TForm {
 public:
  TAnaSetup(TComponent* AOwner, TForm1& Main);
  std::string ClassName() const override { return "TAnaSetup"; }

  TMMLEDSpin* MMLEDSpinDecay;
  TMMSwitch* MMSwitch1;
  TMMLEDLabel* LedLab1;
  TMMLEDSpin* MMLEDSpin2;
  TMMLEDSpin* ckbSpot;
  TMMLEDSpin* ckbPeak;
  TMMLEDSpin* spn_ol;
  TMMLEDSpin* sp_10ms;
  TCheckBox* DrowFreqScale;
  TCheckBox* WrawAmpScal;
  TCheckBox* ckbInfo;
  TMMColorButton* cb_Top;
  TMMColorButton* cb_middle;
  TMMColorButton* cb_low;
  TButton* Button1;
  TTimer* Timer1;

  void FormCreate();
  void FormShow();
  void Timer1Timer();
  void MMLEDSpinDecayChange();
  void MMSwitch1Change();
  void MMLEDSpin2Change();
  void ckbSpotChange();
  void ckbPeakChange();
  void ckbInfoClick();
  void DrowFreqScaleClick();
  void WrawAmpScalClick();
  void sp_10msChange();
  void cb_lowChange();
  void cb_middleChange();
  void cb_TopChange();
  void Button1Click();  // "Close && Save"

 private:
  // Bar colour Index (1 low, 2 middle, 3 top) of the spectrum and the four main level bars.
  void SetBarColor(int Index, TColor Value);
  TForm1& main_;
};
