#pragma once
// The roads a user takes through the main window's chain, and the runs they leave going, on
// one program: the table test takes them two by two, the sequence test in random sequences.
// After every road the runs are checked against their devices: no run says it runs on a
// device that is closed, and the device a run plays on is fed by the run's own source.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/logic/stored_settings.h"
#include "app/support/program_fixture.h"
#include "app/windows/batch_form.h"
#include "app/windows/main_form.h"
#include "app/windows/mix_form.h"
#include "app/windows/player_form.h"
#include "app/windows/wizard_form.h"
#include "app/logic/batch_restoration.h"
#include "app/logic/refresh_run.h"
#include "engine/dsp_component.h"
#include "engine/peak_detect.h"
#include "engine/ring_buffer.h"
#include "engine/wave_in.h"
#include "engine/wave_mixer.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "media/riff_bytes.h"
#include "media/wave_fixture.h"
#include "media/wave_recorder.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/timer.h"
#include "platform/win/virtual/virtual_wave.h"
#include "support/temp_dir.h"

namespace apptest {

// The program on the cable's capture side and the silent output with a clock the test moves,
// a song loaded in the player, two short files in the play list (played back to back), a
// file found in the batch window, and a ripper program in the program folder.
class TChainRoads : public ::testing::Test {
 public:
  struct TRoad {
    const char* Name;
    // Takes the road, checks that it runs, and leaves it as the user leaves it.
    void (TChainRoads::*Take)();
    // Whether the user can take it now (the controls it needs are there); always when null.
    bool (TChainRoads::*Can)() const = nullptr;
  };

  // Every road of the chain: the modes, the player's, the list's, the batch window's and the
  // wizard's roads, the places that close the devices (the main window's Stop, the device
  // dialogs, the windows' menu items, the CD copy), and the runs left going.
  static const std::vector<TRoad>& Roads() {
    static const std::vector<TRoad> roads = {
        {"RealTime", &TChainRoads::RealTime},
        {"InputView", &TChainRoads::InputView},
        {"MainPlay", &TChainRoads::MainPlay},
        {"MainStop", &TChainRoads::MainStop},
        {"PlayerPlay", &TChainRoads::PlayerPlay, &TChainRoads::CanPlay},
        {"PlayerPause", &TChainRoads::PlayerPause, &TChainRoads::CanPlay},
        {"PlayerPausedLeft", &TChainRoads::PlayerPausedLeft, &TChainRoads::CanPlay},
        {"PlayerStop", &TChainRoads::PlayerStop, &TChainRoads::CanPlay},
        {"PlayerLoop", &TChainRoads::PlayerLoop, &TChainRoads::CanLoop},
        {"PlayerLoad", &TChainRoads::PlayerLoad, &TChainRoads::CanEject},
        {"MainLoad", &TChainRoads::MainLoad},
        {"RefreshToMp3", &TChainRoads::RefreshToMp3, &TChainRoads::CanRefresh},
        {"RefreshToWav", &TChainRoads::RefreshToWav, &TChainRoads::CanRefresh},
        {"RefreshGoing", &TChainRoads::RefreshGoing, &TChainRoads::CanRefresh},
        {"Recorder", &TChainRoads::Recorder, &TChainRoads::CanRecord},
        {"RecordingGoing", &TChainRoads::RecordingGoing, &TChainRoads::CanRecord},
        {"ListToItsEnd", &TChainRoads::ListToItsEnd, &TChainRoads::CanList},
        {"ListPlaying", &TChainRoads::ListPlaying, &TChainRoads::CanList},
        {"ListStopped", &TChainRoads::ListStopped, &TChainRoads::CanList},
        {"ListClearedPlaying", &TChainRoads::ListClearedPlaying, &TChainRoads::CanList},
        {"ListWindow", &TChainRoads::ListWindow},
        {"BatchWindow", &TChainRoads::BatchWindow},
        {"BatchRestoration", &TChainRoads::BatchRestoration},
        {"BatchPlay", &TChainRoads::BatchPlay},
        {"InputDeviceOk", &TChainRoads::InputDeviceOk},
        {"OutputDeviceCancelled", &TChainRoads::OutputDeviceCancelled},
        {"WizardInputStep", &TChainRoads::WizardInputStep},
        {"WizardOutputStep", &TChainRoads::WizardOutputStep},
        {"WizardTest", &TChainRoads::WizardTest},
        {"WizardTestGoing", &TChainRoads::WizardTestGoing},
        {"CdCopy", &TChainRoads::CdCopy},
    };
    return roads;
  }

  // The roads and the checks are open to the tests that use them in their own tables.
  void SetUp() override { StartProgram(); }
  void TearDown() override { EndProgram(); }

  void StartProgram() {
    folders_ = std::make_unique<TProgramFolders>();
    folders_->LinkLibrary(DOREZE32_PATH);
    folders_->LinkLibrary(LAME_ENC_PATH);
    folders_->LinkLibrary(BLADEENC_PATH);
    const std::filesystem::path ripper = folders_->ProgramFolder() + "/discgrab";
    std::filesystem::create_directories(ripper.parent_path());
    std::ofstream(ripper) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(ripper, std::filesystem::perms::owner_all);
    WriteMainInteger(storekey::DeviceIdIn, InputDevice(kVirtualCableOutput));
    run_ = StartOnSilentOutput();
    // Every close of the chain's drivers, counted as a run of its own that the close ends.
    Main()->Chain().AddRun(&chainCloses_, [this] { ++chainCloses_; });
    song_ = dir_.File("song.wav");
    WriteTone(song_, 0.5);
    player_ = run_->Windows().FrmWavFile;
    wizard_ = run_->Windows().Form2;
    MainLoad();
    ASSERT_EQ(song_, player_->CurrentFile());

    run_->Driver().ClickMenu("MixList");
    mix_ = run_->Windows().fMix;
    Mix().Select("RadioGroup1", 0);
    for (const std::string& Name : ListFiles()) WriteTone(Name, 0.2);
    FillList();

    std::filesystem::create_directories(dir_.File("found"));
    std::filesystem::create_directories(dir_.File("restored"));
    WriteTone(dir_.File("found/c.wav"), 0.2);
    // The folders the batch window shows each time it opens.
    WriteMainString(storekey::LastFolder, dir_.File("found"));
    WriteMainString(storekey::DestiFolder, dir_.File("restored"));
    run_->Driver().ClickMenu("BatchRestoration2");
    batch_ = run_->Windows().MainForm;
    Batch().Type("Location", dir_.File("found"));
    Batch().Click("FindButton");
    PumpUntil([this] { return batch_->FindButton->GetEnabled(); });
    Batch().Select("FoundFiles", 0);
    Main()->CloseDrivers();
  }
  void EndProgram() {
    if (batch_ && batch_->Showing()) batch_->Close();
    run_.reset();
    folders_.reset();
    batch_ = nullptr;
  }

  TForm1* Main() const { return run_->Main(); }
  formstest::FormDriver Player() const { return formstest::FormDriver(player_); }
  formstest::FormDriver Mix() const { return formstest::FormDriver(mix_); }
  formstest::FormDriver Batch() const { return formstest::FormDriver(batch_); }

  static void WriteTone(const std::string& Name, double Seconds) {
    wavefixture::WriteWav(Name, riffbytes::Pcm(16, 2, 44100),
                          Sine(440, 5000, static_cast<std::size_t>(Seconds * 44100)));
  }
  std::vector<std::string> ListFiles() const { return {dir_.File("a.wav"), dir_.File("b.wav")}; }
  void FillList() {
    run_->Env().Dialogs.ExpectFile(ListFiles());
    Mix().Click("btnFile");
  }

  void PumpUntil(const std::function<bool()>& Done) { EXPECT_TRUE(run_->Env().PumpUntil(Done)) << "timed out"; }
  // Moves the clock in small steps, serving the main thread, until Moved.
  void MoveUntil(const std::function<bool()>& Moved) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Moved() && std::chrono::steady_clock::now() < deadline) {
      VirtualWaveAdvance(441);
      run_->Env().Pump();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_TRUE(Moved()) << "the clock moved and nothing came";
  }

  // The output plays: what it plays reaches the device.
  void ExpectOutputPlays() {
    ASSERT_TRUE(Main()->MMWaveOut1->IsStarted());
    std::size_t played = 0;
    MoveUntil([&] {
      played += VirtualWaveTakePlayed(kVirtualSilentOutput).size();
      return played >= 8192;
    });
  }
  // The input runs: what it captures reaches the chain.
  void ExpectInputRuns() {
    ASSERT_TRUE(Main()->MMWaveIn1->IsStarted());
    const std::size_t before = run_->Captured();
    MoveUntil([&] { return run_->Captured() > before; });
  }
  // The chain's drivers closed, and with them the runs they fed.
  void ExpectDevicesClosed() {
    EXPECT_FALSE(Main()->MMWaveIn1->IsStarted());
    EXPECT_FALSE(Main()->MMWaveOut1->IsStarted());
    EXPECT_FALSE(recording()) << "a recording goes on past the chain's close";
    EXPECT_FALSE(refreshing()) << "a refresh goes on past the chain's close";
  }

  // --- Whether the user can take a road now -------------------------------------------------
  // A control the user reaches: its window shows, and it and its parents are enabled and
  // visible.
  static bool Reachable(TForm* Window, const char* Name) {
    if (!Window->Showing()) return false;
    for (TControl* c = formstest::FormDriver(Window).Find<TControl>(Name); c && c != Window; c = c->GetParent())
      if (!c->GetEnabled() || !c->GetVisible()) return false;
    return true;
  }
  bool CanPlay() const { return Reachable(player_, "btn_play"); }
  bool CanLoop() const { return Reachable(player_, "bntloop1"); }
  bool CanEject() const { return Reachable(player_, "btn_eject"); }
  bool CanRefresh() const { return Reachable(player_, "btn_wave") && Reachable(player_, "btn_write"); }
  bool CanRecord() const { return Reachable(player_, "btn_Rec_File"); }
  bool CanList() const { return mix_->Showing(); }

  // --- The roads ------------------------------------------------------------------------
  void RealTime() {
    run_->Driver().ClickMenu("FullDuplex1");
    ExpectInputRuns();
    ExpectOutputPlays();
  }
  void InputView() {
    run_->Driver().ClickMenu("OnlyInput1");
    ExpectInputRuns();
  }
  void MainPlay() {
    run_->Driver().Click("btn_play");
    ExpectInputRuns();
  }
  void MainStop() {
    run_->Driver().Click("btn_stop");
    ExpectDevicesClosed();
  }
  void PlayerPlay() {
    Player().Click("btn_play");
    ExpectOutputPlays();
  }
  void PlayerPausedLeft() {
    PlayerPlay();
    Player().Click("btn_pause");
    EXPECT_TRUE(Main()->MMWaveOut1->IsPaused());
  }
  void PlayerPause() {
    PlayerPausedLeft();
    Player().Click("btn_pause");
    ExpectOutputPlays();
  }
  void PlayerStop() {
    PlayerPlay();
    // The play runs on unheard.
    Player().Click("btn_stop");
    EXPECT_EQ(0, Main()->WavFilePlay->GetVolume());
  }
  void PlayerLoop() {
    Player().Click("bntloop1");
    ExpectOutputPlays();
    EXPECT_TRUE(Main()->MMWaveOut1->GetLooping());
  }
  void PlayerLoad() {
    run_->Env().Dialogs.ExpectFile(std::vector<std::string>{song_});
    Player().Click("btn_eject");
    EXPECT_EQ(song_, player_->CurrentFile());
  }
  void MainLoad() {
    // The file the player took last (a recording, say) is the one it reads; the song again.
    WriteMainString(storekey::WaveFile, song_);
    run_->Driver().Click("btn_eject");
    // A refresh or a recording that runs keeps the file it has.
    if (!refreshing() && !recording()) {
      EXPECT_EQ(song_, Main()->WavFilePlay->GetFileName());
    }
  }
  void Refresh(const char* Button, const char* Extension) {
    Player().Click(Button);
    EXPECT_TRUE(player_->RefreshRunning());
    PumpUntil([this] { return !player_->RefreshRunning(); });
    EXPECT_TRUE(RemoveRefreshTargets(Extension)) << "the refresh wrote its target";
  }
  void RefreshToMp3() { Refresh("btn_write", ".Mp3"); }
  void RefreshToWav() { Refresh("btn_wave", ".Wav"); }
  void RefreshGoing() {
    Player().Click("btn_wave");
    EXPECT_TRUE(player_->RefreshRunning());
    // It may reach its end before a road stops it, or be stopped and say so.
    refreshLeft_ = true;
    run_->Env().MessageBoxes.Tolerate(kRefreshStoppedText);
  }
  // A refresh left going has ended: a box about it is not to be waited for any more.
  void ForgetEndedRefresh() {
    if (refreshing()) return;
    refreshLeft_ = false;
    run_->Env().MessageBoxes.Tolerate("");
  }
  void StartRecording() {
    take_ = dir_.File("take" + std::to_string(++takes_) + ".wav");
    run_->Env().Dialogs.ExpectFile(std::vector<std::string>{take_});
    Player().Click("btn_Rec_File");
    Player().Click("btn_Rec");
    ASSERT_TRUE(player_->Recording());
    MoveUntil([this] { return Main()->WaveRecorder->GetPosition() >= 300; });
  }
  void Recorder() {
    StartRecording();
    // The player's buttons wait for the recording's end, and the recording becomes its file.
    Player().Click("btn_stop");
    EXPECT_FALSE(player_->Recording());
    take_.clear();
  }
  void RecordingGoing() {
    StartRecording();
    recordedMs_ = Main()->WaveRecorder->GetPosition();
  }
  void ListToItsEnd() {
    Mix().Click("btnStart");
    ExpectOutputPlays();
    MoveUntil([this] { return !Main()->MMWaveOut1->IsStarted(); });
    EXPECT_TRUE(mix_->WaveMixer->GetMixEnded());
  }
  void ListPlaying() {
    Mix().Click("btnStart");
    ExpectOutputPlays();
    // The window's timer shows the position played.
    mix_->TimerTimer();
  }
  void ListStopped() {
    ListPlaying();
    Mix().Click("btnStop");
    EXPECT_FALSE(Main()->MMWaveOut1->IsStarted());
  }
  void ListClearedPlaying() {
    ListPlaying();
    // The mix goes on, silent and without an end, until a stop.
    Mix().Click("Button1");
    EXPECT_TRUE(ListPlays());
    // The files again, for the roads after it.
    FillList();
  }
  void ListWindow() {
    run_->Driver().ClickMenu("MixList");
    EXPECT_FALSE(Main()->MMWaveIn1->IsStarted());
  }
  void BatchWindow() {
    run_->Driver().ClickMenu("BatchRestoration2");
    ExpectDevicesClosed();
  }
  void BatchRestoration() {
    run_->Driver().ClickMenu("BatchRestoration2");
    Batch().Click("btnStart");
    PumpUntil([this] { return !batch_->Restoration().Running(); });
    EXPECT_TRUE(std::filesystem::remove(dir_.File("restored/c_EQ.Mp3"))) << "the restoration wrote its target";
  }
  void BatchPlay() {
    run_->Driver().ClickMenu("BatchRestoration2");
    Batch().DblClick("FoundFiles");
    ExpectOutputPlays();
  }
  // A device dialog of the main window, OK or cancelled: the input runs again on the road it
  // feeds.
  void DeviceDialog(const char* Menu, const char* Dialog, const char* Button) {
    run_->Env().Modal.Script(Dialog, [Button](TForm& Form) { formstest::FormDriver(&Form).Click(Button); });
    run_->Driver().ClickMenu(Menu);
    ExpectInputRuns();
  }
  void InputDeviceOk() { DeviceDialog("Input1", "fDrvIn", "btnOk"); }
  void OutputDeviceCancelled() { DeviceDialog("OutputDevice1", "fDrvOut", "btnCancel"); }
  void WizardInputStep() {
    run_->Env().Modal.Script("fDrvIn", [](TForm& Form) { formstest::FormDriver(&Form).Click("btnOk"); });
    wizard_->Button2Click();
    ExpectDevicesClosed();
  }
  void WizardOutputStep() {
    run_->Env().Modal.Script("fDrvOut", [](TForm& Form) { formstest::FormDriver(&Form).Click("btnCancel"); });
    wizard_->Button3Click();
    ExpectDevicesClosed();
  }
  void WizardTestGoing() {
    wizard_->Button4Click();
    ExpectInputRuns();
    ExpectOutputPlays();
  }
  void WizardTest() {
    WizardTestGoing();
    run_->Env().Advance(TForm2::TestMilliseconds);
    ExpectDevicesClosed();
    EXPECT_TRUE(wizard_->RadioGroup1->GetEnabled()) << "the test's end unlocks the confirmation";
  }
  void CdCopy() {
    run_->Env().Shell.Calls.clear();
    run_->Driver().ClickMenu("CopyfromCD1");
    EXPECT_EQ(1u, run_->Env().Shell.Calls.size()) << "the ripper started";
    ExpectDevicesClosed();
  }

  // --- What every road leaves ------------------------------------------------------------
  bool refreshing() const { return player_->RefreshRunning(); }
  bool recording() const { return player_->Recording(); }
  // The list plays: the output pulls the mixer.
  bool ListPlays() const {
    return Main()->MMRingBuffer1->GetInput() == mix_->WaveMixer && Main()->MMWaveOut1->IsStarted();
  }

  // No run says it runs while its device is closed, and a device that runs is fed by the
  // road that started it.
  void ExpectRunsOnTheirDevices() {
    run_->Env().Pump();
    TMMWaveOut* out = Main()->MMWaveOut1;
    TMMWaveIn* in = Main()->MMWaveIn1;
    if (recording()) {
      EXPECT_TRUE(Main()->WaveRecorder->WaveIn().IsStarted()) << "the recorder says it records on a closed input";
      const std::int64_t before = Main()->WaveRecorder->GetPosition();
      MoveUntil([&] { return Main()->WaveRecorder->GetPosition() > before; });
    }
    if (player_->btn_play->GetDown() || player_->bntloop1->GetDown()) {
      EXPECT_TRUE(out->IsStarted()) << "the player says it plays on a closed output";
      EXPECT_EQ(Main()->WavFilePlay, Main()->MMPeakDetect2->GetInput()) << "the player's output plays another source";
    }
    if (!player_->bntloop1->GetDown()) {
      EXPECT_FALSE(out->GetLooping()) << "a loop left on the output";
    }
    if (!ListPlays() && !mix_->WaveMixer->GetMixEnded()) {
      mix_->TimerTimer();
      EXPECT_EQ(0, mix_->Position()) << "a list that does not play shows a position";
      EXPECT_EQ(std::to_string(mix_->Entries().size()), mix_->Label3->GetCaption())
          << "a list that does not play shows its counter";
    }
    if (wizard_->Timer1->GetEnabled()) {
      EXPECT_TRUE(in->IsStarted()) << "the wizard's test runs on a closed input";
    }
    if (in->IsStarted()) {
      EXPECT_EQ(in, Main()->MMRingBuffer1->GetInput()) << "the input runs, the ring takes another";
    }
  }

  // The timers' clock moves by the wizard's test: a test left going ends, every other road runs
  // on as it was.
  void ExpectTimersEndOnlyTheirRun() {
    // A stop already on its way (a play that reached its end) arrives first.
    run_->Env().Pump();
    const bool test = wizard_->Timer1->GetEnabled();
    const bool in = Main()->MMWaveIn1->IsStarted(), out = Main()->MMWaveOut1->IsStarted();
    const int closes = chainCloses_;
    run_->Env().Advance(TForm2::TestMilliseconds);
    run_->Env().Pump();
    if (test) {
      ExpectDevicesClosed();
      EXPECT_FALSE(wizard_->Timer1->GetEnabled());
    } else {
      EXPECT_EQ(closes, chainCloses_) << "the timers' clock closed the chain";
      EXPECT_EQ(in, Main()->MMWaveIn1->IsStarted()) << "the timers' clock changed the input";
      // A play of a file (or of the list) may end on its own meanwhile: its output's thread
      // tells the end whenever it gets to it. The output real time feeds ends only by a close.
      if (in) {
        EXPECT_EQ(out, Main()->MMWaveOut1->IsStarted()) << "the timers' clock changed the output";
      }
    }
  }

  // A recording that another road ended holds what it had recorded by then.
  void ExpectTakeKept() {
    if (take_.empty() || recording()) return;
    std::error_code error;
    const auto size = std::filesystem::file_size(take_, error);
    EXPECT_FALSE(error) << take_ << " was not kept";
    const auto bytes = static_cast<std::uintmax_t>(recordedMs_ * 44100 / 1000 * 4);
    EXPECT_GE(size, bytes) << take_ << " lost what was recorded";
    take_.clear();
  }

  // Removes what refreshes left (a refresh left going that ended on its own), once none runs,
  // in every folder of the test; true when a target with Extension was there.
  bool RemoveRefreshTargets(const char* Extension = nullptr) {
    bool found = false;
    if (refreshing()) return false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path())) {
      const std::string name = entry.path().filename().string();
      if (name.find("_EQ.") == std::string::npos) continue;
      if (Extension && entry.path().extension() == Extension) found = true;
      std::filesystem::remove(entry.path());
    }
    return found;
  }

  // The boxes shown since Count that a road of the table must not show: all but the one that
  // says a refresh left going was stopped before its end.
  std::vector<std::string> BoxesSince(std::size_t Count) const {
    std::vector<std::string> texts;
    const auto& shown = run_->Env().MessageBoxes.Shown();
    for (std::size_t i = Count; i < shown.size(); ++i) {
      const std::string& text = shown[i].Request.Text;
      if (!refreshLeft_ || text.find(kRefreshStoppedText) == std::string::npos) texts.push_back(text);
    }
    return texts;
  }

  // Every node of the main window's chain and of the play list's mix.
  void ExpectNoNodeOpen() {
    for (TComponent* Owner : std::initializer_list<TComponent*>{Main(), mix_}) {
      for (int i = 0; i < Owner->ComponentCount(); ++i) {
        if (auto* node = dynamic_cast<TMMDSPComponent*>(Owner->Components(i))) {
          EXPECT_FALSE(node->IsOpen()) << node->GetName() << " is left open";
        }
      }
    }
    EXPECT_EQ(nullptr, Main()->MMWaveIn1->GetHandle());
    EXPECT_EQ(nullptr, Main()->MMWaveOut1->GetHandle());
  }

  testsupport::TempDir dir_;
  std::unique_ptr<TProgramFolders> folders_;
  std::unique_ptr<TProgramRun> run_;
  std::string song_;
  int chainCloses_ = 0;
  TFrmWavFile* player_ = nullptr;
  TfMix* mix_ = nullptr;
  TMainForm* batch_ = nullptr;
  TForm2* wizard_ = nullptr;
  int takes_ = 0;
  // The recording left going, and how long it was when left.
  std::string take_;
  std::int64_t recordedMs_ = 0;
  bool refreshLeft_ = false;
};

}  // namespace apptest
