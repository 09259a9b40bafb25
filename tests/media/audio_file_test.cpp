#include "media/audio_file.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/mm_errors.h"
#include "media/file_kinds.h"
#include "media/wave_file.h"
#include "media/wave_fixture.h"
#include "support/kept_times.h"
#include "support/temp_dir.h"

namespace {

using wavefixture::Bytes;

struct TFrame {
  std::int64_t Index;
  std::int16_t Left;
  std::int16_t Right;
};

class AudioFile : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterWaveFileClass();
    // One second of 16-bit stereo at 44.1 kHz, every sample 10000: 1 ms is 44 frames.
    wavefixture::WriteWav(Second, riffbytes::Pcm(16, 2, 44100), wavefixture::ConstantStereo16(44100, 10000));
    File = new TMMAudioFile(Owner.get());
  }

  // Opens the file called Name as the chain's start, in buffers of 4096 bytes, and starts it.
  void OpenAndStart(const std::string& Name) {
    File->SetFileName(Name);
    File->OpenChain(4096);
    File->StartChain();
  }

  // Writes Song afresh as 16-bit mono of Data (BeforeData: chunks between its format and its
  // data) and plays it without fades: 12 buffers of 4096 bytes (past the first 32 KB the
  // reader buffers), then Change, made once it moves the file's change time, then on until
  // the stream gives no bytes. The bytes read.
  Bytes ReadAcrossAChange(const std::string& Song, const Bytes& Data, const std::function<void()>& Change,
                          const Bytes& BeforeData = {}) {
    riffbytes::WriteFile(Song, filekinds::Wav(riffbytes::FmtBody(riffbytes::Pcm(16, 1, 44100)), Data, BeforeData));
    File->SetFadesOn(false);
    OpenAndStart(Song);
    Bytes Read;
    Bytes Buffer(4096);
    bool More = true;
    for (int Pulls = 0; Pulls < 12; ++Pulls) {
      EXPECT_EQ(File->ReadBuffer(Buffer.data(), 4096, More), 4096);
      Read.insert(Read.end(), Buffer.begin(), Buffer.end());
    }
    struct stat Before {};
    EXPECT_EQ(0, ::stat(Song.c_str(), &Before));
    testsupport::AwaitNewChangeTime(Before);
    Change();
    for (int Pulls = 0; Pulls < 100; ++Pulls) {
      const std::int64_t N = File->ReadBuffer(Buffer.data(), 4096, More);
      if (N == 0) break;
      Read.insert(Read.end(), Buffer.begin(), Buffer.begin() + N);
    }
    return Read;
  }

  // Reads the started stream in buffers of Size until it gives no bytes; the data
  // without the closing silence, which must be exactly one buffer of 4 zero bytes.
  std::vector<std::int16_t> ReadToEnd(std::int64_t Size = 4096) {
    Bytes All;
    Bytes Buffer(static_cast<std::size_t>(Size));
    std::vector<std::int64_t> Counts;
    bool More = true;
    for (int Pulls = 0; Pulls < 100000; ++Pulls) {
      const std::int64_t N = File->ReadBuffer(Buffer.data(), Size, More);
      Counts.push_back(N);
      if (N == 0) break;
      All.insert(All.end(), Buffer.begin(), Buffer.begin() + N);
    }
    EXPECT_GE(Counts.size(), 2u);
    EXPECT_EQ(Counts[Counts.size() - 2], 4) << "the stream ends with one short buffer";
    EXPECT_EQ(Bytes(All.end() - 4, All.end()), Bytes(4, 0));
    All.resize(All.size() - 4);
    return wavefixture::AsSamples16(All);
  }

  testsupport::TempDir Dir;
  std::string Second = Dir.File("second.wav");
  TComponentPtr<TComponent> Owner = chaintest::MakeOwner();
  TMMAudioFile* File = nullptr;
};

TEST(PanGains, SidePannedAwayFromIsScaledDown) {
  struct Case {
    std::int32_t Volume, Pan, Left, Right;
  };
  for (const Case C : {Case{16384, 0, 16384, 16384}, Case{16384, 16384, 8192, 16384},
                       Case{16384, -16384, 16384, 8192}, Case{16384, 32768, 0, 16384},
                       Case{16384, -32768, 16384, 0}, Case{8191, 1, 8190, 8191}}) {
    std::int32_t L = -1;
    std::int32_t R = -1;
    PanGains(C.Volume, C.Pan, L, R);
    EXPECT_EQ(L, C.Left) << C.Volume << "/" << C.Pan;
    EXPECT_EQ(R, C.Right) << C.Volume << "/" << C.Pan;
  }
}

TEST_F(AudioFile, VolumeAndPanningAreLimited) {
  File->SetVolume(40000);
  EXPECT_EQ(File->GetVolume(), 32768);
  File->SetVolume(-1);
  EXPECT_EQ(File->GetVolume(), 0);
  File->SetPanning(-40000);
  EXPECT_EQ(File->GetPanning(), -32768);
  File->SetPanning(40000);
  EXPECT_EQ(File->GetPanning(), 32768);
}

TEST_F(AudioFile, GainsAndFadesAtTheirEdges) {
  struct Case {
    const char* Name;
    std::function<void(TMMAudioFile*)> Before;
    std::int64_t Frames;
    std::vector<TFrame> Expected;
  };
  const Case Cases[] = {
      {"every start ramps up over 1 ms",
       [](TMMAudioFile*) {},
       44100,
       {{0, 0, 0}, {22, 5000, 5000}, {44, 10000, 10000}, {44055, 10000, 10000}}},
      {"half volume panned half right",
       [](TMMAudioFile* F) {
         F->SetVolume(8192);
         F->SetPanning(16384);
       },
       44100,
       {{0, 0, 0}, {22, 1250, 2500}, {44, 2500, 5000}, {30000, 2500, 5000}}},
      {"hard left silences the right channel",
       [](TMMAudioFile* F) { F->SetPanning(-32768); },
       44100,
       {{44, 10000, 0}, {30000, 10000, 0}}},
      {"double volume",
       [](TMMAudioFile* F) { F->SetVolume(32768); },
       44100,
       {{22, 10000, 10000}, {44, 20000, 20000}}},
      {"fade-in of 100 ms ends a millisecond later",
       [](TMMAudioFile* F) { F->SetFades(100, 0, 0); },
       44100,
       {{0, 0, 0}, {2227, 5000, 5000}, {4453, 9997, 9997}, {4454, 10000, 10000}}},
      {"fade-out of 250 ms reaches silence at the end",
       [](TMMAudioFile* F) { F->SetFades(0, 250, 0); },
       44100,
       {{33075, 10000, 10000}, {38587, 5000, 5000}, {44099, 0, 0}}},
      {"a start at 500 ms ramps up from there",
       [](TMMAudioFile* F) { F->SetPosition(500); },
       22050,
       {{0, 0, 0}, {44, 10000, 10000}, {22049 - 44, 10000, 10000}}},
      {"without fades the data passes as stored, whatever the gains",
       [](TMMAudioFile* F) {
         F->SetFadesOn(false);
         F->SetVolume(8192);
         F->SetFades(100, 250, 0);
       },
       44100,
       {{0, 10000, 10000}, {22, 10000, 10000}, {44099, 10000, 10000}}},
  };
  for (const Case& C : Cases) {
    File->SetFileName(Second);
    File->SetFadesOn(true);
    File->SetVolume(16384);
    File->SetPanning(0);
    C.Before(File);
    File->OpenChain(4096);
    File->StartChain();
    const std::vector<std::int16_t> S = ReadToEnd();
    EXPECT_EQ(static_cast<std::int64_t>(S.size() / 2), C.Frames) << C.Name;
    for (const TFrame& F : C.Expected) {
      ASSERT_LT(static_cast<std::size_t>(F.Index * 2 + 1), S.size()) << C.Name;
      EXPECT_EQ(S[F.Index * 2], F.Left) << C.Name << " frame " << F.Index;
      EXPECT_EQ(S[F.Index * 2 + 1], F.Right) << C.Name << " frame " << F.Index;
    }
    File->StopChain();
    File->CloseChain();
    File->CloseAudioFile();
  }
}

// At unity volume without fades set, everything after the start ramp passes as stored, up
// to the last frame of a file whose length is no whole number of milliseconds; the stream
// then ends with one short buffer of the format's silence.
TEST_F(AudioFile, AFileReadWholeAtUnityIsItsDataToTheLastFrame) {
  struct Case {
    std::size_t Frames;
    std::uint16_t Channels, Bits;
  };
  for (const Case C : {Case{88200, 2, 16}, Case{132301, 2, 16}, Case{44101, 1, 16}, Case{44101, 1, 8},
                       Case{132301, 2, 8}}) {
    SCOPED_TRACE(std::to_string(C.Frames) + " frames, " + std::to_string(C.Channels) + " channels, " +
                 std::to_string(C.Bits) + " bits");
    const std::size_t Frame = C.Channels * C.Bits / 8u;
    Bytes Data(C.Frames * Frame);
    std::uint32_t Seed = 777;
    for (auto& B : Data) {
      Seed = Seed * 1664525u + 1013904223u;
      B = static_cast<std::uint8_t>(Seed >> 24);
    }
    const std::string Name = Dir.File("odd " + std::to_string(C.Frames) + "x" + std::to_string(Frame) + ".wav");
    wavefixture::WriteWav(Name, riffbytes::Pcm(C.Bits, C.Channels, 44100), Data);
    OpenAndStart(Name);
    Bytes All;
    Bytes Buffer(8192);
    bool More = true;
    while (More && All.size() <= Data.size()) {
      const std::int64_t N = File->ReadBuffer(Buffer.data(), 8192, More);
      All.insert(All.end(), Buffer.begin(), Buffer.begin() + N);
    }
    EXPECT_EQ(File->ReadBuffer(Buffer.data(), 8192, More), 4) << "the closing silence";
    EXPECT_EQ(Bytes(Buffer.begin(), Buffer.begin() + 4), Bytes(4, C.Bits == 8 ? 128 : 0));
    ASSERT_EQ(All.size(), Data.size()) << "every frame";
    // The ramp reaches the volume 1 ms (44.1 frames) in.
    const std::size_t From = 45 * Frame;
    EXPECT_TRUE(std::equal(All.begin() + From, All.end(), Data.begin() + From)) << "as stored";
    File->StopChain();
    File->CloseChain();
  }
}

// A name set again is the file as it is now, read from its start: after a whole read,
// whether the file was written anew at another length, or rewritten at the same length
// with its time put back.
TEST_F(AudioFile, TheSameNameAgainIsTheFileAsItIsNowFromItsStart) {
  struct TCase {
    const char* Name;
    std::size_t Frames;
    bool TimePutBack;
  };
  for (const TCase C : {TCase{"written anew longer", 88200, false}, TCase{"same length, time put back", 44100, true}}) {
    SCOPED_TRACE(C.Name);
    wavefixture::WriteWav(Second, riffbytes::Pcm(16, 2, 44100), wavefixture::ConstantStereo16(44100, 10000));
    OpenAndStart(Second);
    ASSERT_EQ(ReadToEnd().size() / 2, 44100u);
    File->StopChain();
    File->CloseChain();
    const auto Written = std::filesystem::last_write_time(Second);
    wavefixture::WriteWav(Second, riffbytes::Pcm(16, 2, 44100), wavefixture::ConstantStereo16(C.Frames, 20000));
    if (C.TimePutBack) std::filesystem::last_write_time(Second, Written);
    OpenAndStart(Second);
    EXPECT_EQ(File->GetLength(), static_cast<std::int64_t>(C.Frames * 1000 / 44100));
    const std::vector<std::int16_t> S = ReadToEnd();
    ASSERT_EQ(S.size() / 2, C.Frames) << "the whole file again";
    EXPECT_EQ(S[S.size() / 2], 20000) << "as it is now";
    File->StopChain();
    File->CloseChain();
  }
}

// Behind the file, a node that refuses 8-bit PCM as the equalizer does.
class TSixteenBitOnly : public chaintest::TCaptureSink {
 public:
  using TCaptureSink::TCaptureSink;
  void SetWaveFormat(const WAVEFORMATEX* Format) override {
    if (Format && Format->wBitsPerSample != 16) throw EMMEqualizerError("Invalid WaveFormat");
    TCaptureSink::SetWaveFormat(Format);
  }
};

// A file the chain behind refuses leaves nothing open, so the same name again meets the
// same refusal; widened, the same file is taken as 16-bit PCM of its samples.
TEST_F(AudioFile, AFileTheChainRefusesIsClosedAndRefusedAgainUnlessWidened) {
  const std::string Eight = Dir.File("eight.wav");
  Bytes Data(8000);
  for (std::size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<std::uint8_t>(I * 7);
  wavefixture::WriteWav(Eight, riffbytes::Pcm(8, 1, 8000), Data);
  auto* Behind = new TSixteenBitOnly(Owner.get(), "Behind", nullptr);
  File->SetOutput(Behind);
  for (int Time = 1; Time <= 2; ++Time) {
    SCOPED_TRACE(Time);
    EXPECT_THROW(File->SetFileName(Eight), EMMEqualizerError);
    EXPECT_TRUE(File->IsEmpty());
    EXPECT_EQ(File->GetFileName(), "");
    EXPECT_EQ(File->GetWaveFormat(), nullptr);
    EXPECT_EQ(Behind->GetWaveFormat(), nullptr);
  }

  File->SetWidenEightBit(true);
  File->SetFileName(Eight);
  ASSERT_NE(File->GetWaveFormat(), nullptr);
  EXPECT_EQ(Behind->GetWaveFormat()->wBitsPerSample, 16);
  EXPECT_EQ(File->GetDecodedFormat()->wBitsPerSample, 8);
  File->SetOutput(nullptr);
  OpenAndStart(Eight);
  const std::vector<std::int16_t> S = ReadToEnd();
  ASSERT_EQ(S.size(), Data.size());
  // Past the 1 ms start ramp (8 frames), every sample as stored, centred and widened.
  for (std::size_t I = 8; I < S.size(); ++I) ASSERT_EQ(S[I], (Data[I] - 128) * 256) << I;
}

TEST_F(AudioFile, FadeOutEndsTheDataAndStopGivesBackTheFadeSetBefore) {
  OpenAndStart(Second);
  Bytes Quarter(44100);
  bool More = false;
  ASSERT_EQ(File->ReadBuffer(Quarter.data(), 44100, More), 44100);
  EXPECT_EQ(File->GetPosition(), 250);
  File->FadeOut(250);
  const std::vector<std::int16_t> S = ReadToEnd(4000);
  // From 250 ms to 500 ms down to silence; the data ends with the buffer that reaches it.
  EXPECT_EQ(S[0], 10000);
  EXPECT_EQ(S[5512 * 2], 5000);
  EXPECT_EQ(S[11025 * 2], 0);
  EXPECT_EQ(S.size() / 2, 12000u);
  for (std::size_t I = 11025 * 2; I < S.size(); ++I) ASSERT_EQ(S[I], 0) << I;

  File->StopChain();
  File->SetPosition(0);
  File->StartChain();
  const std::vector<std::int16_t> Again = ReadToEnd();
  EXPECT_EQ(Again.size() / 2, 44100u);
  EXPECT_EQ(Again[30000 * 2], 10000);
}

TEST_F(AudioFile, ALoopingHeaderStartsTheFileAgainWithANewRamp) {
  const std::string Short = Dir.File("short.wav");
  wavefixture::WriteWav(Short, riffbytes::Pcm(16, 2, 44100), wavefixture::ConstantStereo16(441, 10000));
  OpenAndStart(Short);
  chaintest::TTestBuffer Buffer(1000);
  Buffer.Header.Looping = MMTrue;
  Buffer.Header.LoopCount = 0;
  bool More = false;
  std::int64_t Delivered = 0;
  for (int Pulls = 0; Pulls < 10 && !Buffer.Header.LoopRestarted; ++Pulls) {
    chaintest::PullInto(File, Buffer, More);
    Delivered += Buffer.Header.wh.dwBytesRecorded;
  }
  EXPECT_EQ(Buffer.Header.LoopRestarted, MMTrue);
  EXPECT_TRUE(More);
  EXPECT_EQ(Delivered, 441 * 4);
  chaintest::PullInto(File, Buffer, More);
  const std::vector<std::int16_t> S = wavefixture::AsSamples16(Buffer.Data);
  EXPECT_EQ(S[0], 0);
  EXPECT_EQ(S[44 * 2], 10000);
  EXPECT_EQ(File->GetPosition(), 6);  // 250 frames into the second round
}

TEST_F(AudioFile, AnEightBitStreamEndsWithSilenceOf128) {
  const std::string Eight = Dir.File("eight.wav");
  wavefixture::WriteWav(Eight, riffbytes::Pcm(8, 1, 8000), Bytes(800, 200));
  OpenAndStart(Eight);
  Bytes Buffer(4096);
  bool More = false;
  EXPECT_EQ(File->ReadBuffer(Buffer.data(), 4096, More), 800);
  EXPECT_FALSE(More);
  EXPECT_EQ(File->ReadBuffer(Buffer.data(), 4096, More), 4);
  EXPECT_EQ(Bytes(Buffer.begin(), Buffer.begin() + 4), Bytes(4, 128));
  EXPECT_EQ(File->ReadBuffer(Buffer.data(), 4096, More), 0);
}

// A file changed on the disk while the source reads it: rewritten into another layout or cut
// short of the play, the stream ends at once with its closing silence and nothing of the new
// bytes, tells the change once, and no seek or loop starts it again; renamed over or deleted,
// the file the source took is read whole. A seek that finds the data's header moved says the
// file changed.
TEST_F(AudioFile, AFileChangedWhileItIsReadEndsTheStreamAtOnceUnlessItsNameLeadsElsewhere) {
  const std::string Song = Dir.File("song.wav");
  const std::string Beside = Dir.File("beside.wav");
  const Bytes Ramp = wavefixture::RampMono16(88200);
  // The ramp's bytes as 24-bit samples behind an extensible header 24 bytes longer.
  const auto WriteDeep = [&](const std::string& Name) {
    const Bytes Extra = filekinds::ExtensibleExtra(24, 1);
    riffbytes::WriteFile(Name, filekinds::Wav(riffbytes::FmtBody(filekinds::FormatOf(0xFFFE, 24, 1, 44100), &Extra), Ramp));
  };
  struct TCase {
    const char* Name;
    std::function<void()> Change;
    bool SeekFirst;  // sought to 100 ms before the next read
    bool Ends;
  };
  const TCase Cases[] = {
      {"rewritten in place as 8-bit stereo of its size, times put back",
       [&] {
         testsupport::ChangeKeepingTimes(Song, [&] { wavefixture::WriteWav(Song, riffbytes::Pcm(8, 2, 44100), Ramp); });
       },
       false, true},
      {"rewritten in place as 24-bit", [&] { WriteDeep(Song); }, false, true},
      {"rewritten in place as 24-bit, then sought", [&] { WriteDeep(Song); }, true, true},
      {"cut", [&] { std::filesystem::resize_file(Song, 60000); }, false, true},
      {"renamed over", [&] { WriteDeep(Beside), std::filesystem::rename(Beside, Song); }, false, false},
      {"renamed over, then sought", [&] { WriteDeep(Beside), std::filesystem::rename(Beside, Song); }, true, false},
      {"deleted", [&] { std::filesystem::remove(Song); }, false, false},
      // The same format and samples, the data's header further in: the bytes at the place
      // the reads had reached are no longer the audio there.
      {"rewritten in place with its data moved further in",
       [&] { riffbytes::WriteFile(Song, filekinds::Wav(riffbytes::FmtBody(riffbytes::Pcm(16, 1, 44100)), Ramp,
                                                       riffbytes::Chunk("JUNK", Bytes(100, 0)))); },
       false, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const Bytes Read = ReadAcrossAChange(Song, Ramp, [&] {
      C.Change();
      if (C.SeekFirst) {
        EXPECT_NO_THROW(File->SetPosition(100));
      }
    });
    Bytes Expected(Ramp.begin(), Ramp.begin() + 12 * 4096);
    Expected.insert(Expected.end(), Ramp.begin() + (C.SeekFirst ? 4410 * 2 : 12 * 4096), Ramp.end());
    Bytes Buffer(4096);
    bool More = true;
    if (C.Ends) {
      Expected.resize(12 * 4096);
      EXPECT_TRUE(File->TakeFileChange());
      EXPECT_FALSE(File->TakeFileChange()) << "told once";
      EXPECT_NO_THROW(File->SetPosition(0)) << "a loop's restart";
      EXPECT_LE(File->ReadBuffer(Buffer.data(), 4096, More), 4);
      EXPECT_FALSE(More);
    } else {
      EXPECT_FALSE(File->TakeFileChange());
    }
    // Then the closing silence.
    Expected.insert(Expected.end(), 4, 0);
    EXPECT_TRUE(Read == Expected) << Read.size() << " bytes read, " << Expected.size() << " expected";
    File->StopChain();
    File->CloseChain();
  }
}

// A change that leaves the file readable in the layout the source took it in (its facts, a
// link, bytes after its audio, another reader) lets the stream read on to its end, byte for
// byte the file as it was, without telling a change; so does naming it again before a play.
TEST_F(AudioFile, AChangeThatKeepsTheLayoutReadsOnToTheEnd) {
  const std::string Song = Dir.File("song.wav");
  const Bytes Ramp = wavefixture::RampMono16(88200);
  const auto Append = [&](const Bytes& Tail) {
    std::ofstream(Song, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(Tail.data()), Tail.size());
  };
  const auto Touch = [&] { std::filesystem::last_write_time(Song, std::filesystem::file_time_type::clock::now()); };
  struct TCase {
    const char* Name;
    std::function<void()> Change;
    // Chunks between the format and the data, which the header read again after the change
    // passes over.
    Bytes BeforeData = {};
  };
  const TCase Cases[] = {
      {"its mode changed", [&] { std::filesystem::permissions(Song, std::filesystem::perms::owner_read); }},
      {"a hard link made beside it", [&] { std::filesystem::create_hard_link(Song, Dir.File("link.wav")); }},
      {"touched", Touch},
      {"touched, a LIST chunk before its data", Touch, riffbytes::InfoList({{"INAM", "A title"}})},
      {"touched, a DISP chunk before its data", Touch, riffbytes::DispChunk(1, Bytes{'d', 'i', 's', 'p', 0, 0})},
      {"an attribute set", [&] { ::setxattr(Song.c_str(), "user.rating", "5", 1, 0); }},
      {"a tag appended after its audio", [&] { Append(Bytes(128, 'T')); }},
      {"read by another program", [&] { std::ifstream(Song, std::ios::binary).ignore(1 << 20); }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::filesystem::remove(Dir.File("link.wav"));
    std::filesystem::remove(Song);
    const Bytes Read = ReadAcrossAChange(Song, Ramp, C.Change, C.BeforeData);
    EXPECT_FALSE(File->TakeFileChange());
    Bytes Expected = Ramp;
    Expected.insert(Expected.end(), 4, 0);
    EXPECT_TRUE(Read == Expected) << Read.size() << " bytes read, " << Expected.size() << " expected";
    EXPECT_TRUE(File->ReadHolds()) << "the file still holds what was read";
    File->StopChain();
    File->CloseChain();
    std::filesystem::permissions(Song, std::filesystem::perms::owner_all);
  }
}

// A play ended by a change of its file closes with a short ramp from the last frame heard
// down to silence, as a stop fades, not with a jump to 0: no step at its end is larger than
// the steps within the tone.
TEST_F(AudioFile, AStreamEndedByAChangeRampsDownFromItsLastFrame) {
  const std::string Song = Dir.File("song.wav");
  Bytes Tone(88200 * 2);
  for (std::size_t I = 0; I < 88200; ++I) {
    const auto S = static_cast<std::int16_t>(std::lround(30800 * std::sin(2 * M_PI * 1000 * I / 44100.0)));
    Tone[2 * I] = static_cast<std::uint8_t>(S & 0xFF);
    Tone[2 * I + 1] = static_cast<std::uint8_t>((S >> 8) & 0xFF);
  }
  wavefixture::WriteWav(Song, riffbytes::Pcm(16, 1, 44100), Tone);
  File->SetFadesOn(true);
  OpenAndStart(Song);
  std::vector<std::int16_t> Heard;
  Bytes Buffer(4000);
  bool More = true;
  for (int Pulls = 0; Pulls < 100 && More; ++Pulls) {
    if (Pulls == 5) std::filesystem::resize_file(Song, 30000);
    const std::int64_t N = File->ReadBuffer(Buffer.data(), 4000, More);
    if (Pulls == 4) {
      ASSERT_NE(0, Buffer[3998] | Buffer[3999]) << "the tone sounds at the change";
    }
    for (std::int64_t I = 0; I + 1 < N; I += 2) Heard.push_back(static_cast<std::int16_t>(Buffer[I] | (Buffer[I + 1] << 8)));
  }
  ASSERT_TRUE(File->TakeFileChange());
  ASSERT_EQ(Heard.size(), 5 * 2000 + 44) << "five buffers, then a millisecond of ramp";
  int WithinTone = 0;
  for (std::size_t I = 45; I < 10000; ++I) WithinTone = std::max(WithinTone, std::abs(Heard[I] - Heard[I - 1]));
  int AtTheEnd = 0;
  for (std::size_t I = 10000; I < Heard.size(); ++I) AtTheEnd = std::max(AtTheEnd, std::abs(Heard[I] - Heard[I - 1]));
  EXPECT_LE(AtTheEnd, WithinTone);
  EXPECT_EQ(0, Heard.back());
}

// A start begins without the change that ended the play before it: a file cut while it
// played, then written back whole, plays whole the next time and tells no change.
TEST_F(AudioFile, AStartForgetsTheChangeThatEndedThePlayBefore) {
  const std::string Song = Dir.File("song.wav");
  const Bytes Ramp = wavefixture::RampMono16(88200);
  wavefixture::WriteWav(Song, riffbytes::Pcm(16, 1, 44100), Ramp);
  File->SetFadesOn(false);
  OpenAndStart(Song);
  Bytes Buffer(4096);
  bool More = true;
  ASSERT_EQ(4096, File->ReadBuffer(Buffer.data(), 4096, More));
  std::filesystem::resize_file(Song, 1000);
  while (More) File->ReadBuffer(Buffer.data(), 4096, More);
  File->StopChain();
  File->CloseChain();
  wavefixture::WriteWav(Song, riffbytes::Pcm(16, 1, 44100), Ramp);
  File->SetPosition(0);
  File->OpenChain(4096);
  File->StartChain();
  More = true;
  Bytes Read;
  for (int Pulls = 0; Pulls < 100 && More; ++Pulls) {
    const std::int64_t N = File->ReadBuffer(Buffer.data(), 4096, More);
    Read.insert(Read.end(), Buffer.begin(), Buffer.begin() + N);
  }
  EXPECT_EQ(Ramp.size(), Read.size());
  EXPECT_FALSE(File->TakeFileChange());
}

TEST_F(AudioFile, OpeningNames) {
  int Loading = 0;
  File->OnFileLoading = [&](TObject*) { ++Loading; };
  File->SetFileName(Second);
  EXPECT_EQ(Loading, 1);
  EXPECT_EQ(File->GetFileType(), TMMAudioFileType::ftWave);
  EXPECT_EQ(File->GetLength(), 1000);
  EXPECT_EQ(File->GetMpegTrailingHeader(), 0);
  EXPECT_EQ(File->GetBlockSize(), 4);
  ASSERT_NE(File->GetWaveFormat(), nullptr);
  EXPECT_EQ(File->GetWaveFormat()->nSamplesPerSec, 44100u);
  File->SetFileName(File->GetFileName());
  EXPECT_EQ(Loading, 2) << "the current name again is opened again";

  File->SetFileName(Dir.File("missing.wav"));
  EXPECT_TRUE(File->IsEmpty());
  EXPECT_EQ(File->GetFileType(), TMMAudioFileType::ftNone);
  EXPECT_EQ(File->GetWaveFormat(), nullptr);

  const std::string Junk = Dir.File("junk.wav");
  riffbytes::WriteFile(Junk, Bytes(200, 'x'));
  try {
    File->SetFileName(Junk);
    FAIL();
  } catch (const EMMAudioError& E) {
    EXPECT_STREQ(E.what(), "junk.wav: This is not a valid Audiofile.");
  }
  EXPECT_TRUE(File->IsEmpty());
}

TEST_F(AudioFile, AHandledReadErrorKeepsTheStreamGoingWithSilence) {
  OpenAndStart(Second);
  File->OnBufferLoad = [](TObject*, PWaveHdr, bool&) { throw EMMWaveError("Error seeking file position"); };
  Bytes Buffer(64, 0x55);
  bool More = false;
  EXPECT_THROW(File->ReadBuffer(Buffer.data(), 64, More), EMMWaveError);
  File->OnError = [](TObject*, bool& Handled) { Handled = true; };
  EXPECT_EQ(File->ReadBuffer(Buffer.data(), 64, More), 4);
  EXPECT_TRUE(More);
  EXPECT_EQ(Bytes(Buffer.begin(), Buffer.begin() + 4), Bytes(4, 0));
}

// One thread pulls without pause while the main thread seeks, changes the gains and
// fades, and replaces the file: no pull may ever meet a seek or a freed file.
TEST_F(AudioFile, SeekingAndReplacingTheFileWhileAnotherThreadPulls) {
  const std::string Other = Dir.File("other.wav");
  wavefixture::WriteWav(Other, riffbytes::Pcm(16, 2, 44100), wavefixture::ConstantStereo16(22050, -5000));
  OpenAndStart(Second);
  std::atomic<bool> Done{false};
  std::atomic<std::int64_t> Pulled{0};
  std::thread Puller([&] {
    Bytes Buffer(2048);
    bool More = false;
    while (!Done) {
      Pulled += File->ReadBuffer(Buffer.data(), 2048, More);
      // A stream that ended starts over, as a player's loop would.
      if (!More) File->SetPosition(0);
    }
  });
  // The changes below are to meet pulls under way: they start once the puller has pulled.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Pulled == 0 && std::chrono::steady_clock::now() < Deadline) std::this_thread::yield();
  if (Pulled == 0) {
    Done = true;
    Puller.join();
    FAIL() << "the puller got nothing from a started file";
  }
  for (int I = 0; I < 400; ++I) {
    File->SetPosition((I * 37) % 1000);
    File->SetVolume(8000 + I * 10);
    File->SetPanning((I % 3 - 1) * 10000);
    if (I % 7 == 0) File->FadeOut(100);
    if (I % 50 == 25) File->SetFileName(I % 100 == 25 ? Other : Second);
    EXPECT_GE(File->GetPosition(), 0);
  }
  Done = true;
  Puller.join();
}

}  // namespace
