// The MP3 encoder sinks over the real encoder libraries: files written through the trigger,
// raw and WAV-wrapped; the stream unchanged by how the PCM is cut into buffers; channel
// modes; loading the libraries by name; refused inputs; a full disk; the encoding on the
// sink's own worker: in order, drained by stop and close, its failures raised.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/pack_strings.h"
#include "engine/trigger.h"
#include "media/audio_file.h"
#include "media/file_render_chain.h"
#include "media/file_size_limit.h"
#include "media/mpeg_file.h"
#include "media/mpeg_file_library.h"
#include "media/mp3_encoder_blade.h"
#include "media/mp3_encoder_lame.h"
#include "media/wave_file.h"
#include "media/wave_fixture.h"
#include "outside/mp3enc/encoder_library.h"
#include "platform/vcl/exceptions.h"
#include "platform/win/messages.h"
#include "platform/win/paths.h"
#include "support/caught_errors.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The sample rate of the sweep and of most of the formats below.
constexpr std::uint32_t Rate = 44100;

// A program folder of the test's own, holding links to the named libraries only; the
// encoders load afresh from it.
class TProgramFolder {
 public:
  // Links each library name to its target in a fresh folder and points AURALUX_HOME at that
  // folder. Both encoders are then unloaded, so the next load reads from this folder.
  explicit TProgramFolder(const std::vector<std::pair<std::string, std::string>>& Links) {
    for (const auto& [Name, Target] : Links) std::filesystem::create_symlink(Target, dir_.Path() / Name);
    if (const char* Old = std::getenv("AURALUX_HOME")) old_ = Old;
    ::setenv("AURALUX_HOME", dir_.Path().c_str(), 1);
    UnloadAll();
  }
  // Unloads again, so that libraries loaded from this folder do not outlive it. The earlier
  // AURALUX_HOME is then put back, or the variable is removed if none was saved.
  ~TProgramFolder() {
    UnloadAll();
    if (old_.empty())
      ::unsetenv("AURALUX_HOME");
    else
      ::setenv("AURALUX_HOME", old_.c_str(), 1);
  }
  static void UnloadAll() {
    mmlame::LameEncoder().Unload();
    mmblade::BladeEncoder().Unload();
  }
  const std::filesystem::path& Path() const { return dir_.Path(); }

 private:
  testsupport::TempDir dir_;
  std::string old_;
};

// The names the encoders load by, each linked to the library path the build defines.
const std::vector<std::pair<std::string, std::string>> BothLibraries = {{"lame_enc.so", LAME_ENC_PATH},
                                                                        {"bladeenc.so", BLADEENC_PATH}};

// Interleaved 16-bit stereo: an exponential sweep from 100 Hz to 10 kHz, the right channel
// a quarter turn behind and quieter.
std::vector<std::int16_t> Sweep(double Seconds) {
  // Frames is Rate × Seconds: 2 s gives 88200 frames and 176400 interleaved samples.
  const std::size_t Frames = static_cast<std::size_t>(Rate * Seconds);
  std::vector<std::int16_t> Pcm(Frames * 2);
  // K makes the instantaneous frequency F0·e^(K·T) rise from F0 at T = 0 to F1 at T = Seconds.
  // Phase is 2π times the integral of that frequency from 0 to T.
  const double F0 = 100.0, F1 = 10000.0, K = std::log(F1 / F0) / Seconds;
  for (std::size_t I = 0; I < Frames; ++I) {
    const double T = static_cast<double>(I) / Rate;
    const double Phase = 2.0 * std::numbers::pi * F0 * (std::exp(K * T) - 1.0) / K;
    // Peaks of 16000 and 11000 stay inside the int16 range; cos gives the right channel its
    // quarter turn.
    Pcm[2 * I] = static_cast<std::int16_t>(std::lround(16000.0 * std::sin(Phase)));
    Pcm[2 * I + 1] = static_cast<std::int16_t>(std::lround(11000.0 * std::cos(Phase)));
  }
  return Pcm;
}

// Little-endian reads of 16 and 32 bits at a byte offset.
std::uint32_t U16(const Bytes& B, std::size_t At) { return B[At] | B[At + 1] << 8; }
std::uint32_t U32(const Bytes& B, std::size_t At) { return U16(B, At) | U16(B, At + 2) << 16; }

// The chunks of a RIFF file by id, each its body.
struct TRiff {
  // A file that is too short or does not start with "RIFF" leaves Chunks empty. Each chunk has an
  // 8-byte header, and its body is clipped to the file's end. An odd size skips a pad byte: a
  // 5-byte chunk at 12 has its body at 20..25, and the next chunk starts at 12 + 8 + 5 + 1 = 26.
  explicit TRiff(const Bytes& File) {
    if (File.size() < 12 || std::string(File.begin(), File.begin() + 4) != "RIFF") return;
    RiffSize = U32(File, 4);
    Form = std::string(File.begin() + 8, File.begin() + 12);
    for (std::size_t P = 12; P + 8 <= File.size();) {
      const std::uint32_t Size = U32(File, P + 4);
      const std::size_t End = std::min<std::size_t>(File.size(), P + 8 + Size);
      Chunks.emplace_back(std::string(File.begin() + P, File.begin() + P + 4),
                          Bytes(File.begin() + P + 8, File.begin() + End));
      P += 8 + Size + (Size & 1);
    }
  }
  // Gives the first chunk with that id, or null. The pointer stays valid only while this TRiff
  // lives.
  const Bytes* Find(const std::string& Id) const {
    for (const auto& [Name, Body] : Chunks)
      if (Name == Id) return &Body;
    return nullptr;
  }
  std::uint32_t RiffSize = 0;
  std::string Form;
  std::vector<std::pair<std::string, Bytes>> Chunks;
};

// The MP3 stream of a written file: the file itself, or the data chunk of a WAV wrapper.
Bytes Mp3Stream(const Bytes& File, bool Wav) {
  // A raw target is the stream itself. A WAV target gives its data chunk, or nothing if there is
  // no data chunk.
  if (!Wav) return File;
  const TRiff Riff(File);
  const Bytes* Data = Riff.Find("data");
  return Data ? *Data : Bytes{};
}

// --- Through the trigger ---------------------------------------------------------------------

template <class Encoder>
struct TEncodeChain : mediatest::TFileRenderChain<TMMAudioFile, Encoder> {
  // Not a whole number of chunks, so chunks straddle the buffers.
  TEncodeChain(const std::string& Source, const std::string& Target)
      : mediatest::TFileRenderChain<TMMAudioFile, Encoder>(Source, Target, 4100) {
    // Sums the bytes the sink passes on. The counter is atomic because the sink may call this
    // handler from a thread other than the test's.
    this->Sink->OnBufferReady = [this](TObject*, PWaveHdr H) { PassedOn += H->dwBytesRecorded; };
  }
  void Run() { mediatest::TFileRenderChain<TMMAudioFile, Encoder>::Run(60000); }
  std::atomic<std::int64_t> PassedOn{0};
};

class Mp3EncoderChain : public ::testing::Test {
 protected:
  // Writes the 2-s sweep as a 16-bit stereo WAV at Source, which every chain in this fixture
  // reads.
  void SetUp() override {
    RegisterWaveFileClass();
    wavefixture::WriteWav(Source, riffbytes::Pcm(16, 2, Rate), wavefixture::Samples16(Pcm));
  }
  // What the LAME sink reported after encoding the sweep into Target at 128 kbit/s.
  struct TLameRun {
    bool WriteFailed;
    std::int64_t PassedOn;
  };
  // The chain is destroyed when this returns, so the target is closed before the caller reads it.
  TLameRun EncodeWithLame(const std::string& Target, mmlame::TMMFileType Type) {
    TEncodeChain<mmlame::TMMMP3Encoder> C(Source, Target);
    C.Sink->SetBitrate(128);
    C.Sink->SetFileType(Type);
    C.Run();
    return {C.Sink->GetWriteFailed(), C.PassedOn};
  }
  static mmlame::TMMFileType LameFileType(bool Wav) {
    return Wav ? mmlame::TMMFileType::ftWAV : mmlame::TMMFileType::ftRAW;
  }

  // Declared first, so the library folder exists before the other members and outlives them.
  TProgramFolder Home{BothLibraries};
  testsupport::TempDir Dir;
  std::vector<std::int16_t> Pcm = Sweep(2.0);
  std::string Source = Dir.File("sweep.wav");
};

// Frames a 128 kbit/s stream at 44.1 kHz must hold for the sweep: all its samples, and at
// most the encoder's delay and padding (576 + 1152) plus one frame more.
void ExpectAudioFrames(std::size_t Frames, std::size_t Samples, const char* Name) {
  // For the 2-s sweep of 88200 samples this allows 77 to 79 frames: 77 × 1152 = 88704 ≥ 88200, and
  // (88200 + 2880) / 1152 ≈ 79.06.
  EXPECT_GE(Frames * 1152, Samples) << Name;
  EXPECT_LE(Frames * 1152, Samples + 576 + 1152 + 1152) << Name;
}

// Each stream begins with an "Info" tag frame, so the audio frames are every frame but the first,
// and the tag's count must match them. PassedOn must equal the MP3 stream's size, so the WAV
// wrapper's bytes are not passed on.
TEST_F(Mp3EncoderChain, LameWritesRawAndWrappedStreamsWhoseInfoFrameCountsTheAudioFrames) {
  for (const bool Wav : {false, true}) {
    const char* Name = Wav ? "WAV" : "raw";
    const std::string Target = Dir.File(Wav ? "lame.wav" : "lame.mp3");
    const TLameRun Run = EncodeWithLame(Target, LameFileType(Wav));
    EXPECT_FALSE(Run.WriteFailed) << Name;
    const Bytes File = mp3test::ReadFile(Target);
    const Bytes Mp3 = Mp3Stream(File, Wav);
    const auto Frames = mp3test::ParseFrames(Mp3);
    ASSERT_GT(Frames.size(), 2u) << Name;
    for (const auto& F : Frames) ASSERT_TRUE(F.Rate == Rate && F.Kbps == 128) << Name << " frame at " << F.Offset;
    const mp3test::TagInfo Tag = mp3test::ReadTag(Mp3, Frames.front());
    EXPECT_EQ(Tag.Name, "Info") << Name;
    EXPECT_EQ(Tag.Frames, static_cast<std::int64_t>(Frames.size() - 1)) << Name;
    ExpectAudioFrames(Frames.size() - 1, Pcm.size() / 2, Name);
    EXPECT_EQ(Run.PassedOn, static_cast<std::int64_t>(Mp3.size())) << Name << ": the encoded bytes went on";
  }
}

// The LAME sink passes on encoded bytes and tags its stream. The Blade sink passes on the PCM, has
// a codec delay of 1393 and writes no tag frame.
TEST_F(Mp3EncoderChain, TheWavWrapperStatesTheRealRateAndTheLayer3Format) {
  struct Case {
    const char* Name;
    bool Blade;
    std::uint32_t CodecDelay;
  };
  for (const Case& K : {Case{"lame", false, 0}, Case{"blade", true, 1393}}) {
    const std::string Target = Dir.File(std::string(K.Name) + ".wav");
    if (K.Blade) {
      TEncodeChain<mmblade::TMMMP3Encoder> C(Source, Target);
      C.Sink->SetFileType(mmblade::TMMFileType::ftWAV);
      C.Run();
      // The Blade sink passes on the PCM it was given: 176400 samples × 2 bytes.
      EXPECT_EQ(C.PassedOn, static_cast<std::int64_t>(Pcm.size() * 2)) << "the PCM went on";
    } else {
      EncodeWithLame(Target, mmlame::TMMFileType::ftWAV);
    }
    const Bytes File = mp3test::ReadFile(Target);
    const TRiff Riff(File);
    EXPECT_EQ(Riff.Form, "WAVE") << K.Name;
    EXPECT_EQ(Riff.RiffSize, File.size() - 8) << K.Name;
    const Bytes* Fmt = Riff.Find("fmt ");
    ASSERT_TRUE(Fmt && Fmt->size() >= 30) << K.Name;
    // 0x55 is the MPEG Layer-3 format tag. 16000 bytes/s is 128000 bits / 8. The block size 417 is
    // 144 × 128000 / 44100 ≈ 417.96, truncated.
    EXPECT_EQ(U16(*Fmt, 0), 0x55u) << K.Name;
    EXPECT_EQ(U16(*Fmt, 2), 2u) << K.Name;
    EXPECT_EQ(U32(*Fmt, 4), Rate) << K.Name;
    EXPECT_EQ(U32(*Fmt, 8), 16000u) << K.Name;
    EXPECT_EQ(U16(*Fmt, 12), 1u) << K.Name;
    EXPECT_EQ(U16(*Fmt, 16), 12u) << K.Name;
    EXPECT_EQ(U32(*Fmt, 20), 2u) << K.Name << ": padding off";
    EXPECT_EQ(U16(*Fmt, 24), 417u) << K.Name;
    EXPECT_EQ(U16(*Fmt, 28), K.CodecDelay) << K.Name;
    const Bytes* Data = Riff.Find("data");
    ASSERT_TRUE(Data) << K.Name;
    const auto Frames = mp3test::ParseFrames(*Data);
    ASSERT_FALSE(Frames.empty()) << K.Name;
    const bool Tagged = !mp3test::ReadTag(*Data, Frames.front()).Name.empty();
    EXPECT_EQ(Tagged, !K.Blade) << K.Name;
    ExpectAudioFrames(Frames.size() - (Tagged ? 1 : 0), Pcm.size() / 2, K.Name);
    const Bytes* Fact = Riff.Find("fact");
    ASSERT_TRUE(Fact && Fact->size() >= 4) << K.Name;
    // The fact chunk counts every parsed frame, the LAME tag frame included, at 1152 sample frames
    // each.
    EXPECT_EQ(U32(*Fact, 0), Frames.size() * 1152u) << K.Name << ": the stream's sample frames";
  }
}

// At 22.05 and 8 kHz the library runs the stream at the most the MPEG version allows, below
// the 320 kbit/s asked for; the wrapper states the rate of the stream's frames, so its data
// size over its average rate is the stream's length. With LIST chunks before and after the
// source's data, and a mono source.
TEST_F(Mp3EncoderChain, AtLowRatesTheWrapperStatesTheRateTheStreamRunsAt) {
  // Two-second sines at MPEG-2 and MPEG-2.5 rates, in stereo and mono. The LIST chunks before and
  // after the data must not reach the encoder as audio.
  for (const auto& [LowRate, Channels] : {std::pair{22050u, 2}, {8000u, 1}, {22050u, 1}}) {
    SCOPED_TRACE(std::to_string(LowRate) + " Hz, " + std::to_string(Channels) + " channels");
    const std::string Low = Dir.File("low.wav");
    const auto Pcm = mp3test::Sine(LowRate, Channels, 2.0);
    const riffbytes::Format F = riffbytes::Pcm(16, static_cast<std::uint16_t>(Channels), LowRate);
    riffbytes::WriteFile(Low, riffbytes::Riff("WAVE", riffbytes::Cat({riffbytes::Chunk("fmt ", riffbytes::FmtBody(F)),
                                                                       riffbytes::InfoList({{"INAM", "before"}}),
                                                                       riffbytes::Chunk("data", wavefixture::Samples16(Pcm)),
                                                                       riffbytes::InfoList({{"IART", "after"}})})));
    const std::string Target = Dir.File("low_EQ.Mp3");
    {
      TEncodeChain<mmlame::TMMMP3Encoder> C(Low, Target);
      C.Sink->SetBitrate(320);
      C.Sink->SetFileType(mmlame::TMMFileType::ftWAV);
      C.Run();
      ASSERT_FALSE(C.Sink->GetWriteFailed());
    }
    const Bytes File = mp3test::ReadFile(Target);
    const TRiff Riff(File);
    const Bytes* Fmt = Riff.Find("fmt ");
    const Bytes* Data = Riff.Find("data");
    ASSERT_TRUE(Fmt && Data);
    const auto Frames = mp3test::ParseFrames(*Data);
    ASSERT_GT(Frames.size(), 2u);
    EXPECT_LT(Frames.back().Kbps, 320);
    // The average rate in bytes is the frames' rate over 8: a 160 kbit/s stream gives 160 × 1000 /
    // 8 = 20000.
    EXPECT_EQ(U32(*Fmt, 8), static_cast<std::uint32_t>(Frames.back().Kbps) * 1000 / 8) << "the frames' rate";
    // The stream's frames of 576 samples, against its length by the header.
    const double Seconds = static_cast<double>(Data->size()) / U32(*Fmt, 8);
    // At these rates each frame holds 576 samples: 2 s at 22050 Hz is about 76.6 frames.
    EXPECT_NEAR(Frames.size() * 576.0 / LowRate, Seconds, 0.02);
    // The input's 2 s, and the encoder's delay and padding: at most four frames more.
    EXPECT_GE(Seconds, 2.0);
    // Four frames at 22050 Hz add about 0.104 s.
    EXPECT_LE(Seconds, 2.0 + 4 * 576.0 / LowRate);
    // For example, 576 × 20000 / 22050 = 522.4, truncated to 522.
    EXPECT_EQ(U16(*Fmt, 24), 576u * U32(*Fmt, 8) / LowRate);
    // The fact chunk states the sample frames the stream holds, as the frames count them.
    const Bytes* Fact = Riff.Find("fact");
    ASSERT_TRUE(Fact && Fact->size() >= 4);
    EXPECT_EQ(U32(*Fact, 0), Frames.size() * 576u);
  }
}

// The signal-to-noise ratio in dB of one channel of Decoded against the input, over the
// input without its first and last 0.1 s, at the lag (within 3000 frames) that fits best.
double SnrDb(const std::vector<std::int16_t>& Input, const std::vector<std::int16_t>& Decoded, int Channel) {
  // Skips From = 4410 frames at each end: the 2-s sweep leaves Count = 88200 − 8820 = 79380
  // frames. A positive lag means the decoded audio is late.
  const std::int64_t In = static_cast<std::int64_t>(Input.size() / 2), Out = static_cast<std::int64_t>(Decoded.size() / 2);
  const std::int64_t From = Rate / 10, Count = In - 2 * From;
  auto Noise = [&](std::int64_t Lag, std::int64_t N) {
    double Sum = 0;
    for (std::int64_t I = From; I < From + N; ++I) {
      const double D = Decoded[2 * (I + Lag) + Channel] - double(Input[2 * I + Channel]);
      Sum += D * D;
    }
    return Sum;
  };
  double Least = -1;
  std::int64_t Best = 0;
  // Lags are compared on just the first 2048 frames. Lags that would read outside Decoded are
  // skipped.
  for (std::int64_t Lag = -3000; Lag <= 3000; ++Lag) {
    if (From + Lag < 0 || From + Lag + Count > Out) continue;
    const double N = Noise(Lag, 2048);
    if (Least < 0 || N < Least) Least = N, Best = Lag;
  }
  // If no lag fits, the result is −100, below any threshold the tests set.
  if (Least < 0) return -100;
  double Signal = 0;
  for (std::int64_t I = From; I < From + Count; ++I) Signal += std::pow(double(Input[2 * I + Channel]), 2);
  // The floor of 1.0 on the noise keeps the ratio finite when the decoded audio matches the input
  // exactly.
  return 10 * std::log10(Signal / std::max(Noise(Best, Count), 1.0));
}

TEST_F(Mp3EncoderChain, DecodedBackThroughTheMpegFileTheStreamHasTheInputsLengthAndSound) {
  // Links the decoder library into the folder the MPEG file loads from.
  std::filesystem::create_symlink(DOREZE32_PATH, Home.Path() / "doreze32.so");
  for (const bool Wav : {false, true}) {
    const char* Name = Wav ? "WAV" : "raw";
    const std::string Target = Dir.File(Wav ? "round.wav" : "round.mp3");
    EncodeWithLame(Target, LameFileType(Wav));
    std::vector<std::int16_t> Decoded;
    {
      auto Owner = chaintest::MakeOwner();
      // Owned by Owner and freed with it when the block ends.
      auto* File = new TMMMPEGFile(Owner.get());
      File->SetFileName(Target);
      const WAVEFORMATEX* Format = File->GetWaveFormat();
      ASSERT_NE(Format, nullptr) << Name;
      EXPECT_EQ(Format->nSamplesPerSec, Rate) << Name;
      EXPECT_EQ(Format->nChannels, 2) << Name;
      File->Open();
      File->Start();
      chaintest::TTestBuffer Buffer(8192);
      bool More = true;
      // Stops when the file reports no more data, when a pull fails, or after 10000 pulls.
      for (int Pulls = 0; More && Pulls < 10000 && chaintest::PullInto(File, Buffer, More); ++Pulls) {
        const auto* S = reinterpret_cast<const std::int16_t*>(Buffer.Data.data());
        Decoded.insert(Decoded.end(), S, S + Buffer.Header.wh.dwBytesRecorded / 2);
      }
      File->Close();
    }
    const auto InFrames = static_cast<std::int64_t>(Pcm.size() / 2);
    const auto OutFrames = static_cast<std::int64_t>(Decoded.size() / 2);
    // One frame plus the encoder's delay (576) and padding (529) either way.
    EXPECT_LE(std::abs(OutFrames - InFrames), 1152 + 1105) << Name << ": " << OutFrames << " of " << InFrames;
    // Measured: 26.0 dB on each channel, raw and wrapped; 1656 frames more than the input
    // (the decoder keeps the encoder delay and padding).
    for (int Channel : {0, 1}) EXPECT_GT(SnrDb(Pcm, Decoded, Channel), 20.0) << Name << " channel " << Channel;
  }
  // Unloads the decoder before the folder holding its link is removed.
  EXPECT_TRUE(FreeMpegLibrary());
}

// At 64 kbit/s with VBR, flags 0 leaves the padding unset. 64000 / 8 gives 8000 bytes/s, and the
// block is 576 × 8000 / 22050 = 208 bytes.
TEST(Mp3WaveFormat, VariableBitRateLeavesPaddingToTheEncoderAndLowRatesHaveHalfFrames) {
  auto Owner = chaintest::MakeOwner();
  auto* Lame = new mmlame::TMMMP3Encoder(Owner.get());
  Lame->SetBitrate(64);
  Lame->SetVBREnabled(true);
  const TMMMP3WaveFormat F = Lame->CreateMP3WaveFormat(chaintest::PcmFormat(1, 22050, 2));
  EXPECT_EQ(F.fdwFlags, 0u);
  EXPECT_EQ(F.wfx.nAvgBytesPerSec, 8000u);
  EXPECT_EQ(F.nBlockSize, 576u * 8000 / 22050);
  EXPECT_EQ(F.wfx.nChannels, 1u);
}

TEST(Mp3EncoderConfig, AnMpegVersionWithoutTheStreamsRateGivesWayToTheVersionOfThatRate) {
  struct TCase {
    mmlame::TMMMpegVersion Asked;
    std::uint32_t Rate, Resample;
    std::uint32_t Version;  // dwMpegVersion: 1 MPEG-1, 0 MPEG-2, 2 MPEG-2.5
  };
  using V = mmlame::TMMMpegVersion;
  // An MPEG-2 request at 44.1 or 48 kHz becomes MPEG-1. MPEG-1 at 22050 Hz becomes MPEG-2, and at
  // 11025 Hz MPEG-2.5. With a resample, the version follows the resampled rate: 44100 resampled to
  // 22050 gives MPEG-2.
  const TCase Cases[] = {{V::v2, 44100, 0, 1},     {V::v2, 48000, 0, 1},    {V::v1, 22050, 0, 0},
                         {V::v2, 22050, 0, 0},     {V::v1, 11025, 0, 2},    {V::v2, 44100, 22050, 0},
                         {V::v25, 96000, 0, 2},    {V::v1, 44100, 0, 1}};
  auto Owner = chaintest::MakeOwner();
  auto* Lame = new mmlame::TMMMP3Encoder(Owner.get());
  for (const TCase& C : Cases) {
    Lame->SetMpegVersion(C.Asked);
    Lame->SetSampleRate(C.Resample);
    // The same encoder is reused for every case, so each case sets both the version and the
    // resample rate.
    EXPECT_EQ(C.Version, Lame->BuildConfig(chaintest::PcmFormat(2, C.Rate, 4)).format.extended.dwMpegVersion)
        << C.Rate << " resampled to " << C.Resample;
  }
}

// --- Pushed by hand ----------------------------------------------------------------------------

struct TPushChain {
  // The fake source gives only the format. Each encoder made from it takes it as input and is
  // owned by Owner.
  explicit TPushChain(const WAVEFORMATEX& Format) {
    Source = new chaintest::TFakeSource(Owner.get(), "Source", nullptr);
    Source->SetWaveFormat(&Format);
  }
  template <class Encoder>
  Encoder* Make() {
    auto* E = new Encoder(Owner.get());
    E->SetInput(Source);
    return E;
  }
  // Hands the sink a buffer directly, as the trigger would; the buffer is freed once Push returns.
  static void Push(TMMDSPComponent* Sink, const std::uint8_t* Data, std::size_t Count) {
    chaintest::TTestBuffer Buffer(Count);
    std::memcpy(Buffer.Data.data(), Data, Count);
    Buffer.Header.wh.dwBytesRecorded = static_cast<DWORD>(Count);
    Sink->BufferReady(Buffer.Hdr());
  }
  // Declared before Source, which is created in the constructor with Owner as its owner.
  TComponentPtr<TComponent> Owner = chaintest::MakeOwner();
  chaintest::TFakeSource* Source;
};

class Mp3EncoderPush : public ::testing::Test {
 protected:
  TProgramFolder Home{BothLibraries};
  testsupport::TempDir Dir;
};

TEST_F(Mp3EncoderPush, TheStreamDoesNotDependOnHowThePcmIsCutIntoBuffers) {
  const std::vector<std::int16_t> Pcm = Sweep(0.5);
  const auto* Data = reinterpret_cast<const std::uint8_t*>(Pcm.data());
  const std::size_t Total = Pcm.size() * 2;
  TPushChain Chain(chaintest::PcmFormat(2, Rate, 4));
  // Ref is only a source of settings: its configuration, built for the same format, drives the
  // reference encoding.
  auto* Ref = Chain.Make<mmlame::TMMMP3Encoder>();
  Ref->SetBitrate(128);
  Ref->SetWriteVBRHeader(false);
  // What the library makes of the PCM given to it chunk by chunk.
  mp3test::EncoderLibrary Lib(LAME_ENC_PATH);
  HBE_STREAM Stream = 0;
  const Bytes Expected = mp3test::EncodeAll(Lib, Ref->BuildConfig(chaintest::PcmFormat(2, Rate, 4)), Pcm, Stream);
  Lib.CloseStream(Stream);
  ASSERT_FALSE(Expected.empty());

  // Push sizes in bytes; one chunk is 1152 stereo frames, 4608 bytes.
  const std::vector<std::size_t> Sizes = {4, 2, 4604, 4608, 4612, 16128, 1000, 7777};
  for (std::size_t Size : Sizes) {
    // Each size is tried with a target file and without one, and the bytes passed on must match
    // the library's stream either way.
    for (const bool ToFile : {true, false}) {
      auto* E = Chain.Make<mmlame::TMMMP3Encoder>();
      E->SetBitrate(128);
      E->SetWriteVBRHeader(false);
      const std::string Target = Dir.File("cut.mp3");
      if (ToFile) E->SetFileName(Target);
      Bytes PassedOn;
      E->OnBufferReady = [&](TObject*, PWaveHdr H) {
        PassedOn.insert(PassedOn.end(), H->lpData, H->lpData + H->dwBytesRecorded);
      };
      E->Open();
      E->Start();
      // The last push takes whatever is left, which may be less than Size.
      for (std::size_t P = 0; P < Total; P += Size) TPushChain::Push(E, Data + P, std::min(Size, Total - P));
      E->Stop();
      E->Close();
      EXPECT_EQ(PassedOn, Expected) << "pushes of " << Size << " bytes";
      if (ToFile) {
        EXPECT_EQ(mp3test::ReadFile(Target), Expected) << "pushes of " << Size << " bytes";
      }
      // Freed after each run, so every size starts with a fresh encoder on the same source.
      E->Free();
    }
  }
}

TEST_F(Mp3EncoderPush, ChannelModesAsTheStreamStatesThem) {
  struct Case {
    const char* Name;
    WORD Channels;
    std::int32_t Kbps;
    mmlame::TMMChannelMode Lame;
    mmblade::TMMChannelMode Blade;
    int ModeBits;  // 0 stereo, 1 joint, 2 dual, 3 mono
  };
  using LM = mmlame::TMMChannelMode;
  using BM = mmblade::TMMChannelMode;
  // Asking for mono with a stereo input still gives stereo mode bits (0). A mono input gives mono
  // bits (3) from LAME's automatic mode and from Blade's stereo setting alike.
  const Case Cases[] = {
      {"stereo asked for", 2, 128, LM::cmStereo, BM::cmStereo, 0},
      {"mono asked for, stereo input", 2, 128, LM::cmMono, BM::cmMono, 0},
      {"dual channel", 2, 128, LM::cmDualChannel, BM::cmDualChannel, 2},
      {"mono input", 1, 128, LM::cmAuto, BM::cmStereo, 3},
  };
  for (const bool Blade : {false, true}) {
    for (const Case& C : Cases) {
      const WAVEFORMATEX Format = chaintest::PcmFormat(C.Channels, Rate, static_cast<WORD>(2 * C.Channels));
      TPushChain Chain(Format);
      const std::string Target = Dir.File("mode.mp3");
      TMMCustomMP3Encoder* E = nullptr;
      if (Blade) {
        auto* B = Chain.Make<mmblade::TMMMP3Encoder>();
        B->SetChannelMode(C.Blade);
        E = B;
      } else {
        auto* L = Chain.Make<mmlame::TMMMP3Encoder>();
        L->SetChannelMode(C.Lame);
        L->SetBitrate(C.Kbps);
        L->SetWriteVBRHeader(false);
        E = L;
      }
      E->SetFileName(Target);
      E->Open();
      E->Start();
      // 4000 frames of silence, enough to fill several chunks.
      const Bytes Silence(C.Channels * 2 * 4000, 0);
      TPushChain::Push(E, Silence.data(), Silence.size());
      // Closed without a stop first; the close alone must flush the frames to the file.
      E->Close();
      const auto Frames = mp3test::ParseFrames(mp3test::ReadFile(Target));
      ASSERT_FALSE(Frames.empty()) << C.Name;
      EXPECT_EQ(Frames.front().ModeBits, C.ModeBits) << (Blade ? "blade: " : "lame: ") << C.Name;
    }
  }
  // Automatic: joint stereo up to 128 kbit/s, plain stereo above.
  for (const auto& [Kbps, ModeBits] : {std::pair{128, 1}, std::pair{160, 0}}) {
    TPushChain Chain(chaintest::PcmFormat(2, Rate, 4));
    auto* L = Chain.Make<mmlame::TMMMP3Encoder>();
    L->SetBitrate(Kbps);
    L->SetWriteVBRHeader(false);
    const std::string Target = Dir.File("auto.mp3");
    L->SetFileName(Target);
    L->Open();
    L->Start();
    const Bytes Silence(4 * 4000, 0);
    TPushChain::Push(L, Silence.data(), Silence.size());
    L->Close();
    const auto Frames = mp3test::ParseFrames(mp3test::ReadFile(Target));
    ASSERT_FALSE(Frames.empty()) << Kbps;
    EXPECT_EQ(Frames.front().ModeBits, ModeBits) << Kbps;
  }
}

TEST_F(Mp3EncoderPush, RefusesInputsItCannotEncode) {
  struct Case {
    const char* Name;
    WAVEFORMATEX Format;
    bool Lame, Blade;  // accepted by each
  };
  // 8-bit stereo has a block align of 2. Tag 6 is A-law.
  WAVEFORMATEX EightBit = chaintest::PcmFormat(2, Rate, 2);
  EightBit.wBitsPerSample = 8;
  WAVEFORMATEX ALaw = chaintest::PcmFormat(1, 8000, 1);
  ALaw.wFormatTag = 6;
  ALaw.wBitsPerSample = 8;
  // Only LAME accepts 22050 Hz; both encoders accept 32000 Hz and 48 kHz mono.
  const Case Cases[] = {
      {"8-bit", EightBit, false, false},
      {"A-law", ALaw, false, false},
      {"22050 Hz", chaintest::PcmFormat(2, 22050, 4), true, false},
      {"32000 Hz", chaintest::PcmFormat(2, 32000, 4), true, true},
      {"48000 Hz mono", chaintest::PcmFormat(1, 48000, 2), true, true},
      // Read as stereo frames, three channels would come out scrambled and half again as long.
      {"three channels", chaintest::PcmFormat(3, Rate, 6), false, false},
  };
  for (const Case& C : Cases) {
    TPushChain LameChain(C.Format), BladeChain(C.Format);
    auto* L = LameChain.Make<mmlame::TMMMP3Encoder>();
    auto* B = BladeChain.Make<mmblade::TMMMP3Encoder>();
    L->SetFileName(Dir.File("l.mp3"));
    B->SetFileName(Dir.File("b.mp3"));
    // An accepted input opens and is closed again. A refused one must raise this exact text and
    // leave the encoder unopened.
    for (auto [E, Accepted] : {std::pair<TMMCustomMP3Encoder*, bool>{L, C.Lame}, {B, C.Blade}}) {
      try {
        E->Open();
        EXPECT_TRUE(Accepted) << C.Name;
        EXPECT_TRUE(E->IsOpened()) << C.Name;
        E->Close();
      } catch (const Exception& X) {
        EXPECT_FALSE(Accepted) << C.Name << ": " << X.what();
        EXPECT_STREQ(X.what(), "Unsupported Input Format") << C.Name;
        EXPECT_FALSE(E->IsOpened()) << C.Name;
      }
    }
  }
}

TEST_F(Mp3EncoderPush, TheFileCannotChangeWhileOpen) {
  TPushChain Chain(chaintest::PcmFormat(2, Rate, 4));
  auto* L = Chain.Make<mmlame::TMMMP3Encoder>();
  L->SetFileName(Dir.File("a.mp3"));
  L->Open();
  // Setting the same name while open is allowed. A different name or a change of file type raises
  // pack string 60, and after the close the type may change again.
  L->SetFileName(Dir.File("a.mp3"));
  for (auto Change : std::vector<std::function<void()>>{[&] { L->SetFileName(Dir.File("b.mp3")); },
                                                         [&] { L->SetFileType(mmlame::TMMFileType::ftWAV); }}) {
    try {
      Change();
      ADD_FAILURE() << "no error";
    } catch (const Exception& X) {
      EXPECT_EQ(X.what(), LoadPackString(60));
    }
  }
  L->Close();
  L->SetFileType(mmlame::TMMFileType::ftWAV);
  EXPECT_EQ(L->GetFileType(), mmlame::TMMFileType::ftWAV);
}

// The file may grow to 3000 bytes, and the 1-s sweep goes in as 8192-byte pushes. The error may
// come from a push or from the close, and only the first is kept.
TEST_F(Mp3EncoderPush, AWriteTheFileSystemRefusesClosesTheSinkAndRaises) {
  const std::vector<std::int16_t> Pcm = Sweep(1.0);
  const auto* Data = reinterpret_cast<const std::uint8_t*>(Pcm.data());
  for (const bool Wav : {false, true}) {
    TPushChain Chain(chaintest::PcmFormat(2, Rate, 4));
    auto* L = Chain.Make<mmlame::TMMMP3Encoder>();
    L->SetFileType(Wav ? mmlame::TMMFileType::ftWAV : mmlame::TMMFileType::ftRAW);
    L->SetFileName(Dir.File(Wav ? "refused.wav" : "refused.mp3"));
    L->Open();
    L->Start();
    std::string Error;
    {
      filelimit::TFileSizeLimit Limit(3000);
      try {
        for (std::size_t P = 0; P < Pcm.size() * 2; P += 8192)
          TPushChain::Push(L, Data + P, std::min<std::size_t>(8192, Pcm.size() * 2 - P));
        L->Close();
      } catch (const Exception& X) {
        Error = X.what();
      }
    }
    EXPECT_EQ(Error, "Unable to write file") << (Wav ? "WAV" : "raw");
    EXPECT_TRUE(L->GetWriteFailed()) << (Wav ? "WAV" : "raw");
    EXPECT_FALSE(L->IsOpened()) << (Wav ? "WAV" : "raw");
    if (Wav) {
      // The header sizes cover the frames that reached the file, so readers find them.
      const wavefixture::TSizeFields Sizes = wavefixture::SizeFieldsOf(Dir.File("refused.wav"));
      EXPECT_GT(Sizes.Data, 0u);
      // The RIFF size covers everything after its 8-byte header up to the end of the data that was
      // written.
      EXPECT_EQ(Sizes.Riff, Sizes.DataOffset + Sizes.Data - 8);
    }
  }
}

// --- Loading the libraries ---------------------------------------------------------------------

TEST(Mp3EncoderLibraries, AMissingLibraryRaisesAtEveryOpenUntilItIsThere) {
  // An empty folder: neither library can be found. Each Open is tried twice, so a failed load is
  // retried and not remembered.
  TProgramFolder Home({});
  testsupport::TempDir Dir;
  TPushChain LameChain(chaintest::PcmFormat(2, Rate, 4)), BladeChain(chaintest::PcmFormat(2, Rate, 4));
  auto* L = LameChain.Make<mmlame::TMMMP3Encoder>();
  auto* B = BladeChain.Make<mmblade::TMMMP3Encoder>();
  L->SetFileName(Dir.File("l.mp3"));
  B->SetFileName(Dir.File("b.mp3"));
  // Blade's text ends with the path it looked for in the program folder.
  const std::string BladeText = "Unable to load Blade Encoder DLL\n\rYou can download the BladeEncoder at:\n\r" +
                                Home.Path().string() + "/bladeenc.so";
  for (int Attempt = 0; Attempt < 2; ++Attempt) {
    try {
      L->Open();
      ADD_FAILURE() << "lame opened";
    } catch (const Exception& X) {
      EXPECT_STREQ(X.what(), "Unable to load Lame Encoder DLL (Lame_Enc.dll)");
    }
    try {
      B->Open();
      ADD_FAILURE() << "blade opened";
    } catch (const Exception& X) {
      EXPECT_EQ(X.what(), BladeText);
    }
  }
  // A failed load creates no target file.
  EXPECT_FALSE(std::filesystem::exists(Dir.File("l.mp3"))) << "no file before the library is there";
  // Once the link is there, the next Open on the same encoder loads the library and succeeds.
  std::filesystem::create_symlink(LAME_ENC_PATH, Home.Path() / "lame_enc.so");
  L->Open();
  EXPECT_TRUE(L->IsOpened());
  L->Close();
}

// Both names lead to a library with an older interface. Both loaders must refuse it, and Open must
// raise.
TEST(Mp3EncoderLibraries, ALibraryOfAnOlderInterfaceIsRefused) {
  TProgramFolder Home({{"lame_enc.so", OLD_ENCODER_PATH}, {"bladeenc.so", OLD_ENCODER_PATH}});
  EXPECT_FALSE(mmlame::LoadLameEncoder());
  EXPECT_FALSE(mmblade::LoadBladeEncoder());
  testsupport::TempDir Dir;
  TPushChain Chain(chaintest::PcmFormat(2, Rate, 4));
  auto* L = Chain.Make<mmlame::TMMMP3Encoder>();
  EXPECT_THROW(L->Open(), Exception);
  EXPECT_FALSE(L->IsOpened());
}

// --- A full disk -------------------------------------------------------------------------------

std::atomic<std::int64_t> FreeBytes{0};
// Takes each request from a shared budget and allows it only if the budget before the request
// covered it. After the first refusal the budget stays below any later request, so every later
// check fails too.
bool CountingFreeSpace(const std::string&, std::int64_t Bytes) { return FreeBytes.fetch_sub(Bytes) >= Bytes; }

TEST_F(Mp3EncoderChain, AFullDiskEndsTheRunThroughTheTriggersErrorPath) {
  testsupport::TCaughtErrors Caught;
  const auto Old = TMMCustomMP3Encoder::SetFreeSpaceCheck(&CountingFreeSpace);
  const std::string Target = Dir.File("full.mp3");
  TEncodeChain<mmlame::TMMMP3Encoder> C(Source, Target);
  C.Sink->SetBitrate(128);
  // Room for a few blocks with their margin.
  FreeBytes = 20 * (10240 + 4096);
  C.Trigger->StartTrigger();
  // Waits until an error is caught and the trigger has closed.
  PumpMainLoop(60000, [&] { return Caught.Count() > 0 && !C.Trigger->IsOpen(); });
  TMMCustomMP3Encoder::SetFreeSpaceCheck(Old);
  ASSERT_EQ(Caught.Count(), 1u);
  EXPECT_EQ(Caught.Texts[0], "Unable to write file");
  EXPECT_TRUE(C.Sink->GetWriteFailed());
  EXPECT_FALSE(C.Sink->IsOpened());
  // What fitted is in the file, and nothing was written after the failure.
  const std::size_t Size = mp3test::ReadFile(Target).size();
  EXPECT_GT(Size, 0u);
  EXPECT_LT(Size, static_cast<std::size_t>(C.PassedOn));
  EXPECT_LT(Size, 20u * 4096);
}

// --- Encoding on the sink's worker ---------------------------------------------------------------

// What the library makes of Pcm given to it chunk by chunk, with the settings of Sink.
Bytes LibraryEncoding(const mmlame::TMMMP3Encoder& Sink, const std::vector<std::int16_t>& Pcm) {
  // The reference stream is built with the sink's own settings, so only how the PCM reaches the
  // library can differ.
  mp3test::EncoderLibrary Lib(LAME_ENC_PATH);
  HBE_STREAM Stream = 0;
  const Bytes Encoded = mp3test::EncodeAll(Lib, Sink.BuildConfig(chaintest::PcmFormat(2, Rate, 4)), Pcm, Stream);
  Lib.CloseStream(Stream);
  return Encoded;
}

// The expected stream is built from the PCM the trigger actually pushed, recorded by its handler.
TEST_F(Mp3EncoderChain, EncodedBesideTheTriggerTheStreamIsTheOneTheLibraryMakesOfThePcm) {
  // The 2 s are 77 chunks, more than the sink's ring holds, so the pusher also waits for
  // the worker; synchronised, it waits on the main thread.
  for (const bool Synchronize : {false, true}) {
    const std::string Target = Dir.File("beside.mp3");
    TEncodeChain<mmlame::TMMMP3Encoder> C(Source, Target);
    C.Trigger->SetSynchronize(Synchronize);
    C.Sink->SetBitrate(128);
    C.Sink->SetWriteVBRHeader(false);
    std::vector<std::int16_t> Pushed;
    C.Trigger->OnBufferReady = [&](TObject*, PWaveHdr H) {
      const auto* S = reinterpret_cast<const std::int16_t*>(H->lpData);
      Pushed.insert(Pushed.end(), S, S + H->dwBytesRecorded / 2);
    };
    // Filled on the worker; read once the close has joined it.
    Bytes PassedOn;
    C.Sink->OnBufferReady = [&](TObject*, PWaveHdr H) {
      PassedOn.insert(PassedOn.end(), H->lpData, H->lpData + H->dwBytesRecorded);
    };
    C.Run();
    ASSERT_EQ(Pushed.size(), Pcm.size());
    const Bytes Expected = LibraryEncoding(*C.Sink, Pushed);
    ASSERT_FALSE(Expected.empty());
    EXPECT_EQ(mp3test::ReadFile(Target), Expected) << (Synchronize ? "synchronised" : "on the trigger thread");
    EXPECT_EQ(PassedOn, Expected) << (Synchronize ? "synchronised" : "on the trigger thread");
  }
}

// A LAME sink at 128 kbit/s without a tag frame, writing Target, and the blocks of encoded
// bytes it passes on (recorded on its worker).
struct TRecordingSink {
  // Blocks are recorded under the lock, since the handler runs on the sink's worker.
  TRecordingSink(TPushChain& Chain, const std::string& Target) : Sink(Chain.Make<mmlame::TMMMP3Encoder>()) {
    Sink->SetBitrate(128);
    Sink->SetWriteVBRHeader(false);
    Sink->SetFileName(Target);
    Sink->OnBufferReady = [this](TObject*, PWaveHdr H) {
      std::lock_guard<std::mutex> Guard(Lock);
      Blocks.emplace_back(H->lpData, H->lpData + H->dwBytesRecorded);
    };
  }
  // The first Count blocks (all by default), one after the other.
  Bytes PassedOn(std::size_t Count = SIZE_MAX) {
    std::lock_guard<std::mutex> Guard(Lock);
    Bytes All;
    for (std::size_t I = 0; I < std::min(Count, Blocks.size()); ++I) All.insert(All.end(), Blocks[I].begin(), Blocks[I].end());
    return All;
  }
  std::size_t BlockCount() {
    std::lock_guard<std::mutex> Guard(Lock);
    return Blocks.size();
  }
  mmlame::TMMMP3Encoder* Sink;
  std::mutex Lock;
  std::vector<Bytes> Blocks;
};

TEST_F(Mp3EncoderPush, StopAndCloseEncodeEveryQueuedChunkBeforeTheRest) {
  const std::vector<std::int16_t> Pcm = Sweep(2.0);
  const auto* Data = reinterpret_cast<const std::uint8_t*>(Pcm.data());
  const std::size_t Total = Pcm.size() * 2;
  for (const bool StopFirst : {true, false}) {
    const char* Name = StopFirst ? "stop, then close" : "close alone";
    TPushChain Chain(chaintest::PcmFormat(2, Rate, 4));
    const std::string Target = Dir.File("drained.mp3");
    TRecordingSink R(Chain, Target);
    auto* L = R.Sink;
    L->Open();
    L->Start();
    // The whole 2-s sweep, 176400 bytes, goes in as 8192-byte pushes with a shorter last one.
    for (std::size_t P = 0; P < Total; P += 8192) TPushChain::Push(L, Data + P, std::min<std::size_t>(8192, Total - P));
    // Uses only the sink's settings, so it can be built while the worker is still encoding.
    const Bytes Expected = LibraryEncoding(*L, Pcm);
    if (StopFirst) {
      L->Stop();
      EXPECT_EQ(R.PassedOn(), Expected) << Name << ": all encoded and flushed when Stop returns";
    }
    L->Close();
    EXPECT_EQ(R.PassedOn(), Expected) << Name;
    EXPECT_EQ(mp3test::ReadFile(Target), Expected) << Name;
  }
}

std::atomic<int> WritesLeft{0};
// Allows as many checks as WritesLeft holds. The count keeps falling after that, so every later
// check is refused.
bool LimitedWrites(const std::string&, std::int64_t) { return WritesLeft.fetch_sub(1) > 0; }

TEST_F(Mp3EncoderPush, AWriteRefusedOnTheWorkerIsRaisedOnceByTheNextCallAndNothingFollowsIt) {
  const std::vector<std::int16_t> Pcm = Sweep(1.0);
  const auto* Data = reinterpret_cast<const std::uint8_t*>(Pcm.data());
  // 4608 bytes is 1152 stereo frames of 4 bytes.
  const std::size_t Chunk = 4608, Total = Pcm.size() * 2;
  enum class TNext { BufferReady, Stop, Close };
  const std::pair<TNext, const char*> Cases[] = {
      {TNext::BufferReady, "a later push"}, {TNext::Stop, "stop"}, {TNext::Close, "close"}};
  for (const auto& [Next, Name] : Cases) {
    TPushChain Chain(chaintest::PcmFormat(2, Rate, 4));
    const std::string Target = Dir.File("refused.mp3");
    TRecordingSink R(Chain, Target);
    auto* L = R.Sink;
    const auto Old = TMMCustomMP3Encoder::SetFreeSpaceCheck(&LimitedWrites);
    // Two writes are allowed; the third is refused.
    WritesLeft = 2;
    L->Open();
    L->Start();
    // Twenty chunks at once; the worker's third write is refused while the rest wait.
    TPushChain::Push(L, Data, 20 * Chunk);
    // The third block is passed on even though its write was refused, which is why the file must
    // hold only the first two.
    PumpMainLoop(20000, [&] { return R.BlockCount() >= 3; });
    std::vector<std::string> Errors;
    auto Call = [&](const std::function<void()>& Method) {
      try {
        Method();
      } catch (const Exception& X) {
        Errors.push_back(X.what());
      }
    };
    // The push that follows the refusal may still find the worker on its way to noting it.
    if (Next == TNext::BufferReady)
      for (std::size_t P = 20 * Chunk; Errors.empty() && P + Chunk <= Total; P += Chunk)
        Call([&] { TPushChain::Push(L, Data + P, Chunk); });
    if (Next == TNext::Stop) Call([&] { L->Stop(); });
    Call([&] { L->Close(); });
    TMMCustomMP3Encoder::SetFreeSpaceCheck(Old);
    // Across every call that follows, the refusal is raised exactly once.
    EXPECT_EQ(Errors, std::vector<std::string>{"Unable to write file"}) << Name;
    EXPECT_TRUE(L->GetWriteFailed()) << Name;
    EXPECT_FALSE(L->IsOpened()) << Name;
    ASSERT_GE(R.BlockCount(), 3u) << Name;
    EXPECT_EQ(mp3test::ReadFile(Target), R.PassedOn(2)) << Name << ": the two blocks that fitted, and nothing after them";
  }
}

TEST_F(Mp3EncoderChain, StoppedMidStreamTheRunEndsWithEveryPushedBufferEncoded) {
  struct Case {
    const char* Name;
    bool Synchronize;
    bool FromMainThread;   // else from a handler inside the trigger's cycle
    bool CloseInCycle;     // CloseTrigger there instead of StopTrigger
    bool BytesToMainThread;  // the encoded bytes' handler synchronises with the main thread
  };
  // The stop comes at the eighth push: from inside the trigger's handler (by a stop or a close,
  // with or without synchronising), or from the main thread right after the start.
  const Case Cases[] = {
      {"stop from the trigger thread", false, false, false, false},
      {"close from the trigger thread", false, false, true, false},
      {"stop inside a synchronised push", true, false, false, false},
      {"stop while the encoded bytes go to the main thread", false, false, false, true},
      {"stop from the main thread", false, true, false, true},
  };
  for (const Case& K : Cases) {
    const std::string Target = Dir.File("stopped.mp3");
    TEncodeChain<mmlame::TMMMP3Encoder> C(Source, Target);
    C.Sink->SetBitrate(128);
    C.Sink->SetWriteVBRHeader(false);
    C.Trigger->SetSynchronize(K.Synchronize);
    std::vector<std::int16_t> Pushed;
    int Pushes = 0;
    C.Trigger->OnBufferReady = [&](TObject*, PWaveHdr H) {
      const auto* S = reinterpret_cast<const std::int16_t*>(H->lpData);
      Pushed.insert(Pushed.end(), S, S + H->dwBytesRecorded / 2);
      // This buffer still reaches the sink; the ones before may still wait in its ring.
      if (++Pushes == 8 && !K.FromMainThread) {
        if (K.CloseInCycle)
          C.Trigger->CloseTrigger();
        else
          C.Trigger->StopTrigger();
      }
    };
    std::atomic<std::int64_t> PassedOn{0};
    C.Sink->OnBufferReady = [&](TObject*, PWaveHdr H) {
      const DWORD Count = H->dwBytesRecorded;
      if (K.BytesToMainThread)
        SyncWithDspThread([&] { PassedOn += Count; });
      else
        PassedOn += Count;
    };
    C.Trigger->StartTrigger();
    // Stays at −1 unless the stop comes from the main thread.
    std::int64_t PassedOnAtStop = -1;
    if (K.FromMainThread) {
      C.Trigger->StopTrigger();
      // Read right after StopTrigger returns, it must already count the whole encoded stream, even
      // though the handler hands its bytes to the main thread.
      PassedOnAtStop = PassedOn;
    }
    // Waits until the chain counts a stop; exactly one is expected.
    PumpMainLoop(60000, [&] { return C.Stops > 0; });
    EXPECT_EQ(C.Stops, 1) << K.Name;
    C.Trigger->CloseTrigger();
    EXPECT_FALSE(C.Trigger->IsOpen()) << K.Name;
    EXPECT_FALSE(C.Sink->IsOpened()) << K.Name;
    EXPECT_LT(Pushed.size(), Pcm.size()) << K.Name << ": stopped before the end";
    // The reference encoding of just the PCM pushed before the stop.
    const Bytes Expected = LibraryEncoding(*C.Sink, Pushed);
    EXPECT_EQ(mp3test::ReadFile(Target), Expected) << K.Name;
    EXPECT_EQ(PassedOn, static_cast<std::int64_t>(Expected.size())) << K.Name;
    if (K.FromMainThread) {
      EXPECT_EQ(PassedOnAtStop, static_cast<std::int64_t>(Expected.size())) << K.Name << ": nothing after the stop";
    }
  }
}

}  // namespace
