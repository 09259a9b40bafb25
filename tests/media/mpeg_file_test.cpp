// MPEG audio files through the decoder library: MP3 made by our encoder plays through the
// audio file component with the input's length and content, seeks land where they should,
// channel modes, loops, tags, a missing or stale library, and hostile files.
#include "media/mpeg_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "engine/chain_fixtures.h"
#include "engine/message_box.h"
#include "engine/mm_errors.h"
#include "media/audio_file.h"
#include "media/riff_bytes.h"
#include "media/wave_file.h"
#include "outside/mp3enc/encoder_library.h"
#include "support/kept_times.h"
#include "support/temp_dir.h"

namespace {

using riffbytes::Bytes;

constexpr std::uint32_t Rate = 44100;

// A 2 s stereo sweep (left 10000, right 6000 peak) and its MP3 at 128 kbit/s with an Info frame.
struct TEncodedSweep {
  std::vector<std::int16_t> Pcm;
  Bytes Mp3;
};

const TEncodedSweep& EncodedSweep() {
  static const TEncodedSweep Made = [] {
    TEncodedSweep F;
    const std::size_t Frames = Rate * 2;
    F.Pcm.resize(Frames * 2);
    double Phase = 0;
    for (std::size_t I = 0; I < Frames; ++I) {
      Phase += 2 * M_PI * (200.0 + 4000.0 * I / Frames) / Rate;
      F.Pcm[2 * I] = static_cast<std::int16_t>(10000 * std::sin(Phase));
      F.Pcm[2 * I + 1] = static_cast<std::int16_t>(6000 * std::sin(Phase));
    }
    mp3test::EncoderLibrary Enc(LAME_ENC_PATH);
    BE_CONFIG Config = mp3test::ExtendedConfig(Rate, BE_MP3_MODE_STEREO, 128);
    Config.format.extended.bWriteVBRHeader = -1;
    HBE_STREAM Stream = 0;
    const Bytes Raw = mp3test::EncodeAll(Enc, Config, F.Pcm, Stream);
    testsupport::TempDir Dir;
    const std::string Name = Dir.File("sweep.mp3");
    riffbytes::WriteFile(Name, Raw);
    EXPECT_EQ(Enc.CloseStream(Stream), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(Enc.WriteInfoTag(Stream, Name.c_str()), BE_ERR_SUCCESSFUL);
    F.Mp3 = riffbytes::ReadFile(Name);
    return F;
  }();
  return Made;
}

// An MP3 of a tone at 22.05 kHz, stereo, Seconds long, without an Info frame.
Bytes LowTone(double Seconds) {
  mp3test::EncoderLibrary Enc(LAME_ENC_PATH);
  HBE_STREAM Stream = 0;
  const Bytes Mp3 = mp3test::EncodeAll(Enc, mp3test::ExtendedConfig(22050, BE_MP3_MODE_STEREO, 64),
                                       mp3test::Sine(22050, 2, Seconds), Stream);
  EXPECT_EQ(Enc.CloseStream(Stream), BE_ERR_SUCCESSFUL);
  return Mp3;
}

// The MP3 inside a RIFF WAVE file with format tag 0x55, as the encoder components write it.
Bytes WavWrapped(const Bytes& Mp3, std::int64_t DataSizeField = -1) {
  using namespace riffbytes;
  Bytes Extra;
  Put16(Extra, 1);     // wID
  Put32(Extra, 2);     // fdwFlags
  Put16(Extra, 418);   // nBlockSize
  Put16(Extra, 1);     // nFramesPerBlock
  Put16(Extra, 1393);  // nCodecDelay
  const Format F{0x55, 2, Rate, 128000 / 8, 1, 0};
  return Riff("WAVE", Cat({Chunk("fmt ", FmtBody(F, &Extra)), Chunk("data", Mp3, DataSizeField)}));
}

// The signal-to-noise ratio in dB of Decoded against Input[From, From + Frames) at the lag
// (0 to Reach frames either way of Expected) that fits best; -100 when nothing fits.
double SnrDb(const std::vector<std::int16_t>& Input, std::size_t InChannels, std::size_t From, std::size_t Frames,
             const std::vector<std::int16_t>& Decoded, std::size_t OutChannels, std::int64_t Expected,
             std::size_t Channel = 0, std::int64_t Reach = 3000) {
  auto Noise = [&](std::int64_t Start, std::size_t Count) {
    double N = 0;
    for (std::size_t I = 0; I < Count; ++I) {
      const double D = Decoded[(Start + I) * OutChannels] - double(Input[(From + I) * InChannels + Channel]);
      N += D * D;
    }
    return N;
  };
  const auto DecodedFrames = static_cast<std::int64_t>(Decoded.size() / OutChannels);
  double Least = -1;
  std::int64_t Best = 0;
  for (std::int64_t Start = std::max<std::int64_t>(Expected - Reach, 0); Start <= Expected + Reach; ++Start) {
    if (Start + static_cast<std::int64_t>(std::min<std::size_t>(Frames, 2048)) > DecodedFrames) break;
    const double N = Noise(Start, std::min<std::size_t>(Frames, 2048));
    if (Least < 0 || N < Least) Least = N, Best = Start;
  }
  if (Least < 0 || Best + static_cast<std::int64_t>(Frames) > DecodedFrames) return -100;
  double Signal = 0;
  for (std::size_t I = 0; I < Frames; ++I) Signal += std::pow(double(Input[(From + I) * InChannels + Channel]), 2);
  return 10 * std::log10(Signal / std::max(Noise(Best, Frames), 1.0));
}

// The library in a program folder of the test's own, holding only what the case needs.
class MpegFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* Old = std::getenv("AURALUX_HOME");
    if (Old != nullptr) oldHome_ = Old;
    hadHome_ = Old != nullptr;
    UseProgramFolder(DOREZE32_PATH);
    oldHook_ = SetMMMessageBoxHook([this](const std::string&, const std::string& Text) { Messages.push_back(Text); });
    RegisterMpegFileClass();
    RegisterWaveFileClass();
  }
  void TearDown() override {
    Owner.reset();
    FreeMpegLibrary();
    SetMMMessageBoxHook(oldHook_);
    if (hadHome_)
      setenv("AURALUX_HOME", oldHome_.c_str(), 1);
    else
      unsetenv("AURALUX_HOME");
  }

  // A fresh program folder holding Library as doreze32.so (nothing for an empty name).
  void UseProgramFolder(const std::string& Library) {
    ASSERT_TRUE(FreeMpegLibrary());
    Home = std::make_unique<testsupport::TempDir>();
    if (!Library.empty()) std::filesystem::copy_file(Library, Home->File("doreze32.so"));
    setenv("AURALUX_HOME", Home->Path().c_str(), 1);
  }

  std::string Write(const std::string& Name, const Bytes& Data) {
    const std::string Path = Dir.File(Name);
    riffbytes::WriteFile(Path, Data);
    return Path;
  }

  // Reads the started audio file in buffers of Size until it gives no bytes or says no more
  // follow, as a driver does; at most MaxBytes, so that a stream that never ends fails
  // instead of hanging.
  std::vector<std::int16_t> ReadAll(TMMAudioFile* File, std::int64_t MaxBytes = 64 << 20) {
    Bytes All;
    Bytes Buffer(8192);
    bool More = true;
    std::int64_t Total = 0;
    while (Total <= MaxBytes) {
      const std::int64_t N = File->ReadBuffer(Buffer.data(), 8192, More);
      if (N == 0) break;
      Total += N;
      All.insert(All.end(), Buffer.begin(), Buffer.begin() + N);
      if (!More) break;
    }
    EXPECT_LE(Total, MaxBytes) << "the stream does not end";
    std::vector<std::int16_t> S(All.size() / 2);
    std::memcpy(S.data(), All.data(), S.size() * 2);
    return S;
  }

  // Writes the encoded sweep as Name afresh and decodes it with the fades off (or on), Change
  // run before the ninth pull; Before gets the samples decoded until then, Told whether the
  // stream ended at a change.
  std::vector<std::int16_t> DecodeChangedWhileRead(const std::string& Name, const std::function<void()>& Change,
                                                   std::size_t& Before, bool& Told, bool Fades = false) {
    riffbytes::WriteFile(Name, EncodedSweep().Mp3);
    TMMAudioFile* File = OpenAudioFile(Name);
    File->SetFadesOn(Fades);
    File->OpenChain(8192);
    File->StartChain();
    Bytes Buffer(8192);
    bool More = true;
    std::vector<std::int16_t> Decoded;
    for (int Pulls = 0; Pulls < 1000; ++Pulls) {
      if (Pulls == 8) {
        Before = Decoded.size();
        Change();
      }
      const std::int64_t N = File->ReadBuffer(Buffer.data(), 8192, More);
      if (N == 0) break;
      Decoded.insert(Decoded.end(), reinterpret_cast<const std::int16_t*>(Buffer.data()),
                     reinterpret_cast<const std::int16_t*>(Buffer.data() + N));
    }
    Told = File->TakeFileChange();
    File->CloseChain();
    File->Free();
    return Decoded;
  }

  TMMAudioFile* OpenAudioFile(const std::string& Name) {
    auto* File = new TMMAudioFile(Owner.get());
    File->SetFileName(Name);
    return File;
  }

  std::unique_ptr<testsupport::TempDir> Home;
  testsupport::TempDir Dir;
  std::vector<std::string> Messages;
  TComponentPtr<TComponent> Owner = chaintest::MakeOwner();

 private:
  std::string oldHome_;
  bool hadHome_ = false;
  TMMMessageBoxHook oldHook_;
};

TEST_F(MpegFileTest, EncodedSweepPlaysThroughTheAudioFileWithItsLengthAndContent) {
  const TEncodedSweep& F = EncodedSweep();
  const struct {
    const char* Name;
    Bytes Data;
  } Cases[] = {{"sweep.mp3", F.Mp3}, {"wrapped.mp3", WavWrapped(F.Mp3)}, {"noextension", F.Mp3}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TMMAudioFile* File = OpenAudioFile(Write(C.Name, C.Data));
    ASSERT_EQ(File->GetFileType(), TMMAudioFileType::ftMpeg);
    const WAVEFORMATEX* Format = File->GetWaveFormat();
    ASSERT_NE(Format, nullptr);
    EXPECT_EQ(Format->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(Format->nSamplesPerSec, Rate);
    EXPECT_EQ(Format->nChannels, 2);
    EXPECT_EQ(Format->wBitsPerSample, 16);
    EXPECT_NEAR(File->GetLength(), 2000, 60);
    File->OpenChain(8192);
    File->StartChain();
    const std::vector<std::int16_t> Decoded = ReadAll(File);
    File->CloseChain();
    const auto InFrames = static_cast<std::int64_t>(F.Pcm.size() / 2);
    const auto OutFrames = static_cast<std::int64_t>(Decoded.size() / 2);
    EXPECT_EQ(OutFrames, InFrames);
    // Measured: about 26 dB on both channels, raw and wrapped, in place (one sample off, the
    // sweep's upper half falls to about 7 dB).
    for (std::size_t Channel : {0u, 1u})
      EXPECT_GT(SnrDb(F.Pcm, 2, 4410, InFrames - 8820, {Decoded.begin() + Channel, Decoded.end()}, 2, 4410, Channel, 0),
                20.0);
    File->Free();
  }
  EXPECT_TRUE(Messages.empty());
}

TEST_F(MpegFileTest, ASeekLandsOnTheContentOfThatTime) {
  const TEncodedSweep& F = EncodedSweep();
  TMMAudioFile* File = OpenAudioFile(Write("sweep.mp3", F.Mp3));
  File->OpenChain(8192);
  File->StartChain();
  File->SetPosition(1000);
  const std::vector<std::int16_t> Decoded = ReadAll(File);
  // The rest from 1 s on, within one frame and the codec's delay of where it belongs.
  EXPECT_GT(SnrDb(F.Pcm, 2, 44100 + 3000, 22050, Decoded, 2, 3000), 20.0);
  EXPECT_NEAR(static_cast<double>(Decoded.size() / 2), 44100.0, 1152 + 1105);
}

// A seek the decoder refuses names the file; one into a file rewritten under the open
// decoder says that the file changed instead.
TEST_F(MpegFileTest, ASeekThatFailsNamesTheFileOrItsChange) {
  const std::string Song = Write("song.mp3", EncodedSweep().Mp3);
  auto* File = new TMMMPEGFile(Owner.get());
  File->SetFileName(Song);
  TMMMpeg& Mpeg = File->Mpeg();
  const std::int32_t PastTheEnd = Mpeg.GetFrames() + 5;
  const auto SeekFailure = [&] {
    try {
      Mpeg.SetPosition(PastTheEnd);
    } catch (const Exception& E) {
      return std::string(E.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ("song.mp3: Position beyond the end of the stream: " + std::to_string(PastTheEnd) + ".", SeekFailure());
  Mpeg.OpenFile();
  testsupport::ChangeKeepingTimes(Song, [&] { riffbytes::WriteFile(Song, LowTone(1.0)); });
  EXPECT_EQ("song.mp3: changed while it was read.", SeekFailure());
  Mpeg.CloseFile();
}

// An MP3 changed on the disk after its load is never decoded as the stream found before (its
// rate, its bounds in the file): its opening refuses it by name; named again, it is the file
// as it is now.
TEST_F(MpegFileTest, AFileChangedAfterItsLoadIsRefusedAtItsOpeningAndReadAfreshWhenNamedAgain) {
  const Bytes Low = LowTone(1.0);
  const std::string Song = Dir.File("song.mp3");
  const std::string Beside = Dir.File("beside.mp3");
  const std::string Changed = "was changed after it was loaded";
  struct TCase {
    const char* Name;
    std::function<void()> Change;
    std::string Reason;
    // The rate the file as it is now decodes at; 0: it is no MP3 any more, or gone.
    std::uint32_t Rate;
  };
  const TCase Cases[] = {
      {"rewritten in place at another rate, its times kept",
       [&] { testsupport::ChangeKeepingTimes(Song, [&] { riffbytes::WriteFile(Song, Low); }); }, Changed, 22050},
      {"renamed over by one of another rate",
       [&] {
         riffbytes::WriteFile(Beside, Low);
         std::filesystem::rename(Beside, Song);
       },
       Changed, 22050},
      {"cut to its first bytes", [&] { std::filesystem::resize_file(Song, 100); }, Changed, 0},
      {"deleted", [&] { std::filesystem::remove(Song); }, "is no longer there", 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Write("song.mp3", EncodedSweep().Mp3);
    TMMAudioFile* File = OpenAudioFile(Song);
    ASSERT_EQ(File->GetWaveFormat()->nSamplesPerSec, Rate);
    EXPECT_FALSE(File->ChangedSinceLoad());
    C.Change();
    EXPECT_TRUE(File->ChangedSinceLoad());
    try {
      File->OpenChain(8192);
      ADD_FAILURE() << "opened as the stream found before";
    } catch (const EMMMpegError& E) {
      EXPECT_EQ("song.mp3: " + C.Reason + ".", E.what());
    }
    if (C.Rate == 0) {
      try {
        File->SetFileName(Song);
      } catch (const EMMAudioError&) {
      }
      EXPECT_TRUE(File->IsEmpty());
      File->Free();
      continue;
    }
    File->SetFileName(Song);
    EXPECT_EQ(File->GetWaveFormat()->nSamplesPerSec, C.Rate);
    // Its second, with the encoder's delay and padding (it has no Info frame to cut them).
    EXPECT_NEAR(File->GetLength(), 1000, 100);
    File->OpenChain(8192);
    File->StartChain();
    const std::vector<std::int16_t> Decoded = ReadAll(File);
    File->CloseChain();
    EXPECT_NEAR(static_cast<double>(Decoded.size() / 2), 22050.0, 1152 + 1105) << "the second at its own rate";
    EXPECT_GT(SnrDb(mp3test::Sine(22050, 2, 1.0), 2, 4410, 11025, Decoded, 2, 4410), 10.0);
    File->Free();
  }
}

// An MP3 changed on the disk while it is decoded: rewritten in place, its times put back, the
// stream ends at once with nothing decoded from the new bytes and tells the change; renamed
// over, the file the source took decodes whole.
TEST_F(MpegFileTest, AFileRewrittenWhileItIsDecodedEndsTheStreamAndOneRenamedOverDecodesWhole) {
  const Bytes Low = LowTone(4.0);
  const std::string Song = Dir.File("song.mp3");
  const std::string Beside = Dir.File("beside.mp3");
  // How many samples came before the change.
  std::size_t Before = 0;
  const auto Decode = [&](const std::function<void()>& Change, bool& Told) {
    return DecodeChangedWhileRead(Song, Change, Before, Told);
  };
  bool Told = false;
  const std::vector<std::int16_t> Whole = Decode([] {}, Told);
  ASSERT_GT(Whole.size(), Before);
  EXPECT_FALSE(Told);
  const std::vector<std::int16_t> Rewritten = Decode(
      [&] { testsupport::ChangeKeepingTimes(Song, [&] { riffbytes::WriteFile(Song, Low); }); }, Told);
  EXPECT_TRUE(Told);
  ASSERT_EQ(Rewritten.size(), Before + 2) << "what was decoded before, then the closing silence";
  EXPECT_TRUE(std::equal(Rewritten.begin(), Rewritten.end() - 2, Whole.begin()));
  EXPECT_EQ(0, Rewritten.end()[-1]);
  EXPECT_EQ(0, Rewritten.end()[-2]);
  const std::vector<std::int16_t> RenamedOver = Decode(
      [&] {
        struct stat Facts {};
        ASSERT_EQ(0, ::stat(Song.c_str(), &Facts));
        testsupport::AwaitNewChangeTime(Facts);
        riffbytes::WriteFile(Beside, Low);
        std::filesystem::rename(Beside, Song);
      },
      Told);
  EXPECT_FALSE(Told);
  EXPECT_TRUE(RenamedOver == Whole) << "the whole file the source took";
}

// An MP3 cut short while it is decoded ends as a WAV does: with a short ramp from the last frame
// heard down to silence, as a stop fades, not with a jump to 0: no step of the ramp is larger
// than the steps within the music.
TEST_F(MpegFileTest, AStreamEndedByACutRampsDownFromItsLastFrame) {
  const std::string Song = Dir.File("song.mp3");
  std::size_t Before = 0;
  bool Told = false;
  const std::vector<std::int16_t> Heard = DecodeChangedWhileRead(
      Song, [&] { std::filesystem::resize_file(Song, std::filesystem::file_size(Song) / 2); }, Before, Told, true);
  ASSERT_TRUE(Told);
  ASSERT_EQ(Before + 2 * 44, Heard.size()) << "what was decoded before, then a millisecond of ramp";
  const auto Step = [&](std::size_t From, std::size_t To) {
    int Most = 0;
    for (std::size_t I = From; I < To; ++I) Most = std::max(Most, std::abs(Heard[I] - Heard[I - 2]));
    return Most;
  };
  ASSERT_NE(0, Heard[Before - 2]) << "the music sounds at the change";
  EXPECT_LE(Step(Before, Heard.size()), Step(2 * 44 + 2, Before));
  EXPECT_EQ(0, Heard.end()[-1]);
  EXPECT_EQ(0, Heard.end()[-2]);
}

// An MP3 whose tags change in place, that gets a tag appended or whose facts change decodes on
// to its end as it was, telling no change; one whose audio moved in the file since its load
// (a tag put in front of it) is refused at its opening, though the decoder would find frames
// where it looks.
TEST_F(MpegFileTest, AChangeThatKeepsTheStreamDecodesOnAndOneThatMovesItIsRefusedAtTheOpening) {
  const std::string Song = Dir.File("song.mp3");
  const Bytes& Mp3 = EncodedSweep().Mp3;
  std::size_t Before = 0;
  // Each change lands with a new change time on the file.
  const auto Decode = [&](const std::function<void()>& Change, bool& Told) {
    return DecodeChangedWhileRead(
        Song,
        [&] {
          struct stat Facts {};
          EXPECT_EQ(0, ::stat(Song.c_str(), &Facts));
          testsupport::AwaitNewChangeTime(Facts);
          Change();
        },
        Before, Told);
  };
  const auto Append = [&](const Bytes& Tail) {
    std::ofstream(Song, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(Tail.data()), Tail.size());
  };
  Bytes Id3v1(128, ' ');
  std::copy_n("TAGtune", 7, Id3v1.begin());
  bool Told = false;
  const std::vector<std::int16_t> Whole = Decode([] {}, Told);
  struct TCase {
    const char* Name;
    std::function<void()> Change;
  };
  const TCase Cases[] = {
      {"its mode changed", [&] { std::filesystem::permissions(Song, std::filesystem::perms::owner_read); }},
      {"an ID3v1 tag appended", [&] { Append(Id3v1); }},
      {"its title edited in place, times put back",
       [&] {
         testsupport::ChangeKeepingTimes(Song, [&] {
           Append(Id3v1);
           std::fstream F(Song, std::ios::binary | std::ios::in | std::ios::out);
           F.seekp(static_cast<std::streamoff>(Mp3.size() + 3));
           F.write("other", 5);
         });
       }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::vector<std::int16_t> Decoded = Decode(C.Change, Told);
    EXPECT_FALSE(Told);
    EXPECT_TRUE(Decoded == Whole) << Decoded.size() << " samples, " << Whole.size() << " expected";
    std::filesystem::permissions(Song, std::filesystem::perms::owner_all);
  }

  Write("song.mp3", Mp3);
  TMMAudioFile* File = OpenAudioFile(Song);
  Bytes Tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
  Tagged.resize(30, 0);
  Tagged.insert(Tagged.end(), Mp3.begin(), Mp3.end());
  riffbytes::WriteFile(Song, Tagged);
  try {
    File->OpenChain(8192);
    ADD_FAILURE() << "opened with its audio moved";
  } catch (const EMMMpegError& E) {
    EXPECT_STREQ("song.mp3: was changed after it was loaded.", E.what());
  }
  File->Free();
}

TEST_F(MpegFileTest, ChannelModesGiveOneChannelOfTheRightSideAndAreRefusedWhileOpen) {
  const TEncodedSweep& F = EncodedSweep();
  const std::string Name = Write("sweep.mp3", F.Mp3);
  const struct {
    TChannelMode Mode;
    std::size_t Channel;
  } Cases[] = {{TChannelMode::cmLeft, 0}, {TChannelMode::cmRight, 1}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(static_cast<int>(C.Mode));
    auto* File = new TMMMPEGFile(Owner.get());
    File->SetChannelMode(C.Mode);
    File->SetFileName(Name);
    ASSERT_NE(File->GetWaveFormat(), nullptr);
    EXPECT_EQ(File->GetChannels(), 1);
    EXPECT_EQ(File->GetWaveFormat()->nBlockAlign, 2);
    File->Open();
    File->Start();
    EXPECT_THROW(File->SetChannelMode(TChannelMode::cmBoth), EMMMpegError);
    std::vector<std::int16_t> Decoded;
    chaintest::TTestBuffer Buffer(8192);
    bool More = true;
    for (int Pulls = 0; More && Pulls < 1000 && chaintest::PullInto(File, Buffer, More);)
      Decoded.insert(Decoded.end(), reinterpret_cast<std::int16_t*>(Buffer.Data.data()),
                     reinterpret_cast<std::int16_t*>(Buffer.Data.data() + Buffer.Header.wh.dwBytesRecorded)),
          ++Pulls;
    EXPECT_GT(SnrDb(F.Pcm, 2, 4410, 44100, Decoded, 1, 4410, C.Channel), 20.0);
    File->Close();
    File->Free();
  }
}

TEST_F(MpegFileTest, StoppedFilesGiveSilenceAndALoopCountOfTwoPlaysThreeTimes) {
  auto* File = new TMMMPEGFile(Owner.get());
  File->SetFileName(Write("sweep.mp3", EncodedSweep().Mp3));
  File->Open();
  chaintest::TTestBuffer Buffer(8192);
  bool More = false;
  Buffer.Data.assign(8192, 0x55);
  ASSERT_TRUE(chaintest::PullInto(File, Buffer, More));
  EXPECT_TRUE(More);
  EXPECT_EQ(Buffer.Header.wh.dwBytesRecorded, 8192u);
  EXPECT_EQ(Buffer.Data, Bytes(8192, 0)) << "a file not started answers with silence";

  File->Start();
  Buffer.Header.Looping = MMTrue;
  Buffer.Header.LoopCount = 2;
  Buffer.Header.LoopsLeft = 2;
  std::int64_t Bytes = 0;
  int Restarts = 0;
  for (int Pulls = 0; Pulls < 10000; ++Pulls) {
    Buffer.Header.LoopRestarted = 0;
    const bool Got = chaintest::PullInto(File, Buffer, More);
    Bytes += Buffer.Header.wh.dwBytesRecorded;
    Restarts += Buffer.Header.LoopRestarted != 0;
    if (!Got || !More) break;
  }
  EXPECT_EQ(Restarts, 2);
  // Each pass is the music as encoded, its encoder's delay and padding cut.
  const std::int64_t OnePass = static_cast<std::int64_t>(EncodedSweep().Pcm.size()) * 2;
  EXPECT_EQ(Bytes, 3 * OnePass);
  File->Close();
}

// An ID3v1.1 tag of 128 bytes with the given genre.
Bytes Id3Tag(std::uint8_t Genre) {
  Bytes Tag(128, 0);
  auto Put = [&](std::size_t At, const std::string& Text) { std::memcpy(&Tag[At], Text.data(), Text.size()); };
  Put(0, "TAG");
  Put(3, "A title that fills thirty byte");  // 30 bytes, no terminator
  Put(33, "  Artist \t");
  Put(63, "Album");
  Put(93, "1999");
  Put(97, "Comment");
  Tag[126] = 7;  // track 7 after the comment's zero byte
  Tag[127] = Genre;
  return Tag;
}

TEST_F(MpegFileTest, FileInformationCarriesTheStreamAndTheTag) {
  const struct {
    std::uint8_t Genre;
    const char* Name;
  } Cases[] = {{0, "Blues"}, {84, "Fusion"}, {125, "Dance Hall"}, {126, "kept"}, {255, "kept"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(int(C.Genre));
    Bytes Data = EncodedSweep().Mp3;
    const Bytes Tag = Id3Tag(C.Genre);
    Data.insert(Data.end(), Tag.begin(), Tag.end());
    const std::string Name = Write("tagged.mp3", Data);
    TMMAudioFileInfo Info;
    Info.Genre = "kept";
    ASSERT_TRUE(TMMMPEGFile::GetFileInfo(Name, Info, true, nullptr, nullptr, 0));
    EXPECT_EQ(Info.FileType, TMMAudioFileType::ftMpeg);
    EXPECT_NEAR(Info.Length, 2000, 60);
    EXPECT_EQ(Info.Layer, 3);
    EXPECT_EQ(Info.BitRate, 128);
    EXPECT_NEAR(Info.MsPerFrame, 1152000.0 / Rate, 1e-6);
    EXPECT_EQ(Info.Title, "A title that fills thirty byte");
    EXPECT_EQ(Info.Artist, "Artist");
    EXPECT_EQ(Info.Album, "Album");
    EXPECT_EQ(Info.Year, "1999");
    EXPECT_EQ(Info.Comment, "Comment");
    EXPECT_EQ(Info.CommentTrack, 7 << 8);
    EXPECT_EQ(Info.GenreIndex, C.Genre);
    EXPECT_EQ(Info.Genre, C.Name);

    auto* File = new TMMMPEGFile(Owner.get());
    File->SetFileName(Name);
    TMMAudioFileInfo Read;
    ASSERT_TRUE(File->ReadTag(Read));
    EXPECT_EQ(Read.Title, Info.Title);
    File->Free();
  }
}

TEST_F(MpegFileTest, TheProbeGoesByExtensionThenByContent) {
  using namespace riffbytes;
  const Bytes Mp3 = EncodedSweep().Mp3;
  const Bytes PcmWav = Riff("WAVE", Cat({Chunk("fmt ", FmtBody(Pcm(16, 2, Rate))), Chunk("data", Bytes(4000, 0))}));
  std::mt19937 Random(7);
  Bytes Noise(20000);
  for (auto& B : Noise) B = static_cast<std::uint8_t>(Random());
  const std::string Text = "Neither audio nor anything else, just a line of text.\n";
  const struct {
    const char* Name;
    Bytes Data;
    bool Mpeg;
  } Cases[] = {
      {"sweep.mp3", Mp3, true},
      {"sweep.MP2", Mp3, true},
      {"sweep", Mp3, true},
      {"sweep.wav", Mp3, false},          // the extension rules it out before any probe
      {"pcm.mp3", PcmWav, false},         // a RIFF WAVE file of PCM is not MPEG
      {"tagged.mp3", WavWrapped(Bytes(3000, 0)), true},  // tag 0x55 decides, not the data
      {"noise.mp3", Noise, false},
      {"text.mp3", Bytes(Text.begin(), Text.end()), false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(TMMMPEGFile::CanLoad(Write(C.Name, C.Data), nullptr, nullptr, 0), C.Mpeg);
  }
  EXPECT_FALSE(TMMMPEGFile::CanLoad(Dir.File("missing.mp3"), nullptr, nullptr, 0));
}

TEST_F(MpegFileTest, AMissingLibraryIsToldOnceAndNothingCrashes) {
  UseProgramFolder("");
  const std::string Name = Write("sweep.mp3", EncodedSweep().Mp3);
  for (int I = 0; I < 3; ++I) EXPECT_FALSE(TMMMPEGFile::CanLoad(Name, nullptr, nullptr, 0));
  TMMAudioFileInfo Info;
  EXPECT_FALSE(TMMMPEGFile::GetFileInfo(Name, Info, true, nullptr, nullptr, 0));
  auto* File = new TMMMPEGFile(Owner.get());
  EXPECT_TRUE(File->IsEmpty());
  try {
    File->SetFileName(Name);
    ADD_FAILURE() << "no error";
  } catch (const EMMMpegError& E) {
    EXPECT_STREQ(E.what(), "Unable to load DOREZE32.DLL");
  }
  File->Open();
  chaintest::TTestBuffer Buffer(64);
  bool More = false;
  EXPECT_FALSE(chaintest::PullInto(File, Buffer, More));
  File->Close();
  EXPECT_THROW(OpenAudioFile(Name), EMMAudioError);
  EXPECT_EQ(Messages, std::vector<std::string>{"Unable to load DOREZE32.DLL"});

  // Put in place later, the library is found by the next use.
  std::filesystem::copy_file(DOREZE32_PATH, Home->File("doreze32.so"));
  EXPECT_TRUE(TMMMPEGFile::CanLoad(Name, nullptr, nullptr, 0));
  EXPECT_EQ(Messages.size(), 1u);
}

TEST_F(MpegFileTest, AStaleLibraryIsRefused) {
  const std::string Name = Write("sweep.mp3", EncodedSweep().Mp3);
  for (const char* Stale : {STALE_DECODER_OLD_PATH, STALE_DECODER_INCOMPLETE_PATH}) {
    SCOPED_TRACE(Stale);
    Messages.clear();
    UseProgramFolder(Stale);
    EXPECT_FALSE(LoadMpegLibrary());
    EXPECT_FALSE(TMMMPEGFile::CanLoad(Name, nullptr, nullptr, 0));
    EXPECT_THROW((new TMMMPEGFile(Owner.get()))->SetFileName(Name), EMMMpegError);
    EXPECT_EQ(Messages, std::vector<std::string>{"Invalid Mpeg Decoder DLL version"});
  }
}

// A run of frame headers claiming 448 kbit/s layer I (or the forbidden bit rate) over junk.
Bytes ClaimedFrames(std::uint8_t BitRateIndex) {
  Bytes Data;
  std::mt19937 Random(3);
  for (int Frame = 0; Frame < 200; ++Frame) {
    const Bytes Header{0xFF, 0xFF, static_cast<std::uint8_t>(BitRateIndex << 4), 0x00};
    Data.insert(Data.end(), Header.begin(), Header.end());
    for (int I = 0; I < 1240; ++I) Data.push_back(static_cast<std::uint8_t>(Random()));
  }
  return Data;
}

TEST_F(MpegFileTest, HostileFilesGiveAnErrorOrSilenceNeverACrashOrHang) {
  const Bytes& Mp3 = EncodedSweep().Mp3;
  std::mt19937 Random(11);
  Bytes Noise(300000);
  for (auto& B : Noise) B = static_cast<std::uint8_t>(Random());
  // Cut in the middle of a frame (the frames are about 418 bytes).
  const Bytes Truncated(Mp3.begin(), Mp3.begin() + 418 * 20 + 200);
  Bytes HugeHeader = Mp3;
  for (std::size_t At = 0; At + 4 <= HugeHeader.size(); At += 4096) HugeHeader[At + 2] |= 0xE0;
  const struct {
    const char* Name;
    Bytes Data;
    std::int64_t MaxFrames;  // what may come out at most
  } Cases[] = {
      {"noise.mp3", Noise, 300000},
      {"truncated.mp3", Truncated, 21 * 1152 + 1152},
      {"layer1_448k.mp3", ClaimedFrames(14), 200 * 384},
      {"bad_bitrate.mp3", ClaimedFrames(15), 200 * 1152},
      {"damaged_headers.mp3", HugeHeader, 2 * 44100 + 4 * 1152},
      {"data_past_end.mp3", WavWrapped(Truncated, 0x7FFFFFF0), 21 * 1152 + 1152},
      {"empty_data.mp3", WavWrapped({}, 0x10000), 1152},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TMMAudioFile* File = nullptr;
    try {
      File = OpenAudioFile(Write(C.Name, C.Data));
    } catch (const Exception&) {
      continue;  // refused with an error: fine
    }
    if (File->IsEmpty()) continue;
    File->OpenChain(8192);
    File->StartChain();
    const std::vector<std::int16_t> Decoded = ReadAll(File, C.MaxFrames * 4 + 8192);
    EXPECT_LE(static_cast<std::int64_t>(Decoded.size() / 2), C.MaxFrames);
    File->CloseChain();
    File->Free();
  }
}

}  // namespace
