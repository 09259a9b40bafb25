// Every road of the main window's chain taken after every other, as a user takes them: the
// second road starts and runs on what the first left behind, and once the drivers close (as
// the next road closes them) no node of the chain is left open.
#include <chrono>
#include <filesystem>
#include <functional>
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
#include "engine/dsp_component.h"
#include "engine/wave_in.h"
#include "engine/wave_mixer.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "media/riff_bytes.h"
#include "media/wave_fixture.h"
#include "media/wave_recorder.h"
#include "platform/forms/controls_buttons.h"
#include "platform/win/virtual/virtual_wave.h"
#include "support/temp_dir.h"

namespace {

using namespace apptest;
namespace fs = std::filesystem;

void WriteTone(const std::string& Name, double Seconds) {
  wavefixture::WriteWav(Name, riffbytes::Pcm(16, 2, 44100), Sine(440, 5000, static_cast<std::size_t>(Seconds * 44100)));
}

// The program on the cable's capture side and the silent output with a clock the test moves,
// a song loaded in the player, two short files in the play list (played back to back), and a
// file found in the batch window.
class RoadAfterRoad : public ::testing::TestWithParam<std::size_t> {
 public:
  struct TRoad {
    const char* Name;
    // Takes the road, checks that it runs, and leaves it as the user leaves it.
    void (RoadAfterRoad::*Take)();
  };
  static const std::vector<TRoad>& Roads();

 protected:
  void SetUp() override {
    folders_.LinkLibrary(DOREZE32_PATH);
    folders_.LinkLibrary(LAME_ENC_PATH);
    folders_.LinkLibrary(BLADEENC_PATH);
    WriteMainInteger(storekey::DeviceIdIn, InputDevice(kVirtualCableOutput));
    run_ = StartOnSilentOutput();
    song_ = dir_.File("song.wav");
    WriteTone(song_, 0.5);
    MainLoad();
    player_ = run_->Windows().FrmWavFile;
    ASSERT_EQ(song_, player_->CurrentFile());

    run_->Driver().ClickMenu("MixList");
    mix_ = run_->Windows().fMix;
    Mix().Select("RadioGroup1", 0);
    const std::vector<std::string> list = {dir_.File("a.wav"), dir_.File("b.wav")};
    for (const std::string& Name : list) WriteTone(Name, 0.2);
    run_->Env().Dialogs.ExpectFile(list);
    Mix().Click("btnFile");

    fs::create_directories(dir_.File("found"));
    fs::create_directories(dir_.File("restored"));
    WriteTone(dir_.File("found/c.wav"), 0.2);
    run_->Driver().ClickMenu("BatchRestoration2");
    batch_ = run_->Windows().MainForm;
    Batch().Type("Location", dir_.File("found"));
    Batch().Click("FindButton");
    PumpUntil([this] { return batch_->FindButton->GetEnabled(); });
    Batch().Select("FoundFiles", 0);
    Batch().Type("Desti", dir_.File("restored"));
    Main()->CloseDrivers();
  }
  void TearDown() override {
    if (batch_ && batch_->Showing()) batch_->Close();
    run_.reset();
  }

  TForm1* Main() const { return run_->Main(); }
  formstest::FormDriver Player() const { return formstest::FormDriver(player_); }
  formstest::FormDriver Mix() const { return formstest::FormDriver(mix_); }
  formstest::FormDriver Batch() const { return formstest::FormDriver(batch_); }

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
  void PlayerPlay() {
    Player().Click("btn_play");
    ExpectOutputPlays();
  }
  void PlayerPause() {
    PlayerPlay();
    Player().Click("btn_pause");
    EXPECT_TRUE(Main()->MMWaveOut1->IsPaused());
    // Resumed, as the player's own roads after it need Play (a pause that another road
    // ends is the player's tests' case).
    Player().Click("btn_pause");
    ExpectOutputPlays();
  }
  void PlayerStop() {
    PlayerPlay();
    // The play runs on unheard.
    Player().Click("btn_stop");
    EXPECT_EQ(0, Main()->WavFilePlay->GetVolume());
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
    EXPECT_EQ(song_, Main()->WavFilePlay->GetFileName());
  }
  void Refresh(const char* Button, const char* Extension) {
    const fs::path source = player_->CurrentFile();
    Player().Click(Button);
    EXPECT_TRUE(player_->RefreshRunning());
    PumpUntil([this] { return !player_->RefreshRunning(); });
    const fs::path target = source.parent_path() / (source.stem().string() + "_EQ" + Extension);
    EXPECT_TRUE(fs::remove(target)) << "the refresh wrote its target";
  }
  void RefreshToMp3() { Refresh("btn_write", ".Mp3"); }
  void RefreshToWav() { Refresh("btn_wave", ".Wav"); }
  void Recorder() {
    run_->Env().Dialogs.ExpectFile(std::vector<std::string>{dir_.File("take" + std::to_string(++takes_) + ".wav")});
    Player().Click("btn_Rec_File");
    Player().Click("btn_Rec");
    ASSERT_TRUE(player_->Recording());
    MoveUntil([this] { return Main()->WaveRecorder->GetPosition() >= 300; });
    // The player's buttons wait for the recording's end, and the recording becomes its file.
    Player().Click("btn_stop");
    EXPECT_FALSE(player_->Recording());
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
  }
  void ListStopped() {
    ListPlaying();
    Mix().Click("btnStop");
    EXPECT_FALSE(Main()->MMWaveOut1->IsStarted());
  }
  void BatchRestoration() {
    run_->Driver().ClickMenu("BatchRestoration2");
    Batch().Click("btnStart");
    PumpUntil([this] { return !batch_->Restoration().Running(); });
    EXPECT_TRUE(fs::remove(dir_.File("restored/c_EQ.Mp3"))) << "the restoration wrote its target";
  }
  void WizardTest() {
    TForm2* wizard = run_->Windows().Form2;
    wizard->Button4Click();
    ExpectInputRuns();
    ExpectOutputPlays();
    run_->Env().Advance(TForm2::TestMilliseconds);
    EXPECT_FALSE(Main()->MMWaveOut1->IsStarted());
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

  TProgramFolders folders_;
  testsupport::TempDir dir_;
  std::unique_ptr<TProgramRun> run_;
  std::string song_;
  TFrmWavFile* player_ = nullptr;
  TfMix* mix_ = nullptr;
  TMainForm* batch_ = nullptr;
  int takes_ = 0;
};

const std::vector<RoadAfterRoad::TRoad>& RoadAfterRoad::Roads() {
  static const std::vector<TRoad> roads = {
      {"RealTime", &RoadAfterRoad::RealTime},
      {"InputView", &RoadAfterRoad::InputView},
      {"MainPlay", &RoadAfterRoad::MainPlay},
      {"PlayerPlay", &RoadAfterRoad::PlayerPlay},
      {"PlayerPause", &RoadAfterRoad::PlayerPause},
      {"PlayerStop", &RoadAfterRoad::PlayerStop},
      {"PlayerLoad", &RoadAfterRoad::PlayerLoad},
      {"MainLoad", &RoadAfterRoad::MainLoad},
      {"RefreshToMp3", &RoadAfterRoad::RefreshToMp3},
      {"RefreshToWav", &RoadAfterRoad::RefreshToWav},
      {"Recorder", &RoadAfterRoad::Recorder},
      {"ListToItsEnd", &RoadAfterRoad::ListToItsEnd},
      {"ListPlaying", &RoadAfterRoad::ListPlaying},
      {"ListStopped", &RoadAfterRoad::ListStopped},
      {"BatchRestoration", &RoadAfterRoad::BatchRestoration},
      {"WizardTest", &RoadAfterRoad::WizardTest},
  };
  return roads;
}

// One program per first road; the second roads follow it in turn.
TEST_P(RoadAfterRoad, TheNextRoadRunsAndNoNodeIsLeftOpenOnceTheDriversClose) {
  const TRoad& first = Roads()[GetParam()];
  for (const TRoad& next : Roads()) {
    SCOPED_TRACE(std::string(first.Name) + " then " + next.Name);
    // The song in the player again (a recording took its place).
    MainLoad();
    const std::size_t boxes = run_->Env().MessageBoxes.Shown().size();
    for (const TRoad* road : {&first, &next}) {
      // What was played before is not what this road plays.
      VirtualWaveTakePlayed(kVirtualSilentOutput);
      (this->*road->Take)();
    }
    EXPECT_EQ(boxes, run_->Env().MessageBoxes.Shown().size()) << "no box on the way";
    Main()->CloseDrivers();
    ExpectNoNodeOpen();
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(EachFirst, RoadAfterRoad, ::testing::Range<std::size_t>(0, RoadAfterRoad::Roads().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& Info) {
                           return std::string(RoadAfterRoad::Roads()[Info.param].Name);
                         });

}  // namespace
