// The main window's creation, first showing and closing, its project files and its layout.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/windows/analyzer_setup_form.h"
#include "app/windows/main_form.h"
#include "app/windows/main_layout.h"
#include "app/windows/mix_form.h"
#include "app/windows/player_form.h"
#include "app/windows/preset_form.h"
#include "app/windows/skins_form.h"
#include "app/windows/splash_form.h"
#include "app/logic/stored_settings.h"
#include "app/logic/user_data.h"
#include "app/windows/wizard_form.h"
#include "displays/oscope.h"
#include "displays/spectrum.h"
#include "engine/dsp_plugin.h"
#include "engine/equalizer.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "media/wave_recorder.h"
#include "platform/forms/application.h"
#include "platform/forms/bitmap_slider.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_pictures.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/dialogs.h"
#include "platform/win/paths.h"
#include "platform/forms/led_controls.h"
#include "platform/forms/number_edit.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/skin.h"
#include "platform/forms/timer.h"
#include "platform/forms/wave_dialogs.h"
#include "platform/forms/wheel_switch.h"
#include "platform/vcl/exceptions.h"
#include "platform/vcl/ini_file.h"

namespace {

// The spectrum's band frequencies in custom band mode.
constexpr std::array<std::int32_t, 33> kSpectrumLabelFreqs = {
    20,   25,   31,   40,   50,   63,   80,   100,  125,  160,   200,   250,   315,   400,   500,   630,  800,
    1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000, 22050, 24000};

// Runs Step; what it raises joins Failures (once each), so the steps after it still run.
void Attempt(std::vector<std::string>& Failures, const std::function<void()>& Step) {
  try {
    Step();
  } catch (const std::exception& E) {
    if (std::find(Failures.begin(), Failures.end(), E.what()) == Failures.end()) Failures.emplace_back(E.what());
  }
}

// One box for all of them, after every step has run.
void ReportFailures(const std::vector<std::string>& Failures) {
  if (Failures.empty()) return;
  std::string Text;
  for (const std::string& F : Failures) Text += (Text.empty() ? "" : "\n") + F;
  Application->ShowException(Text);
}

}  // namespace

void TForm1::FormCreate() {
  const TWindowBounds Stored{ReadMainInteger(storekey::Left, 0), ReadMainInteger(storekey::Top, 0),
                             ReadMainInteger(storekey::Wide, DesignWidth), ReadMainInteger(storekey::Hei, DesignHeight)};
  const TWindowBounds B =
      CheckedWindowBounds(Stored, {0, 0, DesignWidth, DesignHeight}, Screen->GetWidth(), Screen->GetHeight());
  SetBounds(B.Left, B.Top, B.Width, B.Height);

  // A stored skin that does not load gives way, without a word, to the next that does.
  for (const std::string& File : SkinFilesToTry(ReadMainString(storekey::Skin, kDefaultSkinFile))) {
    try {
      SkinData1->SetSkinFile(File);
      break;
    } catch (const Exception&) {
      // The next file is tried; when none loads, the skin in force stays.
    }
  }
}

void TForm1::FormShow() {
  if (shown_) return;
  shown_ = true;
  // 1. The band filters.
  CreateBandFilters();
  // 2. Devices, checked against the devices there are.
  RestoreDevices();
  // 3, 4. The analyzer bands and the spectrum's band mode.
  PrepareAnalyzer();
  // 5.
  btn_eqFlatClick();
  // 6, 7. The default project, the two boxes from the store, the compressor applied.
  std::vector<std::string> Failures;
  LoadDefaultProject(Failures);
  // 8. The project laid the bands out in 6.
  btn_eqFlatClick();
  // 9. The dialogs' start folders.
  RestoreDialogFolders();
  // 10.
  spec->SetFrequencyScale(1);

  // 11. The plug-in; without it the window stays as it is, without devices. The splash
  // goes first so that it can't hide the box.
  if (!DSPPlugin->LoadPlugIn(kPlugInFileName)) {
    if (windows_.FrmQmk) windows_.FrmQmk->Close();
    MessageDlg(kPlugInMissingText, TMsgDlgType::mtError, mbOK);
    return;
  }
  plugInLoaded_ = true;

  // 12.
  if (windows_.FrmQmk) windows_.FrmQmk->Close();
  // 13 - 16.
  LoadPresetsAndModule(Failures);
  // 17.
  if (windows_.FrmQmk) windows_.FrmQmk->Close();
  // 18.
  StartAsSetUp();
}

void TForm1::RestoreDevices() {
  MMWaveOut1->SetDeviceID(CheckedDeviceId(ReadMainInteger(storekey::DeviceIdOut, MMWaveOut1->GetDeviceID()),
                                          static_cast<std::int32_t>(waveOutGetNumDevs())));
  MMWaveOut1->SetCallBackMode(static_cast<TMMCBMode>(CheckedCallbackMode(
      ReadMainInteger(storekey::CBModeOut, static_cast<std::int32_t>(MMWaveOut1->GetCallBackMode())),
      static_cast<std::int32_t>(TMMCBMode::cmWindow))));
  if (windows_.fMix) {
    TRadioGroup* Cross = windows_.fMix->RadioGroup1;
    Cross->SetItemIndex(CheckedItemIndex(ReadMainInteger(storekey::CrossOver, Cross->GetItemIndex()),
                                         Cross->Items().Count(), 4));
  }
  MMWaveIn1->SetDeviceID(CheckedDeviceId(ReadMainInteger(storekey::DeviceIdIn, MMWaveIn1->GetDeviceID()),
                                         static_cast<std::int32_t>(waveInGetNumDevs())));
  WaveRecorder->SetDeviceID(MMWaveIn1->GetDeviceID());
  MMWaveIn1->SetCallBackMode(static_cast<TMMCBMode>(CheckedCallbackMode(
      ReadMainInteger(storekey::CBModeIn, static_cast<std::int32_t>(MMWaveIn1->GetCallBackMode())),
      static_cast<std::int32_t>(TMMCBMode::cmThread))));
  MMWaveIn1->SetSampleRate(CheckedSampleRate(ReadMainInteger(storekey::SampleRate, MMWaveIn1->GetSampleRate())));
}

void TForm1::PrepareAnalyzer() {
  bandCount_ = kBandCount;
  CalcAnalyzerBands(20, 20000, 50);
  spec->CustomLabels = true;
  spec->LabelFreqs = kSpectrumLabelFreqs;
  spec->SetDisplayPeak(true);
  spec->CustomPeakFreq = true;
}

void TForm1::LoadDefaultProject(std::vector<std::string>& Failures) {
  // A preset or project file too large to be one of ours is not read: the start goes on
  // with defaults and says so with the other failures below.
  if (UserFileTooLarge(DefaultProjectPath())) Failures.push_back(UserFileTooLargeText(DefaultProjectPath()));

  TProjectValues Project;
  ReadProjectFile(DefaultProjectPath(), TProjectUse::FirstShow, Project);
  ApplyProject(Project, TProjectUse::FirstShow);
  cbAutoEQ->SetChecked(ReadMainBool(storekey::AutoEq, cbAutoEQ->GetChecked()));
  chb_comp->SetChecked(ReadMainBool(storekey::Comp, chb_comp->GetChecked()));
  chb_compClick();
}

void TForm1::RestoreDialogFolders() {
  const TIniFile Presets(PresetFilePath());
  const std::string OpenDir = Presets.ReadString("OpenDlg", "InitialDir", HomeFolder());
  MMWaveOpenDialog1->SetInitialDir(OpenDir);
  if (windows_.fMix) windows_.fMix->OpenDialog->SetInitialDir(OpenDir);
  MMWaveSaveDialog1->SetInitialDir(Presets.ReadString("SaveDlg", "InitialDir", HomeFolder()));
}

// Presets and the plug-in's module. A failure of one step is reported once, after the
// others have run, with those Failures holds already.
void TForm1::LoadPresetsAndModule(std::vector<std::string>& Failures) {
  if (windows_.FrmLoad) {
    TFrmLoad* Load = windows_.FrmLoad;
    Attempt(Failures, [&] { Load->LoadPresetList(PresetListPath()); });
    Load->ComboBox1->SetItemIndex(
        CheckedItemIndex(ReadMainInteger(storekey::Presets, 0), Load->ComboBox1->Items().Count(), 0));
    Attempt(Failures, [&] { Load->ComboBox1Change(); });
  }
  // The sliders hold the preset the label names, and nothing loads over it: what the
  // window shows and what the equalizer holds agree.
  Attempt(Failures, [&] { LoadPresetFaders(LEDLAB->GetCaption()); });
  Attempt(Failures, [&] {
    DSPPlugin->OpenPlugIn();
    DSPPlugin->SelectModule(0);
    DSPPlugin->InitModule();
    DSPPlugin->SetEnabled(true);
  });
  // The plug-in works only while its box says so.
  chb_compClick();
  ReportFailures(Failures);
}

void TForm1::StartAsSetUp() {
  soundSetupOkay_ = ReadMainInteger(storekey::SoundSetupOkay, 0);
  if (soundSetupOkay_ != 0) {
    FullDuplex1Click();
    btn_play->SetDown(true);
    TimerDetect->SetEnabled(true);
    TimScan->SetEnabled(true);
  } else if (windows_.Form2) {
    windows_.Form2->Show();
  }
}

void TForm1::FormClose(TCloseAction&) {
  TimScan->SetEnabled(false);
  TimerDetect->SetEnabled(false);
  if (windows_.FrmWavFile) windows_.FrmWavFile->wavetimer->SetEnabled(false);
  // A refresh stops here (its unfinished target goes), a recording is completed.
  CloseDrivers();
  WaveRecorder->StopRecording();
  DSPPlugin->UnloadPlugIn();

  // Each file of the close is written in one replace, and each is tried whatever became of
  // the others; a file refused at start for its size is left as it is. What failed is told
  // once, after the last save.
  std::vector<std::string> Failures;
  if (!UserFileTooLarge(PresetFilePath())) {
    Attempt(Failures, [&] {
      TIniFile Presets(PresetFilePath());
      Presets.Update([&] {
        if (windows_.fMix) Presets.WriteString("OpenDlg", "InitialDir", windows_.fMix->OpenDialog->GetInitialDir());
        Presets.WriteString("SaveDlg", "InitialDir", MMWaveSaveDialog1->GetInitialDir());
      });
    });
  }
  if (!UserFileTooLarge(DefaultProjectPath())) {
    Attempt(Failures, [&] {
      // The default project's folder is made when it went missing.
      std::error_code Ignored;
      std::filesystem::create_directories(ProjectFolderPath(), Ignored);
      WriteProjectFile(DefaultProjectPath(), TProjectUse::Close, ProjectFromControls());
    });
  }

  std::vector<std::pair<std::string, TVariant>> Values = {
      {storekey::DeviceIdOut, MMWaveOut1->GetDeviceID()},
      {storekey::CBModeOut, static_cast<std::int32_t>(MMWaveOut1->GetCallBackMode())},
      {storekey::DeviceIdIn, MMWaveIn1->GetDeviceID()},
      {storekey::CBModeIn, static_cast<std::int32_t>(MMWaveIn1->GetCallBackMode())},
      {storekey::SampleRate, MMWaveIn1->GetSampleRate()},
  };
  if (windows_.fMix) Values.emplace_back(storekey::CrossOver, windows_.fMix->RadioGroup1->GetItemIndex());
  Values.emplace_back(storekey::AutoEq, cbAutoEQ->GetChecked());
  Values.emplace_back(storekey::Comp, chb_comp->GetChecked());
  if (windows_.FrmWavFile) {
    Values.emplace_back(storekey::PlayerTop, windows_.FrmWavFile->GetTop());
    Values.emplace_back(storekey::PlayerLeft, windows_.FrmWavFile->GetLeft());
  }
  Values.emplace_back(storekey::Top, GetTop());
  Values.emplace_back(storekey::Left, GetLeft());
  Values.emplace_back(storekey::Wide, GetWidth());
  Values.emplace_back(storekey::Hei, GetHeight());
  WriteMainValues(Values);
  ReportFailures(Failures);
}

void TForm1::FormResize() {
  const int W = GetClientWidth();
  spec->SetBounds(2, 2, pan_spec->GetClientWidth() - 4, pan_spec->GetClientHeight() - 4);
  Image4->SetLeft(TitleLeft(W, Image4->GetWidth()));
  Label1->SetLeft(TitleLeft(W, Label1->GetWidth()));
  pan_eq->SetLeft(CentredLeft(W, pan_eq->GetWidth()));
  pan_settings->SetLeft(CentredLeft(W, pan_settings->GetWidth()));
  // The read-out closes the oscilloscope row at the window's right edge.
  pan_overOL->SetLeft(W - pan_overOL->GetWidth() - 4);
  pan_scope->SetWidth(std::max(0, pan_overOL->GetLeft() - 4));
  const int Half = std::max(0, (pan_scope->GetClientWidth() - 8) / 2);
  os_l->SetBounds(2, 2, Half, pan_scope->GetClientHeight() - 4);
  os_r->SetBounds(6 + Half, 2, Half, pan_scope->GetClientHeight() - 4);
}

std::string TForm1::ProjectFolder(bool Create) {
  const std::string Folder = ProjectFolderPath();
  std::error_code Error;
  if (Create && !std::filesystem::is_directory(Folder, Error)) {
    std::filesystem::create_directories(Folder, Error);
    if (Error) ShowMessage(kCannotCreateFolderText);
  }
  return Folder;
}

void TForm1::Einstellungen1Click() {
  OpenDialog1->SetInitialDir(ProjectFolder(false));
  if (!OpenDialog1->Execute()) return;
  if (UserFileTooLarge(OpenDialog1->GetFileName())) {
    ShowMessage(UserFileTooLargeText(OpenDialog1->GetFileName()));
    return;
  }
  TProjectValues Values = ProjectFromControls();
  ReadProjectFile(OpenDialog1->GetFileName(), TProjectUse::Load, Values);
  ApplyProject(Values, TProjectUse::Load);
}

void TForm1::N1Click() {
  SaveDialog1->SetInitialDir(ProjectFolder(true));
  if (!SaveDialog1->Execute()) return;
  WriteProjectFile(SaveDialog1->GetFileName(), TProjectUse::Save, ProjectFromControls());
}

void TForm1::Saveasdefault1Click() {
  ProjectFolder(true);
  WriteProjectFile(DefaultProjectPath(), TProjectUse::Save, ProjectFromControls());
  ShowMessage(kSavedAsDefaultText);
}

void TForm1::Exit1Click() { Close(); }

TProjectValues TForm1::ProjectFromControls() const {
  TProjectValues V;
  if (TAnaSetup* A = windows_.AnaSetup) {
    V.Set(TProjectKey::ckbDFS, A->DrowFreqScale->GetChecked());
    V.Set(TProjectKey::ckbDAS, A->WrawAmpScal->GetChecked());
    V.Set(TProjectKey::ckbSPI, A->ckbInfo->GetChecked());
    V.Set(TProjectKey::SliderDM, A->MMSwitch1->GetPosition());
    V.Set(TProjectKey::Ol_Levl, A->spn_ol->GetValue());
    V.Set(TProjectKey::SpinLS, A->MMLEDSpin2->GetValue());
    V.Set(TProjectKey::SpinD, A->MMLEDSpinDecay->GetValue());
    V.Set(TProjectKey::Level, A->sp_10ms->GetValue());
    V.Set(TProjectKey::SpinSS, A->ckbSpot->GetValue());
    V.Set(TProjectKey::SpinNP, A->ckbPeak->GetValue());
    V.Set(TProjectKey::cb_low, static_cast<std::int32_t>(A->cb_low->GetButtonColor()));
    V.Set(TProjectKey::cb_mid, static_cast<std::int32_t>(A->cb_middle->GetButtonColor()));
    V.Set(TProjectKey::cb_top, static_cast<std::int32_t>(A->cb_Top->GetButtonColor()));
  }
  V.Set(TProjectKey::Auto, cbAutoEQ->GetChecked());
  // The layout the sliders show, however it came: a project loaded from it lays the same
  // band edges out.
  V.Set(TProjectKey::Q, layoutQ_);
  V.Set(TProjectKey::fAn, layoutStart_);
  V.Set(TProjectKey::fEnd, layoutEnd_);
  return V;
}

void TForm1::ApplyProject(const TProjectValues& V, TProjectUse Use) {
  auto used = [Use](TProjectKey K) { return ProjectKeyUsed(K, Use); };
  if (TAnaSetup* A = windows_.AnaSetup) {
    if (used(TProjectKey::ckbDFS)) A->DrowFreqScale->SetChecked(V.Get(TProjectKey::ckbDFS) != 0);
    if (used(TProjectKey::ckbDAS)) A->WrawAmpScal->SetChecked(V.Get(TProjectKey::ckbDAS) != 0);
    if (used(TProjectKey::ckbSPI)) A->ckbInfo->SetChecked(V.Get(TProjectKey::ckbSPI) != 0);
    if (used(TProjectKey::SliderDM)) A->MMSwitch1->SetPosition(V.Get(TProjectKey::SliderDM));
    if (used(TProjectKey::Ol_Levl)) A->spn_ol->SetValue(V.Get(TProjectKey::Ol_Levl));
    if (used(TProjectKey::SpinLS)) A->MMLEDSpin2->SetValue(V.Get(TProjectKey::SpinLS));
    if (used(TProjectKey::SpinD)) A->MMLEDSpinDecay->SetValue(V.Get(TProjectKey::SpinD));
    if (used(TProjectKey::Level)) A->sp_10ms->SetValue(V.Get(TProjectKey::Level));
    if (used(TProjectKey::SpinSS)) A->ckbSpot->SetValue(V.Get(TProjectKey::SpinSS));
    if (used(TProjectKey::SpinNP)) A->ckbPeak->SetValue(V.Get(TProjectKey::SpinNP));
    if (used(TProjectKey::cb_low)) A->cb_low->SetColor(static_cast<TColor>(V.Get(TProjectKey::cb_low)));
    if (used(TProjectKey::cb_mid)) A->cb_middle->SetColor(static_cast<TColor>(V.Get(TProjectKey::cb_mid)));
    if (used(TProjectKey::cb_top)) A->cb_Top->SetColor(static_cast<TColor>(V.Get(TProjectKey::cb_top)));
  }
  if (used(TProjectKey::Auto)) cbAutoEQ->SetChecked(V.Get(TProjectKey::Auto) != 0);
  if (used(TProjectKey::Q)) spQf->SetValue(V.Get(TProjectKey::Q));
  if (used(TProjectKey::fAn)) EditfAn->SetValue(V.Get(TProjectKey::fAn));
  if (used(TProjectKey::fEnd)) editfend->SetValue(V.Get(TProjectKey::fEnd));
  // At once, as a factory setup lays them out; the read gave bounds without a layout their
  // defaults.
  if (used(TProjectKey::Q)) CalcLogFreq(EditfAn->GetValue(), editfend->GetValue(), spQf->GetValue());
}
