/*
 * Builds the spectrum analyzer setup window: six LED spins, a display mode switch, three check
 * boxes and three colour buttons. Each handler writes its control's value straight onto the
 * analyzer displays and level bars that the main window lent through TAnalyzerDisplays. The design
 * values are placed before any handler is bound, so building pushes nothing to the displays except
 * the three colours, which the constructor applies by hand. Showing the window starts a timer
 * whose first tick turns the spins black and stops it.
 */
#include "app/windows/analyzer_setup_form.h"

#include <iterator>

#include "app/windows/channel_level.h"
#include "displays/level.h"
#include "displays/spectrum.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/form_building.h"
#include "platform/forms/led_controls.h"
#include "platform/forms/level_scale.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/timer.h"
#include "platform/forms/wheel_switch.h"

TAnaSetup::TAnaSetup(TComponent* AOwner, const TAnalyzerDisplays& Displays) : TForm(AOwner), displays_(Displays) {
  SetName("AnaSetup");
  SetCaption("Spectrum Analyzer Setup ...");
  SetBorderStyle(TBorderStyle::bsToolWindow);
  SetFormStyle(TFormStyle::fsStayOnTop);
  SetBounds(0, 0, 430, 340);

  // Each spin gets a caption label named Lbl plus its name, and sits 20 pixels below that label.
  auto spin = [this](const char* Name, const char* Text, int Left, int Top, int Min, int Max, int Value) {
    PlaceCaptioned<TLabel>(this, this, std::string("Lbl") + Name, Text, Left, Top, 130, 18);
    return PlaceRanged<TMMLEDSpin>(this, this, Name, Left, Top + 20, 70, 30, Min, Max, Value);
  };
  // Decay runs from 0 to 16, starting at 6; its handler feeds the small spectrum and the channel
  // bars.
  MMLEDSpinDecay = spin("MMLEDSpinDecay", "Decay (speed)", 10, 10, 0, 16, 6);
  MMLEDSpin2 = spin("MMLEDSpin2", "Level Scaler (db)", 150, 10, -99, -9, -52);
  ckbSpot = spin("ckbSpot", "Vertical Spacing", 290, 10, 0, 4, 1);
  ckbPeak = spin("ckbPeak", "Number of Peaks", 10, 70, 0, 16, 1);
  spn_ol = spin("spn_ol", "OL Led Clipping", 150, 70, 0, 50, 2);
  sp_10ms = spin("sp_10ms", "Level && RMS OL Point", 290, 70, 1, 99, 79);

  PlaceCaptioned<TLabel>(this, this, "LblMMSwitch1", "Display Mode", 10, 130, 100, 18);
  MMSwitch1 = Place<TMMSwitch>(this, this, "MMSwitch1", 10, 150, 60, 60);
  // Position 3 is BARS in MMSwitch1Change's table, matching the caption set next.
  MMSwitch1->SetPosition(3);
  // Shows the current mode's name; MMSwitch1Change rewrites it.
  LedLab1 = PlaceCaptioned<TMMLEDLabel>(this, this, "LedLab1", "BARS", 80, 160, 110, 30);

  DrowFreqScale = PlaceCaptioned<TCheckBox>(this, this, "DrowFreqScale", "Display Frequency Scale", 200, 130, 220, 22);
  DrowFreqScale->SetChecked(true);
  WrawAmpScal = PlaceCaptioned<TCheckBox>(this, this, "WrawAmpScal", "Display Amplitude Scale", 200, 156, 220, 22);
  WrawAmpScal->SetChecked(true);
  ckbInfo = PlaceCaptioned<TCheckBox>(this, this, "ckbInfo", "Show Peak Info", 200, 182, 220, 22);
  ckbInfo->SetChecked(true);

  auto* colours = PlaceCaptioned<TGroupBox>(this, this, "GroupColors", "Color Managment", 10, 214, 410, 76);
  // Places a caption and a colour button inside the group box, with the button starting at Value.
  auto colour = [this, colours](const char* Name, const char* Text, int Left, TColor Value) {
    PlaceCaptioned<TLabel>(this, colours, std::string("Lbl") + Name, Text, Left, 20, 120, 18);
    auto* B = PlaceCaptioned<TMMColorButton>(this, colours, Name, "&Other...", Left, 40, 110, 26);
    B->SetColor(Value);
    return B;
  };
  cb_Top = colour("cb_Top", "Bar Color Top", 10, clMoneyGreen);
  cb_middle = colour("cb_middle", "Bar Color Mid", 140, clCream);
  cb_low = colour("cb_low", "Bar Color Low", 270, clRed);

  Button1 = PlaceCaptioned<TButton>(this, this, "Button1", "Close && Save", 300, 300, 120, 30);

  Timer1 = MakeTimer(this, "Timer1", 2000);

  // The design values above are in place; from here on every change applies.
  auto on = [this](void (TAnaSetup::*Handler)()) { return [this, Handler](TObject*) { (this->*Handler)(); }; };
  MMLEDSpinDecay->OnChange = on(&TAnaSetup::MMLEDSpinDecayChange);
  MMSwitch1->OnChange = on(&TAnaSetup::MMSwitch1Change);
  MMLEDSpin2->OnChange = on(&TAnaSetup::MMLEDSpin2Change);
  ckbSpot->OnChange = on(&TAnaSetup::ckbSpotChange);
  ckbPeak->OnChange = on(&TAnaSetup::ckbPeakChange);
  sp_10ms->OnChange = on(&TAnaSetup::sp_10msChange);
  ckbInfo->OnClick = on(&TAnaSetup::ckbInfoClick);
  DrowFreqScale->OnClick = on(&TAnaSetup::DrowFreqScaleClick);
  WrawAmpScal->OnClick = on(&TAnaSetup::WrawAmpScalClick);
  cb_low->OnChange = on(&TAnaSetup::cb_lowChange);
  cb_middle->OnChange = on(&TAnaSetup::cb_middleChange);
  cb_Top->OnChange = on(&TAnaSetup::cb_TopChange);
  Button1->OnClick = on(&TAnaSetup::Button1Click);
  Timer1->OnTimer = on(&TAnaSetup::Timer1Timer);
  OnCreate = on(&TAnaSetup::FormCreate);
  OnShow = on(&TAnaSetup::FormShow);

  // The displays take the colours the buttons show from the start: a project that stores a
  // button's own colour changes nothing, so its handler would not run then.
  cb_lowChange();
  cb_middleChange();
  cb_TopChange();
}

// With the main window at left 100 and the panel at 20, this window goes to 120; tops of 50 and
// 200 give 300.
void TAnaSetup::FormCreate() {
  // At the slider panel's left edge, 50 pixels below its top.
  SetLeft(displays_.MainWindow->GetLeft() + displays_.SliderPanel->GetLeft());
  SetTop(displays_.MainWindow->GetTop() + displays_.SliderPanel->GetTop() + 50);
}

void TAnaSetup::FormShow() { Timer1->SetEnabled(true); }

// Runs once per showing: it turns all six spins black, then stops the timer that FormShow started.
void TAnaSetup::Timer1Timer() {
  for (TMMLEDSpin* S : {MMLEDSpinDecay, MMLEDSpin2, ckbSpot, ckbPeak, spn_ol, sp_10ms}) S->SetColor(clBlack);
  Timer1->SetEnabled(false);
}

void TAnaSetup::MMLEDSpinDecayChange() {
  const int Value = MMLEDSpinDecay->GetValue();
  displays_.SmallSpectrum->SetDecay(Value);
  // The channel bars get two more than the small spectrum: 6 gives 8.
  for (TMMLevel* L : displays_.ChannelBars) L->SetDecay(Value + 2);
}

void TAnaSetup::MMSwitch1Change() {
  struct TMode {
    TMMSpectrumKind Kind;
    const char* Text;
  };
  // Positions 1 and 5 have no mode.
  static constexpr TMode kModes[] = {{TMMSpectrumKind::skDots, "DOTS"}, {TMMSpectrumKind::skBars, nullptr},
                                     {TMMSpectrumKind::skVLines, "V LINES"}, {TMMSpectrumKind::skBars, "BARS"},
                                     {TMMSpectrumKind::skPeaks, "PEAKS"}, {TMMSpectrumKind::skBars, nullptr}};
  // P indexes kModes: 4 shows PEAKS with skPeaks, and a position outside the table changes
  // nothing.
  const int P = MMSwitch1->GetPosition();
  if (P < 0 || P >= static_cast<int>(std::size(kModes)) || !kModes[P].Text) return;
  displays_.Spectrum->SetKind(kModes[P].Kind);
  LedLab1->SetCaption(kModes[P].Text);
}

void TAnaSetup::MMLEDSpin2Change() {
  const int Value = MMLEDSpin2->GetValue();
  // The small spectrum and the other bars keep their sensitivity.
  for (TMMLevel* L : displays_.ChannelBars) L->SetSensitivy(Value);
  for (TMMLevelScale* S : displays_.Scales) S->SetSensitivy(Value);
}

void TAnaSetup::ckbSpotChange() {
  const int Value = ckbSpot->GetValue();
  displays_.Spectrum->SetSpotSpace(Value);
  // Spacing reaches the large spectrum and the channel bars only.
  for (TMMLevel* L : displays_.ChannelBars) L->SetSpotSpace(Value);
}

// Peak count, peak info and both scales affect only the large spectrum.
void TAnaSetup::ckbPeakChange() { displays_.Spectrum->SetNumPeaks(ckbPeak->GetValue()); }

void TAnaSetup::ckbInfoClick() { displays_.Spectrum->SetDisplayPeak(ckbInfo->GetChecked()); }

void TAnaSetup::DrowFreqScaleClick() { displays_.Spectrum->SetDrawFreqScale(DrowFreqScale->GetChecked()); }

void TAnaSetup::WrawAmpScalClick() { displays_.Spectrum->SetDrawAmpScale(WrawAmpScal->GetChecked()); }

void TAnaSetup::sp_10msChange() {
  const int Value = sp_10ms->GetValue();
  // The only setting applied to all three groups of bars and scales.
  for (TMMLevel* L : displays_.ChannelBars) L->SetPoint2(Value);
  for (TMMLevel* L : displays_.OtherBars) L->SetPoint2(Value);
  for (TMMLevelScale* S : displays_.Scales) S->SetPoint2(Value);
}

// Index counts from 1 for the level zones, but the spectrum's colours count from 0: cb_Top's 3
// sets spectrum colour 2 and zone 3.
void TAnaSetup::SetBarColor(int Index, TColor Value) {
  displays_.Spectrum->SetSpectrumColor(Index - 1, Value);
  for (TMMLevel* L : displays_.ChannelBars) SetZoneColor(L, Index, Value);
}

void TAnaSetup::cb_lowChange() { SetBarColor(1, cb_low->GetButtonColor()); }
void TAnaSetup::cb_middleChange() { SetBarColor(2, cb_middle->GetButtonColor()); }
void TAnaSetup::cb_TopChange() { SetBarColor(3, cb_Top->GetButtonColor()); }

// Only closes; every setting reached the displays when its control changed.
void TAnaSetup::Button1Click() { Close(); }
