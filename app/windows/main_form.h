#pragma once
// TForm1, the main window "Sonobrite": the audio chain of the program with its displays,
// the 31 equalizer sliders, the menus, and the settings it restores and keeps.
//
// Files of this class, by concern:
//   main_form.cpp            the controls, displays and audio components as designed
//   main_form_settings.cpp   creation, first showing, closing, project files, resizing
//   main_form_menu.cpp       the main menu and its hand-offs to other programs
//   main_form_wiring.cpp     the chain for each mode, device notices and dialogs
//   main_form_equalizer.cpp  band filters, band layout, sliders and presets
//   main_form_analyzer.cpp   the analyzer bands fed from the hidden spectrum, the average
//                            bars and the overload read-out
//   main_form_correction.cpp the automatic correction of the sliders
//   main_form_player.cpp     the player's entry, the runs' hold on the chain, the gauge
//
// Threads: every handler runs on the GUI thread. The connectors' trigger events and the
// devices' start and stop notices arrive there too; the audio itself moves on the
// devices' threads (or the GUI thread for an output device in window mode).

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/logic/audio_chain.h"
#include "app/logic/recording_run.h"
#include "app/logic/refresh_run.h"
#include "app/logic/auto_correct.h"
#include "app/logic/band_reach.h"
#include "app/program_windows.h"
#include "app/logic/project_file.h"
#include "platform/forms/form.h"

class TButton;
class TCheckBox;
class TImage;
class TLabel;
class TMainMenu;
class TMenuItem;
class TMMBitmapButton;
class TMMBitmapSlider;
class TMMLEDLabel;
class TMMLevel;
class TMMLevelScale;
class TMMNumberEdit;
class TMMOscope;
class TMMSpectrum;
class TMMWaveOpenDialog;
class TMMWaveSaveDialog;
class TOpenDialog;
class TPanel;
class TRadioGroup;
class TSaveDialog;
class TSkinData;
class TSpinEdit;
class TTimer;

inline constexpr int kBandCount = 31;
inline constexpr int kAnalyzerBandCount = kBandCount + 1;
static_assert(kCorrectionBands == kBandCount);

// The texts the main window shows in boxes.
inline constexpr const char* kPlugInMissingText = "Im very sorry, but this file dsp_viv.dll is not in this directory.";
inline constexpr const char* kSavedAsDefaultText = "All settings are saved as default!";
inline constexpr const char* kCannotCreateFolderText = "Can't create directory";
inline constexpr const char* kPlugInFileName = "dsp_viv.dll";

// --- Launching (main_form_menu.cpp) ---------------------------------------------------
// What the menu opens: documents and the ripper of the program folder, the maker's pages.
inline constexpr const char* kHelpPage = "Help\\Sonobrite.html";
inline constexpr const char* kStereoMixGuide = "Stereomix\\index.html";
inline constexpr const char* kRipperProgram = "discgrab";
inline constexpr const char* kHomepageAddress = "https://www.quelmark.example/";
inline constexpr const char* kContactAddress = "MAILTO:support@quelmark.example";
// The desktop mixers that stand in for the system volume control, the first found wins.
inline constexpr const char* kVolumeControlPrograms[] = {"pavucontrol", "pavucontrol-qt", "pwvucontrol",
                                                         "mate-volume-control"};
// A device that could not be opened, with the reason; the input is shown instead.
inline std::string DeviceNotOpenedText(const std::string& Device, const std::string& Reason) {
  return "The output device \"" + Device + "\" can't be opened: " + Reason + "\nThe input is shown without playing it.";
}
// A start of the chain failed for another reason than an output that can't be opened; the
// input is shown instead.
inline std::string StartFailedText(const std::string& Reason) {
  return "The sound can't start: " + Reason + "\nThe input is shown without playing it.";
}
// The mapper's device did not open and another one plays or records instead.
inline std::string MapperFallBackText(const std::string& Wanted, const std::string& Used) {
  return "The device \"" + Wanted + "\" can't be opened; \"" + Used + "\" is used instead.";
}
inline constexpr const char* kVolumeControlText =
    "Please choose the Input for Line-In Device\n"
    "Possible is : CD-Line In, Microphone In, Midi In, Audio In ...\n\n"
    "Check ATTRIBUTE and then RECORD ...\n\n"
    "You have to select and level the Input !";
inline constexpr const char* kNoVolumeControlText =
    "No sound mixer was found. Install one of pavucontrol, pavucontrol-qt, pwvucontrol or mate-volume-control "
    "to choose and level the input.";

// The output meters read this many dB lower while the equalizer and the compressor shape the
// sound, for the head room they keep.
inline constexpr int kShapedOutputOffset = -3;

class TForm1 : public TForm {
  // First of the members: the component names below refer into it, and the runs feed on it.
  TAudioChain chain_;
  TRefreshRun refresh_{chain_};
  TRecordingRun recording_{chain_};

 public:
  static constexpr int DesignWidth = 1023;
  static constexpr int DesignHeight = 758;

  explicit TForm1(TComponent* AOwner);
  std::string ClassName() const override { return "TForm1"; }

  // The other windows, once every window exists (before the first showing).
  void SetProgramWindows(const TProgramWindows& Windows) { windows_ = Windows; }
  const TProgramWindows& ProgramWindows() const { return windows_; }

  // --- Audio components ---------------------------------------------------------------
  // The chain the main window shows; these names refer into it.
  TAudioChain& Chain() { return chain_; }
  // The player's runs on the chain.
  TRefreshRun& RefreshRun() { return refresh_; }
  TRecordingRun& RecordingRun() { return recording_; }
  TMMWaveIn*& MMWaveIn1 = chain_.MMWaveIn1;
  TMMRingBuffer*& MMRingBuffer1 = chain_.MMRingBuffer1;
  TMMTrigger*& Trigger = chain_.Trigger;
  TMMPeakDetect*& MMPeakDetect2 = chain_.MMPeakDetect2;
  TMMConnector*& MMConnector2 = chain_.MMConnector2;
  TMMEqualizer*& EQStereo = chain_.EQStereo;
  TMMDSPPlugin*& DSPPlugin = chain_.DSPPlugin;
  TMMWaveOut*& MMWaveOut1 = chain_.MMWaveOut1;
  TMMConnector*& MMConnector1 = chain_.MMConnector1;
  TMMPeakDetect*& PeakDetect = chain_.PeakDetect;
  TMMConnector*& MMConnector3 = chain_.MMConnector3;
  mmlame::TMMMP3Encoder*& mp3Encoder = chain_.mp3Encoder;
  TMMRingBuffer*& MMRingBuffer2 = chain_.MMRingBuffer2;
  TMMAudioFile*& WavFilePlay = chain_.WavFilePlay;
  TMMWaveFile*& rec_file = chain_.rec_file;
  TMMWaveRecorder*& WaveRecorder = chain_.WaveRecorder;

  // --- Displays -----------------------------------------------------------------------
  TMMSpectrum* spec;
  TMMSpectrum* q_spec;
  TMMLevel* MMLevelInL;
  TMMLevel* MMLevelInR;
  TMMLevel* MMLevelOutL;
  TMMLevel* MMLevelOutR;
  TMMLevel* MMLevel3;
  TMMLevel* MMLevel4;
  TMMLevel* MMLevel5;
  TMMLevel* MMLevel6;
  TMMLevelScale* ScaleL;
  TMMLevelScale* MMLevelScale1;
  TMMOscope* os_l;
  TMMOscope* os_r;

  // --- Controls -----------------------------------------------------------------------
  TMainMenu* MainMenu1;
  TPanel* pan_spec;
  TPanel* pan_level;
  TPanel* pan_scope;
  TPanel* pan_settings;
  TPanel* pan_eq;
  TPanel* pan_overOL;
  TLabel* Label1;
  TImage* Image4;  // the band of the start-up picture under the title
  TLabel* Label17;
  TLabel* Label18;
  TLabel* Label3;
  TLabel* Label5;
  TLabel* Label6;
  TLabel* Label7;
  std::array<TMMBitmapSlider*, kBandCount> Sliders{};    // s1 .. s31, Tag 0 .. 30
  std::array<TLabel*, kBandCount> ValueLabels{};         // Labe1 .. Labe31
  std::array<TLabel*, kBandCount> FrequencyLabels{};     // lab1, Lab2 .. Lab31
  TButton* btn_eqFlat;
  TButton* Button1;
  TButton* Button3;
  TMMBitmapButton* btn_play;
  TMMBitmapButton* btn_stop;
  TMMBitmapButton* btn_eject;
  TCheckBox* cbAutoEQ;
  TCheckBox* chb_comp;
  TMMLEDLabel* LEDLAB;
  TMMLEDLabel* MMLEDLABEL1;
  TMMNumberEdit* EditfAn;
  TMMNumberEdit* editfend;
  TSpinEdit* spQf;
  TTimer* TimerDetect;
  TTimer* TimScan;
  TTimer* Timer_Gauge;
  TMMWaveOpenDialog* MMWaveOpenDialog1;
  TMMWaveSaveDialog* MMWaveSaveDialog1;
  TOpenDialog* OpenDialog1;
  TSaveDialog* SaveDialog1;
  TSkinData* SkinData1;

  // --- Window (main_form_settings.cpp) ------------------------------------------------
  void FormCreate();
  // The first showing: 18 steps, once.
  void FormShow();
  void FormClose(TCloseAction& Action);
  void FormResize();
  void Einstellungen1Click();    // "&Load Project File"; the bands take its layout at once
  void N1Click();                // "&Save Project File"
  void Saveasdefault1Click();    // "Save as default"
  void Exit1Click();
  void MixListClick();           // "Mixer Play List"
  void BatchRestoration2Click(); // "Batch Restoration"
  // The project the window holds now: its controls' values, and the band layout in force
  // (which a factory setup changes without touching the band edits, and edits change only
  // once they are applied).
  TProjectValues ProjectFromControls() const;
  // The other way round for the keys of Use; the bands take the layout it carries at once.
  void ApplyProject(const TProjectValues& Values, TProjectUse Use);
  // True once the first showing has loaded the plug-in (false when it was missing).
  bool PlugInLoaded() const { return plugInLoaded_; }

  // --- Launching (main_form_menu.cpp) ------------------------------------------------
  // Each opens its document, page or program by its full name, with no parameters, and
  // does not wait; a file of the program folder that is missing is named in a message and
  // nothing starts.
  void Help1Click();              // "Help " (F1): the help page
  void Setup2Click();             // the stereo-mix guide
  void Setup1Click();             // "&Audio Win95/98/NT": the desktop's mixer
  void QuelmarkHomepage1Click();
  void ContactQuelmark1Click();
  // "Digital copy from CD": the equalizer stops (play up, stop down, no scan), the output
  // and then the input device close, and the ripper starts. With the ripper missing the
  // program keeps running as it was.
  void CopyfromCD1Click();

  // --- Chain (main_form_wiring.cpp) ---------------------------------------------------
  void WireRealTimeChain();
  void WireInputViewChain();
  void WireFilePlayChain();
  void FullDuplex1Click();       // "&Real Time Mode"
  void OnlyInput1Click();        // "&Input view only"
  void btn_playClick();
  void btn_stopClick();
  void Input1Click();            // "Input Device"
  void OutputDevice1Click();     // "Output Device"
  void chb_compClick();
  void Button3Click();           // "Reset"
  void MMWaveOut1Start();
  void MMWaveIn1Start();
  void MMWaveOut1Stop();
  void MMWaveIn1Stop();

  // --- Equalizer (main_form_equalizer.cpp) --------------------------------------------
  // What "Zoom Equalizer" says when the edited values give no band layout.
  static constexpr const char* kBandLayoutRefusedText =
      "The bands need a start frequency above 0 Hz and an end frequency above the start.";
  void CreateBandFilters();
  // Lays the 31 slider bands out from FStart to FEnd Hz, Q widening them; every slider
  // band's gain becomes 0 dB. Bounds without a layout (FStart at or below 0, FEnd not
  // above FStart, or FStart + Q giving no band width) change nothing and answer false.
  bool CalcLogFreq(int FStart, int FEnd, int Q);
  void MMSliderChange(TObject* Sender);
  // The sliders from the "Fader" keys of section Name of "Equalizer.dat" (0 for a missing
  // key), with one kernel design.
  void LoadPresetFaders(const std::string& Name);
  // The sliders go to section Name of "Equalizer.dat", then Name joins the list in
  // "Equalizer.cob" (once: a name already there, in any case, stays where it is) and the
  // preset window shows the list as that file now holds it. A name that can't be stored
  // (PresetNameFits) raises Exception kPresetNameRefusedText before anything is written;
  // files that can't be written (or a list that can't be read whole) raise their errors.
  void SavePresetFaders(const std::string& Name);
  void LEDLABClick();            // "EQ SETUP FLAT": the preset window
  // Sets every slider at once: each fires its change as a drag would, and the equalizer
  // designs its kernel once, for the final positions.
  void MoveSliders(const std::array<int, kBandCount>& Positions);
  void btn_eqFlatClick();
  void Button1Click();           // "Zoom Equalizer"
  void MMLEDLABEL1Click();       // "EQ ON"
  void Default1Click();
  void Subwoofersetup1Click();
  void Noisereduction1Click();
  void Voise1Click();
  // Slider band k (0 .. 30): centre, lower and upper edge in Hz.
  int BandCentre(int K) const { return bandCentre_[K]; }
  int BandLower(int K) const { return bandLower_[K]; }
  int BandUpper(int K) const { return bandUpper_[K]; }
  // How far each slider band reaches when the correction reads the output's spectrum.
  const std::array<TBandReach, kBandCount>& CorrectionReach() const { return bandReach_; }

  // --- Analyzer (main_form_analyzer.cpp) ----------------------------------------------
  void CalcAnalyzerBands(int FStart, int FEnd, int Width);
  // Analyzer band i (0 .. 31): centre, lower and upper edge in Hz.
  int AnalyzerCentre(int I) const { return analyzerCentre_[I]; }
  int AnalyzerLower(int I) const { return analyzerLower_[I]; }
  int AnalyzerUpper(int I) const { return analyzerUpper_[I]; }
  void MMConnector2Trigger();
  void MMConnector1Trigger();
  void ClearSpectrumPeaks();
  void pan_overOLClick();        // the overload read-out and its two labels
  void DotsClick();
  void VerticalLines1Click();
  void Bars1Click();
  void Peaks1Click();

  // --- Automatic correction (main_form_correction.cpp) --------------------------------
  TRadioGroup* rgLog;            // hidden: "Logarithmic", "Linear"
  void TimerDetectTimer();
  void TimScanTimer();
  void rgLogClick();
  // "EQ flat" forgets what the correction measured.
  void ResetCorrection();
  const TCorrectionLevels& CorrectionLevels() const { return correction_; }

  // --- Player (main_form_player.cpp) --------------------------------------------------
  // "Load Mp3,wav": the last file of the player loaded, and the player shown.
  void btn_ejectClick();
  // The key 'W' or 'w' loads as "Load Mp3,wav" does.
  void FormKeyPress(char& Key);
  // The refresh's progress in percent of the file.
  void Timer_GaugeTimer();
  // Ends every run on the chain as its own Stop ends it (a refresh's unfinished target goes,
  // a recording is kept, the play list and the wizard's test end), then closes the trigger
  // and both devices (TAudioChain::CloseDrivers).
  void CloseDrivers();

 protected:
  void BeforeDestruction() override;

 private:
  void BindChainHandlers();
  void CreateDisplays();
  void PlaceDisplays();
  void CreateControls();
  void CreateEqualizerPanel();
  void CreateMenu();
  void CreateCorrection();
  void BindPlayerHandlers();
  void RunDeviceDialog(TForm* Dialog);
  void SetDisplayKind(int Kind, const char* Text);
  void SetAverageBarsEnabled(bool Value);
  void ZeroSpectrumValues();
  // "Stop" without its clearing of the spectrum's peaks: the stop button down, the scan
  // off, the chain's drivers closed.
  void StopTransport();
  // Wires the chain with Wire and starts the input on it; when either
  // fails, the input starts on the input view instead (a failure there raises) and one box
  // names what failed. True when the chain as wired started.
  bool StartInputWithFallBack(const std::function<void()>& Wire);
  // Tells once a run, for output and input, when the mapper opened another device than the
  // one it names.
  void ReportMapperFallBack();
  // The steps of the first showing (FormShow).
  void RestoreDevices();
  void PrepareAnalyzer();
  // A project file too large to be read joins Failures.
  void LoadDefaultProject(std::vector<std::string>& Failures);
  void RestoreDialogFolders();
  void LoadPresetsAndModule(std::vector<std::string>& Failures);
  // Real time when the setup was confirmed, the setup's window otherwise.
  void StartAsSetUp();
  // The project folder for the project commands; made when Create and missing.
  std::string ProjectFolder(bool Create);

  TProgramWindows windows_;
  bool shown_ = false;
  bool plugInLoaded_ = false;
  signed char bandCount_ = 0;
  std::array<int, kBandCount> bandCentre_{};
  std::array<int, kBandCount> bandLower_{};
  std::array<int, kBandCount> bandUpper_{};
  // What the slider bands were last laid out from, as CalcLogFreq took it.
  int layoutStart_ = 20;
  int layoutEnd_ = 20000;
  int layoutQ_ = 6;
  std::array<int, kAnalyzerBandCount> analyzerCentre_{};
  std::array<int, kAnalyzerBandCount> analyzerLower_{};
  std::array<int, kAnalyzerBandCount> analyzerUpper_{};
  std::array<TBandReach, kAnalyzerBandCount> analyzerReach_{};
  std::array<TBandReach, kBandCount> bandReach_{};
  std::int32_t soundSetupOkay_ = 0;
  std::int32_t overloadLeft_ = 0;
  std::int32_t overloadRight_ = 0;
  TCorrectionLevels correction_;
  bool mapperOutTold_ = false;
  bool mapperInTold_ = false;
};
