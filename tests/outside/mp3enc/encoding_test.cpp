// Encoding through both library builds: the frames must be a clean layer-3 stream at the
// rate, bit rate and mode the record asked for.

#include <gtest/gtest.h>

#include <thread>

#include "outside/mp3enc/encoder_library.h"

using namespace mp3test;

namespace {

// One encoding run and what every frame it writes must carry. ChunkValues is the per-chunk sample
// count beInitStream must report: samples per frame times channels. That gives 1152 × 2 = 2304 for
// stereo MPEG-1, 1152 for mono MPEG-1 and 576 for mono MPEG-2 or 2.5.
struct FrameCase {
  const char* Name;
  const char* Library;
  BE_CONFIG Config;
  int Channels;
  uint32_t InputRate;
  uint32_t OutputRate;
  int Version;
  int Kbps;
  int ModeBits;
  uint32_t ChunkValues;
};

// Sets the extended record's output rate while its input rate stays as built. For example,
// lame_resampled feeds 44100 Hz and expects every frame at 32000 Hz.
BE_CONFIG WithResample(BE_CONFIG Config, uint32_t Rate) {
  Config.format.extended.dwReSampleRate = Rate;
  return Config;
}

BE_CONFIG WithFlags(BE_CONFIG Config) {
  Config.format.basic.bCRC = -1;
  Config.format.basic.bCopyright = -1;
  Config.format.basic.bOriginal = -1;
  Config.format.basic.bPrivate = -1;
  return Config;
}

// Version (1, 2 or 25) and ModeBits (0 to 3) follow FrameInfo's coding. OutputRate differs from
// InputRate only in the case built with WithResample.
const FrameCase FrameCases[] = {
    {"lame_stereo_128", LAME_ENC_PATH, ExtendedConfig(44100, BE_MP3_MODE_STEREO, 128), 2, 44100,
     44100, 1, 128, 0, 2304},
    {"lame_joint_320", LAME_ENC_PATH, ExtendedConfig(44100, BE_MP3_MODE_JSTEREO, 320), 2, 44100,
     44100, 1, 320, 1, 2304},
    {"lame_dual_192_at_48k", LAME_ENC_PATH, ExtendedConfig(48000, BE_MP3_MODE_DUALCHANNEL, 192),
     2, 48000, 48000, 1, 192, 2, 2304},
    // Left to itself the encoder would drop to 16 kHz at this bit rate.
    {"lame_low_rate_keeps_input_rate", LAME_ENC_PATH, ExtendedConfig(44100, BE_MP3_MODE_JSTEREO, 32),
     2, 44100, 44100, 1, 32, 1, 2304},
    {"lame_mono_mpeg2", LAME_ENC_PATH, ExtendedConfig(22050, BE_MP3_MODE_MONO, 64), 1, 22050, 22050,
     2, 64, 3, 576},
    {"lame_mono_mpeg25", LAME_ENC_PATH, ExtendedConfig(11025, BE_MP3_MODE_MONO, 32), 1, 11025,
     11025, 25, 32, 3, 576},
    {"lame_resampled", LAME_ENC_PATH, WithResample(ExtendedConfig(44100, BE_MP3_MODE_STEREO, 128), 32000),
     2, 44100, 32000, 1, 128, 0, 2304},
    {"blade_stereo_128", BLADEENC_PATH, BasicConfig(44100, BE_MP3_MODE_STEREO, 128), 2, 44100,
     44100, 1, 128, 0, 2304},
    {"blade_mono_at_32k", BLADEENC_PATH, BasicConfig(32000, BE_MP3_MODE_MONO, 56), 1, 32000, 32000,
     1, 56, 3, 1152},
    {"blade_record_in_lame_library", LAME_ENC_PATH, WithFlags(BasicConfig(48000, BE_MP3_MODE_DUALCHANNEL, 160)),
     2, 48000, 48000, 1, 160, 2, 2304},
};

// gtest's printer for the parameter: failure messages show the case name instead of a byte dump of
// the record.
void PrintTo(const FrameCase& Case, std::ostream* Out) { *Out << Case.Name; }

class FrameTest : public testing::TestWithParam<FrameCase> {};

// A probe stream first checks the sizes beInitStream reports and is closed without encoding. The
// encode then opens a second stream from the untouched Case.Config.
TEST_P(FrameTest, FramesFollowTheRecord) {
  const FrameCase& Case = GetParam();
  EncoderLibrary Lib(Case.Library);
  ASSERT_NE(Lib.InitStream, nullptr);

  // A copy, since InitStream takes a pointer to a writable record and the case itself must stay as
  // declared.
  BE_CONFIG Config = Case.Config;
  uint32_t Samples = 0, BufferSize = 0;
  HBE_STREAM Probe = 0;
  ASSERT_EQ(Lib.InitStream(&Config, &Samples, &BufferSize, &Probe), BE_ERR_SUCCESSFUL);
  EXPECT_NE(Probe, 0u);
  EXPECT_EQ(Samples, Case.ChunkValues);
  EXPECT_GE(BufferSize, 7200u);
  EXPECT_EQ(Lib.CloseStream(Probe), BE_ERR_SUCCESSFUL);

  const double Seconds = 1.0;
  const auto Pcm = Sine(Case.InputRate, Case.Channels, Seconds);
  HBE_STREAM Stream = 0;
  const auto Mp3 = EncodeAll(Lib, Case.Config, Pcm, Stream);
  EXPECT_EQ(Lib.CloseStream(Stream), BE_ERR_SUCCESSFUL);

  const auto Frames = ParseFrames(Mp3);
  ASSERT_FALSE(Frames.empty());
  // The flag bits exist only in the basic record, so frames from extended records are checked on
  // rate, bit rate and mode alone.
  const bool BasicRecord = Case.Config.dwConfig == BE_CONFIG_MP3;
  for (const FrameInfo& F : Frames) {
    ASSERT_EQ(F.Version, Case.Version) << "frame at " << F.Offset;
    ASSERT_EQ(F.Rate, Case.OutputRate) << "frame at " << F.Offset;
    ASSERT_EQ(F.Kbps, Case.Kbps) << "frame at " << F.Offset;
    ASSERT_EQ(F.ModeBits, Case.ModeBits) << "frame at " << F.Offset;
    if (BasicRecord) {
      ASSERT_EQ(F.Crc, Case.Config.format.basic.bCRC != 0);
      ASSERT_EQ(F.Private, Case.Config.format.basic.bPrivate != 0);
      ASSERT_EQ(F.Copyright, Case.Config.format.basic.bCopyright != 0);
      ASSERT_EQ(F.Original, Case.Config.format.basic.bOriginal != 0);
    }
  }
  // No tag frame was asked for (the basic record never has one).
  EXPECT_EQ(ReadTag(Mp3, Frames.front()).Name, "");
  // All the input is there: at least as many frames as the input lasts, and not much more
  // than its length plus the encoder's delay and padding.
  const double FrameSeconds = (Case.Version == 1 ? 1152.0 : 576.0) / Case.OutputRate;
  // Worked numbers for stereo 44.1 kHz: FrameSeconds is 1152 / 44100 ≈ 0.0261 s, so 1 s of input
  // needs at least 39 frames, and the upper bound allows at most 42.
  EXPECT_GE(Frames.size() * FrameSeconds, Seconds);
  EXPECT_LE(Frames.size() * FrameSeconds, Seconds + 4 * FrameSeconds);
}

INSTANTIATE_TEST_SUITE_P(Records, FrameTest, testing::ValuesIn(FrameCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(EncodingTest, VbrVariesTheBitRateWithinTheLimits) {
  EncoderLibrary Lib(LAME_ENC_PATH);
  // The record's 64 kbit/s acts as the lower limit and dwMaxBitrate 256 as the upper limit; the
  // last check proves the rate actually varied between them.
  BE_CONFIG Config = ExtendedConfig(44100, BE_MP3_MODE_JSTEREO, 64);
  Config.format.extended.bEnableVBR = -1;
  Config.format.extended.dwMaxBitrate = 256;
  Config.format.extended.nVBRQuality = 2;
  // Silence, then a loud noise burst: a VBR stream spends few bits on the first.
  std::vector<int16_t> Pcm(44100 * 2, 0);
  // A linear congruential generator with a fixed seed keeps the noise the same on every run. It
  // fills only the second half of the buffer, after 44100 values (half a second of stereo) of
  // silence.
  uint32_t Noise = 12345;
  for (size_t I = Pcm.size() / 2; I < Pcm.size(); ++I) {
    Noise = Noise * 1103515245u + 12345u;
    // The top 15 bits of the state, less 16384, give samples in -16384 .. 16383.
    Pcm[I] = static_cast<int16_t>((Noise >> 16) & 0x7FFF) - 16384;
  }
  HBE_STREAM Stream = 0;
  const auto Mp3 = EncodeAll(Lib, Config, Pcm, Stream);
  EXPECT_EQ(Lib.CloseStream(Stream), BE_ERR_SUCCESSFUL);
  const auto Frames = ParseFrames(Mp3);
  ASSERT_FALSE(Frames.empty());
  int Lowest = 1000, Highest = 0;
  for (const FrameInfo& F : Frames) {
    Lowest = std::min(Lowest, F.Kbps);
    Highest = std::max(Highest, F.Kbps);
  }
  EXPECT_GE(Lowest, 64);
  EXPECT_LE(Highest, 256);
  EXPECT_LT(Lowest, Highest);
}

// Both threads share one loaded library, record and input. Each output must match the lone run
// byte for byte, so no state leaks between streams. The handles stay open until both threads have
// joined.
TEST(EncodingTest, TwoStreamsEncodeAtOnceWithoutMixing) {
  EncoderLibrary Lib(LAME_ENC_PATH);
  const auto Pcm = Sine(44100, 2, 2.0, 440.0);
  const BE_CONFIG Config = ExtendedConfig(44100, BE_MP3_MODE_STEREO, 160);
  HBE_STREAM Alone = 0;
  const auto Expected = EncodeAll(Lib, Config, Pcm, Alone);
  EXPECT_EQ(Lib.CloseStream(Alone), BE_ERR_SUCCESSFUL);

  std::vector<uint8_t> First, Second;
  HBE_STREAM A = 0, B = 0;
  std::thread One([&] { First = EncodeAll(Lib, Config, Pcm, A); });
  std::thread Two([&] { Second = EncodeAll(Lib, Config, Pcm, B); });
  One.join();
  Two.join();
  EXPECT_NE(A, B);
  EXPECT_EQ(First, Expected);
  EXPECT_EQ(Second, Expected);
  EXPECT_EQ(Lib.CloseStream(A), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(Lib.CloseStream(B), BE_ERR_SUCCESSFUL);
}

// Reads the version record of the Blade build rather than the LAME one.
TEST(EncodingTest, VersionNamesTheEngine) {
  EncoderLibrary Lib(BLADEENC_PATH);
  ASSERT_NE(Lib.Version, nullptr);
  BE_VERSION Version{};
  Lib.Version(&Version);
  EXPECT_EQ(Version.byDLLMajorVersion, 1);
  EXPECT_EQ(Version.byMajorVersion, 3);  // the engine's 3.x line
}

}  // namespace
