// The batch restoration without its window: where targets go, and the loop over a list
// with rows it must pass over, driven through the window's own chain.
#include "app/batch_restoration.h"
#include "app/refresh_target.h"

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "app/support/program_fixture.h"
#include "engine/trigger.h"
#include "media/riff_bytes.h"
#include "media/wave_file.h"
#include "media/wave_fixture.h"
#include "outside/mp3enc/encoder_library.h"
#include "platform/vcl/component.h"
#include "platform/win/messages.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path& Folder) {
  std::set<std::string> Out;
  for (const auto& E : fs::directory_iterator(Folder)) Out.insert(E.path().filename().string());
  return Out;
}

TEST(BatchRestoration, TargetsReplaceTheExtensionBesideTheSource) {
  const std::pair<const char*, const char*> Cases[] = {
      {"/in/song.mp3", "/in/song_EQ.Mp3"},
      {"/in/x.wav", "/in/x_EQ.Mp3"},
      {"/in/a.b.mpeg", "/in/a.b_EQ.Mp3"},
      {"/in/ab", "/in/ab_EQ.Mp3"},
  };
  for (const auto& [Source, Target] : Cases) EXPECT_EQ(RefreshTargetName(Source, TRefreshKind::rkMp3), Target) << Source;
  EXPECT_EQ(RestorationDestinationName("/out", "/in/song_EQ.Mp3"), "/out/song_EQ.Mp3");
}

TEST(BatchRestoration, ATargetLeavesItsFolderOnlyOnceItsCopyIsWhole) {
  testsupport::TempDir Dir;
  const fs::path In = Dir.Path() / "in", Out = Dir.Path() / "out";
  fs::create_directories(In);
  fs::create_directories(Out);
  fs::create_directory_symlink(In, Dir.Path() / "link");
  riffbytes::WriteFile((Dir.Path() / "file").string(), {1});
  const riffbytes::Bytes Restored = {1, 2, 3, 4};
  const std::string Target = (In / "a_EQ.Mp3").string();
  struct TCase {
    const char* Name;
    std::string Destination;
    TTargetMove Expected;
  };
  const TCase Cases[] = {
      {"another folder", Out.string(), TTargetMove::tmMoved},
      {"another folder, over an older file", Out.string(), TTargetMove::tmMoved},
      {"the source folder", In.string(), TTargetMove::tmKept},
      {"the source folder with a slash", In.string() + "/", TTargetMove::tmKept},
      {"the source folder through a link", (Dir.Path() / "link").string(), TTargetMove::tmKept},
      {"a folder that is not there", (Dir.Path() / "none").string(), TTargetMove::tmFailed},
      {"a file in place of a folder", (Dir.Path() / "file").string(), TTargetMove::tmFailed},
      {"no folder at all", "", TTargetMove::tmFailed},
  };
  for (const TCase& C : Cases) {
    riffbytes::WriteFile(Target, Restored);
    EXPECT_EQ(MoveRestoredFile(Target, C.Destination), C.Expected) << C.Name;
    if (C.Expected == TTargetMove::tmMoved) {
      EXPECT_FALSE(fs::exists(Target)) << C.Name;
      EXPECT_EQ(riffbytes::ReadFile((Out / "a_EQ.Mp3").string()), Restored) << C.Name;
      EXPECT_EQ(Names(Out), std::set<std::string>{"a_EQ.Mp3"}) << C.Name << ": no partial copy left";
    } else {
      EXPECT_EQ(riffbytes::ReadFile(Target), Restored) << C.Name;
    }
  }
  EXPECT_EQ(Names(In), std::set<std::string>{"a_EQ.Mp3"});
}

// The window's chain over WAV sources in a folder of their own, the encoder library in the
// program folder; events of the loop recorded.
class RestorationLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.LinkLibrary(BLADEENC_PATH);
    RegisterWaveFileClass();
    In = Dir.Path() / "in";
    Out = Dir.Path() / "out";
    fs::create_directories(In);
    fs::create_directories(Out);
    Chain = MakeRestorationChain(Owner.get());
    Loop = std::make_unique<TBatchRestoration>(Chain);
    Chain.Trigger->OnStart = [this](TObject*) { ++Starts; };
    Loop->OnSkip = [this](const std::string& Text) { Skips.push_back(Text); };
    Loop->OnError = [this](const std::string& Text) { Errors.push_back(Text); };
    Loop->OnFinish = [this](int Restored, int Reached) {
      Finished = {Restored, Reached};
    };
  }
  void TearDown() override {
    Loop.reset();
    Chain.Trigger->CloseTrigger();
  }

  TRestoreSource Wav(const std::string& Name, double Seconds, std::uint32_t Rate = 44100) {
    wavefixture::WriteWav((In / Name).string(), riffbytes::Pcm(16, 2, Rate),
                          wavefixture::Samples16(mp3test::Sine(Rate, 2, Seconds, 500)));
    return {In.string() + "/", Name, false};
  }

  void Run(std::vector<TRestoreSource> Files) {
    Loop->Start(std::move(Files), 0, Out.string());
    PumpMainLoop(120000, [this] { return !Loop->Running(); });
    ASSERT_FALSE(Loop->Running());
  }

  apptest::TProgramFolders folders_{false};
  testsupport::TempDir Dir;
  fs::path In, Out;
  TComponentPtr<TComponent> Owner{new TComponent(nullptr)};
  TRestorationChain Chain;
  std::unique_ptr<TBatchRestoration> Loop;
  int Starts = 0;
  std::vector<std::string> Skips, Errors;
  std::pair<int, int> Finished{-1, -1};
};

TEST_F(RestorationLoop, RowsThatCannotBeEncodedArePassedOverAndEveryOtherFileIsEncodedOnce) {
  std::vector<TRestoreSource> Files;
  Files.push_back(Wav("a.wav", 0.5));
  fs::create_directory(In / "sub");
  Files.push_back({In.string() + "/", "sub", true});
  riffbytes::WriteFile((In / "bad.wav").string(), riffbytes::Bytes(200, 'x'));
  Files.push_back({In.string() + "/", "bad.wav", false});
  Files.push_back(Wav("low.wav", 0.5, 22050));
  Files.push_back({In.string() + "/", "gone.wav", false});
  Files.push_back(Wav("c.wav", 0.5));
  Run(Files);

  EXPECT_EQ(Skips, (std::vector<std::string>{ConfusionText(In.string() + "/sub"),
                                             ConfusionText(In.string() + "/bad.wav"),
                                             ConfusionText(In.string() + "/low.wav"),
                                             ConfusionText(In.string() + "/gone.wav")}));
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(Starts, 2) << "the last file is not encoded a second time";
  EXPECT_EQ(Finished, std::make_pair(2, 6));
  EXPECT_EQ(Names(Out), (std::set<std::string>{"a_EQ.Mp3", "c_EQ.Mp3"}));
  EXPECT_EQ(Names(In), (std::set<std::string>{"a.wav", "sub", "bad.wav", "low.wav", "c.wav"}));
}

TEST_F(RestorationLoop, StopWhileAFileIsEncodedLeavesNoTargetAndEndsTheRun) {
  // Paced, so the stop comes while the first file is still being pulled.
  Chain.Trigger->SetInterval(20);
  Loop->OnProgress = [this](int) { Loop->Stop(); };
  Run({Wav("a.wav", 3.0), Wav("b.wav", 0.5)});
  EXPECT_EQ(Starts, 1);
  EXPECT_EQ(Finished, std::make_pair(0, 1));
  EXPECT_TRUE(Skips.empty());
  EXPECT_TRUE(fs::is_empty(Out));
  EXPECT_EQ(Names(In), (std::set<std::string>{"a.wav", "b.wav"}));
}

}  // namespace
