// What the library cannot do is refused with the interface's codes, never crashes or writes
// past the caller's buffers.

#include <gtest/gtest.h>

#include "outside/mp3enc/encoder_library.h"

using namespace mp3test;

namespace {

// A record beInitStream must refuse, and the exact code the refusal must return.
struct InitCase {
  const char* Name;
  BE_CONFIG Config;
  BE_ERR Expected;
};

// Returns an edited copy of Config, so a constant table entry can change one field of a
// helper-built record. Capture-free lambdas convert to the function pointer.
BE_CONFIG Edit(BE_CONFIG Config, void (*Change)(BE_CONFIG&)) {
  Change(Config);
  return Config;
}

// Each case breaks one thing in an otherwise valid record. Only the unknown record kind expects
// BE_ERR_INVALID_FORMAT; every other case expects BE_ERR_INVALID_FORMAT_PARAMETERS.
const InitCase InitCases[] = {
    {"unknown_kind", Edit(ExtendedConfig(44100, 0, 128), [](BE_CONFIG& C) { C.dwConfig = 2; }),
     BE_ERR_INVALID_FORMAT},
    {"structure_too_small", Edit(ExtendedConfig(44100, 0, 128),
                                 [](BE_CONFIG& C) { C.format.extended.dwStructSize = 40; }),
     BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"structure_version_0", Edit(ExtendedConfig(44100, 0, 128),
                                 [](BE_CONFIG& C) { C.format.extended.dwStructVersion = 0; }),
     BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"input_rate_not_mpeg", ExtendedConfig(96000, 0, 128), BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"input_rate_zero", ExtendedConfig(0, 0, 128), BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"output_rate_not_mpeg", Edit(ExtendedConfig(44100, 0, 128),
                                  [](BE_CONFIG& C) { C.format.extended.dwReSampleRate = 7000; }),
     BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"mode_out_of_range", ExtendedConfig(44100, 4, 128), BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"negative_mode", ExtendedConfig(44100, -1, 128), BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"unknown_preset", Edit(ExtendedConfig(44100, 0, 128),
                            [](BE_CONFIG& C) { C.format.extended.nPreset = 13; }),
     BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"basic_rate_not_mpeg", BasicConfig(22000, 0, 128), BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"basic_bitrate_zero", BasicConfig(44100, 0, 0), BE_ERR_INVALID_FORMAT_PARAMETERS},
    {"basic_mode_out_of_range", BasicConfig(44100, 9, 128), BE_ERR_INVALID_FORMAT_PARAMETERS},
};

void PrintTo(const InitCase& Case, std::ostream* Out) { *Out << Case.Name; }

class InitRefusalTest : public testing::TestWithParam<InitCase> {};

TEST_P(InitRefusalTest, RefusedAndNoStreamHandedOut) {
  EncoderLibrary Lib(LAME_ENC_PATH);
  BE_CONFIG Config = GetParam().Config;
  // The outputs are preset to 77, so a refusal that still writes a sample count, buffer size or
  // handle is caught.
  uint32_t Samples = 77, BufferSize = 77;
  HBE_STREAM Stream = 77;
  EXPECT_EQ(Lib.InitStream(&Config, &Samples, &BufferSize, &Stream), GetParam().Expected);
  EXPECT_EQ(Samples, 77u);
  EXPECT_EQ(BufferSize, 77u);
  EXPECT_EQ(Stream, 77u);
}

INSTANTIATE_TEST_SUITE_P(Records, InitRefusalTest, testing::ValuesIn(InitCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Each null pointer is refused without harming the stream. The last valid init still succeeds, and
// the final close succeeds after the refusals on that stream.
TEST(RefusalTest, NullArgumentsAreRefused) {
  EncoderLibrary Lib(BLADEENC_PATH);
  BE_CONFIG Config = BasicConfig(44100, 0, 128);
  uint32_t Samples = 0, BufferSize = 0;
  HBE_STREAM Stream = 0;
  EXPECT_EQ(Lib.InitStream(nullptr, &Samples, &BufferSize, &Stream), BE_ERR_INVALID_FORMAT_PARAMETERS);
  EXPECT_EQ(Lib.InitStream(&Config, nullptr, &BufferSize, &Stream), BE_ERR_INVALID_FORMAT_PARAMETERS);
  EXPECT_EQ(Lib.InitStream(&Config, &Samples, &BufferSize, nullptr), BE_ERR_INVALID_FORMAT_PARAMETERS);
  ASSERT_EQ(Lib.InitStream(&Config, &Samples, &BufferSize, &Stream), BE_ERR_SUCCESSFUL);
  std::vector<uint8_t> Out(BufferSize);
  uint32_t Written = 0;
  EXPECT_EQ(Lib.EncodeChunk(Stream, Samples, nullptr, Out.data(), &Written),
            BE_ERR_INVALID_FORMAT_PARAMETERS);
  EXPECT_EQ(Lib.DeinitStream(Stream, nullptr, &Written), BE_ERR_INVALID_FORMAT_PARAMETERS);
  EXPECT_EQ(Lib.WriteInfoTag(Stream, nullptr), BE_ERR_INVALID_FORMAT_PARAMETERS);
  EXPECT_EQ(Lib.CloseStream(Stream), BE_ERR_SUCCESSFUL);
}

TEST(RefusalTest, StreamLifecycleIsEnforced) {
  EncoderLibrary Lib(LAME_ENC_PATH);
  BE_CONFIG Config = ExtendedConfig(44100, BE_MP3_MODE_STEREO, 128);
  uint32_t Samples = 0, BufferSize = 0;
  HBE_STREAM Stream = 0;
  ASSERT_EQ(Lib.InitStream(&Config, &Samples, &BufferSize, &Stream), BE_ERR_SUCCESSFUL);
  const auto Pcm = Sine(44100, 2, 0.2);
  // The input must exceed Samples + 1 values, so the oversized call below reads within the vector.
  // For example, 0.2 s of 44.1 kHz stereo is 17640 values against 2305.
  ASSERT_GT(Pcm.size(), Samples + 1);
  std::vector<uint8_t> Out(BufferSize);
  uint32_t Written = 99;

  // More than a chunk could overrun the output buffer sized for one.
  EXPECT_EQ(Lib.EncodeChunk(Stream, Samples + 1, Pcm.data(), Out.data(), &Written),
            BE_ERR_BUFFER_TOO_SMALL);
  // An odd count loses only the trailing half frame.
  EXPECT_EQ(Lib.EncodeChunk(Stream, Samples - 1, Pcm.data(), Out.data(), &Written),
            BE_ERR_SUCCESSFUL);
  // A zero count succeeds and must overwrite Written with 0.
  EXPECT_EQ(Lib.EncodeChunk(Stream, 0, Pcm.data(), Out.data(), &Written), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(Written, 0u);
  // Stream + 1000 is a handle this library did not hand out.
  EXPECT_EQ(Lib.EncodeChunk(Stream + 1000, Samples, Pcm.data(), Out.data(), &Written),
            BE_ERR_INVALID_HANDLE);

  ASSERT_EQ(Lib.DeinitStream(Stream, Out.data(), &Written), BE_ERR_SUCCESSFUL);
  // A flushed stream is finished: more audio would make a broken stream.
  EXPECT_EQ(Lib.EncodeChunk(Stream, Samples, Pcm.data(), Out.data(), &Written),
            BE_ERR_INVALID_HANDLE);
  // A second flush on the same stream is refused like further encoding.
  EXPECT_EQ(Lib.DeinitStream(Stream, Out.data(), &Written), BE_ERR_INVALID_HANDLE);

  ASSERT_EQ(Lib.CloseStream(Stream), BE_ERR_SUCCESSFUL);
  // After close the handle is unknown: a second close, encoding on it and handle 0 are all
  // refused.
  EXPECT_EQ(Lib.CloseStream(Stream), BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(Lib.EncodeChunk(Stream, Samples, Pcm.data(), Out.data(), &Written),
            BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(Lib.CloseStream(0), BE_ERR_INVALID_HANDLE);
}

// The handle from a new init differs from the closed one. The stale First is refused rather than
// reaching Second's stream.
TEST(RefusalTest, HandlesAreNotReusedAfterClose) {
  EncoderLibrary Lib(LAME_ENC_PATH);
  BE_CONFIG Config = ExtendedConfig(44100, BE_MP3_MODE_STEREO, 128);
  uint32_t Samples = 0, BufferSize = 0;
  HBE_STREAM First = 0, Second = 0;
  ASSERT_EQ(Lib.InitStream(&Config, &Samples, &BufferSize, &First), BE_ERR_SUCCESSFUL);
  ASSERT_EQ(Lib.CloseStream(First), BE_ERR_SUCCESSFUL);
  ASSERT_EQ(Lib.InitStream(&Config, &Samples, &BufferSize, &Second), BE_ERR_SUCCESSFUL);
  EXPECT_NE(First, Second);
  EXPECT_EQ(Lib.CloseStream(First), BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(Lib.CloseStream(Second), BE_ERR_SUCCESSFUL);
}

}  // namespace
