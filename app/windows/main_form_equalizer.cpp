// The equalizer's band filters and their layout, the sliders, the named presets, the
// equalizer switch and the factory layouts.
#include <cstdio>

#include "app/logic/band_layout.h"
#include "app/windows/eq_notice_form.h"
#include "app/windows/main_form.h"
#include "app/logic/preset_file.h"
#include "app/logic/preset_list.h"
#include "app/windows/preset_form.h"
#include "app/logic/user_data.h"
#include "displays/level.h"
#include "engine/dsp_plugin.h"
#include "engine/equalizer.h"
#include "engine/peak_detect.h"
#include "media/audio_file.h"
#include "platform/forms/bitmap_slider.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/led_controls.h"
#include "platform/forms/number_edit.h"
#include "platform/forms/timer.h"
#include "platform/vcl/exceptions.h"

namespace {

// The band table that seeds the filters (lower and upper edge in Hz).
constexpr float kBandTable[kBandCount][2] = {
    {20, 40},       {45, 55},       {55, 70},       {70, 90},       {90, 110},      {110, 135},     {150, 170},
    {190, 210},     {240, 260},     {300, 330},     {390, 410},     {490, 515},     {620, 640},     {780, 820},
    {990, 1010},    {1230, 1270},   {1580, 1620},   {1980, 2020},   {2480, 2520},   {3130, 3170},   {3980, 4020},
    {4980, 5020},   {6100, 6400},   {7900, 8100},   {9800, 10900},  {11800, 13000}, {15000, 17000}, {15000, 17000},
    {15000, 17000}, {15000, 17000}, {17000, 20000}};

// The factory setups' layouts: first and last band centre in Hz, and Q.
struct TFactoryLayout {
  int FStart, FEnd, Q;
};
constexpr TFactoryLayout kDefaultLayout{20, 20000, 3};
constexpr TFactoryLayout kSubwooferLayout{20, 125, 6};
constexpr TFactoryLayout kNoiseReductionLayout{10000, 13000, 6};
constexpr TFactoryLayout kVoiceLayout{80, 4000, 6};

// The result of CalcLogFreq is dropped: a refused layout leaves the bands, the filters and the
// stored bounds as they were, and the edit boxes are not touched either way.
void LayOut(TForm1& Form, const TFactoryLayout& Layout) { Form.CalcLogFreq(Layout.FStart, Layout.FEnd, Layout.Q); }

}  // namespace

// Each row gives one filter its lower and upper edge and a third value of 0; CalcLogFreq later
// moves the edges to the computed layout, so the table only seeds the list.
void TForm1::CreateBandFilters() {
  // One kernel design for the whole list instead of one per band.
  TMMEQFilterList* Filters = EQStereo->GetFilters();
  Filters->BeginUpdate();
  for (const auto& Row : kBandTable) Filters->Add(new TMMEQFilter(Row[0], Row[1], 0));
  Filters->EndUpdate();
}

// Lays kBandCount bands out with kBandCount - 1 steps from FStart to FEnd. On a refused layout it
// returns false before anything changes, so layoutStart_, layoutEnd_ and layoutQ_ always name the
// last accepted layout, the one ProjectFromControls saves.
bool TForm1::CalcLogFreq(int FStart, int FEnd, int Q) {
  const auto Layout = LogBandLayout(FStart, FEnd, kBandCount - 1, kBandCount, Q);
  if (!Layout) return false;
  layoutStart_ = FStart;
  layoutEnd_ = FEnd;
  layoutQ_ = Q;
  Label3->SetCaption("1/" + std::to_string(static_cast<long long>(Layout->BandsPerOctave)));
  TMMEQFilterList* Filters = EQStereo->GetFilters();
  Filters->BeginUpdate();
  for (int k = 0; k < kBandCount; ++k) {
    const TLogBand& Band = Layout->Bands[static_cast<std::size_t>(k)];
    char Caption[32];
    // Five wide and without decimals: a centre of 1000.4 Hz reads " 1000", one of 63.2 Hz reads "
    // 63".
    std::snprintf(Caption, sizeof Caption, "%5.0Lf", Band.Frequency);
    FrequencyLabels[k]->SetCaption(Caption);
    bandCentre_[k] = Band.Centre;
    bandLower_[k] = Band.Lower;
    bandUpper_[k] = Band.Upper;
    bandReach_[k] = Band.Reach;
    // The list may hold fewer filters than there are bands; the extra bands still get their labels
    // and array entries.
    if (k < Filters->GetCount())
      Filters->GetItem(k)->SetValues(static_cast<float>(Band.Lower), static_cast<float>(Band.Upper), 0);
  }
  Filters->EndUpdate();
  return true;
}

// A slider's Tag is its band index; the range check comes before ValueLabels is indexed, and a
// sender that is not a slider is ignored.
void TForm1::MMSliderChange(TObject* Sender) {
  auto* Slider = dynamic_cast<TMMBitmapSlider*>(Sender);
  if (!Slider) return;
  const int t = static_cast<int>(Slider->GetTag());
  TMMEQFilterList* Filters = EQStereo->GetFilters();
  if (t < 0 || t >= kBandCount) return;
  if (t < Filters->GetCount()) Filters->GetItem(t)->SetValue(2, static_cast<float>(Slider->GetPosition()));
  ValueLabels[t]->SetCaption(std::to_string(Slider->GetPosition()));
}

// The guard holds the filter list for the whole loop, so any filter changes the new positions
// cause land in one kernel design rather than one per band.
void TForm1::MoveSliders(const std::array<int, kBandCount>& Positions) {
  TMMUpdateGuard OneDesign(*EQStereo->GetFilters());
  for (int k = 0; k < kBandCount; ++k) Sliders[k]->SetPosition(Positions[k]);
}

static_assert(kBandCount == kPresetFaderCount, "a preset holds one fader per band");

void TForm1::LoadPresetFaders(const std::string& Name) {
  // The size check throws before the file is read; at first showing LoadPresetsAndModule catches
  // this through Attempt.
  if (UserFileTooLarge(PresetFilePath())) throw Exception(UserFileTooLargeText(PresetFilePath()));
  MoveSliders(ReadPresetFaders(PresetFilePath(), Name));
}

void TForm1::SavePresetFaders(const std::string& Name) {
  if (!PresetNameFits(Name)) throw Exception(kPresetNameRefusedText);
  // The faders in one replace first, then the name: a name in the list always has its
  // faders, whatever ends the program between the two.
  TPresetFaders Faders{};
  for (int k = 0; k < kBandCount; ++k) Faders[static_cast<std::size_t>(k)] = Sliders[k]->GetPosition();
  WritePresetFaders(PresetFilePath(), Name, Faders);
  // AddPresetName returns the names, which the load window shows at once.
  const std::vector<std::string> Names = AddPresetName(PresetListPath(), Name);
  if (TFrmLoad* Load = windows_.FrmLoad) Load->ShowPresetNames(Names);
}

void TForm1::LEDLABClick() {
  // Automatic correction goes off first, so TimScanTimer can't move the sliders over the preset
  // about to be loaded.
  cbAutoEQ->SetChecked(false);
  if (windows_.FrmLoad) windows_.FrmLoad->Show();
}

void TForm1::btn_eqFlatClick() {
  // The new layout and the flat sliders reach the kernel in one design.
  TMMUpdateGuard OneDesign(*EQStereo->GetFilters());
  // A refused layout keeps the previous one; the reset below runs regardless.
  CalcLogFreq(EditfAn->GetValue(), editfend->GetValue(), spQf->GetValue());
  // The detector rests while its peaks and the correction's samples are cleared, so no old level
  // feeds the next correction step.
  PeakDetect->SetEnabled(false);
  PeakDetect->CloseDetector();
  PeakDetect->ResetPeaks();
  ResetCorrection();
  // An empty brace list value-initializes the array: every slider goes to 0.
  MoveSliders({});
  for (TLabel* Value : ValueLabels) Value->SetCaption("0");
  PeakDetect->SetEnabled(true);
  PeakDetect->OpenDetector();
}

void TForm1::Button1Click() {
  // Whether the layout controls show is the toggle's state: a click on shown controls applies
  // their layout and hides them, a click on hidden ones only shows them.
  const bool Hide = editfend->GetVisible();
  // Values without a layout keep the controls open for mending.
  if (Hide && !CalcLogFreq(EditfAn->GetValue(), editfend->GetValue(), spQf->GetValue())) {
    MessageDlg(kBandLayoutRefusedText, TMsgDlgType::mtError, mbOK);
    return;
  }
  for (TControl* C : {static_cast<TControl*>(editfend), static_cast<TControl*>(EditfAn), static_cast<TControl*>(spQf),
                      static_cast<TControl*>(Label3), static_cast<TControl*>(Label6), static_cast<TControl*>(Label7),
                      static_cast<TControl*>(Label5)})
    C->SetVisible(!Hide);
}

void TForm1::MMLEDLABEL1Click() {
  // The equalizer's own enabled state decides which way the switch goes.
  const bool TurnOff = EQStereo->GetEnabled();
  EQStereo->SetEnabled(!TurnOff);
  MMLEDLABEL1->SetCaption(TurnOff ? "EQ OFF" : "EQ ON");
  // The output meters add kShapedOutputOffset only while the equalizer runs.
  MMLevelOutL->Reading().OutputOffset = TurnOff ? 0 : kShapedOutputOffset;
  MMLevelOutR->Reading().OutputOffset = TurnOff ? 0 : kShapedOutputOffset;
  // Switched off, the compressor box is cleared, the plug-in disabled and the file played at
  // kFileVolumeEqualizerOff; switched on, the box is checked again and the file goes back to
  // kFileVolume.
  if (TurnOff) {
    chb_comp->SetChecked(false);
    DSPPlugin->SetEnabled(false);
    WavFilePlay->SetVolume(kFileVolumeEqualizerOff);
  } else {
    chb_comp->SetChecked(true);
    WavFilePlay->SetVolume(kFileVolume);
  }
  if (TfEq* Notice = windows_.fEq) Notice->ShowNotice(TurnOff ? "Graphic Equalizer OFF" : "Graphic Equalizer ON");
}

void TForm1::Default1Click() { LayOut(*this, kDefaultLayout); }
void TForm1::Subwoofersetup1Click() { LayOut(*this, kSubwooferLayout); }
void TForm1::Noisereduction1Click() { LayOut(*this, kNoiseReductionLayout); }
void TForm1::Voise1Click() { LayOut(*this, kVoiceLayout); }
