// The main window as designed: its audio components with their links and values, its
// displays and its controls. Behaviour lives in the other main_form_*.cpp files.
#include "app/windows/main_form.h"

#include "app/logic/chain_links.h"
#include "app/windows/channel_level.h"
#include "app/windows/splash_form.h"

#include <cmath>
#include <string>

#include "displays/level.h"
#include "displays/oscope.h"
#include "displays/spectrum.h"
#include "engine/connector.h"
#include "engine/dsp_plugin.h"
#include "engine/equalizer.h"
#include "engine/peak_detect.h"
#include "engine/ring_buffer.h"
#include "engine/trigger.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "media/mp3_encoder_lame.h"
#include "media/wave_file.h"
#include "media/wave_object.h"
#include "media/wave_recorder.h"
#include "platform/forms/bitmap_slider.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_pictures.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form_building.h"
#include "platform/forms/led_controls.h"
#include "platform/forms/level_scale.h"
#include "platform/forms/number_edit.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/skin.h"
#include "platform/forms/timer.h"
#include "platform/forms/wave_dialogs.h"
#include "platform/vcl/component.h"
#include "platform/win/paths.h"

// The chain is built from the member initialiser before this body runs, so every handler bound
// below can reach its components. CreateControls must come before CreateDisplays, because the
// displays are placed on pan_spec, pan_level and pan_scope, which CreateControls makes. The
// window's own events are assigned only after everything they touch exists.
TForm1::TForm1(TComponent* AOwner) : TForm(AOwner), chain_(this) {
  SetName("Form1");
  SetCaption("Sonobrite");
  SetBorderStyle(TBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetBounds(0, 0, DesignWidth, DesignHeight);
  BindChainHandlers();
  CreateControls();
  CreateDisplays();
  CreateMenu();
  CreateCorrection();
  BindPlayerHandlers();
  OnCreate = [this](TObject*) { FormCreate(); };
  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction& Action) { FormClose(Action); };
  OnResize = [this](TObject*) { FormResize(); };
  // OnResize was not yet assigned when SetBounds set the design size, so the layout for that size
  // is made here once, directly.
  FormResize();
}

// Shuts the chain down before the base class runs its own BeforeDestruction.
void TForm1::BeforeDestruction() {
  // The drivers stop before any node of their chain goes; the other windows may be gone,
  // so the trigger's close (completing a target) tells nobody.
  chain_.Shutdown();
  TForm::BeforeDestruction();
}

void TForm1::BindChainHandlers() {
  // Each lambda forwards a component's notice to the handler of the same name. The names reach the
  // components through the reference members that alias chain_.
  MMWaveIn1->OnStart = [this](TObject*) { MMWaveIn1Start(); };
  MMWaveIn1->OnStop = [this](TObject*) { MMWaveIn1Stop(); };
  MMConnector2->OnTrigger = [this](TObject*) { MMConnector2Trigger(); };
  MMWaveOut1->OnStart = [this](TObject*) { MMWaveOut1Start(); };
  MMWaveOut1->OnStop = [this](TObject*) { MMWaveOut1Stop(); };
  MMConnector1->OnTrigger = [this](TObject*) { MMConnector1Trigger(); };
}

void TForm1::CreateControls() {
  // AutoSize goes off first, so the caption keeps the width set after it. That width of 420 is
  // also the width of the picture band below, so both share one centre.
  Label1 = Place<TLabel>(this, this, "Label1", 0, 4, 200, 22);
  Label1->SetAutoSize(false);
  Label1->SetAlignment(TAlignment::taCenter);
  Label1->Font().SetBold(true);
  Label1->Font().SetSize(13);
  Label1->SetCaption("Sonobrite - real time graphic equalizer");
  Label1->SetWidth(420);
  // A thin band of the start-up picture under the title, centred with it.
  Image4 = Place<TImage>(this, this, "Image4", 0, 26, 420, 3);
  Image4->SetStretch(true);
  Image4->LoadFromFile(ResolveProgramPath(kSplashPicture));

  // The spectrum panel is 700 wide and the level panel starts at 700 with a width of 323. Together
  // they fill the design width: 700 + 323 = 1023.
  pan_spec = Place<TPanel>(this, this, "pan_spec", 0, 30, 700, 280);
  pan_spec->SetBevelOuter(TBevelCut::bvLowered);
  pan_level = Place<TPanel>(this, this, "pan_level", 700, 30, 323, 280);
  pan_level->SetBevelOuter(TBevelCut::bvLowered);
  pan_scope = Place<TPanel>(this, this, "pan_scope", 0, 314, 700, 100);
  pan_scope->SetBevelOuter(TBevelCut::bvLowered);

  // The panel ends at 909 + 110 = 1019, inside the design width of 1023.
  pan_overOL = Place<TPanel>(this, this, "pan_overOL", 909, 314, 110, 100);
  pan_overOL->SetHint("Click to reset");
  PlaceCaptioned<TLabel>(this, pan_overOL, "LabelOverload", "Overload L / R", 8, 6, 96, 16);
  Label17 = PlaceCaptioned<TLabel>(this, pan_overOL, "Label17", "-inf", 8, 32, 90, 18);
  Label17->SetHint("Click to reset");
  Label18 = PlaceCaptioned<TLabel>(this, pan_overOL, "Label18", "-inf", 8, 60, 90, 18);
  Label18->SetHint("Click to reset");
  // The casts give the initialiser list one element type. The panel and both labels share one
  // click handler, so a click on any of them resets the read-out.
  for (TControl* C : {static_cast<TControl*>(pan_overOL), static_cast<TControl*>(Label17), static_cast<TControl*>(Label18)})
    C->OnClick = [this](TObject*) { pan_overOLClick(); };

  pan_settings = Place<TPanel>(this, this, "pan_settings", 11, 418, 1000, 82);
  // Makes a 40 by 32 bitmap button on the settings panel. The handler is kept as a member-function
  // pointer, captured by value, and called on this when the button is clicked.
  auto transport = [this](const char* Name, TMMGlyph Glyph, const char* Hint, int Left, int Top,
                          void (TForm1::*Handler)()) {
    auto* B = Place<TMMBitmapButton>(this, pan_settings, Name, Left, Top, 40, 32);
    B->SetGlyph(Glyph);
    B->SetHint(Hint);
    B->OnClick = [this, Handler](TObject*) { (this->*Handler)(); };
    return B;
  };
  btn_play = transport("btn_play", TMMGlyph::glPlay, "Input view", 8, 8, &TForm1::btn_playClick);
  btn_stop = transport("btn_stop", TMMGlyph::glStop, "Stop", 52, 8, &TForm1::btn_stopClick);
  btn_eject = transport("btn_eject", TMMGlyph::glEject, "Load Mp3,wav", 8, 44, &TForm1::btn_ejectClick);
  // PlaceButton takes the handler's member-function pointer directly, as the transport lambda
  // does.
  btn_eqFlat = PlaceButton(this, pan_settings, "btn_eqFlat", "EQ flat", 104, 10, 90, 28, &TForm1::btn_eqFlatClick);
  Button1 = PlaceButton(this, pan_settings, "Button1", "Zoom Equalizer", 200, 10, 130, 28, &TForm1::Button1Click);
  Button3 = PlaceButton(this, pan_settings, "Button3", "Reset", 336, 10, 80, 28, &TForm1::Button3Click);
  Button3->SetHint("Reset the DSP-VST PlugIns settings");
  LEDLAB = PlaceCaptioned<TMMLEDLabel>(this, pan_settings, "LEDLAB", "EQ SETUP FLAT", 428, 6, 250, 34);
  LEDLAB->OnClick = [this](TObject*) { LEDLABClick(); };
  MMLEDLABEL1 = PlaceCaptioned<TMMLEDLabel>(this, pan_settings, "MMLEDLABEL1", "EQ ON", 688, 6, 100, 34);
  MMLEDLABEL1->SetHint("Turn OFF or ON");
  MMLEDLABEL1->OnClick = [this](TObject*) { MMLEDLABEL1Click(); };
  cbAutoEQ = PlaceCaptioned<TCheckBox>(this, pan_settings, "cbAutoEQ", "AUTO CORRECT ", 800, 8, 190, 24);
  cbAutoEQ->SetChecked(true);
  chb_comp = PlaceCaptioned<TCheckBox>(this, pan_settings, "chb_comp", "Activate Compressor/Limiter", 800, 40, 190, 24);
  chb_comp->SetChecked(true);
  chb_comp->OnClick = [this](TObject*) { chb_compClick(); };

  // The band layout controls, shown by "Zoom Equalizer".
  Label5 = PlaceCaptioned<TLabel>(this, pan_settings, "Label5", "Start Freq.", 104, 54, 80, 20);
  // The arguments after the size are the lowest value, the highest value and the start value. The
  // start values 20 Hz, 20000 Hz and Q 6 equal the defaults of layoutStart_, layoutEnd_ and
  // layoutQ_, so the edits first show the layout in force.
  EditfAn = PlaceRanged<TMMNumberEdit>(this, pan_settings, "EditfAn", 186, 50, 70, 26, 0, 22000, 20);
  EditfAn->SetHint("1 Band Frequency");
  Label6 = PlaceCaptioned<TLabel>(this, pan_settings, "Label6", "End Freq.", 270, 54, 76, 20);
  editfend = PlaceRanged<TMMNumberEdit>(this, pan_settings, "editfend", 348, 50, 70, 26, 0, 22000, 20000);
  editfend->SetHint("Last Band Frequency");
  Label7 = PlaceCaptioned<TLabel>(this, pan_settings, "Label7", "Q Factor", 432, 54, 70, 20);
  spQf = PlaceRanged<TSpinEdit>(this, pan_settings, "spQf", 504, 50, 60, 26, 3, 99, 6);
  Label3 = PlaceCaptioned<TLabel>(this, pan_settings, "Label3", "1/3", 576, 54, 40, 20);
  Label3->SetHint("Octave is dynamic");
  // All seven controls stay hidden until "Zoom Equalizer" is used.
  for (TControl* C : {static_cast<TControl*>(Label5), static_cast<TControl*>(EditfAn), static_cast<TControl*>(Label6),
                      static_cast<TControl*>(editfend), static_cast<TControl*>(Label7), static_cast<TControl*>(spQf),
                      static_cast<TControl*>(Label3)})
    C->SetVisible(false);

  CreateEqualizerPanel();

  TimerDetect = MakeTimer(this, "TimerDetect", 150);
  TimScan = MakeTimer(this, "TimScan", 1000);
  Timer_Gauge = MakeTimer(this, "Timer_Gauge", 1000);

  MMWaveOpenDialog1 = Make<TMMWaveOpenDialog>(this, "MMWaveOpenDialog1");
  MMWaveSaveDialog1 = Make<TMMWaveSaveDialog>(this, "MMWaveSaveDialog1");
  // The recorder's file is a WAV file: a name typed without an extension gets ".wav", and the
  // question before a replace is about that name.
  MMWaveSaveDialog1->SetDefaultExt("wav");
  OpenDialog1 = Make<TOpenDialog>(this, "OpenDialog1");
  OpenDialog1->SetDefaultExt("prj");
  OpenDialog1->SetFilter("Equalizer Project File (*.prj)|*.prj");
  SaveDialog1 = Make<TSaveDialog>(this, "SaveDialog1");
  SaveDialog1->SetDefaultExt("prj");
  SaveDialog1->SetFilter("Equalizer Project File (*.prj)|*.prj");
  // The overwrite prompt is ORed into the options the dialog already has, so the others stay as
  // they are.
  SaveDialog1->SetOptions(SaveDialog1->GetOptions() | ofOverwritePrompt);
  SkinData1 = Make<TSkinData>(this, "SkinData1");
}

void TForm1::CreateEqualizerPanel() {
  // With a pitch of 32 the panel is 8 + 31 * 32 = 1000 wide. For example, band k = 30 starts at x
  // = 4 + 960 = 964 and its labels end at 996.
  constexpr int Pitch = 32;
  pan_eq = Place<TPanel>(this, this, "pan_eq", 7, 504, 8 + kBandCount * Pitch, 226);
  for (int k = 0; k < kBandCount; ++k) {
    const int x = 4 + k * Pitch;
    const std::string n = std::to_string(k + 1);
    // Only the first frequency label is named with a lower-case "lab". The others run "Lab2" to
    // "Lab31", matching the names the header lists.
    FrequencyLabels[k] = Place<TLabel>(this, pan_eq, (k == 0 ? "lab" : "Lab") + n, x, 4, Pitch, 16);
    FrequencyLabels[k]->SetAutoSize(false);
    FrequencyLabels[k]->SetAlignment(TAlignment::taCenter);
    FrequencyLabels[k]->Font().SetSize(7);
    // Each slider is inset by 4 on both sides of its column, which makes it 32 - 8 = 24 wide.
    Sliders[k] = Place<TMMBitmapSlider>(this, pan_eq, "s" + n, x + 4, 22, Pitch - 8, 176);
    Sliders[k]->SetOrientation(TMMOrientation::orVertical);
    // The range is -12 to 12 with position 0, so every band starts flat, matching the "0" written
    // into each value label.
    Sliders[k]->SetMinValue(-12);
    Sliders[k]->SetMaxValue(12);
    Sliders[k]->SetPosition(0);
    // The Tag holds the band index 0 to 30. This lets the one shared change handler tell which
    // slider sent the change.
    Sliders[k]->SetTag(k);
    Sliders[k]->OnChange = [this](TObject* Sender) { MMSliderChange(Sender); };
    ValueLabels[k] = Place<TLabel>(this, pan_eq, "Labe" + n, x, 202, Pitch, 18);
    ValueLabels[k]->SetAutoSize(false);
    ValueLabels[k]->SetAlignment(TAlignment::taCenter);
    ValueLabels[k]->SetCaption("0");
  }
  // The design captions (third octaves from 20 Hz), until the band layout is computed.
  for (int k = 0; k < kBandCount; ++k)
    FrequencyLabels[k]->SetCaption(std::to_string(static_cast<int>(std::lround(20 * std::exp2(k / 3.0)))));
}

void TForm1::CreateDisplays() {
  // The displays must exist before the connectors are given them. The input connector (2) feeds
  // the input meters and both scopes. The output connector (1) feeds the output meters and only
  // the hidden q_spec, not the visible spec.
  PlaceDisplays();
  MMConnector2->SetLevel(1, MMLevelInL);
  MMConnector2->SetLevel(2, MMLevelInR);
  MMConnector2->SetOscope(1, os_l);
  MMConnector2->SetOscope(2, os_r);
  MMConnector1->SetLevel(1, MMLevelOutL);
  MMConnector1->SetLevel(2, MMLevelOutR);
  MMConnector1->SetSpectrum(1, q_spec);
}

void TForm1::PlaceDisplays() {
  // Made as a loaded form's displays are: their properties are set while they load, and each
  // draws its unlit bars once, when the scope closes, instead of once per property.
  TLoadingScope Loading;
  spec = Place<TMMSpectrum>(this, pan_spec, "spec", 2, 2, 696, 276);
  spec->SetTag(99);
  spec->ShowInfo = false;
  spec->SetDrawFreqScale(true);
  spec->SetDrawAmpScale(true);
  spec->SetDrawGrid(true);
  spec->SetSpotSpace(0);
  spec->SetBar1Color(clYellow);
  spec->SetBar2Color(clYellow);
  spec->SetScaleLineColor(clSilver);
  spec->SetPoint1(95);
  spec->SetPoint2(95);
  spec->SetDrawInactive(false);
  spec->SetMode(TMMMode::mStereo);
  spec->SetBitLength(TMMBits::b16Bit);
  spec->SetSampleRate(44100);
  // The window before the length, so that the window table is computed once (at the length kept).
  spec->SetWindow(TMMFFTWindow::fwBlackman);
  spec->SetFFTLength(64);
  spec->SetLogAmp(true);
  spec->SetDecayMode(TMMDecayMode::dmStepUp);

  // The hidden full spectrum of the output, the source of the visible bands: shown, but
  // outside the window's visible area, since a display takes data only while visible.
  q_spec = Place<TMMSpectrum>(this, this, "q_spec", -2000, 0, 256, 64);
  q_spec->SetMode(TMMMode::mStereo);
  q_spec->SetBitLength(TMMBits::b16Bit);
  q_spec->SetSampleRate(44100);
  q_spec->SetWindow(TMMFFTWindow::fwBlackman);
  // The hidden spectrum uses 2048 points on a logarithmic frequency scale. The visible spec above
  // uses 64.
  q_spec->SetFFTLength(2048);
  q_spec->SetLogFreq(true);
  q_spec->SetLogAmp(true);
  q_spec->SetDecayMode(TMMDecayMode::dmStepUp);
  q_spec->SetDecay(6);
  q_spec->SetPeakDelay(50);
  q_spec->SetPeakSpeed(50);

  // Every meter gets a sensitivity of -52, the same value given to both scales below, so the bars
  // and the ticks cover the same range.
  auto level = [this](const char* Name, int Left, int Width, TMMChannel Channel, int Decay) {
    auto* L = PlaceChannelLevel(this, pan_level, Name, Left, 26, Width, 246, Channel);
    L->SetSensitivy(-52);
    L->SetSpotSpace(0);
    L->SetPoint1(99);
    L->SetPoint2(99);
    L->SetDecayMode(TMMDecayMode::dmStepUp);
    L->SetDecay(Decay);
    return L;
  };
  auto caption = [this](const char* Name, const char* Text, int Left, int Width) {
    auto* L = Place<TLabel>(this, pan_level, Name, Left, 6, Width, 16);
    L->SetAutoSize(false);
    L->SetAlignment(TAlignment::taCenter);
    L->SetCaption(Text);
  };
  // Each IN item sits 150 left of the matching OUT item. For example, the input scale is at 88 and
  // the output scale at 88 + 150 = 238.
  caption("LabelIn", "IN", 8, 74);
  MMLevelInL = level("MMLevelInL", 8, 18, TMMChannel::chLeft, 9);
  MMLevelInR = level("MMLevelInR", 30, 18, TMMChannel::chRight, 9);
  // The second pair of meters per side is narrower, 12 wide, with decay 10 and, below, a peak
  // speed of 20. The first pair is 18 wide with decay 9.
  MMLevel5 = level("MMLevel5", 54, 12, TMMChannel::chLeft, 10);
  MMLevel6 = level("MMLevel6", 70, 12, TMMChannel::chRight, 10);
  ScaleL = Place<TMMLevelScale>(this, pan_level, "ScaleL", 88, 26, 56, 246);
  caption("LabelOut", "OUT", 158, 74);
  MMLevelOutL = level("MMLevelOutL", 158, 18, TMMChannel::chLeft, 9);
  MMLevelOutR = level("MMLevelOutR", 180, 18, TMMChannel::chRight, 9);
  MMLevel4 = level("MMLevel4", 204, 12, TMMChannel::chLeft, 10);
  MMLevel3 = level("MMLevel3", 220, 12, TMMChannel::chRight, 10);
  MMLevelScale1 = Place<TMMLevelScale>(this, pan_level, "MMLevelScale1", 238, 26, 56, 246);
  for (TMMLevel* A : {MMLevel3, MMLevel4, MMLevel5, MMLevel6}) A->SetPeakSpeed(20);
  // Both scales get the same tick count, points and sensitivity, so the input and output columns
  // read alike.
  for (TMMLevelScale* S : {ScaleL, MMLevelScale1}) {
    S->SetNumTicks(23);
    S->SetPoint1(75);
    S->SetPoint2(82);
    S->SetSensitivy(-52);
  }

  // Each scope is 346 wide. Placed at 2 and 352, the two end at 698, inside the 700-wide scope
  // panel. Each takes stereo 16-bit data at 44100 Hz and is set to the channel given.
  auto scope = [this](const char* Name, int Left, TMMChannel Channel) {
    auto* O = Place<TMMOscope>(this, pan_scope, Name, Left, 2, 346, 96);
    O->SetKind(TMMOscopeKind::okConLines);
    O->SetBitLength(TMMBits::b16Bit);
    O->SetSampleRate(44100);
    O->SetMode(TMMMode::mStereo);
    O->SetChannel(Channel);
    return O;
  };
  os_l = scope("os_l", 2, TMMChannel::chLeft);
  os_r = scope("os_r", 352, TMMChannel::chRight);
}
