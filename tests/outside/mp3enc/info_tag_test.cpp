// The VBR/Info frame: reserved at the start of the stream, kept past beCloseStream, and written
// where the file really holds the first frame.

#include <gtest/gtest.h>

#include "outside/mp3enc/encoder_library.h"
#include "support/temp_dir.h"

using namespace mp3test;

namespace {

// Appends the low 16 bits of V, low byte first, as RIFF stores numbers.
void Put16(std::vector<uint8_t>& Out, uint32_t V) {
  Out.push_back(V & 0xFF);
  Out.push_back((V >> 8) & 0xFF);
}
// Two Put16 halves, the low half first, make a little-endian 32-bit value.
void Put32(std::vector<uint8_t>& Out, uint32_t V) {
  Put16(Out, V & 0xFFFF);
  Put16(Out, V >> 16);
}
// A RIFF chunk: 4-byte id, body length, body. An odd body gets one pad byte so the next chunk
// starts on an even offset; the stated length excludes the pad.
void PutChunk(std::vector<uint8_t>& Out, const char* Id, const std::vector<uint8_t>& Body) {
  Out.insert(Out.end(), Id, Id + 4);
  Put32(Out, static_cast<uint32_t>(Body.size()));
  Out.insert(Out.end(), Body.begin(), Body.end());
  if (Body.size() & 1) Out.push_back(0);
}

// A WAV file around the MP3 bytes as the encoder component writes one: a layer-3 format
// record, a fact chunk of odd length before the data (to exercise the pad byte) and a LIST
// chunk after it.
std::vector<uint8_t> WavWrapped(const std::vector<uint8_t>& Mp3, size_t& DataOffset) {
  std::vector<uint8_t> Fmt;
  Put16(Fmt, 0x55);
  Put16(Fmt, 2);
  Put32(Fmt, 44100);
  Put32(Fmt, 16000);
  Put16(Fmt, 1);
  Put16(Fmt, 0);
  Put16(Fmt, 12);
  Put16(Fmt, 1);
  Put32(Fmt, 2);
  Put16(Fmt, 417);
  Put16(Fmt, 1);
  Put16(Fmt, 0);
  std::vector<uint8_t> Body = {'W', 'A', 'V', 'E'};
  PutChunk(Body, "fmt ", Fmt);
  PutChunk(Body, "fact", {1, 2, 3, 4, 5});
  // Worked numbers: 'WAVE' (4) + fmt chunk (8 + 30) + fact chunk (8 + 5 + 1 pad) = 56 bytes of
  // body, so DataOffset = 8 + 56 + 8 = 72, the first byte of the MP3 inside the data chunk.
  DataOffset = 8 + Body.size() + 8;  // "RIFF" and its size, then the body so far
  PutChunk(Body, "data", Mp3);
  PutChunk(Body, "LIST", {'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 2, 0, 0, 0, 'x', 0});
  std::vector<uint8_t> File;
  PutChunk(File, "RIFF", Body);
  return File;
}

// bWriteVBRHeader asks for the tag frame at the head of the stream. Callers expect it named "Xing"
// when Vbr is set and "Info" when it is not.
BE_CONFIG TaggedConfig(bool Vbr) {
  BE_CONFIG Config = ExtendedConfig(44100, BE_MP3_MODE_STEREO, 128);
  Config.format.extended.bWriteVBRHeader = -1;
  Config.format.extended.bEnableVBR = Vbr ? -1 : 0;
  return Config;
}

// Keeps the handle as well as the bytes, because WriteInfoTag is called with that handle after
// CloseStream.
struct Encoded {
  std::vector<uint8_t> Mp3;
  HBE_STREAM Stream = 0;
};

// 1.5 s of stereo sine at 44.1 kHz; the stream is left open for the caller to close.
Encoded EncodeTagged(const EncoderLibrary& Lib, bool Vbr) {
  Encoded Result;
  Result.Mp3 = EncodeAll(Lib, TaggedConfig(Vbr), Sine(44100, 2, 1.5), Result.Stream);
  return Result;
}

// Every frame after the tag frame is audio, and the tag counts exactly those.
void ExpectTagCountsTheAudioFrames(const std::vector<uint8_t>& File, size_t Offset,
                                   const std::string& Name, size_t End = 0) {
  // End of 0 means the file's end. Otherwise only [Offset, End) is parsed, so a WAV's pad byte and
  // LIST chunk after the data don't fail ParseFrames.
  std::vector<uint8_t> Stream(File.begin() + Offset, End ? File.begin() + End : File.end());
  const auto Frames = ParseFrames(Stream);
  // More than two frames: the tag frame plus at least two audio frames, so Frames[1] exists below.
  ASSERT_GT(Frames.size(), 2u);
  const TagInfo Tag = ReadTag(Stream, Frames.front());
  EXPECT_EQ(Tag.Name, Name);
  // Size minus one, since the tag frame does not count itself.
  EXPECT_EQ(Tag.Frames, static_cast<int64_t>(Frames.size() - 1));
  EXPECT_EQ(ReadTag(Stream, Frames[1]).Name, "");
}

// The order matters: the bytes are written to disk before CloseStream, and WriteInfoTag runs on
// the closed handle, patching the file in place.
TEST(InfoTagTest, RawFileGetsTheFinishedTagAfterTheStreamIsClosed) {
  for (bool Vbr : {false, true}) {
    SCOPED_TRACE(Vbr ? "VBR" : "CBR");
    EncoderLibrary Lib(LAME_ENC_PATH);
    testsupport::TempDir Dir;
    const std::string Name = Dir.File("out.mp3");
    Encoded Enc = EncodeTagged(Lib, Vbr);
    // The placeholder holds no frame count yet.
    const auto Placeholder = ParseFrames(Enc.Mp3);
    ASSERT_FALSE(Placeholder.empty());
    // Before WriteInfoTag, the placeholder's count must not already match the real one; otherwise
    // the later check would prove nothing.
    EXPECT_NE(ReadTag(Enc.Mp3, Placeholder.front()).Frames,
              static_cast<int64_t>(Placeholder.size() - 1));
    WriteFile(Name, Enc.Mp3);
    ASSERT_EQ(Lib.CloseStream(Enc.Stream), BE_ERR_SUCCESSFUL);
    ASSERT_EQ(Lib.WriteInfoTag(Enc.Stream, Name.c_str()), BE_ERR_SUCCESSFUL);
    const auto File = ReadFile(Name);
    // The tag is rewritten in place, so the file keeps its length.
    ASSERT_EQ(File.size(), Enc.Mp3.size());
    ExpectTagCountsTheAudioFrames(File, 0, Vbr ? "Xing" : "Info");
    // Only the first frame changed.
    const size_t First = Placeholder.front().Length;
    // Compares from the end of the first frame to the end of the file; only the tag frame may
    // differ.
    EXPECT_TRUE(std::equal(File.begin() + First, File.end(), Enc.Mp3.begin() + First));
  }
}

// The tag must be found inside the data chunk. Both the RIFF header before it and the chunks after
// it must come back byte for byte.
TEST(InfoTagTest, WavWrapperKeepsItsHeaderAndGetsTheTagInItsDataChunk) {
  EncoderLibrary Lib(LAME_ENC_PATH);
  testsupport::TempDir Dir;
  const std::string Name = Dir.File("out.wav");
  Encoded Enc = EncodeTagged(Lib, false);
  size_t DataOffset = 0;
  const auto Before = WavWrapped(Enc.Mp3, DataOffset);
  WriteFile(Name, Before);
  ASSERT_EQ(Lib.CloseStream(Enc.Stream), BE_ERR_SUCCESSFUL);
  ASSERT_EQ(Lib.WriteInfoTag(Enc.Stream, Name.c_str()), BE_ERR_SUCCESSFUL);
  const auto After = ReadFile(Name);
  ASSERT_EQ(After.size(), Before.size());
  EXPECT_TRUE(std::equal(Before.begin(), Before.begin() + DataOffset, After.begin()));
  // The data chunk's pad byte and the LIST chunk lie past DataEnd.
  const size_t DataEnd = DataOffset + Enc.Mp3.size();
  EXPECT_TRUE(std::equal(Before.begin() + DataEnd, Before.end(), After.begin() + DataEnd));
  ExpectTagCountsTheAudioFrames(After, DataOffset, "Info", DataEnd);
}

TEST(InfoTagTest, RawFileWithAnId3v2TagGetsTheTagAfterIt) {
  EncoderLibrary Lib(LAME_ENC_PATH);
  testsupport::TempDir Dir;
  const std::string Name = Dir.File("out.mp3");
  Encoded Enc = EncodeTagged(Lib, false);
  // A 10-byte header saying 0x81 bytes follow (syncsafe: 1 << 7 | 1).
  std::vector<uint8_t> File = {'I', 'D', '3', 3, 0, 0, 0, 0, 1, 1};
  // Zero padding for the 0x81 bytes the header announces, so the audio starts at 10 + 129 = 139.
  File.resize(10 + 0x81, 0);
  const size_t Offset = File.size();
  File.insert(File.end(), Enc.Mp3.begin(), Enc.Mp3.end());
  WriteFile(Name, File);
  ASSERT_EQ(Lib.CloseStream(Enc.Stream), BE_ERR_SUCCESSFUL);
  // The call the component makes when the library has no beWriteInfoTag.
  ASSERT_EQ(Lib.WriteVBRHeader(Name.c_str()), BE_ERR_SUCCESSFUL);
  const auto After = ReadFile(Name);
  // The ID3v2 block before the audio must be untouched.
  EXPECT_TRUE(std::equal(File.begin(), File.begin() + Offset, After.begin()));
  ExpectTagCountsTheAudioFrames(After, Offset, "Info");
}

// Each file that does not hold this stream must be refused with BE_ERR_INVALID_FORMAT and left
// byte-identical.
TEST(InfoTagTest, FileThatDoesNotHoldTheStreamIsLeftAlone) {
  EncoderLibrary Lib(LAME_ENC_PATH);
  testsupport::TempDir Dir;
  Encoded Enc = EncodeTagged(Lib, false);
  ASSERT_EQ(Lib.CloseStream(Enc.Stream), BE_ERR_SUCCESSFUL);

  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
  };
  size_t Unused = 0;
  std::vector<uint8_t> NoData = WavWrapped(Enc.Mp3, Unused);
  // Unused - 8 is where the data chunk's id starts; overwriting it with "junk" leaves the file
  // with no data chunk.
  std::copy_n("junk", 4, NoData.begin() + Unused - 8);
  std::vector<uint8_t> HugeChunk = WavWrapped(Enc.Mp3, Unused);
  // Bytes 16 .. 19 are the fmt chunk's size field: 12 bytes of 'RIFF', size and 'WAVE', then 4 for
  // 'fmt '. Setting it to 0x7FFFFFFF little-endian makes the chunk claim to run past the end of
  // the file.
  HugeChunk[12 + 4] = 0xFF, HugeChunk[12 + 5] = 0xFF, HugeChunk[12 + 6] = 0xFF, HugeChunk[12 + 7] = 0x7F;
  const Case Cases[] = {
      {"text", std::vector<uint8_t>(2000, 'a')},
      {"short", {0xFF, 0xFB}},
      {"empty", {}},
      {"wav_without_data_chunk", NoData},
      {"wav_with_a_chunk_past_the_end", HugeChunk},
      {"stream_cut_inside_the_first_frame", std::vector<uint8_t>(Enc.Mp3.begin(), Enc.Mp3.begin() + 100)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each file gets a freshly closed stream, since a written tag is given out once.
    Encoded Fresh = EncodeTagged(Lib, false);
    ASSERT_EQ(Lib.CloseStream(Fresh.Stream), BE_ERR_SUCCESSFUL);
    const std::string Name = Dir.File(std::string(C.Name) + ".mp3");
    WriteFile(Name, C.Bytes);
    EXPECT_EQ(Lib.WriteInfoTag(Fresh.Stream, Name.c_str()), BE_ERR_INVALID_FORMAT);
    EXPECT_EQ(ReadFile(Name), C.Bytes);
  }
  // Enc.Stream has had no WriteInfoTag call yet. A file that cannot be found gives
  // BE_ERR_ENCODER_FAILURE rather than a format refusal.
  EXPECT_EQ(Lib.WriteInfoTag(Enc.Stream, Dir.File("missing.mp3").c_str()), BE_ERR_ENCODER_FAILURE);
}

// Without bWriteVBRHeader there is no tag to write: the call still succeeds and the file stays
// unchanged.
TEST(InfoTagTest, StreamWithoutTagFrameWritesNothing) {
  EncoderLibrary Lib(LAME_ENC_PATH);
  testsupport::TempDir Dir;
  const std::string Name = Dir.File("out.mp3");
  HBE_STREAM Stream = 0;
  const auto Mp3 = EncodeAll(Lib, ExtendedConfig(44100, BE_MP3_MODE_STEREO, 128),
                             Sine(44100, 2, 0.5), Stream);
  WriteFile(Name, Mp3);
  ASSERT_EQ(Lib.CloseStream(Stream), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(Lib.WriteInfoTag(Stream, Name.c_str()), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(ReadFile(Name), Mp3);
}

// After one successful write the handle is spent. A second call with it, like handle 0, gives
// BE_ERR_INVALID_HANDLE.
TEST(InfoTagTest, TagIsGivenOutOnceAndOnlyForKnownStreams) {
  EncoderLibrary Lib(LAME_ENC_PATH);
  testsupport::TempDir Dir;
  const std::string Name = Dir.File("out.mp3");
  Encoded Enc = EncodeTagged(Lib, false);
  WriteFile(Name, Enc.Mp3);
  ASSERT_EQ(Lib.CloseStream(Enc.Stream), BE_ERR_SUCCESSFUL);
  ASSERT_EQ(Lib.WriteInfoTag(Enc.Stream, Name.c_str()), BE_ERR_SUCCESSFUL);
  EXPECT_EQ(Lib.WriteInfoTag(Enc.Stream, Name.c_str()), BE_ERR_INVALID_HANDLE);
  EXPECT_EQ(Lib.WriteInfoTag(0, Name.c_str()), BE_ERR_INVALID_HANDLE);
}

}  // namespace
