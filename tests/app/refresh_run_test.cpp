// The refresh and the recording without a window: the program's chain on a plain owner, the
// runs driven through their own calls, on the cases the player window's tests drive by clicks.
#include "app/logic/refresh_run.h"
#include "app/logic/recording_run.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/logic/audio_chain.h"
#include "app/support/click_track.h"
#include "app/support/program_fixture.h"
#include "engine/connector.h"
#include "engine/dsp_plugin.h"
#include "engine/equalizer.h"
#include "engine/peak_detect.h"
#include "engine/trigger.h"
#include "engine/wave_in.h"
#include "media/audio_file.h"
#include "media/mp3_encoder_lame.h"
#include "media/mpeg_file.h"
#include "media/riff_bytes.h"
#include "media/wave_file.h"
#include "media/wave_fixture.h"
#include "media/wave_recorder.h"
#include "outside/mp3enc/encoder_library.h"
#include "platform/vcl/component.h"
#include "platform/vcl/exceptions.h"
#include "platform/win/messages.h"
#include "platform/win/virtual/virtual_wave.h"
#include "support/file_changes.h"
#include "support/kept_times.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

bool NoRoom(const std::string&, std::int64_t) { return false; }

std::vector<std::string> FilesIn(const fs::path& Folder) {
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(Folder)) Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

// The chain on a plain owner with a WAV source loaded, the runs' events recorded.
class ChainRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.LinkLibrary(LAME_ENC_PATH);
    folders_.LinkLibrary(DOREZE32_PATH);
    RegisterWaveFileClass();
    RegisterMpegFileClass();
    Source = Dir.File("x.wav");
    WriteSource(3.0);
    Refresh.OnMessage = [this](const std::string& Text) { Messages.push_back(Text); };
    Refresh.OnAskReplace = [this](const std::string& Target) {
      Asked.push_back(Target);
      return Yes;
    };
    Refresh.OnEnd = [this](bool Written) { Ends.push_back(Written); };
    Recording.OnMessage = Refresh.OnMessage;
    Recording.OnEnded = [this](bool Loaded) { Ends.push_back(Loaded); };
  }
  void TearDown() override {
    SetApplicationExceptionHandler(nullptr);
    TMMCustomWaveFile::SetFreeSpaceCheck(nullptr);
    TMMCustomMP3Encoder::SetFreeSpaceCheck(nullptr);
    Chain.Shutdown();
  }

  void WriteSource(double Seconds) {
    wavefixture::WriteWav(Source, riffbytes::Pcm(16, 2, 44100),
                          wavefixture::Samples16(mp3test::Sine(44100, 2, Seconds, 500)));
    Chain.WavFilePlay->SetFileName(Source);
  }

  void AwaitEnd() {
    PumpMainLoop(60000, [this] { return !Refresh.Running(); });
    ASSERT_FALSE(Refresh.Running());
  }

  // After a refresh the chain is as before it.
  void ExpectChainRestored() {
    EXPECT_EQ(Chain.MMPeakDetect2, Chain.WavFilePlay->GetOutput());
    EXPECT_EQ(nullptr, Chain.Trigger->GetInput());
    EXPECT_EQ(nullptr, Chain.Trigger->GetOutput());
    EXPECT_FALSE(Chain.Trigger->IsOpen());
    EXPECT_EQ(nullptr, Chain.MMConnector3->GetOutput());
    EXPECT_EQ("", Chain.rec_file->GetFileName());
  }

  apptest::TProgramFolders folders_{false};
  testsupport::TempDir Dir;
  TComponentPtr<TComponent> Owner{new TComponent(nullptr)};
  TAudioChain Chain{Owner.get()};
  TRefreshRun Refresh{Chain};
  TRecordingRun Recording{Chain};
  std::string Source;
  bool Yes = true;
  std::vector<std::string> Messages, Asked;
  std::vector<bool> Ends;
};

TEST_F(ChainRuns, AWholeRefreshPutsTheRenderedFileAtItsTargetAndRestoresTheChain) {
  Refresh.Start(Source, TRefreshKind::rkWav);
  const std::string Target = Dir.File("x_EQ.Wav");
  EXPECT_EQ(Target, Refresh.Target());
  AwaitEnd();
  EXPECT_EQ(std::vector<bool>{true}, Ends);
  EXPECT_TRUE(Messages.empty());
  EXPECT_TRUE(Asked.empty()) << "nothing was at the target";
  EXPECT_EQ(wavefixture::DataOf(Source).size(), wavefixture::DataOf(Target).size()) << "the whole length";
  EXPECT_EQ(wavefixture::SizeFieldsOf(Target).Data, wavefixture::DataOf(Target).size());
  ExpectChainRestored();
  EXPECT_EQ((std::vector<std::string>{"x.wav", "x_EQ.Wav"}), FilesIn(Dir.Path()));
}

// Noise of Channels interleaved channels, so that only one lag lines two stretches up.
std::vector<std::int16_t> Noise(std::size_t Frames, int Channels) {
  std::vector<std::int16_t> Values(Frames * Channels);
  std::uint32_t Seed = 12345;
  for (auto& V : Values) {
    Seed = Seed * 1664525u + 1013904223u;
    V = static_cast<std::int16_t>(static_cast<std::int32_t>(Seed >> 20) * 4 - 8192);
  }
  return Values;
}

// The lag of Out against In (frames, within +-Reach) at which the first channels of the
// Frames frames from From correlate best.
int LagOf(const std::vector<std::int16_t>& In, const std::vector<std::int16_t>& Out, int Channels, std::size_t From,
          std::size_t Frames, int Reach) {
  int Best = 0;
  double Most = 0;
  for (int Lag = -Reach; Lag <= Reach; ++Lag) {
    double Sum = 0;
    for (std::size_t I = From; I < From + Frames; ++I) {
      const std::int64_t J = static_cast<std::int64_t>(I) + Lag;
      if (J >= 0 && static_cast<std::size_t>(J) < Out.size() / Channels)
        Sum += double(In[Channels * I]) * Out[Channels * J];
    }
    if (Sum > Most) Most = Sum, Best = Lag;
  }
  return Best;
}

// An MP3 of Pcm (at 44.1 kHz, 56 kbit/s a channel) with its Info frame, which states the
// encoder's delay and padding for the reader to drop.
void WriteMp3(const std::string& Name, int Channels, const std::vector<std::int16_t>& Pcm) {
  mp3test::EncoderLibrary Enc(LAME_ENC_PATH);
  BE_CONFIG Config = mp3test::ExtendedConfig(44100, Channels == 1 ? BE_MP3_MODE_MONO : BE_MP3_MODE_STEREO,
                                                  static_cast<std::uint32_t>(56 * Channels));
  Config.format.extended.bWriteVBRHeader = -1;
  HBE_STREAM Stream = 0;
  riffbytes::WriteFile(Name, mp3test::EncodeAll(Enc, Config, Pcm, Stream));
  ASSERT_EQ(BE_ERR_SUCCESSFUL, Enc.CloseStream(Stream));
  ASSERT_EQ(BE_ERR_SUCCESSFUL, Enc.WriteInfoTag(Stream, Name.c_str()));
}

// Through a flat chain the refreshed file is the source as the player reads it, lined up
// sample for sample from its first frame to its last: the equalizer's delay is neither in
// front nor cut from the end, nothing follows the source's last frame, and a length that is no
// whole number of milliseconds is not cut to one. An MP3 target decodes so too: the encoder's
// delay and padding, stated in its Info frame, go. An MP3 source shorter than the equalizer's
// delay and than one of its frames (some 550 bytes) is written whole too, one that holds a
// single frame as that frame (the player plays it after the equalizer's delay).
TEST_F(ChainRuns, ARefreshedFileIsTheWholeSourceAlignedToIt) {
  struct TCase {
    std::size_t Frames;
    int Channels;
    TRefreshKind Kind;
    bool Mp3Source = false;
  };
  const TCase Cases[] = {
      {132300, 2, TRefreshKind::rkWav}, {88200, 2, TRefreshKind::rkWav},        {132301, 2, TRefreshKind::rkWav},
      {44101, 1, TRefreshKind::rkWav},  {88200, 1, TRefreshKind::rkWav},        {132300, 2, TRefreshKind::rkMp3},
      {132301, 2, TRefreshKind::rkMp3}, {44101, 1, TRefreshKind::rkMp3},        {769, 1, TRefreshKind::rkWav, true},
      {769, 2, TRefreshKind::rkWav, true}, {44101, 2, TRefreshKind::rkWav, true}, {1, 2, TRefreshKind::rkWav, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Frames) + " frames of " + std::to_string(C.Channels) + " channels" +
                 (C.Mp3Source ? " of an MP3" : "") + " to " + (C.Kind == TRefreshKind::rkWav ? "WAV" : "MP3"));
    std::vector<std::int16_t> In = Noise(C.Frames, C.Channels);
    const std::string Name = C.Mp3Source ? Dir.File("noise.mp3") : Source;
    if (C.Mp3Source) {
      WriteMp3(Name, C.Channels, In);
      // What the player plays of it.
      In = apptest::DecodedPcm(Name);
      ASSERT_EQ(C.Frames * C.Channels, In.size()) << "the player reads the file's own frames";
    } else {
      wavefixture::WriteWav(Name, riffbytes::Pcm(16, static_cast<std::uint16_t>(C.Channels), 44100),
                            wavefixture::Samples16(In));
    }
    Chain.WavFilePlay->SetFileName(Name);
    ASSERT_GT(Chain.RenderLatency(), 0) << "the equalizer delays what it filters";
    Ends.clear();
    Refresh.Start(Name, C.Kind);
    AwaitEnd();
    ASSERT_EQ(std::vector<bool>{true}, Ends);
    EXPECT_TRUE(Messages.empty());
    const std::vector<std::int16_t> Out = C.Kind == TRefreshKind::rkWav
                                              ? wavefixture::AsSamples16(wavefixture::DataOf(Refresh.Target()))
                                              : apptest::DecodedPcm(Refresh.Target());
    EXPECT_EQ(In.size(), Out.size()) << "as long as the source";
    if (C.Frames == 1) {
      ASSERT_EQ(In.size(), Out.size());
      for (std::size_t I = 0; I < In.size(); ++I) EXPECT_NEAR(In[I], Out[I], std::abs(In[I]) * 0.01 + 2) << "the frame";
      continue;
    }
    const std::size_t Stretch = std::min<std::size_t>(4096, C.Frames / 4);
    const int Reach = static_cast<int>(std::min<std::size_t>(2048, Stretch));
    EXPECT_EQ(0, LagOf(In, Out, C.Channels, 64, Stretch, Reach)) << "the start";
    EXPECT_EQ(0, LagOf(In, Out, C.Channels, C.Frames - Stretch - 64, Stretch, Reach)) << "the end";
  }
}

// A decoder that can tell its end only by a pull that brings nothing (A-law decoded to a
// whole number of the trigger's buffers): the file source's closing silence for that pull is
// none of the source's audio and stays out of the refreshed file.
TEST_F(ChainRuns, ARefreshOfASourceWhoseDecoderEndsOnAnEmptyPullIsItsLength) {
  const std::size_t Frames = 16384;  // 32768 bytes decoded: four buffers of 8192
  riffbytes::Bytes Codes(Frames);
  for (std::size_t I = 0; I < Frames; ++I) Codes[I] = static_cast<std::uint8_t>(I * 37);
  Source = Dir.File("a-law.wav");
  wavefixture::WriteWav(Source, riffbytes::Format{6, 1, 8000, 8000, 1, 8}, Codes);
  Chain.WavFilePlay->SetFileName(Source);
  ASSERT_GT(Chain.RenderLatency(), 0);
  Refresh.Start(Source, TRefreshKind::rkWav);
  AwaitEnd();
  ASSERT_EQ(std::vector<bool>{true}, Ends);
  EXPECT_EQ(Frames * 2, wavefixture::DataOf(Refresh.Target()).size());
}

// Every way a refresh ends short leaves what was at the target byte for byte, no temporary
// beside it, and one message naming it: the failure reaches no other handler.
TEST_F(ChainRuns, ARefreshThatEndsShortLeavesTheEarlierTargetAsItWas) {
  std::vector<std::string> Unhandled;
  SetApplicationExceptionHandler([&](std::exception_ptr E) { Unhandled.push_back(ExceptionText(E)); });
  const riffbytes::Bytes Earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  const std::string Target = Dir.File("x_EQ.Wav"), Mp3Target = Dir.File("x_EQ.Mp3");
  const std::string Stopped = std::string(kRefreshStoppedText) + Target;
  struct TCase {
    const char* Name;
    TRefreshKind Kind;
    std::function<void()> Before, During;
    std::string Message;
    bool SourceStays = true;
  };
  const TCase Cases[] = {
      {"full disk", TRefreshKind::rkWav, [] { TMMCustomWaveFile::SetFreeSpaceCheck(&NoRoom); }, nullptr,
       Target + " was not written: the disk is full."},
      {"full disk, MP3", TRefreshKind::rkMp3, [] { TMMCustomMP3Encoder::SetFreeSpaceCheck(&NoRoom); }, nullptr,
       Mp3Target + " was not written: the disk is full."},
      {"stopped", TRefreshKind::rkWav, nullptr, [this] { Refresh.Stop(); }, Stopped},
      {"drivers closed for another road", TRefreshKind::rkWav, nullptr, [this] { Chain.WireFilePlay(); }, Stopped},
      {"source truncated", TRefreshKind::rkWav, nullptr,
       [this] { fs::resize_file(Source, fs::file_size(Source) / 10); },
       Target + " was not written: " + Source + " changed while it was read."},
      {"other samples written over the source's in place, its times put back", TRefreshKind::rkWav, nullptr,
       [this] { testsupport::ChangeKeepingTimes(Source, [this] { wavefixture::RewriteSamplesInPlace(Source); }); },
       Target + " was not written: " + Source + " changed while it was read."},
      {"source rewritten in place as 8-bit at its length, its times put back", TRefreshKind::rkWav, nullptr,
       [this] { testsupport::ChangeKeepingTimes(Source, [this] { wavefixture::RewriteAsEightBitInPlace(Source); }); },
       Target + " was not written: " + Source + " changed while it was read."},
  };
  // Paced, so the run is still going when During comes.
  Chain.Trigger->SetInterval(20);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string CaseTarget = C.Kind == TRefreshKind::rkMp3 ? Mp3Target : Target;
    fs::remove(Target);
    fs::remove(Mp3Target);
    WriteSource(3.0);
    riffbytes::WriteFile(CaseTarget, Earlier);
    Messages.clear();
    Ends.clear();
    if (C.Before) C.Before();
    Refresh.Start(Source, C.Kind);
    if (C.During) {
      ASSERT_TRUE(Refresh.Running());
      C.During();
    }
    AwaitEnd();
    TMMCustomWaveFile::SetFreeSpaceCheck(nullptr);
    TMMCustomMP3Encoder::SetFreeSpaceCheck(nullptr);
    EXPECT_EQ(std::vector<bool>{false}, Ends);
    EXPECT_EQ(std::vector<std::string>{C.Message}, Messages);
    EXPECT_TRUE(Unhandled.empty()) << Unhandled.front();
    Unhandled.clear();
    EXPECT_EQ(Earlier, riffbytes::ReadFile(CaseTarget));
    std::vector<std::string> Files = {fs::path(CaseTarget).filename().string()};
    if (C.SourceStays) Files.insert(Files.begin(), "x.wav");
    EXPECT_EQ(Files, FilesIn(Dir.Path()));
    ExpectChainRestored();
  }
}

// A change of the source that leaves what the file source reads as it was (around its audio,
// or to the name: a rename over it, a delete), made while it renders, writes the target byte
// for byte as a refresh without it, and says nothing.
TEST_F(ChainRuns, ARefreshWhoseSourceChangesOnlyAroundItsAudioWritesTheSameTarget) {
  const std::string Target = Dir.File("x_EQ.Wav");
  Chain.Trigger->SetInterval(20);
  Refresh.Start(Source, TRefreshKind::rkWav);
  AwaitEnd();
  ASSERT_EQ(std::vector<bool>{true}, Ends);
  const riffbytes::Bytes Unchanged = riffbytes::ReadFile(Target);
  for (const testsupport::TFileChange& Change : testsupport::ReadKeepingChanges()) {
    SCOPED_TRACE(Change.Name);
    fs::remove(Target);
    testsupport::RemoveBeside(Source);
    fs::remove(Source);
    WriteSource(3.0);
    Messages.clear();
    Ends.clear();
    Refresh.Start(Source, TRefreshKind::rkWav);
    ASSERT_TRUE(Refresh.Running());
    testsupport::MakeChange(Change, Source);
    AwaitEnd();
    EXPECT_EQ(std::vector<bool>{true}, Ends);
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    EXPECT_TRUE(Unchanged == riffbytes::ReadFile(Target)) << "the target as without the change";
  }
}

// A run that fails at its start, once its temporary was made beside the file it would
// write: its message shows when nothing of it is left in the folder.
TEST_F(ChainRuns, ARunThatFailsAtItsStartLeavesNoTemporaryOnceItsMessageShows) {
  std::vector<std::vector<std::string>> FolderAtMessage;
  const auto Message = [&](const std::string& Text) {
    Messages.push_back(Text);
    FolderAtMessage.push_back(FilesIn(Dir.Path()));
  };
  Refresh.OnMessage = Message;
  Recording.OnMessage = Message;
  const std::string Deep = Dir.File("deep.wav");
  wavefixture::WriteWav(Deep, riffbytes::Pcm(24, 2, 44100), riffbytes::Bytes(44100 * 6, 0x10));
  struct TCase {
    const char* Name;
    std::function<bool()> Start;
    std::string Target;
  };
  const TCase Cases[] = {
      {"a refresh whose road refuses the source's format",
       [&] {
         // Nothing behind the source refuses 24-bit audio yet; the refresh's road does.
         Chain.WavFilePlay->SetFileName(Deep);
         Refresh.Start(Deep, TRefreshKind::rkWav);
         return Refresh.Running();
       },
       Dir.File("deep_EQ.Wav")},
      {"a recording whose input can't open",
       [&] {
         Chain.WaveRecorder->SetDeviceID(apptest::InputDevice(kVirtualCableOutput));
         VirtualWaveInjectFault(kVirtualCableOutput, {MMSYSERR_ALLOCATED, -1});
         return Recording.Start(Dir.File("take.wav"));
       },
       Dir.File("take.wav")},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Messages.clear();
    FolderAtMessage.clear();
    EXPECT_FALSE(C.Start());
    VirtualWaveResetHooks();
    ASSERT_EQ(1u, Messages.size());
    EXPECT_EQ(0u, Messages[0].rfind(C.Target + " was not written: ", 0)) << Messages[0];
    EXPECT_EQ((std::vector<std::string>{"deep.wav", "x.wav"}), FolderAtMessage[0]);
    EXPECT_TRUE(Ends.empty()) << "a run that did not start does not end";
  }
  EXPECT_EQ("", Chain.rec_file->GetFileName()) << "no sink holds a name";
  EXPECT_EQ("", Chain.WaveRecorder->GetWave()->GetFileName());
}

TEST_F(ChainRuns, ARefreshThatMayNotWriteItsTargetDoesNotStart) {
  const std::string Target = Dir.File("x_EQ.Wav");
  // A target that is the source itself, through a link.
  fs::create_symlink(Source, Target);
  const auto Before = riffbytes::ReadFile(Source);
  Refresh.Start(Source, TRefreshKind::rkWav);
  EXPECT_FALSE(Refresh.Running());
  EXPECT_EQ(std::vector<std::string>{kRefreshTargetIsSourceText + Target}, Messages);
  EXPECT_EQ(Before, riffbytes::ReadFile(Source));
  fs::remove(Target);

  // A file at the target that the user keeps.
  const riffbytes::Bytes Kept = {'k', 'e', 'e', 'p'};
  riffbytes::WriteFile(Target, Kept);
  Messages.clear();
  Yes = false;
  Refresh.Start(Source, TRefreshKind::rkWav);
  EXPECT_FALSE(Refresh.Running());
  EXPECT_EQ(std::vector<std::string>{Target}, Asked);
  EXPECT_TRUE(Messages.empty());
  EXPECT_TRUE(Ends.empty()) << "a run that did not start does not end";
  EXPECT_EQ(Kept, riffbytes::ReadFile(Target));
  EXPECT_EQ("", Chain.rec_file->GetFileName());

  // Replaced on yes, by the whole file.
  Yes = true;
  Refresh.Start(Source, TRefreshKind::rkWav);
  AwaitEnd();
  EXPECT_EQ(std::vector<bool>{true}, Ends);
  EXPECT_EQ(wavefixture::DataOf(Source).size(), wavefixture::DataOf(Target).size());
}

// A refresh that can't write says why before it asks anything: the source deleted since its
// load is named, and a folder at the target's name (or a link to one) is refused unasked. No
// temporary is left, and a file at the target stays as it was.
TEST_F(ChainRuns, ARefreshThatCanNotWriteSaysWhyWithoutAQuestion) {
  const std::string Target = Dir.File("x_EQ.Wav");
  const riffbytes::Bytes Kept = {'k', 'e', 'e', 'p'};
  struct TCase {
    const char* Name;
    std::function<void()> Arrange;
    std::string Message;
    std::vector<std::string> Files;
  };
  const TCase Cases[] = {
      {"source deleted after its load",
       [&] {
         riffbytes::WriteFile(Target, Kept);
         fs::remove(Source);
       },
       Target + " was not written: " + Source + " is no longer there.", {"x_EQ.Wav"}},
      {"a folder at the target", [&] { fs::create_directory(Target); },
       Target + " was not written: a folder has that name.", {"x.wav", "x_EQ.Wav"}},
      {"a link to a folder at the target",
       [&] {
         fs::create_directory(Dir.File("folder"));
         fs::create_directory_symlink(Dir.File("folder"), Target);
       },
       Target + " was not written: a folder has that name.", {"folder", "x.wav", "x_EQ.Wav"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (const auto& E : fs::directory_iterator(Dir.Path())) fs::remove_all(E.path());
    WriteSource(1.0);
    Messages.clear();
    Asked.clear();
    C.Arrange();
    Refresh.Start(Source, TRefreshKind::rkWav);
    EXPECT_FALSE(Refresh.Running());
    EXPECT_TRUE(Asked.empty()) << "nothing is asked";
    EXPECT_EQ(std::vector<std::string>{C.Message}, Messages);
    EXPECT_EQ(C.Files, FilesIn(Dir.Path())) << "no temporary";
    if (fs::is_regular_file(Target)) {
      EXPECT_EQ(Kept, riffbytes::ReadFile(Target));
    }
    EXPECT_TRUE(Ends.empty()) << "a run that did not start does not end";
    EXPECT_EQ("", Chain.rec_file->GetFileName()) << "no sink holds a name";
  }
}

// The chain with the effect plug-in on, as "Activate Compressor/Limiter" puts it in the road,
// with the settings a first run of the plug-in has.
class PlugInRuns : public ChainRuns {
 protected:
  void SetUp() override {
    ChainRuns::SetUp();
    ASSERT_TRUE(Chain.DSPPlugin->LoadPlugIn(DSP_VIV_PATH));
    Chain.DSPPlugin->OpenPlugIn();
    Chain.DSPPlugin->SelectModule(0);
    Chain.DSPPlugin->InitModule();
    Chain.DSPPlugin->SetEnabled(true);
  }

  // Refreshes Name to Kind and answers the target's samples.
  std::vector<std::int16_t> Refreshed(const std::string& Name, TRefreshKind Kind) {
    Chain.WavFilePlay->SetFileName(Name);
    Ends.clear();
    Refresh.Start(Name, Kind);
    PumpMainLoop(60000, [this] { return !Refresh.Running(); });
    EXPECT_EQ(std::vector<bool>{true}, Ends);
    return Kind == TRefreshKind::rkWav ? wavefixture::AsSamples16(wavefixture::DataOf(Refresh.Target()))
                                       : apptest::DecodedPcm(Refresh.Target());
  }
};

// A render starts from a cleared plug-in and equalizer: after a loud file, and after itself,
// a file that starts with a second of silence renders alike, its silence silent.
TEST_F(PlugInRuns, ARefreshCarriesNothingOfTheFileBeforeIt) {
  const std::string Loud = Dir.File("loud.wav"), Song = Dir.File("song.wav");
  std::vector<std::int16_t> Noise(2 * 44100);
  std::uint32_t Seed = 5;
  for (auto& V : Noise) {
    Seed = Seed * 1664525u + 1013904223u;
    V = static_cast<std::int16_t>(Seed >> 16);
  }
  wavefixture::WriteWav(Loud, riffbytes::Pcm(16, 2, 44100), wavefixture::Samples16(Noise));
  std::vector<std::int16_t> Tone = wavefixture::AsSamples16(apptest::Sine(440, 9000, 2 * 44100));
  std::fill(Tone.begin(), Tone.begin() + 2 * 44100, std::int16_t{0});
  wavefixture::WriteWav(Song, riffbytes::Pcm(16, 2, 44100), wavefixture::Samples16(Tone));

  Refreshed(Loud, TRefreshKind::rkWav);
  const std::vector<std::int16_t> First = Refreshed(Song, TRefreshKind::rkWav);
  const std::vector<std::int16_t> Second = Refreshed(Song, TRefreshKind::rkWav);
  ASSERT_EQ(Tone.size(), First.size());
  EXPECT_TRUE(First == Second) << "two renders of one file with the same settings";
  // The equalizer's filter reaches a quarter of its length ahead of the tone.
  const std::size_t Silent = 2 * (44100 - 512);
  EXPECT_TRUE(std::all_of(First.begin(), First.begin() + Silent, [](std::int16_t V) { return V == 0; }))
      << "the silent start";
  EXPECT_GT(apptest::ToneAmplitude(First, 440, 44100 + 4096, 8192), 4000) << "the tone, at its level";
}

// With the plug-in's look-ahead in the road, a refresh is as long as its source and every
// click is at its frame, the last ones, 300 and 5 frames before the end, included.
TEST_F(PlugInRuns, ARefreshWithTheLimiterOnKeepsEveryFrameInItsPlace) {
  const std::size_t Frames = 2 * 44100 + 37;
  const std::string Clicks = Dir.File("clicks.wav");
  wavefixture::WriteWav(Clicks, riffbytes::Pcm(16, 2, 44100), wavefixture::Samples16(apptest::ClickTrack(Frames)));
  for (const TRefreshKind Kind : {TRefreshKind::rkWav, TRefreshKind::rkMp3}) {
    SCOPED_TRACE(Kind == TRefreshKind::rkWav ? "WAV" : "MP3");
    const std::vector<std::int16_t> Out = Refreshed(Clicks, Kind);
    EXPECT_EQ(2 * Frames, Out.size()) << "the source's length";
    EXPECT_EQ(std::vector<std::size_t>{}, apptest::MissedClicks(Out, Frames, 0));
  }
}

TEST_F(ChainRuns, TheProgressIsThePartOfTheSourcePulled) {
  std::vector<int> Shown;
  Refresh.OnProgress = [&](int Percent) { Shown.push_back(Percent); };
  Refresh.ReportProgress();
  Chain.WavFilePlay->SetPosition(Chain.WavFilePlay->GetLength() / 4);
  Refresh.ReportProgress();
  Chain.WavFilePlay->SetFileName("");
  Refresh.ReportProgress();
  EXPECT_EQ((std::vector<int>{0, 25, 0}), Shown) << "an empty source stays at 0";
}

// A recording on the virtual cable: whole, it becomes the file source's file; cut by a full
// disk, the record file stays as it was and the run's message is the one word on it: the
// failure reaches no other handler.
TEST_F(ChainRuns, ARecordingGoesToItsFileOnlyWhole) {
  std::vector<std::string> Unhandled;
  SetApplicationExceptionHandler([&](std::exception_ptr E) { Unhandled.push_back(ExceptionText(E)); });
  Chain.WaveRecorder->SetDeviceID(apptest::InputDevice(kVirtualCableOutput));
  const riffbytes::Bytes Earlier = {'t', 'a', 'k', 'e'};
  const std::string Name = Dir.File("take.wav");
  for (const bool Full : {false, true}) {
    SCOPED_TRACE(Full ? "full disk" : "whole");
    riffbytes::WriteFile(Name, Earlier);
    Messages.clear();
    Ends.clear();
    VirtualWaveFeedInput(kVirtualCableOutput, apptest::Sine(1000, 9000, 22050));
    if (Full) TMMCustomWaveFile::SetFreeSpaceCheck(&NoRoom);
    ASSERT_TRUE(Recording.Start(Name));
    EXPECT_TRUE(Recording.Recording());
    for (int i = 0; i < 8; ++i) {
      VirtualWaveAdvance(1024);
      PumpMainLoop(2);
    }
    if (Full) PumpMainLoop(5000, [this] { return Chain.WaveRecorder->GetWriteFailed(); });
    TMMCustomWaveFile::SetFreeSpaceCheck(nullptr);
    Chain.CloseDrivers();
    EXPECT_FALSE(Recording.Recording()) << "closing the drivers ends the recording";
    EXPECT_EQ(std::vector<bool>{!Full}, Ends);
    EXPECT_EQ((std::vector<std::string>{"take.wav", "x.wav"}), FilesIn(Dir.Path())) << "no temporary is left";
    EXPECT_TRUE(Unhandled.empty()) << Unhandled.front();
    if (Full) {
      EXPECT_EQ(std::vector<std::string>{Name + " was not written: the disk is full."}, Messages);
      EXPECT_EQ(Earlier, riffbytes::ReadFile(Name));
    } else {
      EXPECT_TRUE(Messages.empty());
      EXPECT_FALSE(wavefixture::DataOf(Name).empty());
      EXPECT_EQ(Name, Chain.WavFilePlay->GetFileName());
    }
  }
}

}  // namespace
