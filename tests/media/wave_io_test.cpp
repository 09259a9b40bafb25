/*
 * Tests the wave I/O record layer built around TWaveIOInfo. Files written through CreateWaveInfo,
 * WaveIOCreateFile, WriteWaveData and FinishWaveFile are compared byte for byte with files
 * assembled by riffbytes, then read back. ReadWaveMemoryInfo is run against hand-built and
 * malformed images, checking result codes and the data size after repairs. INFO text handling,
 * seeking and reading or extending a reopened file, the 32-bit size limit, and a random mutation
 * run over the reader are also covered. A record is made by a create or read call, reopened for
 * I/O, completed by FinishWaveFile, and released with FreeWaveInfo.
 */
#include "media/wave_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "media/riff_bytes.h"
#include "media/riff_reader_exercise.h"
#include "support/temp_dir.h"

namespace {

using namespace riffbytes;

// Byte i is (i * 37 + seed) mod 256, so neighbours differ and any dropped or shifted byte shows
// up; seed 1 starts 1, 38, 75.
Bytes Pattern(size_t n, int seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + seed);
  return b;
}

// cbSize is passed separately because riffbytes::Format carries no extra-byte count.
WAVEFORMATEX ToWfx(const Format& f, std::uint16_t cbSize = 0) {
  WAVEFORMATEX w{};
  w.wFormatTag = f.tag;
  w.nChannels = f.channels;
  w.nSamplesPerSec = f.rate;
  w.nAvgBytesPerSec = f.byteRate;
  w.nBlockAlign = f.blockAlign;
  w.wBitsPerSample = f.bits;
  w.cbSize = cbSize;
  return w;
}

// A 40-byte header for a 1x1, 24-bit BI_RGB image, its single row padded to 4 bytes, followed by
// `trailing` bytes of 0xEE. The written DISP chunk is expected to equal Dib1x1With(0), so the
// trailing bytes must not reach the file.
Bytes Dib1x1With(size_t trailing) {
  Bytes b;
  Put32(b, 40);  // biSize
  Put32(b, 1);   // width
  Put32(b, 1);   // height
  Put16(b, 1);   // planes
  Put16(b, 24);  // bits
  Put32(b, 0);   // BI_RGB
  Put32(b, 0);   // image size left 0: one 4-byte row
  // Horizontal and vertical resolution, colours used and colours important, all zero.
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  // The three bytes of the one pixel, then a zero that pads the row to four bytes.
  PutText(b, "\x10\x20\x30");
  b.push_back(0);
  b.insert(b.end(), trailing, 0xEE);
  return b;
}

// Packs four characters into a FOURCC, with no flags.
FOURCC Id(const char* s) { return mmioStringToFOURCC(s, 0); }

struct WriteCase {
  const char* name;
  Format format;
  Bytes extra;  // cbSize bytes of a non-PCM format
  size_t dataBytes;
  bool withInfo;
  bool withDisp;
  // The sample count the record must report after writing and after reading back.
  std::uint32_t expectedFrames;
};

class WrittenWave : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WrittenWave, MatchesTheHandBuiltFileAndReadsBack) {
  const WriteCase& c = GetParam();
  testsupport::TempDir dir;
  const std::string name = dir.File("out.wav");
  // The extra bytes must directly follow the 18-byte WAVEFORMATEX, as cbSize describes, so both
  // share one buffer.
  Bytes wfx(sizeof(WAVEFORMATEX));
  const WAVEFORMATEX w = ToWfx(c.format, static_cast<std::uint16_t>(c.extra.size()));
  std::memcpy(wfx.data(), &w, sizeof(w));
  wfx.insert(wfx.end(), c.extra.begin(), c.extra.end());

  TWaveIOInfo* info = nullptr;
  ASSERT_EQ(CreateWaveInfo(info, reinterpret_cast<const WAVEFORMATEX*>(wfx.data())), 0);
  if (c.withInfo) {
    // Set out of table order: the file has them in table order.
    ASSERT_EQ(SetInfoText(info->InfoList, FindInfoNode(info->InfoList, Id("INAM")), 1, "Tone", 0), 0);
    ASSERT_EQ(SetInfoText(info->InfoList, FindInfoNode(info->InfoList, Id("ICMT")), 1, "made here", 0), 0);
    // An empty text: the expected INFO list has no IART item.
    ASSERT_EQ(SetInfoText(info->InfoList, FindInfoNode(info->InfoList, Id("IART")), 1, "", 0), 0);
  }
  // Three DISP nodes: CF_TEXT is expected back with a terminator added, CF_DIB without its
  // trailing bytes, and clipboard format 2 is not written at all.
  if (c.withDisp) {
    TRiffDispNode text;
    text.ClipboardFormat = CF_TEXT;
    PutText(text.Data, "caption");  // no terminator stored
    info->DispList->Nodes.push_back(text);
    TRiffDispNode dib;
    dib.ClipboardFormat = CF_DIB;
    dib.Data = Dib1x1With(6);
    info->DispList->Nodes.push_back(dib);
    TRiffDispNode other;
    other.ClipboardFormat = 2;
    PutText(other.Data, "not written");
    info->DispList->Nodes.push_back(other);
  }
  ASSERT_EQ(WaveIOCreateFile(info, name.c_str()), 0);
  const Bytes data = Pattern(c.dataBytes);
  // Two writes, the second odd-sized where the data is.
  const std::int64_t first = static_cast<std::int64_t>(c.dataBytes / 2);
  if (first > 0) {
    ASSERT_EQ(WriteWaveData(info, data.data(), first), first);
  }
  const std::int64_t rest = static_cast<std::int64_t>(c.dataBytes) - first;
  if (rest > 0) {
    ASSERT_EQ(WriteWaveData(info, data.data() + first, rest), rest);
  }
  ASSERT_EQ(FinishWaveFile(info), 0);
  // For PCM this is bytes over block align: 6 bytes of 8-bit stereo make 3 frames. The other
  // formats expect 505 frames for one 256-byte block and 160 frames for 20 bytes at 1000 bytes a
  // second and 8000 Hz.
  EXPECT_EQ(info->SampleCount, c.expectedFrames);
  // Completing the file also closes its handle.
  EXPECT_EQ(info->Handle, nullptr);
  ASSERT_EQ(FreeWaveInfo(info), 0);

  // Expected layout: fmt, data, a fact chunk holding the frame count for non-PCM formats, the DISP
  // chunks, and the INFO list last.
  const bool pcm = c.format.tag == 1;
  Bytes chunks = Chunk("fmt ", FmtBody(c.format, pcm ? nullptr : &c.extra));
  chunks = Cat({chunks, Chunk("data", data)});
  if (!pcm) {
    Bytes fact;
    Put32(fact, c.expectedFrames);
    chunks = Cat({chunks, Chunk("fact", fact)});
  }
  if (c.withDisp) {
    Bytes caption;
    PutText(caption, "caption");
    caption.push_back(0);
    chunks = Cat({chunks, DispChunk(1, caption), DispChunk(8, Dib1x1With(0))});
  }
  if (c.withInfo) chunks = Cat({chunks, InfoList({{"ICMT", "made here"}, {"INAM", "Tone"}})});
  const Bytes expected = Riff("WAVE", chunks);
  EXPECT_EQ(ReadFile(name), expected);

  TWaveIOInfo* back = nullptr;
  ASSERT_EQ(ReadWaveFileInfo(back, name.c_str()), 0);
  EXPECT_EQ(back->DataSize, static_cast<std::int64_t>(c.dataBytes));
  EXPECT_EQ(back->SampleCount, c.expectedFrames);
  const std::int64_t fmtBody = 18 + static_cast<std::int64_t>(c.extra.size());
  // PCM writes a 16-byte fmt body, so the data starts at 12 + 24 + 8 = 44. Other formats write 18
  // + extra bytes padded to even, after 28 bytes of headers: 2 extra bytes give 48, and 3 give 28
  // + 21 + 1 = 50.
  EXPECT_EQ(back->DataOffset, pcm ? 44 : 28 + fmtBody + (fmtBody & 1));
  if (c.withInfo) {
    EXPECT_EQ(GetInfoText(back->InfoList, FindInfoNode(back->InfoList, Id("INAM"))), "Tone");
    EXPECT_EQ(GetInfoText(back->InfoList, FindInfoNode(back->InfoList, Id("ICMT"))), "made here");
  }
  // Only the two nodes that were written come back.
  EXPECT_EQ(back->DispList->Nodes.size(), c.withDisp ? 2u : 0u);
  FreeWaveInfo(back);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WrittenWave,
    ::testing::Values(
        WriteCase{"Mono8At8000OddData", Pcm(8, 1, 8000), {}, 5, false, false, 5},
        WriteCase{"Mono8At11025WithInfoAndDisp", Pcm(8, 1, 11025), {}, 7, true, true, 7},
        WriteCase{"Stereo8At22050WithInfo", Pcm(8, 2, 22050), {}, 6, true, false, 3},
        WriteCase{"Stereo16At44100", Pcm(16, 2, 44100), {}, 12, false, false, 3},
        WriteCase{"Stereo16At96000WithInfoAndDisp", Pcm(16, 2, 96000), {}, 16, true, true, 4},
        WriteCase{"Mono16At48000Empty", Pcm(16, 1, 48000), {}, 0, false, false, 0},
        WriteCase{"ImaAdpcmWithFact", {0x11, 1, 8000, 4055, 256, 4}, {0xF9, 0x01}, 256, true, false, 505},
        WriteCase{"OddExtraBytes", {0x9999, 1, 8000, 1000, 10, 0}, {1, 2, 3}, 20, false, true, 160}),
    [](const ::testing::TestParamInfo<WriteCase>& i) { return std::string(i.param.name); });

// --- Reading files this system did not write -------------------------------------------

const Format kStereo16 = Pcm(16, 2, 44100);

// A PCM fmt chunk without cbSize.
Bytes Fmt(const Format& f) { return Chunk("fmt ", FmtBody(f)); }

struct ReadCase {
  const char* name;
  Bytes file;
  int code;
  std::int64_t dataSize;
  // dataSize is the size after the reader's repairs, not the value in the header.
  std::uint16_t blockAlign;  // after reading (0: not checked)
};

class ReadWave : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadWave, GivesItsResultAndDataSize) {
  const ReadCase& c = GetParam();
  TWaveIOInfo* info = nullptr;
  // A failing read must leave the record pointer null; a successful one must keep the data range
  // inside the image.
  ASSERT_EQ(ReadWaveMemoryInfo(info, c.file.data(), static_cast<std::int64_t>(c.file.size())), c.code);
  if (c.code != 0) {
    EXPECT_EQ(info, nullptr);
    return;
  }
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->DataSize, c.dataSize);
  EXPECT_LE(info->DataOffset + info->DataSize, static_cast<std::int64_t>(c.file.size()));
  if (c.blockAlign != 0) {
    EXPECT_EQ(info->Format()->nBlockAlign, c.blockAlign);
  }
  FreeWaveInfo(info);
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }

// Builds a fmt chunk that claims cbSize extra bytes without holding them.
Bytes WithCbSize(const Format& f, int cbSize) { return Chunk("fmt ", FmtBody(f, nullptr, cbSize)); }

Format Changed(Format f, void (*change)(Format&)) {
  change(f);
  return f;
}

// 12 + 24 + 8 + 32 = 76 bytes, with the data at offset 44 and 8 frames of 4 bytes.
const Bytes kPlain = Riff("WAVE", Cat({Fmt(kStereo16), Chunk("data", Pattern(32))}));

// Successful reads clip data sizes of zero, too large or near 4 GiB to the bytes present, trimmed
// to whole blocks: 42 bytes become 40 and 34 become 32. A pad byte never counts as data, and an
// empty data chunk yields to a later one. Rejections give 106 for a bad RIFF header or form, a
// truncated header or fmt, zero rate or channels, zero non-PCM align, 4-bit PCM, or missing format
// extras. They give 101 when no fmt is found, including when a huge chunk size jumps past it.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadWave,
    ::testing::Values(
        ReadCase{"Plain", kPlain, 0, 32, 4},
        ReadCase{"DataSizeZeroRunsToTheEnd",
                 Riff("WAVE", Cat({Fmt(kStereo16), Chunk("data", Zeros(40), 0)})), 0, 40, 4},
        ReadCase{"DataAndRiffSizeZero",
                 Riff("WAVE", Cat({Fmt(kStereo16), Chunk("data", Pattern(42), 0)}), 0), 0, 40, 4},
        ReadCase{"EmptyDataThenInfo",
                 Riff("WAVE", Cat({Fmt(kStereo16), Chunk("data", {}), InfoList({{"INAM", "x"}})})), 0, 0, 4},
        ReadCase{"DataSizePastTheFile",
                 Riff("WAVE", Cat({Fmt(kStereo16), Chunk("data", Pattern(34), 1000000)})), 0, 32, 4},
        ReadCase{"DataSizeNearFourGiB",
                 Riff("WAVE", Cat({Fmt(kStereo16), Chunk("data", Pattern(32), 0xFFFFFFFF)})), 0, 32, 4},
        ReadCase{"RiffSizeNearFourGiB", Riff("WAVE", Cat({Fmt(kStereo16), Chunk("data", Pattern(32))}), 0xFFFFFFFF),
                 0, 32, 4},
        ReadCase{"DataEndsAtTheList",
                 Riff("WAVE", Cat({Fmt(kStereo16), Chunk("data", Pattern(32)), InfoList({{"INAM", "x"}})})), 0,
                 32, 4},
        ReadCase{"OddDataKeepsItsPadByteOut",
                 Riff("WAVE", Cat({Fmt(Pcm(8, 1, 8000)), Chunk("data", Pattern(5)), InfoList({{"INAM", "x"}})})),
                 0, 5, 1},
        ReadCase{"WrongAlignAndRateRepaired",
                 Riff("WAVE", Cat({Fmt(Changed(kStereo16,
                                               [](Format& f) {
                                                 // Neither value fits 16-bit stereo, whose block
                                                 // align is 4 and byte rate 176400; the reader must
                                                 // report an align of 4.
                                                 f.blockAlign = 3;
                                                 f.byteRate = 7;
                                               })),
                                   Chunk("data", Pattern(32))})),
                 0, 30, 4},
        ReadCase{"PcmAlignZeroRepaired",
                 Riff("WAVE", Cat({Fmt(Changed(kStereo16, [](Format& f) { f.blockAlign = 0; })),
                                   Chunk("data", Pattern(34))})),
                 0, 32, 4},
        ReadCase{"EmptyDataGivesWayToTheNext",
                 Riff("WAVE", Cat({Fmt(kStereo16), Chunk("data", {}), Chunk("data", Pattern(32))})), 0, 32, 4},
        ReadCase{"FactIgnored",
                 Riff("WAVE", Cat({Fmt(kStereo16), Chunk("fact", {99, 0, 0, 0}), Chunk("data", Pattern(32))})), 0,
                 32, 4},
        ReadCase{"SecondFmtEndsTheWalk",
                 Riff("WAVE", Cat({Fmt(kStereo16), Fmt(Pcm(8, 1, 8000)), Chunk("data", Pattern(32))})), 0, 0, 4},
        ReadCase{"FormatWithoutData", Riff("WAVE", Fmt(kStereo16)), 0, 0, 4},
        ReadCase{"CbSizePastTheFmtChunk",
                 Riff("WAVE", Cat({WithCbSize({6, 1, 8000, 8000, 1, 8}, 200), Chunk("data", Pattern(512))})),
                 0, 512, 1},
        // Without the extra bytes its tag needs, a format can't say how its samples lie.
        ReadCase{"ImaAdpcmFmtWithoutSamplesPerBlock",
                 Riff("WAVE", Cat({WithCbSize({0x11, 1, 8000, 4055, 256, 4}, 200), Chunk("data", Pattern(512))})),
                 106, 0, 0},
        ReadCase{"ExtensibleFmtWithoutItsSubFormat",
                 Riff("WAVE", Cat({WithCbSize({0xFFFE, 2, 44100, 176400, 4, 16}, 2), Chunk("data", Pattern(32))})),
                 106, 0, 0},
        ReadCase{"NotRiff", Cat({Bytes{'R', 'I', 'F', 'X'}, Bytes(kPlain.begin() + 4, kPlain.end())}), 106, 0, 0},
        ReadCase{"RiffOfAnotherForm", Riff("AVI ", Cat({Fmt(kStereo16), Chunk("data", Pattern(32))})), 106, 0, 0},
        ReadCase{"TruncatedRiffHeader", Bytes(kPlain.begin(), kPlain.begin() + 10), 106, 0, 0},
        ReadCase{"NoFmt", Riff("WAVE", Chunk("data", Pattern(32))), 101, 0, 0},
        ReadCase{"NothingAfterTheForm", Riff("WAVE", {}), 101, 0, 0},
        ReadCase{"FmtCutShort", Bytes(kPlain.begin(), kPlain.begin() + 26), 106, 0, 0},
        ReadCase{"ZeroRate", Riff("WAVE", Cat({Fmt(Changed(kStereo16, [](Format& f) { f.rate = 0; })),
                                               Chunk("data", Pattern(32))})),
                 106, 0, 0},
        ReadCase{"ZeroChannels", Riff("WAVE", Cat({Fmt(Changed(kStereo16, [](Format& f) { f.channels = 0; })),
                                                   Chunk("data", Pattern(32))})),
                 106, 0, 0},
        ReadCase{"NonPcmZeroAlign",
                 Riff("WAVE", Cat({WithCbSize({0x11, 1, 8000, 4055, 0, 4}, 0), Chunk("data", Pattern(32))})), 106,
                 0, 0},
        ReadCase{"PcmFourBitsMono",
                 Riff("WAVE", Cat({Fmt({1, 1, 8000, 4000, 1, 4}), Chunk("data", Pattern(32))})), 106, 0, 0},
        ReadCase{"ChunkSizeNearFourGiBBeforeFmt",
                 Riff("WAVE", Cat({Chunk("junk", Pattern(4), 0xFFFFFFF8), Fmt(kStereo16), Chunk("data", Pattern(32))})),
                 101, 0, 0}),
    [](const ::testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.name); });

// cbSize claims 40 extra bytes but the chunk holds 3; the record keeps cbSize 3 and at least 18 +
// 3 = 21 format bytes.
TEST(WaveIO, CbSizeIsCutToTheExtraBytesTheChunkHolds) {
  Bytes extra = {1, 2, 3};
  const Bytes file = Riff("WAVE", Cat({Chunk("fmt ", FmtBody({0x11, 1, 8000, 4055, 256, 4}, &extra, 40)),
                                       Chunk("data", Pattern(256))}));
  TWaveIOInfo* info = nullptr;
  ASSERT_EQ(ReadWaveMemoryInfo(info, file.data(), static_cast<std::int64_t>(file.size())), 0);
  EXPECT_EQ(info->Format()->cbSize, 3);
  EXPECT_GE(info->FormatBytes.size(), 21u);
  FreeWaveInfo(info);
}

// INAM's 3 bytes are followed by the pad byte 'Z', which must not join its text. ICMT claims
// 0xFFFFFFF0 bytes, but only the four bytes of "tail" remain in the chunk, so its text must stop
// there.
TEST(WaveIO, InfoTextsStayInsideTheirSubChunks) {
  Bytes info;
  PutText(info, "INFO");
  PutText(info, "INAM");
  Put32(info, 3);
  PutText(info, "abc");  // no terminator, then the pad byte
  info.push_back('Z');
  PutText(info, "IART");
  Put32(info, 4);
  PutText(info, "Anna");
  PutText(info, "ICMT");
  Put32(info, 0xFFFFFFF0);  // runs past the chunk
  PutText(info, "tail");
  const Bytes file = Riff("WAVE", Cat({Fmt(kStereo16), Chunk("data", Pattern(32)), Chunk("LIST", info),
                                       InfoList({{"IART", "Later"}})}));
  TWaveIOInfo* wave = nullptr;
  ASSERT_EQ(ReadWaveMemoryInfo(wave, file.data(), static_cast<std::int64_t>(file.size())), 0);
  // The later LIST INFO wins; nothing of the first stays.
  EXPECT_EQ(GetInfoText(wave->InfoList, FindInfoNode(wave->InfoList, Id("IART"))), "Later");
  EXPECT_EQ(GetInfoText(wave->InfoList, FindInfoNode(wave->InfoList, Id("INAM"))), "");
  FreeWaveInfo(wave);

  const Bytes single = Riff("WAVE", Cat({Fmt(kStereo16), Chunk("data", Pattern(32)), Chunk("LIST", info)}));
  ASSERT_EQ(ReadWaveMemoryInfo(wave, single.data(), static_cast<std::int64_t>(single.size())), 0);
  EXPECT_EQ(GetInfoText(wave->InfoList, FindInfoNode(wave->InfoList, Id("INAM"))), "abc");
  EXPECT_EQ(GetInfoText(wave->InfoList, FindInfoNode(wave->InfoList, Id("IART"))), "Anna");
  EXPECT_EQ(GetInfoText(wave->InfoList, FindInfoNode(wave->InfoList, Id("ICMT"))), "tail");
  FreeWaveInfo(wave);
}

// A raw INFO body with INAM's 5-byte text "Song" plus its terminator and pad byte, parsed
// directly. Its text begins 8 bytes in, after the id and size. The trace: setting the file's own
// text makes no replacement; "Other" makes one with Flags 1; "" drops it with Flags 2, and the
// file text shows again. A null text with flags 1 keeps "Again", and flags 2 restores "Song".
TEST(WaveIO, SetInfoTextKeepsFileTextsAndRemovesReplacements) {
  Bytes chunk;
  PutText(chunk, "INAM");
  Put32(chunk, 5);
  PutText(chunk, "Song");
  chunk.push_back(0);
  chunk.push_back(0);
  TRiffInfoList* list = nullptr;
  ASSERT_EQ(CreateInfoList(list), 0);
  list->ChunkBytes = chunk;
  ASSERT_EQ(ParseInfoChunk(list), 0);
  TRiffInfoNode* node = FindInfoNode(list, Id("INAM"));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->TextOffset, 8);
  EXPECT_EQ(SetInfoText(list, node, 1, "Song", 0), 0);
  EXPECT_FALSE(node->HasReplacement) << "the file's own text is no replacement";
  EXPECT_EQ(SetInfoText(list, node, 1, "Other", 0), 0);
  EXPECT_EQ(GetInfoText(list, node), "Other");
  EXPECT_EQ(node->Flags, 1);
  EXPECT_EQ(SetInfoText(list, node, 1, "", 0), 0);
  EXPECT_FALSE(node->HasReplacement);
  EXPECT_EQ(node->Flags, 2);
  EXPECT_EQ(GetInfoText(list, node), "Song");
  EXPECT_EQ(SetInfoText(list, node, 1, "Again", 0), 0);
  EXPECT_EQ(SetInfoText(list, node, 1, nullptr, 0), 0);
  EXPECT_EQ(GetInfoText(list, node), "Again") << "without bit 1 no text given changes nothing";
  EXPECT_EQ(SetInfoText(list, node, 2, nullptr, 0), 0);
  EXPECT_EQ(GetInfoText(list, node), "Song");
  EXPECT_EQ(FindInfoNode(list, Id("XXXX")), nullptr);
  EXPECT_EQ(FreeInfoList(list), 0);
  // FreeInfoList clears the caller's pointer, so a second free reports RIFFERR_BADPARAM.
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(FreeInfoList(list), RIFFERR_BADPARAM);
  EXPECT_EQ(WriteInfoChunk(nullptr, list), RIFFERR_BADPARAM);
}

// --- Seeking, reading and writing through the record ------------------------------------

class WaveFile : public ::testing::Test {
 protected:
  // Every test writes its image to the same in.wav in its own temp directory.
  std::string Make(const Bytes& bytes) {
    const std::string name = dir_.File("in.wav");
    WriteFile(name, bytes);
    return name;
  }
  testsupport::TempDir dir_;
};

// kPlain holds 8 frames of 4 bytes. Seeking to frame 2 leaves 24 bytes, and 8 bytes read from
// there equal pattern bytes 8 to 15, ending at frame 4. A seek to 1000 clamps to frame 7, which
// leaves the last 4 bytes. Reading past the end or after closing returns -1.
TEST_F(WaveFile, SeekLimitsAndReadsToTheEnd) {
  const std::string name = Make(kPlain);
  EXPECT_TRUE(IsWaveFile(name.c_str()));
  TWaveIOInfo* info = nullptr;
  ASSERT_EQ(ReadWaveFileInfo(info, name.c_str()), 0);
  EXPECT_EQ(info->Handle, nullptr) << "reading the layout closes the file";
  EXPECT_EQ(info->Access, static_cast<DWORD>(MMIO_READWRITE));
  ASSERT_EQ(ReopenWaveFile(info), 0);
  ASSERT_EQ(SetWaveIOBuffer(info, 7), 0);
  EXPECT_EQ(SetWaveIOBuffer(info, -1), WIOERR_FORMAT);
  EXPECT_EQ(SeekWaveData(info, -1), WIOERR_FILEERROR);

  const Bytes pattern = Pattern(32);
  Bytes buf(100);
  ASSERT_EQ(SeekWaveData(info, 2), 0);
  EXPECT_EQ(info->BytesRemaining, 24);
  ASSERT_EQ(ReadWaveData(info, buf.data(), 8), 8);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 8, pattern.begin() + 8));
  EXPECT_EQ(info->Position, 4);

  ASSERT_EQ(SeekWaveData(info, 1000), 0);
  EXPECT_EQ(info->Position, 7) << "beyond the end lands on the last sample";
  ASSERT_EQ(ReadWaveData(info, buf.data(), 100), 4);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 4, pattern.begin() + 28));
  EXPECT_EQ(info->BytesRemaining, 0);
  EXPECT_EQ(info->Position, 8);
  EXPECT_EQ(ReadWaveData(info, buf.data(), 100), -1) << "nothing left";
  EXPECT_EQ(FinishWaveFile(info), 0) << "nothing written: only closed";
  EXPECT_EQ(ReadFile(name), kPlain);
  EXPECT_EQ(ReadWaveData(info, buf.data(), 4), -1) << "closed";
  FreeWaveInfo(info);
}

// The file is cut by 8 bytes after its layout was read, so the reopened record gets only 24 of the
// 32 data bytes and then reports the data used up.
TEST_F(WaveFile, AFileCutShortAfterReadingEndsTheDataEarly) {
  const std::string name = Make(kPlain);
  TWaveIOInfo* info = nullptr;
  ASSERT_EQ(ReadWaveFileInfo(info, name.c_str()), 0);
  ASSERT_EQ(::truncate(name.c_str(), static_cast<off_t>(kPlain.size() - 8)), 0);
  ASSERT_EQ(ReopenWaveFile(info), 0);
  Bytes buf(64);
  EXPECT_EQ(ReadWaveData(info, buf.data(), 64), 24);
  EXPECT_EQ(info->BytesRemaining, 0);
  EXPECT_EQ(ReadWaveData(info, buf.data(), 64), -1);
  FreeWaveInfo(info);
}

// Four samples exist, the write starts at sample 2, and 8 bytes make 4 samples, so two are
// overwritten and two added, 6 in all. Completing rewrites the data and RIFF sizes and keeps the
// INFO list after the grown data.
TEST_F(WaveFile, WritingIntoAnExistingFileExtendsItAndRewritesBothSizes) {
  const Format mono16 = Pcm(16, 1, 8000);
  const std::string name =
      Make(Riff("WAVE", Cat({Fmt(mono16), Chunk("data", Pattern(8)), InfoList({{"IART", "abc"}})})));
  TWaveIOInfo* info = nullptr;
  ASSERT_EQ(ReadWaveFileInfo(info, name.c_str()), 0);
  ASSERT_EQ(info->SampleCount, 4);
  ASSERT_EQ(ReopenWaveFile(info), 0);
  ASSERT_EQ(SeekWaveData(info, 2), 0);
  const Bytes more = Pattern(8, 100);
  ASSERT_EQ(WriteWaveData(info, more.data(), 8), 8);
  EXPECT_EQ(info->SampleCount, 6);
  EXPECT_EQ(info->Position, 6);
  ASSERT_EQ(FinishWaveFile(info), 0);
  EXPECT_EQ(info->EndSample, 6);
  FreeWaveInfo(info);

  Bytes data = Pattern(8);
  data.resize(4);
  data.insert(data.end(), more.begin(), more.end());
  EXPECT_EQ(ReadFile(name), Riff("WAVE", Cat({Fmt(mono16), Chunk("data", data), InfoList({{"IART", "abc"}})})));
}

// Seeking back to frame 0 after writing 32 bytes must not shorten the data: completion keeps all
// 32, and the file equals kPlain exactly.
TEST_F(WaveFile, CompletingAfterSeekingBackKeepsEveryByteWritten) {
  const std::string name = dir_.File("new.wav");
  WAVEFORMATEX w = ToWfx(kStereo16);
  TWaveIOInfo* info = nullptr;
  ASSERT_EQ(CreateWaveInfo(info, &w), 0);
  ASSERT_EQ(WaveIOCreateFile(info, name.c_str()), 0);
  const Bytes data = Pattern(32);
  ASSERT_EQ(WriteWaveData(info, data.data(), 32), 32);
  ASSERT_EQ(SeekWaveData(info, 0), 0);
  EXPECT_EQ(info->BytesRemaining, 32);
  ASSERT_EQ(FinishWaveFile(info), 0);
  FreeWaveInfo(info);
  EXPECT_EQ(ReadFile(name), kPlain);
}

TEST_F(WaveFile, CreationFailuresAndMissingArguments) {
  WAVEFORMATEX w = ToWfx(kStereo16);
  TWaveIOInfo* info = nullptr;
  EXPECT_EQ(CreateWaveInfo(info, nullptr), WIOERR_BADPARAM);
  ASSERT_EQ(CreateWaveInfo(info, &w), 0);
  EXPECT_EQ(WaveIOCreateFile(nullptr, "x.wav"), WIOERR_BADPARAM);
  EXPECT_EQ(WaveIOCreateFile(info, nullptr), WIOERR_BADPARAM);
  // The parent directory does not exist, so creating the file fails.
  const std::string bad = dir_.File("missing/dir.wav");
  EXPECT_EQ(WaveIOCreateFile(info, bad.c_str()), WIOERR_FILEERROR);
  // After the failed create, reopening fails and writing returns -1, yet finishing and freeing
  // still succeed. A second free on the same variable reports WIOERR_BADPARAM.
  EXPECT_EQ(ReopenWaveFile(info), WIOERR_FILEERROR) << "no file was made";
  EXPECT_EQ(WriteWaveData(info, "abcd", 4), -1);
  EXPECT_EQ(FinishWaveFile(info), 0);
  EXPECT_EQ(FreeWaveInfo(info), 0);
  EXPECT_EQ(FreeWaveInfo(info), WIOERR_BADPARAM);
  EXPECT_FALSE(IsWaveFile(dir_.File("absent.wav").c_str()));
  TWaveIOInfo* none = nullptr;
  // A null image or a zero length is reported as WIOERR_FILEERROR and leaves the pointer null.
  EXPECT_EQ(ReadWaveMemoryInfo(none, nullptr, 10), WIOERR_FILEERROR);
  EXPECT_EQ(ReadWaveMemoryInfo(none, kPlain.data(), 0), WIOERR_FILEERROR);
}

TEST_F(WaveFile, AWriteThatWouldPassFourGiBIsRefusedAndTheFileStillCompletes) {
  const std::string name = dir_.File("long.wav");
  WAVEFORMATEX w = ToWfx(kStereo16);
  TWaveIOInfo* info = nullptr;
  ASSERT_EQ(CreateWaveInfo(info, &w), 0);
  ASSERT_EQ(SetInfoText(info->InfoList, FindInfoNode(info->InfoList, Id("INAM")), 1, "Long", 0), 0);
  ASSERT_EQ(WaveIOCreateFile(info, name.c_str()), 0);
  const Bytes data = Pattern(32);
  ASSERT_EQ(WriteWaveData(info, data.data(), 32), 32);
  // Stand in for four hours of audio: the position as if the data had grown that far.
  // With the INFO chunk (12 + 8 + 6 bytes) after the data, the RIFF body would then
  // end one byte past what its 32-bit size can say.
  const std::int64_t riffBody = info->RiffChunk.dwDataOffset;
  // Writing 4 bytes here ends the data 26 bytes before riffBody + 2^32. Adding the 26-byte INFO
  // list ("Long", terminator and pad make 6 text bytes) brings the RIFF body to 2^32 bytes, one
  // more than 0xFFFFFFFF can state.
  const std::int64_t at = riffBody + 0xFFFFFFFFLL - 26 - 4 + 1;
  // The record's handle is moved directly, so the next write starts at this far offset.
  ASSERT_EQ(mmioSeek(info->Handle, at, MMIO_SEEK_SET), at);
  EXPECT_EQ(WriteWaveData(info, data.data(), 4), 0);
  ASSERT_EQ(mmioSeek(info->Handle, at - 1, MMIO_SEEK_SET), at - 1);
  // Five bytes from one byte earlier end at the same place, and their pad byte pushes the body
  // further past the limit.
  EXPECT_EQ(WriteWaveData(info, data.data(), 5), 0) << "odd data needs its pad byte as well";
  ASSERT_EQ(FinishWaveFile(info), 0);
  // Both refused writes leave the data at the 32 bytes written first, and the completed file
  // matches a plain three-chunk WAV.
  EXPECT_EQ(info->DataSize, 32);
  FreeWaveInfo(info);
  EXPECT_EQ(ReadFile(name), Riff("WAVE", Cat({Fmt(kStereo16), Chunk("data", data), InfoList({{"INAM", "Long"}})})));
}

// Mutated WAV images: whatever the bytes, reading never crashes, hangs or reads outside
// the image (the sanitizer build checks the last), and the record stays consistent.
TEST(WaveIO, MutatedImagesAreReadSafely) {
  Bytes adpcmExtra = {0xF9, 0x01};
  const std::vector<Bytes> seeds = {
      Riff("WAVE", Cat({Fmt(kStereo16), Chunk("data", Pattern(32)), InfoList({{"INAM", "x"}, {"IART", "yz"}}),
                        DispChunk(1, {'h', 'i', 0}), DispChunk(8, Dib1x1With(0))})),
      Riff("WAVE", Cat({Chunk("fmt ", FmtBody({0x11, 1, 8000, 4055, 256, 4}, &adpcmExtra)), Chunk("fact", {5, 0, 0, 0}),
                        Chunk("data", Pattern(300))})),
      Riff("WAVE", Cat({Fmt(Pcm(8, 1, 8000)), Chunk("data", Pattern(7), 0)}), 0),
  };
  // A fixed seed makes the 6000 rounds the same on every run, so a failing round number can be
  // replayed.
  std::mt19937 rng(12345);
  // 32-bit values that land on size fields as zero, small odd or even sizes, or values at the
  // signed and unsigned limits.
  const std::uint32_t hostile[] = {0, 1, 3, 4, 5, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF};
  for (int round = 0; round < 6000; ++round) {
    Bytes b = seeds[round % seeds.size()];
    // Each round applies 1 to 4 edits to one of the three seeds in turn.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !b.empty(); ++e) {
      const size_t at = rng() % b.size();
      switch (rng() % 4) {
        case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
        // Truncation can empty the image, which ends the edit loop early.
        case 1: b.resize(at); break;
        case 2: {
          const std::uint32_t v = hostile[rng() % std::size(hostile)];
          // The value is written little-endian and cut off at the end of the image, never growing
          // it.
          for (int i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
          break;
        }
        default: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
      }
    }
    // A copy of exactly the image's size, so that any read past it is caught.
    std::vector<std::uint8_t> exact(b.begin(), b.end());
    // ExerciseRiffReader reads the image and reports whether the resulting record stayed
    // consistent; the round number identifies a failing image.
    ASSERT_TRUE(ExerciseRiffReader(exact.data(), exact.size())) << "round " << round;
  }
}

}  // namespace
