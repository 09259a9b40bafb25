#pragma once
// TAnaSetup, "Spectrum Analyzer Setup ...": the analyzer settings a project file keeps.
// Each control applies to the main window's displays at once; "Close && Save" only closes
// (the main window writes the settings when it closes). GUI thread.

#include <array>

#include "platform/forms/form.h"

class TButton;
class TCheckBox;
class TMMColorButton;
class TMMLEDLabel;
class TMMLEDSpin;
class TMMLevel;
class TMMLevelScale;
class TMMSpectrum;
class TMMSwitch;
class TTimer;

// The main window's displays the setup sets, and what it opens beside. They outlive the setup.
struct TAnalyzerDisplays {
  // The setup opens at the slider panel's left edge, 50 pixels below its top.
  TControl* MainWindow = nullptr;
  TControl* SliderPanel = nullptr;
  TMMSpectrum* Spectrum = nullptr;       // the analyzer: mode, spacing, peaks, scales, colours
  TMMSpectrum* SmallSpectrum = nullptr;  // takes the decay only
  // The input and output bars (left, right, left, right): decay, level scaler, spacing,
  // colours and the overload point.
  std::array<TMMLevel*, 4> ChannelBars{};
  // The other four bars take the overload point only.
  std::array<TMMLevel*, 4> OtherBars{};
  // The two level scales: level scaler and overload point.
  std::array<TMMLevelScale*, 2> Scales{};
};

class TAnaSetup : public TForm {
 public:
  TAnaSetup(TComponent* AOwner, const TAnalyzerDisplays& Displays);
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
  TAnalyzerDisplays displays_;
};
