// The main program's start: a first start on nothing, the settings kept from one run to the
// next, a missing plug-in, and stored values that are out of range.
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "app/windows/analyzer_setup_form.h"
#include "app/windows/main_form.h"
#include "app/windows/main_layout.h"
#include "app/windows/mix_form.h"
#include "app/windows/player_form.h"
#include "app/windows/preset_form.h"
#include "app/windows/splash_form.h"
#include "app/logic/stored_settings.h"
#include "app/support/band_layout_cases.h"
#include "app/support/program_fixture.h"
#include "app/logic/user_data.h"
#include "app/windows/wizard_form.h"
#include "engine/dsp_plugin.h"
#include "engine/equalizer.h"
#include "engine/registry_values.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "platform/forms/bitmap_slider.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_pictures.h"
#include "platform/forms/led_controls.h"
#include "platform/forms/number_edit.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/skin.h"
#include "platform/forms/wheel_switch.h"
#include "platform/vcl/ini_file.h"
#include "platform/vcl/string_list.h"
#include "platform/win/virtual/virtual_wave.h"

namespace {

using namespace apptest;

// Counts a name as stored when its value overrides the defaults passed to the reads, so it works
// without a call that asks whether a value exists.
bool StoreHas(const std::string& Name) {
  // A value is there when two reads with different defaults agree.
  const auto a = ReadRegistryValue(HKEY_CURRENT_USER, kMainSettingsKey, Name, TVariant(std::int32_t{-12345}));
  const auto b = ReadRegistryValue(HKEY_CURRENT_USER, kMainSettingsKey, Name, TVariant(std::int32_t{-54321}));
  // A value that the integer reads do not match still counts when this string read returns
  // anything other than its own default.
  const auto s = ReadRegistryValue(HKEY_CURRENT_USER, kMainSettingsKey, Name, TVariant("\x01"));
  return a == b || s.AsString() != "\x01";
}

// Empty folders and an empty store give the program nothing to read, so every value checked after
// Start is one of its built-in or shipped defaults.
TEST(FirstStart, OnAnEmptyStoreAndDataFolderTheDefaultsApplyAndTheWizardOpens) {
  TProgramFolders folders;
  TProgramRun run;
  const TProgramWindows& w = run.Windows();
  // The window list is checked before Start because the windows already exist once the run object
  // is built.
  EXPECT_EQ(w.FrmQmk, run.Env().App()->Forms(0)) << "the splash comes first";
  EXPECT_EQ(w.Form1, run.Env().App()->GetMainForm());
  EXPECT_EQ("Sonobrite", run.Env().App()->GetTitle());
  EXPECT_EQ(16, run.Env().App()->FormCount()) << "the splash and fifteen windows";
  // Start is where the stored values are read and the splash is shown and closed.
  run.Start();

  TForm1* m = run.Main();
  // A device ID of -1 is what the program uses when no device has been stored.
  EXPECT_EQ(-1, m->MMWaveIn1->GetDeviceID());
  EXPECT_EQ(-1, m->MMWaveOut1->GetDeviceID());
  EXPECT_EQ(44100, m->MMWaveIn1->GetSampleRate());
  EXPECT_TRUE(m->cbAutoEQ->GetChecked());
  EXPECT_TRUE(m->chb_comp->GetChecked());
  EXPECT_EQ(4, w.fMix->RadioGroup1->GetItemIndex());
  EXPECT_FALSE(w.FrmQmk->Showing()) << "the splash is closed";
  EXPECT_TRUE(w.Form2->Showing()) << "the sound setup was never confirmed";
  // Both handles are null, so starting the program opened neither the input nor the output device.
  EXPECT_EQ(nullptr, m->MMWaveIn1->GetHandle());
  EXPECT_EQ(nullptr, m->MMWaveOut1->GetHandle());
  EXPECT_TRUE(m->PlugInLoaded());
  EXPECT_TRUE(m->DSPPlugin->IsModuleActive());
  EXPECT_TRUE(m->DSPPlugin->GetEnabled());
  EXPECT_EQ(TForm1::DesignWidth, m->GetWidth());
  EXPECT_EQ(TForm1::DesignHeight, m->GetHeight());
  EXPECT_EQ(0, m->GetLeft());
  EXPECT_EQ(0, m->GetTop());
  EXPECT_EQ(TThreadPriority::tpNormal, m->MMWaveIn1->GetPriority());
  EXPECT_EQ(TThreadPriority::tpNormal, m->MMWaveOut1->GetPriority());
  // The picture under the title is there and stays centred with it.
  EXPECT_FALSE(m->Image4->GetPicture().isNull());
  // Widening the window by 200 shows that the picture's left edge is worked out again from the new
  // client width, using TitleLeft with a width of 420, and that it keeps the title label's left
  // edge.
  m->SetWidth(TForm1::DesignWidth + 200);
  EXPECT_EQ(m->Label1->GetLeft(), m->Image4->GetLeft());
  EXPECT_EQ(TitleLeft(m->GetClientWidth(), 420), m->Image4->GetLeft());
  // Setting the design width back leaves the remaining checks with the size a first start gives.
  m->SetWidth(TForm1::DesignWidth);
  EXPECT_EQ("DEFAULT", m->LEDLAB->GetCaption());
  EXPECT_EQ("1/3", m->Label3->GetCaption());
  EXPECT_NE(std::string::npos, m->SkinData1->GetSkinFile().find("mxskin56.skn"));
  // The shipped defaults were copied to the user's data folder, and read from there.
  for (const char* name : {"Equalizer.dat", "Equalizer.cob", "Project/Default.prj"})
    EXPECT_TRUE(std::filesystem::exists(folders.DataFolder() + "/" + name)) << name;
  // These analyzer values come from the Default.prj that was copied into the data folder.
  EXPECT_EQ(-60, w.AnaSetup->MMLEDSpin2->GetValue());
  EXPECT_EQ(7, w.AnaSetup->MMLEDSpinDecay->GetValue());
  EXPECT_EQ(81, w.AnaSetup->sp_10ms->GetValue());
  // A clean first start shows no message box at all.
  EXPECT_TRUE(run.Env().MessageBoxes.Shown().empty());
}

// The user's Default.prj exists before the run and holds only SpinD = 12, so reading 12 back shows
// that the shipped copy did not overwrite it.
TEST(FirstStart, AUsersFilesAreNeverReplacedByTheShippedOnes) {
  TProgramFolders folders;
  std::filesystem::create_directories(folders.DataFolder() + "/Project");
  TIniFile(folders.DataFolder() + "/Project/Default.prj").WriteInteger("AnaSetup", "SpinD", 12);
  TProgramRun run;
  run.Start();
  EXPECT_EQ(12, run.Windows().AnaSetup->MMLEDSpinDecay->GetValue());
  // Equalizer.dat was not in the data folder, so it is still copied even though another file
  // already existed.
  EXPECT_TRUE(std::filesystem::exists(folders.DataFolder() + "/Equalizer.dat")) << "the missing ones still come";
}

// One stored setting: how a user changes it in a run, and how the next run shows it.
struct TStoredCase {
  // Used as the SCOPED_TRACE label, so a failing check names its setting.
  const char* Name;
  // Runs in the first run, before that run is destroyed and its close writes the store.
  std::function<void(TProgramRun&)> Change;
  // Runs in the second run, after it has started and read the store.
  std::function<void(TProgramRun&)> Check;
};

TEST(Settings, EveryStoredValueComesBackInTheNextRun) {
  TProgramFolders folders;
  // Real device numbers are looked up because -1 is also the default, and a check of -1 could not
  // tell a stored value from a missing one.
  const std::int32_t cableIn = InputDevice(kVirtualCableOutput);
  const std::int32_t silentOut = OutputDevice(kVirtualSilentOutput);
  ASSERT_GE(cableIn, 0);
  ASSERT_GE(silentOut, 0);
  const std::vector<TStoredCase> cases = {
      {"DeviceID out", [&](TProgramRun& r) { r.Main()->MMWaveOut1->SetDeviceID(silentOut); },
       [&](TProgramRun& r) { EXPECT_EQ(silentOut, r.Main()->MMWaveOut1->GetDeviceID()); }},
      {"CBMode out", [](TProgramRun& r) { r.Main()->MMWaveOut1->SetCallBackMode(TMMCBMode::cmWindow); },
       [](TProgramRun& r) { EXPECT_EQ(TMMCBMode::cmWindow, r.Main()->MMWaveOut1->GetCallBackMode()); }},
      {"DeviceID in", [&](TProgramRun& r) { r.Main()->MMWaveIn1->SetDeviceID(cableIn); },
       [&](TProgramRun& r) { EXPECT_EQ(cableIn, r.Main()->MMWaveIn1->GetDeviceID()); }},
      {"CBMode in", [](TProgramRun& r) { r.Main()->MMWaveIn1->SetCallBackMode(TMMCBMode::cmWindow); },
       [](TProgramRun& r) { EXPECT_EQ(TMMCBMode::cmWindow, r.Main()->MMWaveIn1->GetCallBackMode()); }},
      {"Samplerate", [](TProgramRun& r) { r.Main()->MMWaveIn1->SetSampleRate(48000); },
       [](TProgramRun& r) { EXPECT_EQ(48000, r.Main()->MMWaveIn1->GetSampleRate()); }},
      {"crosst", [](TProgramRun& r) { r.Windows().fMix->RadioGroup1->SetItemIndex(1); },
       [](TProgramRun& r) { EXPECT_EQ(1, r.Windows().fMix->RadioGroup1->GetItemIndex()); }},
      {"AutoEq", [](TProgramRun& r) { r.Driver().SetChecked("cbAutoEQ", false); },
       [](TProgramRun& r) { EXPECT_FALSE(r.Main()->cbAutoEQ->GetChecked()); }},
      {"Comp", [](TProgramRun& r) { r.Driver().SetChecked("chb_comp", false); },
       [](TProgramRun& r) {
         EXPECT_FALSE(r.Main()->chb_comp->GetChecked());
         EXPECT_FALSE(r.Main()->DSPPlugin->GetEnabled()) << "the plug-in follows its unchecked box";
       }},
      {"top left wide hei", [](TProgramRun& r) { r.Main()->SetBounds(30, 40, 700, 600); },
       [](TProgramRun& r) {
         // Bounds that lie whole on the test's screen: a window that does not is moved onto it.
         EXPECT_EQ(30, r.Main()->GetLeft());
         EXPECT_EQ(40, r.Main()->GetTop());
         EXPECT_EQ(700, r.Main()->GetWidth());
         EXPECT_EQ(600, r.Main()->GetHeight());
       }},
      {"wtop wleft", [](TProgramRun& r) { r.Windows().FrmWavFile->SetBounds(50, 60, 560, 360); },
       [](TProgramRun& r) {
         EXPECT_EQ(50, r.Windows().FrmWavFile->GetLeft());
         EXPECT_EQ(60, r.Windows().FrmWavFile->GetTop());
       }},
  };
  // The values that other windows keep are read here and never written by a close.
  WriteMainString(storekey::Skin, "skins\\mxskin24.skn");
  WriteMainInteger(storekey::Presets, 1);
  WriteMainString(storekey::WaveFile, "/music/a.wav");
  WriteMainString(storekey::LastFolder, "/music");
  WriteMainString(storekey::DestiFolder, "/restored");
  // The data folder must exist before the preset files are written into it.
  std::filesystem::create_directories(folders.DataFolder());
  {
    // This block ends the file object's life before the first run starts and reads the presets.
    TIniFile presets(folders.DataFolder() + "/Equalizer.dat");
    // Fader3 of Rock is 5, and the second run checks it as Sliders[2], the third slider.
    presets.WriteInteger("Rock", "Fader3", 5);
    presets.WriteInteger("Default", "Fader1", 0);
  }
  // The list order sets the indexes: Default is 0 and Rock is 1, so the stored Presets value of 1
  // selects Rock and the caption becomes "ROCK".
  TStringList names;
  names.Add("Default");
  names.Add("Rock");
  names.SaveToFile(folders.DataFolder() + "/Equalizer.cob");
  {
    // The scope makes the first run close before the second starts, and that close is what writes
    // the changed values.
    TProgramRun first;
    first.Start();
    // Every change is made in one run, so a single close has to keep all of them.
    for (const TStoredCase& c : cases) c.Change(first);
  }
  TProgramRun second;
  second.Start();
  for (const TStoredCase& c : cases) {
    // Each check is labelled with its case name, so a failure says which stored value did not come
    // back.
    SCOPED_TRACE(c.Name);
    c.Check(second);
  }
  EXPECT_NE(std::string::npos, second.Main()->SkinData1->GetSkinFile().find("mxskin24.skn"));
  EXPECT_EQ(1, second.Windows().FrmLoad->ComboBox1->GetItemIndex());
  EXPECT_EQ("ROCK", second.Main()->LEDLAB->GetCaption()) << "the chosen preset's name";
  EXPECT_EQ(5, second.Main()->Sliders[2]->GetPosition()) << "and its faders";
  // The store still holds what was written before the first run, so neither close overwrote these
  // keys.
  EXPECT_EQ("skins\\mxskin24.skn", ReadMainString(storekey::Skin, ""));
  EXPECT_EQ(1, ReadMainInteger(storekey::Presets, 0));
  EXPECT_EQ("/music/a.wav", ReadMainString(storekey::WaveFile, ""));
  EXPECT_EQ("/music", ReadMainString(storekey::LastFolder, ""));
  EXPECT_EQ("/restored", ReadMainString(storekey::DestiFolder, ""));
  // The wizard was never confirmed in either run, so the setting must still be absent from the
  // store.
  EXPECT_FALSE(StoreHas(storekey::SoundSetupOkay)) << "only the wizard confirms the sound setup";
}

// One project key: a value other than its default, put into its control.
struct TProjectCase {
  // Together with Value, this pairs a project key with a value that differs from that key's
  // default.
  TProjectKey Key;
  std::int32_t Value;
};

TEST(Settings, ProjectKeysComeBackFromTheDefaultProjectAndEachCommandWritesItsOwnKeys) {
  TProgramFolders folders;
  // The three colour keys take packed 24-bit colour numbers, and every other key takes a plain
  // number.
  const std::vector<TProjectCase> cases = {
      {TProjectKey::ckbDFS, 0}, {TProjectKey::ckbDAS, 0},   {TProjectKey::ckbSPI, 0},       {TProjectKey::SliderDM, 4},
      {TProjectKey::Ol_Levl, 9}, {TProjectKey::SpinLS, -40}, {TProjectKey::SpinD, 3},       {TProjectKey::Level, 50},
      {TProjectKey::SpinSS, 3}, {TProjectKey::SpinNP, 5},   {TProjectKey::cb_low, 0x112233}, {TProjectKey::cb_mid, 0x445566},
      {TProjectKey::cb_top, 0x778899}, {TProjectKey::Q, 12}, {TProjectKey::fAn, 40},        {TProjectKey::fEnd, 16000},
  };
  TProjectValues changed;
  for (const TProjectCase& c : cases) changed.Set(c.Key, c.Value);
  {
    TProgramRun first;
    first.Start();
    // Load puts the values into the controls before "Save as default" reads them back out.
    first.Main()->ApplyProject(changed, TProjectUse::Load);
    // "Save as default" keeps the band layout; the colours reach the file only at close.
    first.Env().MessageBoxes.Expect(kSavedAsDefaultText);
    first.Driver().ClickMenu("Saveasdefault1");
    const TIniFile saved(DefaultProjectPath());
    // The colour key still holds clRed, so "Save as default" left that key as it was.
    EXPECT_EQ(static_cast<std::int32_t>(clRed), saved.ReadInteger("AnaSetup", "cb_low", -1)) << "no colours in \"Save as default\"";
    // Q was written by the save, so it already reads 12 before the first run closes.
    EXPECT_EQ(12, saved.ReadInteger("Setup", "Q", -1));
    // Applying the values again with FirstShow gives the close colours to write.
    first.Main()->ApplyProject(changed, TProjectUse::FirstShow);
    first.Main()->spQf->SetValue(30);  // not written by a close
  }
  // The first run has closed, so the colours it wrote are now in the file.
  const TIniFile closed(DefaultProjectPath());
  EXPECT_EQ(0x112233, closed.ReadInteger("AnaSetup", "cb_low", -1));
  EXPECT_EQ(12, closed.ReadInteger("Setup", "Q", -1));
  TProgramRun second;
  second.Start();
  // The second run reads every case back from its controls, so each key has to go from the file
  // through start-up into its control.
  const TProjectValues shown = second.Main()->ProjectFromControls();
  for (const TProjectCase& c : cases) {
    // The trace label is the key's name, looked up in ProjectKeys by the key's enum value.
    SCOPED_TRACE(ProjectKeys()[static_cast<std::size_t>(c.Key)].Name);
    EXPECT_EQ(c.Value, shown.Get(c.Key));
  }
}

// A project saved on one layout and loaded on another lays the bands out at once, as a
// factory setup does: every edge from the project's values, every slider band at 0 dB while
// the sliders keep their places.
TEST(Settings, ASavedProjectHoldsTheKeysOfSaveAsDefaultAndLoadingLaysItsBandsOut) {
  TProgramFolders folders;
  TProgramRun run;
  run.Start();
  TForm1* m = run.Main();
  const std::string file = folders.DataFolder() + "/mine.prj";
  // Queues the path that the next file dialog returns, and the "N1" menu saves the project there.
  run.Env().Dialogs.ExpectFile(std::vector<std::string>{file});
  run.Driver().ClickMenu("N1");
  ASSERT_EQ(1u, run.Env().Dialogs.FileRequests().size());
  EXPECT_EQ("prj", run.Env().Dialogs.FileRequests()[0].DefaultExt);
  TStringList sections, keys;
  TIniFile(file).ReadSection("AnaSetup", &keys);
  // AnaSetup holds ten keys, and none of them is a colour.
  EXPECT_EQ(10, keys.Count()) << "no colours";
  TIniFile(file).ReadSection("Setup", &sections);
  EXPECT_EQ(4, sections.Count());

  // Saved on 20 .. 20000 Hz with Q 6, loaded on the subwoofer's layout.
  const TLayoutCase& saved = kLayouts[0];
  // The first layout has no menu entry, so it is the layout the program starts with.
  ASSERT_EQ(nullptr, saved.Entry);
  // SpinD is changed in the file after the save, so reading 2 back proves the load reads the file.
  TIniFile(file).WriteInteger("AnaSetup", "SpinD", 2);
  // Dragging the fifth slider to 7 lets the test check later that loading keeps slider positions
  // while the band gains go to 0 dB.
  run.Driver().Drag("s5", 7);
  run.Driver().ClickMenu("Subwoofersetup1");
  // The caption becomes "1/11", which confirms the subwoofer layout is in place before the project
  // is loaded.
  ASSERT_EQ("1/11", m->Label3->GetCaption());
  run.Env().Dialogs.ExpectFile(std::vector<std::string>{file});
  run.Driver().ClickMenu("Einstellungen1");
  EXPECT_EQ(2, run.Windows().AnaSetup->MMLEDSpinDecay->GetValue());
  EXPECT_EQ(saved.Octave, m->Label3->GetCaption());
  for (int k = 0; k < kBandCount; ++k) {
    SCOPED_TRACE("band " + std::to_string(k));
    EXPECT_EQ(saved.Centre[k], m->BandCentre(k));
    EXPECT_EQ(saved.Lower[k], m->BandLower(k));
    EXPECT_EQ(saved.Upper[k], m->BandUpper(k));
    // The equalizer's filters get the same upper edges as the bands.
    EXPECT_EQ(static_cast<float>(saved.Upper[k]), m->EQStereo->GetFilters()->GetItem(k)->GetHighFreq());
    EXPECT_EQ(0.0f, m->EQStereo->GetFilters()->GetItem(k)->GetGain());
  }
  EXPECT_EQ(7, m->Sliders[4]->GetPosition());

  // After fAn is set to 100 in the file, loading again moves band 0's centre to 100, which shows
  // the bands come from the file's values.
  TIniFile(file).WriteInteger("Setup", "fAn", 100);
  run.Env().Dialogs.ExpectFile(std::vector<std::string>{file});
  run.Driver().ClickMenu("Einstellungen1");
  EXPECT_EQ(100, m->EditfAn->GetValue());
  EXPECT_EQ(100, m->BandCentre(0));
}

// A project holds the layout the sliders show, whichever entry laid it out: saved after a
// factory setup, laid out otherwise and loaded, every band has the setup's edges again.
TEST(Settings, AProjectSavedAfterAFactorySetupLoadsToTheSetupsBandEdges) {
  TProgramFolders folders;
  TProgramRun run;
  run.Start();
  TForm1* m = run.Main();
  // Each factory setup is saved, replaced by the noise-reduction layout, and then loaded again.
  for (const char* entry : {"Subwoofersetup1", "Voise1", "Default1"}) {
    SCOPED_TRACE(entry);
    const TLayoutCase* saved = nullptr;
    // Finds the layout case whose menu entry matches this entry.
    for (const TLayoutCase& c : kLayouts)
      if (c.Entry && std::string(c.Entry) == entry) saved = &c;
    ASSERT_NE(nullptr, saved);
    // Each entry gets its own file, so a load can never see a project saved for another entry.
    const std::string file = folders.DataFolder() + "/" + entry + ".prj";
    run.Driver().ClickMenu(entry);
    run.Env().Dialogs.ExpectFile(std::vector<std::string>{file});
    run.Driver().ClickMenu("N1");
    run.Driver().ClickMenu("Noisereduction1");
    // The caption "1/79" confirms the layout really changed, so a load that did nothing would fail
    // the checks below.
    ASSERT_EQ("1/79", m->Label3->GetCaption());
    run.Env().Dialogs.ExpectFile(std::vector<std::string>{file});
    run.Driver().ClickMenu("Einstellungen1");
    EXPECT_EQ(saved->Octave, m->Label3->GetCaption());
    for (int k = 0; k < kBandCount; ++k) {
      SCOPED_TRACE("band " + std::to_string(k));
      EXPECT_EQ(saved->Lower[k], m->BandLower(k));
      EXPECT_EQ(saved->Upper[k], m->BandUpper(k));
      EXPECT_EQ(static_cast<float>(saved->Lower[k]), m->EQStereo->GetFilters()->GetItem(k)->GetLowFreq());
      EXPECT_EQ(static_cast<float>(saved->Upper[k]), m->EQStereo->GetFilters()->GetItem(k)->GetHighFreq());
    }
  }
}

TEST(Start, WithoutThePlugInTheErrorShowsAndTheWindowStaysUsableWithoutDevices) {
  // The folders are built with false, which leaves this run without the plug-in.
  TProgramFolders folders(false);
  TProgramRun run;
  // The expected box must be queued before Start, because the error comes up during start-up.
  run.Env().MessageBoxes.Expect(kPlugInMissingText);
  run.Start();
  const TProgramWindows& w = run.Windows();
  EXPECT_FALSE(w.FrmQmk->Showing()) << "the splash is gone before the box";
  EXPECT_FALSE(run.Main()->PlugInLoaded());
  // Without the plug-in the preset list stays empty.
  EXPECT_EQ(0, w.FrmLoad->ComboBox1->Items().Count()) << "no preset list";
  EXPECT_FALSE(w.Form2->Showing()) << "no wizard";
  EXPECT_EQ(nullptr, run.Main()->MMWaveIn1->GetHandle());
  EXPECT_EQ(nullptr, run.Main()->MMWaveOut1->GetHandle());
  // Still usable: the equalizer and the analyzer settings.
  run.Driver().Drag("s5", 7);
  // The fifth slider's value label follows the drag, so the equalizer still works.
  EXPECT_EQ("7", run.Main()->ValueLabels[4]->GetCaption());
  run.Driver().ClickMenu("AnalyzerSetup1");
  EXPECT_TRUE(w.AnaSetup->Showing());
}

// A value out of range in the store or the default project, and what the program uses.
struct TCorruptCase {
  const char* Name;
  // Takes the folders so that a case can edit or remove files in them before the run starts.
  std::function<void(const TProgramFolders&)> Corrupt;
  std::function<void(TProgramRun&)> Check;
};

// Every case is run on its own, and none of them may show a box except the missing preset list.
TEST(Start, StoredValuesOutOfRangeAreClampedWithoutABox) {
  const std::vector<TCorruptCase> cases = {
      {"DeviceID out 99", [](const TProgramFolders&) { WriteMainInteger(storekey::DeviceIdOut, 99); },
       [](TProgramRun& r) { EXPECT_EQ(-1, r.Main()->MMWaveOut1->GetDeviceID()); }},
      {"DeviceID in -7", [](const TProgramFolders&) { WriteMainInteger(storekey::DeviceIdIn, -7); },
       [](TProgramRun& r) { EXPECT_EQ(-1, r.Main()->MMWaveIn1->GetDeviceID()); }},
      {"CBMode in 7", [](const TProgramFolders&) { WriteMainInteger(storekey::CBModeIn, 7); },
       [](TProgramRun& r) { EXPECT_EQ(TMMCBMode::cmThread, r.Main()->MMWaveIn1->GetCallBackMode()); }},
      {"CBMode out 1 (driver callbacks)", [](const TProgramFolders&) { WriteMainInteger(storekey::CBModeOut, 1); },
       [](TProgramRun& r) { EXPECT_EQ(TMMCBMode::cmWindow, r.Main()->MMWaveOut1->GetCallBackMode()); }},
      {"Samplerate 0", [](const TProgramFolders&) { WriteMainInteger(storekey::SampleRate, 0); },
       [](TProgramRun& r) { EXPECT_EQ(44100, r.Main()->MMWaveIn1->GetSampleRate()); }},
      {"crosst 9", [](const TProgramFolders&) { WriteMainInteger(storekey::CrossOver, 9); },
       [](TProgramRun& r) { EXPECT_EQ(4, r.Windows().fMix->RadioGroup1->GetItemIndex()); }},
      {"Presets 500", [](const TProgramFolders&) { WriteMainInteger(storekey::Presets, 500); },
       [](TProgramRun& r) {
         // Index 500 is out of range, so the list falls back to index 0, whose caption is
         // "DEFAULT".
         EXPECT_EQ(0, r.Windows().FrmLoad->ComboBox1->GetItemIndex());
         EXPECT_EQ("DEFAULT", r.Main()->LEDLAB->GetCaption());
       }},
      {"window far off the screen",
       [](const TProgramFolders&) {
         // A left edge of 40000, a top of -3000 and a width of -5 together bring the window back
         // to 0, 0 at its design width.
         WriteMainInteger(storekey::Left, 40000);
         WriteMainInteger(storekey::Top, -3000);
         WriteMainInteger(storekey::Wide, -5);
       },
       [](TProgramRun& r) {
         EXPECT_EQ(0, r.Main()->GetLeft());
         EXPECT_EQ(0, r.Main()->GetTop());
         EXPECT_EQ(TForm1::DesignWidth, r.Main()->GetWidth());
       }},
      {"fAn 0",
       [](const TProgramFolders& f) { TIniFile(f.DataFolder() + "/Project/Default.prj").WriteInteger("Setup", "fAn", 0); },
       [](TProgramRun& r) {
         // An fAn of 0 also resets fEnd to 20000, so the start and end frequencies are put back
         // together.
         EXPECT_EQ(20, r.Main()->EditfAn->GetValue());
         EXPECT_EQ(20000, r.Main()->editfend->GetValue());
         EXPECT_EQ(20, r.Main()->BandCentre(0));
       }},
      {"fAn equal to fEnd",
       [](const TProgramFolders& f) {
         // When the start and end frequencies are equal, fEnd goes back to 20000.
         TIniFile ini(f.DataFolder() + "/Project/Default.prj");
         ini.WriteInteger("Setup", "fAn", 500);
         ini.WriteInteger("Setup", "fEnd", 500);
       },
       [](TProgramRun& r) { EXPECT_EQ(20000, r.Main()->editfend->GetValue()); }},
      {"Q 0", [](const TProgramFolders& f) { TIniFile(f.DataFolder() + "/Project/Default.prj").WriteInteger("Setup", "Q", 0); },
       [](TProgramRun& r) { EXPECT_EQ(3, r.Main()->spQf->GetValue()); }},
      {"no preset list", [](const TProgramFolders& f) { std::filesystem::remove(f.ProgramFolder() + "/Equalizer.cob"); },
       [](TProgramRun& r) { EXPECT_EQ(0, r.Windows().FrmLoad->ComboBox1->Items().Count()); }},
  };
  for (const TCorruptCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // New folders for each case keep a corruption from leaking into the next case.
    TProgramFolders folders;
    std::filesystem::create_directories(folders.DataFolder() + "/Project");
    // The shipped project is copied into the data folder first, so Corrupt edits the user's copy.
    std::filesystem::copy_file(folders.ProgramFolder() + "/Project/Default.prj",
                               folders.DataFolder() + "/Project/Default.prj");
    c.Corrupt(folders);
    TProgramRun run;
    // Only this case expects a box: Equalizer.cob was removed from the program folder, so there
    // was nothing to copy and opening the copy in the data folder fails.
    if (std::string(c.Name) == "no preset list") run.Env().MessageBoxes.Expect(
        "Cannot open file \"" + folders.DataFolder() + "/Equalizer.cob\". No such file or directory.");
    run.Start();
    c.Check(run);
    // Every case still loads the plug-in, so clamping a value never stops the start.
    EXPECT_TRUE(run.Main()->PlugInLoaded());
  }
}

}  // namespace
