/*
 * Declares the analyzer setup window; its constructor creates the controls, and the public
 * pointers below give other code direct access to them.
 */
#pragma once
// TAnaSetup, "Spectrum Analyzer Setup ...": the analyzer settings a project file keeps.

#include "platform/forms/form.h"

class TCheckBox;
class TMMColorButton;
class TMMLEDLabel;
class TMMLEDSpin;
class TMMSwitch;

class TAnaSetup : public TForm {
 public:
  explicit TAnaSetup(TComponent* AOwner);
  std::string ClassName() const override { return "TAnaSetup"; }

  // Each pointer is set in the constructor to the control it creates under the same name.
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
};
