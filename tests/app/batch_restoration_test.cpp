// The batch restoration without its window: where targets go, and the loop over a list
// with rows it must pass over, driven through the window's own chain.
#include "app/logic/batch_restoration.h"
#include "app/logic/audio_chain.h"
#include "app/logic/refresh_target.h"

#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "app/support/click_track.h"
#include "app/support/program_fixture.h"
#include "engine/chain_fixtures.h"
#include "engine/dsp_plugin.h"
#include "engine/fake_plugins/fake_calls.h"
#include "engine/mm_errors.h"
#include "engine/trigger.h"
#include "media/audio_file.h"
#include "media/mpeg_file.h"
#include "media/riff_bytes.h"
#include "media/wave_file.h"
#include "media/wave_fixture.h"
#include "outside/mp3enc/encoder_library.h"
#include "platform/forms/driver/form_driver.h"
#include "platform/vcl/component.h"
#include "platform/win/messages.h"
#include "support/file_changes.h"
#include "support/kept_times.h"
#include "support/loaded_library.h"
#include "support/raised_text.h"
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

  // Each named with its reason; the encoder takes 32, 44.1 and 48 kHz only.
  const std::string I = In.string() + "/";
  EXPECT_EQ(Skips, (std::vector<std::string>{
                       ConfusionText(I + "sub", "sub: is a folder."),
                       ConfusionText(I + "bad.wav", "bad.wav: This is not a valid Audiofile."),
                       ConfusionText(I + "low.wav", "low.wav: 22050 Hz: only 32000, 44100 and 48000 Hz can be encoded."),
                       ConfusionText(I + "gone.wav", "gone.wav: doesn't exist.")}));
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
  EXPECT_EQ(Skips, std::vector<std::string>{NotRestoredText(
                       (Out / "a_EQ.Mp3").string(), "the restoration was stopped before the end of the file")});
  EXPECT_TRUE(fs::is_empty(Out));
  EXPECT_EQ(Names(In), (std::set<std::string>{"a.wav", "b.wav"}));
}

TEST_F(RestorationLoop, FilesAlreadyAtTheTargetsAreReplacedOnlyAfterOneYesAndNothingIsWrittenBesideTheSources) {
  const riffbytes::Bytes Mine = {'m', 'i', 'n', 'e'}, Theirs = {'t', 'h', 'e', 'i', 'r', 's'};
  struct TCase {
    const char* Name;
    std::function<bool(const std::vector<std::string>&)> Answer;
    bool Replaced;
  };
  const TCase Cases[] = {
      {"no one to ask", {}, false},
      {"no", [](const std::vector<std::string>&) { return false; }, false},
      {"yes", [](const std::vector<std::string>&) { return true; }, true},
  };
  for (const TCase& C : Cases) {
    fs::remove_all(In);
    fs::remove_all(Out);
    fs::create_directories(In);
    fs::create_directories(Out);
    // A file of the user's beside a source, named as that source's target, and one in
    // the destination.
    riffbytes::WriteFile((In / "b_EQ.Mp3").string(), Mine);
    const std::string Earlier = (Out / "a_EQ.Mp3").string();
    riffbytes::WriteFile(Earlier, Theirs);
    std::vector<std::vector<std::string>> Asked;
    Loop->OnAskReplace = [&](const std::vector<std::string>& Targets) {
      Asked.push_back(Targets);
      return C.Answer(Targets);
    };
    if (!C.Answer) Loop->OnAskReplace = nullptr;
    Skips.clear();
    Run({Wav("a.wav", 0.3), Wav("b.wav", 0.3)});

    if (C.Answer) {
      EXPECT_EQ(Asked, std::vector<std::vector<std::string>>{{Earlier}}) << C.Name;
    }
    EXPECT_EQ(riffbytes::ReadFile((In / "b_EQ.Mp3").string()), Mine) << C.Name;
    EXPECT_EQ(Names(In), (std::set<std::string>{"a.wav", "b.wav", "b_EQ.Mp3"})) << C.Name;
    EXPECT_EQ(Names(Out), (std::set<std::string>{"a_EQ.Mp3", "b_EQ.Mp3"})) << C.Name;
    EXPECT_GT(fs::file_size(Out / "b_EQ.Mp3"), 1000u) << C.Name;
    if (C.Replaced) {
      EXPECT_GT(fs::file_size(Earlier), 1000u) << C.Name;
      EXPECT_TRUE(Skips.empty()) << C.Name;
      EXPECT_EQ(Finished, std::make_pair(2, 2)) << C.Name;
    } else {
      EXPECT_EQ(riffbytes::ReadFile(Earlier), Theirs) << C.Name;
      EXPECT_EQ(Skips, std::vector<std::string>{PassedOverText((In / "a.wav").string(),
                                                               Earlier + " is already there and is kept")})
          << C.Name;
      EXPECT_EQ(Finished, std::make_pair(1, 2)) << C.Name;
    }
  }
}

TEST_F(RestorationLoop, ATargetThatIsAListedFileOrAnEarlierFilesTargetIsNotWrittenAndNotCounted) {
  const riffbytes::Bytes Mine = {'m', 'i', 'n', 'e'};
  fs::create_directory_symlink(In, Dir.Path() / "link");
  struct TCase {
    const char* Name;
    std::function<std::vector<TRestoreSource>()> Files;
    fs::path Destination;
    std::vector<std::string> Skips;
    std::pair<int, int> Finished;
    std::set<std::string> Written;
  };
  const std::string I = In.string() + "/";
  const TCase Cases[] = {
      // Two sources of one stem: the first one's target stands.
      {"a.wav and a.WAV",
       [&] { return std::vector<TRestoreSource>{Wav("a.wav", 0.3), Wav("a.WAV", 0.6)}; },
       Out,
       {PassedOverText(I + "a.WAV", (Out / "a_EQ.Mp3").string() + " is the target of " + I + "a.wav")},
       {1, 2},
       {"a_EQ.Mp3"}},
      // A listed file is never a target, also when the destination is named through a link.
      {"b_EQ.Mp3 is listed", [&] { return std::vector<TRestoreSource>{Wav("b.wav", 0.3), {I, "b_EQ.Mp3", false}}; }, In,
       {PassedOverText(I + "b.wav", I + "b_EQ.Mp3 is one of the files to restore"), ConfusionText(I + "b_EQ.Mp3", "b_EQ.Mp3: This is not a valid Audiofile.")},
       {0, 2},
       {}},
      {"b_EQ.Mp3 is listed, through a link",
       [&] { return std::vector<TRestoreSource>{Wav("b.wav", 0.3), {I, "b_EQ.Mp3", false}}; }, Dir.Path() / "link",
       {PassedOverText(I + "b.wav", (Dir.Path() / "link" / "b_EQ.Mp3").string() + " is one of the files to restore"),
        ConfusionText(I + "b_EQ.Mp3", "b_EQ.Mp3: This is not a valid Audiofile.")},
       {0, 2},
       {}},
  };
  for (const TCase& C : Cases) {
    for (const fs::path& F : {In, Out}) {
      fs::remove_all(F);
      fs::create_directories(F);
    }
    riffbytes::WriteFile((In / "b_EQ.Mp3").string(), Mine);
    Skips.clear();
    const std::vector<TRestoreSource> Files = C.Files();
    Loop->Start(Files, 0, C.Destination.string());
    PumpMainLoop(120000, [this] { return !Loop->Running(); });
    EXPECT_EQ(Skips, C.Skips) << C.Name;
    EXPECT_TRUE(Errors.empty()) << C.Name;
    EXPECT_EQ(Finished, C.Finished) << C.Name;
    EXPECT_EQ(riffbytes::ReadFile((In / "b_EQ.Mp3").string()), Mine) << C.Name;
    EXPECT_EQ(Names(Out), C.Written) << C.Name;
    std::set<std::string> Sources = {"b_EQ.Mp3"};
    for (const TRestoreSource& F : Files) Sources.insert(F.Name);
    EXPECT_EQ(Names(In), Sources) << C.Name << ": nothing else in the source folder";
  }
}

TEST_F(RestorationLoop, ASourceChangedWhileItIsReadEndsItsFileAsAFailureNamingIt) {
  Chain.Trigger->SetInterval(20);
  const struct {
    const char* Name;
    std::function<void(const std::string& Source)> Change;
  } Cases[] = {
      {"cut short", [](const std::string& Source) { fs::resize_file(Source, fs::file_size(Source) / 10); }},
      {"rewritten in another layout at its length, its times put back",
       [](const std::string& Source) {
         testsupport::ChangeKeepingTimes(Source, [&] { wavefixture::RewriteAsEightBitInPlace(Source); });
       }},
      {"other samples written in place in its layout, its times put back",
       [](const std::string& Source) {
         testsupport::ChangeKeepingTimes(Source, [&] { wavefixture::RewriteSamplesInPlace(Source); });
       }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(Out);
    fs::create_directories(Out);
    Errors.clear();
    const TRestoreSource Source = Wav("a.wav", 3.0);
    const std::string Earlier = (Out / "a_EQ.Mp3").string();
    riffbytes::WriteFile(Earlier, {1, 2, 3});
    Loop->OnAskReplace = [](const std::vector<std::string>&) { return true; };
    bool Changed = false;
    Loop->OnProgress = [&](int) {
      if (Changed) return;
      Changed = true;
      C.Change(Source.Path());
    };
    Run({Source, Wav("b.wav", 0.3)});
    EXPECT_EQ(Errors, std::vector<std::string>{NotRestoredText(Earlier, Source.Path() + " changed while it was read")});
    EXPECT_EQ(riffbytes::ReadFile(Earlier), (riffbytes::Bytes{1, 2, 3}));
    EXPECT_EQ(Finished, std::make_pair(1, 2)) << "the run goes on with the next file";
    EXPECT_EQ(Names(Out), (std::set<std::string>{"a_EQ.Mp3", "b_EQ.Mp3"}));
    EXPECT_EQ(Names(In), (std::set<std::string>{"a.wav", "b.wav"}));
  }
}

// A change that leaves what the file source reads as it was (its mode, a link, its times, an
// attribute, a tag after the audio, a rename over it, a delete) lets the target be written as
// without it.
TEST_F(RestorationLoop, ASourceChangedOnlyAroundItsAudioIsRestoredAsWithoutTheChange) {
  Chain.Trigger->SetInterval(20);
  const auto Restore = [this](const std::function<void(const std::string& Source)>& Change) {
    fs::remove_all(Out);
    fs::create_directories(Out);
    Errors.clear();
    testsupport::RemoveBeside((In / "a.wav").string());
    const TRestoreSource Source = Wav("a.wav", 3.0);
    bool Changed = false;
    Loop->OnProgress = [&](int) {
      if (Changed || !Change) return;
      Changed = true;
      Change(Source.Path());
    };
    Run({Source});
    EXPECT_TRUE(Changed || !Change) << "the change came while the file was encoded";
    const fs::path Target = Out / "a_EQ.Mp3";
    return fs::exists(Target) ? riffbytes::ReadFile(Target.string()) : riffbytes::Bytes{};
  };
  const riffbytes::Bytes Unchanged = Restore(nullptr);
  ASSERT_FALSE(Unchanged.empty());
  for (const testsupport::TFileChange& Change : testsupport::ReadKeepingChanges()) {
    SCOPED_TRACE(Change.Name);
    const riffbytes::Bytes Written = Restore([&](const std::string& Source) { testsupport::MakeChange(Change, Source); });
    EXPECT_EQ(Errors, std::vector<std::string>{});
    EXPECT_TRUE(Unchanged == Written) << "the target as without the change";
  }
}

// The window's chain with the effect plug-in on: it shares the module of the main window's
// host, as the window does, with the settings a first run of the plug-in has. The targets
// are decoded through the MPEG library.
class PlugInRestoration : public RestorationLoop {
 protected:
  void SetUp() override {
    RestorationLoop::SetUp();
    folders_.LinkLibrary(DOREZE32_PATH);
    RegisterMpegFileClass();
    MainHost = new TMMDSPPlugin(Owner.get());
    ASSERT_TRUE(MainHost->LoadPlugIn(DSP_VIV_PATH));
    MainHost->OpenPlugIn();
    MainHost->SelectModule(0);
    MainHost->InitModule();
    Chain.DSPPlugin->ShareModuleOf(MainHost);
    Chain.DSPPlugin->SetEnabled(true);
  }

  TRestoreSource Pcm(const std::string& Name, const std::vector<std::int16_t>& Stereo) {
    wavefixture::WriteWav((In / Name).string(), riffbytes::Pcm(16, 2, 44100), wavefixture::Samples16(Stereo));
    return {In.string() + "/", Name, false};
  }
  std::vector<std::int16_t> Restored(const std::string& Stem) {
    return apptest::DecodedPcm((Out / (Stem + "_EQ.Mp3")).string());
  }

  TMMDSPPlugin* MainHost = nullptr;
};

// Each file starts from a cleared plug-in: a song after a loud file and the same song after
// itself come out alike, their second of silence silent.
TEST_F(PlugInRestoration, EachFileCarriesNothingOfTheFileBeforeIt) {
  std::vector<std::int16_t> Noise(2 * 44100);
  std::uint32_t Seed = 5;
  for (auto& V : Noise) {
    Seed = Seed * 1664525u + 1013904223u;
    V = static_cast<std::int16_t>(Seed >> 16);
  }
  std::vector<std::int16_t> Song = wavefixture::AsSamples16(apptest::Sine(440, 9000, 2 * 44100));
  std::fill(Song.begin(), Song.begin() + 2 * 44100, std::int16_t{0});
  Run({Pcm("loud.wav", Noise), Pcm("song.wav", Song), Pcm("again.wav", Song)});
  ASSERT_EQ(Finished, std::make_pair(3, 3));
  const std::vector<std::int16_t> First = Restored("song"), Second = Restored("again");
  ASSERT_GE(First.size(), Song.size());
  EXPECT_TRUE(First == Second) << "one song, one rendering";
  // The encoder's frames reach a granule ahead of the tone.
  const std::size_t Silent = 2 * (44100 - 1152);
  EXPECT_TRUE(std::all_of(First.begin(), First.begin() + Silent, [](std::int16_t V) { return V == 0; }))
      << "the silent start";
}

// With the plug-in's look-ahead drained at each file's end and dropped from its front, every
// click of a file is in its target at its frame behind the codec's own delay (the encoder's
// and the decoder's, as the same track shows through them without the plug-in), the last
// ones included, and the next file starts with nothing of it.
TEST_F(PlugInRestoration, EachFileKeepsEveryFrameInItsPlaceAndItsEnd) {
  const std::size_t Frames = 2 * 44100 + 37;
  const std::vector<std::int16_t> Clicks = apptest::ClickTrack(Frames);
  const std::size_t First = apptest::ClickFrames(Frames).front();
  const auto ClickAt = [First](const std::vector<std::int16_t>& Out) {
    return static_cast<std::int64_t>(apptest::LoudestFrame(Out, First + 2000)) - static_cast<std::int64_t>(First);
  };
  Chain.DSPPlugin->ShareModuleOf(nullptr);
  Run({Pcm("plain.wav", Clicks)});
  ASSERT_EQ(Finished, std::make_pair(1, 1));
  const std::int64_t CodecDelay = ClickAt(Restored("plain"));
  ASSERT_GT(CodecDelay, 0);
  ASSERT_LT(CodecDelay, 2400);

  Chain.DSPPlugin->ShareModuleOf(MainHost);
  Run({Pcm("one.wav", Clicks), Pcm("two.wav", Clicks)});
  ASSERT_EQ(Finished, std::make_pair(2, 2));
  for (const char* Stem : {"one", "two"}) {
    SCOPED_TRACE(Stem);
    const std::vector<std::int16_t> Out = Restored(Stem);
    EXPECT_EQ(ClickAt(Out), CodecDelay) << "the codec's own delay, to the frame";
    const auto Delay = static_cast<std::size_t>(CodecDelay);
    EXPECT_GE(Out.size() / 2, Frames + Delay) << "the source's length behind that delay";
    EXPECT_EQ(std::vector<std::size_t>{}, apptest::MissedClicks(Out, Frames, Delay));
    EXPECT_TRUE(std::all_of(Out.begin(), Out.begin() + 2 * (Delay + First - 1152),
                            [](std::int16_t V) { return std::abs(V) <= 8; }))
        << "nothing before the first click";
  }
}

// A file whose render finds the module held by another run passes the plug-in untouched, so
// it is not written: its error names the target and why, nothing is left in the folder, and
// the run goes on. Once the module is free, the same files are restored.
TEST_F(PlugInRestoration, AFileRenderedWhileAnotherRunHoldsTheModuleIsNotWritten) {
  const std::vector<std::int16_t> Song = wavefixture::AsSamples16(apptest::Sine(440, 9000, 44100));
  const std::vector<TRestoreSource> Files = {Pcm("one.wav", Song), Pcm("two.wav", Song)};
  MainHost->Start();
  Run(Files);
  EXPECT_EQ(Finished, std::make_pair(0, 2));
  EXPECT_EQ(Errors, (std::vector<std::string>{NotRestoredText((Out / "one_EQ.Mp3").string(), kPlugInHeldReason),
                                              NotRestoredText((Out / "two_EQ.Mp3").string(), kPlugInHeldReason)}));
  EXPECT_TRUE(fs::is_empty(Out));

  MainHost->Stop();
  Errors.clear();
  Run(Files);
  EXPECT_EQ(Finished, std::make_pair(2, 2));
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(Names(Out), (std::set<std::string>{"one_EQ.Mp3", "two_EQ.Mp3"}));
}

// The program's chain hosting a library whose restart the test can make fail (its module
// bit-inverts every sample), the module shared by the restoration chain as the batch window
// shares it.
class RestorationBesideTheProgramsChain : public RestorationLoop {
 protected:
  void SetUp() override {
    RestorationLoop::SetUp();
    folders_.LinkLibrary(DOREZE32_PATH);
    RegisterMpegFileClass();
    const TFakeDspCallsEntry Entry = Lib.Function("fakeDspCalls");
    ASSERT_TRUE(Entry);
    Calls = Entry();
    TMMDSPPlugin* Host = Main.DSPPlugin;
    ASSERT_TRUE(Host->LoadPlugIn(FAKE_DSP_STREAM_PATH));
    Host->OpenPlugIn();
    Host->SelectModule(0);
    Host->InitModule();
    Chain.DSPPlugin->ShareModuleOf(Host);
  }
  void TearDown() override {
    Main.Shutdown();
    RestorationLoop::TearDown();
  }

  // a.wav restored with nothing beside the restoration; its target is kept aside as the one
  // an undisturbed run writes.
  void RestoreUndisturbed() {
    Files = {Wav("a.wav", 0.5)};
    Run(Files);
    ASSERT_EQ(Finished, std::make_pair(1, 1));
    fs::rename(Out / "a_EQ.Mp3", Undisturbed);
  }
  // a.wav restored again: its target carries the effect as the undisturbed one does.
  void ExpectRestoredUndisturbed() {
    Run(Files);
    EXPECT_EQ(Finished, std::make_pair(1, 1));
    EXPECT_TRUE(Errors.empty());
    EXPECT_TRUE(apptest::DecodedPcm((Out / "a_EQ.Mp3").string()) == apptest::DecodedPcm(Undisturbed.string()));
  }

  formstest::FormsTestEnvironment Forms;
  testsupport::TLoadedLibrary Lib{FAKE_DSP_STREAM_PATH};
  // Apart from the restoration chain's, as the main window's components are.
  TComponentPtr<TComponent> MainOwner{new TComponent(nullptr)};
  TAudioChain Main{MainOwner.get()};
  TFakeDspCalls* Calls = nullptr;
  std::vector<TRestoreSource> Files;
  const fs::path Undisturbed = Dir.Path() / "undisturbed.Mp3";
};

// A road of the program's chain whose start failed at the plug-in (the module's restart
// raised) holds nothing: the restoration may begin, and its target carries the effect as
// the target of a run with no such failure before it does.
TEST_F(RestorationBesideTheProgramsChain, ARoadThatFailedToStartLeavesTheRestorationItsEffect) {
  ASSERT_NO_FATAL_FAILURE(RestoreUndisturbed());

  // The refresh road, its start failing where the plug-in restarts.
  auto* Sink = new chaintest::TCaptureSink(MainOwner.get(), "Sink", nullptr);
  Main.WavFilePlay->SetFileName((In / "a.wav").string());
  Main.WireRefresh(Sink);
  Calls->FailClears = 1;
  EXPECT_EQ(testsupport::RaisedText<EMMPlugInError>([&] { Main.Trigger->StartTrigger(); }), "Unable to restart Module");
  Main.UnwireRefresh();

  ASSERT_TRUE(Main.PlugInFreeForRestoration());
  ExpectRestoredUndisturbed();
}

// A road of the program's chain that began while another run held the module passes its
// buffers untouched and holds nothing: once that run lets go, the restoration may begin
// although the program's node still reads as started, and its target carries the effect.
TEST_F(RestorationBesideTheProgramsChain, ARoadLockedOutOfTheModuleLeavesTheRestorationItsEffect) {
  ASSERT_NO_FATAL_FAILURE(RestoreUndisturbed());

  TComponentPtr<TMMDSPPlugin> Other(new TMMDSPPlugin(nullptr));
  Other->ShareModuleOf(Main.DSPPlugin);
  Other->Start();
  Main.DSPPlugin->Open();
  Main.DSPPlugin->Start();
  ASSERT_TRUE(Main.DSPPlugin->RunLockedOut());
  Other->Stop();
  ASSERT_TRUE(Main.DSPPlugin->IsStarted());

  EXPECT_TRUE(Main.PlugInFreeForRestoration());
  ExpectRestoredUndisturbed();
  Main.DSPPlugin->Stop();
}

}  // namespace
