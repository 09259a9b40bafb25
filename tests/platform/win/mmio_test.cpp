/*
 * Tests the mmio file layer: RIFF chunks are created, ascended and descended with the right sizes,
 * offsets and pad bytes. It also covers read-only memory files, buffered random access checked
 * against a plain byte model for several buffer sizes, the 32-bit chunk-size limit, open flags,
 * name parsing, FOURCC conversion, and the info and flush calls. The helpers read and write whole
 * files and build expected bytes in little-endian order, so each file's layout is compared byte
 * for byte.
 */
#include "platform/win/mmio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  // A file that cannot be opened reads as empty.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Append(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }
// Low byte first, as RIFF sizes are stored: 28 becomes 1C 00 00 00.
void Append32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

TEST(Mmio, ChunksWrittenWithSizesAndPadBytesReadBackTheSameWay) {
  testsupport::TempDir dir;
  const std::string name = dir.File("chunks.riff");
  HMMIO h = mmioOpen(name.c_str(), nullptr, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
  ASSERT_NE(h, nullptr);
  MMCKINFO riff;
  riff.fccType = mmioFOURCC('T', 'E', 'S', 'T');
  // MMIO_CREATERIFF writes the RIFF header with a size to be filled in later, followed by the form
  // type; the chunk's offsets are recorded in riff.
  ASSERT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), 0u);
  MMCKINFO odd;
  odd.ckid = mmioFOURCC('o', 'd', 'd', ' ');
  ASSERT_EQ(mmioCreateChunk(h, &odd, 0), 0u);
  ASSERT_EQ(mmioWrite(h, "abc", 3), 3);
  // Ascending writes the real size, 3, into the chunk header and adds one pad byte, because chunk
  // data must end on an even offset.
  ASSERT_EQ(mmioAscend(h, &odd), 0u);
  MMCKINFO list;
  list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
  ASSERT_EQ(mmioCreateChunk(h, &list, MMIO_CREATELIST), 0u);
  ASSERT_EQ(mmioAscend(h, &list), 0u);
  ASSERT_EQ(mmioAscend(h, &riff), 0u);
  ASSERT_EQ(mmioClose(h), 0u);

  Bytes expected;
  Append(expected, "RIFF");
  // The RIFF size leaves out its own 8-byte header: the form type (4), plus the odd chunk (8
  // header + 3 data + 1 pad = 12), plus the LIST (8 header + 4 form type = 12), gives 28. The pad
  // is not counted in odd's own size of 3.
  Append32(expected, 4 + 12 + 12);
  Append(expected, "TEST");
  Append(expected, "odd ");
  Append32(expected, 3);
  Append(expected, "abc");
  expected.push_back(0);
  Append(expected, "LIST");
  Append32(expected, 4);
  Append(expected, "INFO");
  EXPECT_EQ(ReadAll(name), expected);

  h = mmioOpen(name.c_str(), nullptr, MMIO_READ);
  ASSERT_NE(h, nullptr);
  MMCKINFO r;
  r.fccType = mmioFOURCC('T', 'E', 'S', 'T');
  ASSERT_EQ(mmioDescend(h, &r, nullptr, MMIO_FINDRIFF), 0u);
  // Data begins after the 8-byte RIFF header, at the form type.
  EXPECT_EQ(r.dwDataOffset, 8);
  EXPECT_EQ(r.cksize, 28u);
  MMCKINFO sub;
  sub.fccType = mmioFOURCC('I', 'N', 'F', 'O');
  // Layout: odd's header is at 12, "abc" at 20, the pad at 23, the LIST header at 24, so LIST
  // data, which begins with its type, is at 32.
  ASSERT_EQ(mmioDescend(h, &sub, &r, MMIO_FINDLIST), 0u);
  EXPECT_EQ(sub.dwDataOffset, 32);
  ASSERT_EQ(mmioSeek(h, 12, MMIO_SEEK_SET), 12);
  // With flags 0, descend takes whatever chunk starts at the current position, here the first
  // sub-chunk at 12.
  ASSERT_EQ(mmioDescend(h, &sub, &r, 0), 0u);
  EXPECT_EQ(sub.ckid, mmioFOURCC('o', 'd', 'd', ' '));
  EXPECT_EQ(sub.cksize, 3u);
  ASSERT_EQ(mmioAscend(h, &sub), 0u);
  // Ascend goes to 20 + 3 = 23, then over the pad to 24.
  EXPECT_EQ(mmioSeek(h, 0, MMIO_SEEK_CUR), 24) << "ascending skips the pad byte";
  MMCKINFO missing;
  missing.ckid = mmioFOURCC('n', 'o', 'n', 'e');
  ASSERT_EQ(mmioSeek(h, 12, MMIO_SEEK_SET), 12);
  EXPECT_EQ(mmioDescend(h, &missing, &r, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
  EXPECT_EQ(mmioSeek(h, 0, MMIO_SEEK_CUR), 12) << "a failed search restores the position";
  EXPECT_EQ(mmioClose(h), 0u);
}

TEST(Mmio, DescendRefusesTruncatedHeadersAndOtherForms) {
  Bytes data;
  Append(data, "RIFF");
  Append32(data, 4);
  Append(data, "AVI ");
  Append(data, "dat");  // a sub-chunk header cut short
  // The RIFF header and its form type are complete at 12 bytes; only the 3 bytes after them are
  // cut short.
  MMIOINFO info;
  info.fccIOProc = FOURCC_MEM;
  // FOURCC_MEM reads straight from the caller's buffer, so data must outlive the handle.
  info.pchBuffer = reinterpret_cast<char*>(data.data());
  info.cchBuffer = static_cast<std::int64_t>(data.size());
  HMMIO h = mmioOpen(nullptr, &info, MMIO_READ);
  ASSERT_NE(h, nullptr);
  MMCKINFO riff;
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  // A form-type mismatch fails and leaves the position at 0.
  EXPECT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMIOERR_CHUNKNOTFOUND);
  EXPECT_EQ(mmioSeek(h, 0, MMIO_SEEK_CUR), 0);
  riff.fccType = mmioFOURCC('A', 'V', 'I', ' ');
  ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), 0u);
  MMCKINFO sub;
  // Only 3 bytes follow the RIFF header, fewer than a sub-chunk's 8-byte header, so descend
  // refuses and stays at 12.
  EXPECT_EQ(mmioDescend(h, &sub, &riff, 0), MMIOERR_CHUNKNOTFOUND);
  EXPECT_EQ(mmioSeek(h, 0, MMIO_SEEK_CUR), 12);
  EXPECT_EQ(mmioClose(h), 0u);
}

TEST(Mmio, MemoryIsReadOnlyAndSeeksPastItsEnd) {
  Bytes data = {1, 2, 3, 4, 5};
  MMIOINFO info;
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = reinterpret_cast<char*>(data.data());
  info.cchBuffer = 5;
  // Memory files can be opened for reading only.
  EXPECT_EQ(mmioOpen(nullptr, &info, MMIO_READWRITE), nullptr);
  HMMIO h = mmioOpen(nullptr, &info, MMIO_READ);
  ASSERT_NE(h, nullptr);
  std::uint8_t out[8] = {};
  EXPECT_EQ(mmioWrite(h, out, 1), -1);
  EXPECT_EQ(mmioSeek(h, 3, MMIO_SEEK_SET), 3);
  // From position 3 only two bytes remain, 4 and 5, so a read of 8 returns 2.
  EXPECT_EQ(mmioRead(h, out, 8), 2);
  EXPECT_EQ(out[0], 4);
  // Seeking from the end may go past it: 5 + 100 = 105, where reads return 0. A seek before 0
  // fails with -1.
  EXPECT_EQ(mmioSeek(h, 100, MMIO_SEEK_END), 105);
  EXPECT_EQ(mmioRead(h, out, 8), 0);
  EXPECT_EQ(mmioSeek(h, -200, MMIO_SEEK_CUR), -1);
  EXPECT_EQ(mmioClose(h), 0u);
}

// Random reads, writes and seeks against a model of the file, for buffer sizes that put
// the buffer edges everywhere: the file must always read as the model says.
class MmioBuffered : public ::testing::TestWithParam<int> {};

TEST_P(MmioBuffered, MatchesAPlainByteModel) {
  testsupport::TempDir dir;
  const std::string name = dir.File("model.bin");
  Bytes model(300);
  // Byte i starts as i*7 modulo 256, so a read from the wrong offset shows up as a mismatch.
  for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<std::uint8_t>(i * 7);
  WriteAll(name, model);
  HMMIO h = mmioOpen(name.c_str(), nullptr, MMIO_READWRITE);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(mmioSetBuffer(h, nullptr, GetParam()), 0u);
  // The seed is the buffer size, so each instance repeats the same random steps.
  std::mt19937 rng(GetParam());
  std::int64_t pos = 0;
  for (int step = 0; step < 2000; ++step) {
    const int op = static_cast<int>(rng() % 4);
    const std::int64_t n = rng() % 40;
    if (op == 0) {
      // A seek may land up to 19 bytes past the end.
      pos = static_cast<std::int64_t>(rng() % (model.size() + 20));
      ASSERT_EQ(mmioSeek(h, pos, MMIO_SEEK_SET), pos);
    } else if (op == 1) {
      Bytes got(n);
      const std::int64_t r = mmioRead(h, got.data(), n);
      // A read gets what lies between pos and the end, capped at n: with 300 bytes, pos 290 and n
      // 30 give 10; pos 310 gives 0.
      const std::int64_t want = std::clamp<std::int64_t>(static_cast<std::int64_t>(model.size()) - pos, 0, n);
      ASSERT_EQ(r, want) << "step " << step;
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + r, model.begin() + pos)) << "step " << step;
      pos += r;
    } else if (op == 2) {
      Bytes put(n);
      for (auto& b : put) b = static_cast<std::uint8_t>(rng());
      ASSERT_EQ(mmioWrite(h, put.data(), n), n);
      // A write past the end leaves a zero gap: writing 5 bytes at 310 into 300 bytes makes the
      // model 315 bytes long, with 300..309 zero.
      if (pos + n > static_cast<std::int64_t>(model.size())) model.resize(pos + n, 0);
      std::copy(put.begin(), put.end(), model.begin() + pos);
      pos += n;
    } else {
      ASSERT_EQ(mmioSeek(h, 0, MMIO_SEEK_END), static_cast<std::int64_t>(model.size())) << "step " << step;
      pos = static_cast<std::int64_t>(model.size());
    }
  }
  ASSERT_EQ(mmioClose(h), 0u);
  // After close the disk file must equal the model, so buffered writes reach the file on close and
  // any gap reads as zeros.
  EXPECT_EQ(ReadAll(name), model);
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, MmioBuffered, ::testing::Values(0, 1, 7, 64, 8192));

TEST(Mmio, AscendRefusesASizeBeyondThirtyTwoBits) {
  testsupport::TempDir dir;
  const std::string name = dir.File("big.riff");
  HMMIO h = mmioOpen(name.c_str(), nullptr, MMIO_CREATE | MMIO_READWRITE);
  ASSERT_NE(h, nullptr);
  MMCKINFO riff;
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  ASSERT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), 0u);
  // One byte beyond what a 32-bit chunk size can describe, measured from the chunk's data.
  ASSERT_EQ(mmioSeek(h, riff.dwDataOffset + MMIO_MAXCHUNKSIZE + 1, MMIO_SEEK_SET),
            riff.dwDataOffset + MMIO_MAXCHUNKSIZE + 1);
  EXPECT_EQ(mmioAscend(h, &riff), MMIOERR_CANNOTWRITE);
  EXPECT_EQ(mmioClose(h), 0u);
  // The seek alone does not extend the file, and the refused ascend writes nothing, so only the
  // 12-byte RIFF header and form type remain.
  EXPECT_EQ(ReadAll(name).size(), 12u) << "nothing written past the chunk header";
}

TEST(Mmio, OpenFlagsForNamesAndFilesThatCannotBeOpened) {
  testsupport::TempDir dir;
  const std::string name = dir.File("here.bin");
  WriteAll(name, {1, 2});
  const std::string absent = dir.File("absent.bin");

  // MMIO_EXIST returns MMIO_DONE for an existing file rather than a handle, and nullptr for an
  // absent name or a folder.
  EXPECT_EQ(mmioOpen(name.c_str(), nullptr, MMIO_EXIST), MMIO_DONE);
  EXPECT_EQ(mmioOpen(absent.c_str(), nullptr, MMIO_EXIST), nullptr);
  EXPECT_EQ(mmioOpen(dir.Path().c_str(), nullptr, MMIO_EXIST), nullptr) << "a folder is not a file";
  EXPECT_EQ(mmioOpen("", nullptr, MMIO_PARSE), nullptr);
  std::string full;
  // ".." is resolved, while '+' stays part of the name.
  ASSERT_TRUE(mmioParseName((dir.Path() / "x" / ".." / "y+z.wav").c_str(), full));
  EXPECT_EQ(full, (dir.Path() / "y+z.wav").string()) << "names are taken literally, only normalised";

  MMIOINFO info;
  EXPECT_EQ(mmioOpen(absent.c_str(), &info, MMIO_READ), nullptr);
  // When info is given, the reason a failed open is reported in wErrorRet.
  EXPECT_EQ(info.wErrorRet, MMIOERR_FILENOTFOUND);
  EXPECT_EQ(mmioOpen(dir.Path().c_str(), &info, MMIO_READ), nullptr);
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(mmioOpen(fifo.c_str(), &info, MMIO_READ), nullptr) << "a FIFO is refused, not waited on";

  HMMIO h = mmioOpen(name.c_str(), nullptr, MMIO_READ);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(mmioWrite(h, "x", 1), -1) << "opened for reading";
  EXPECT_EQ(mmioClose(h), 0u);

  // MMIO_DELETE reports MMIO_DONE once; the second delete finds nothing and gives nullptr.
  EXPECT_EQ(mmioOpen(name.c_str(), nullptr, MMIO_DELETE), MMIO_DONE);
  EXPECT_EQ(mmioOpen(name.c_str(), nullptr, MMIO_DELETE), nullptr);
  EXPECT_EQ(mmioOpen(name.c_str(), nullptr, MMIO_EXIST), nullptr);
}

TEST(Mmio, StringToFourcc) {
  struct Case {
    const char* text;
    UINT flags;
    FOURCC expected;
  };
  // Text shorter than four characters is padded with spaces, so an empty string gives four spaces.
  // '+' ends the code, and MMIO_TOUPPER raises the case.
  const Case cases[] = {
      {"WAVE", 0, mmioFOURCC('W', 'A', 'V', 'E')},
      {"fmt", 0, mmioFOURCC('f', 'm', 't', ' ')},
      {"data+more", 0, mmioFOURCC('d', 'a', 't', 'a')},
      {"info", MMIO_TOUPPER, mmioFOURCC('I', 'N', 'F', 'O')},
      {"", 0, mmioFOURCC(' ', ' ', ' ', ' ')},
  };
  for (const Case& c : cases) EXPECT_EQ(mmioStringToFOURCC(c.text, c.flags), c.expected) << c.text;
}

TEST(Mmio, GetInfoReportsThePositionAndFlushWritesTheBuffer) {
  testsupport::TempDir dir;
  const std::string name = dir.File("flush.bin");
  HMMIO h = mmioOpen(name.c_str(), nullptr, MMIO_CREATE | MMIO_READWRITE);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(mmioWrite(h, "hello", 5), 5);
  // The five bytes stay in the buffer, so the file is still empty on disk.
  EXPECT_TRUE(ReadAll(name).empty()) << "still in the buffer";
  MMIOINFO info;
  ASSERT_EQ(mmioGetInfo(h, &info), 0u);
  // lDiskOffset gives the logical position, which counts the bytes still held in the buffer.
  EXPECT_EQ(info.lDiskOffset, 5);
  EXPECT_EQ(info.cchBuffer, MMIO_DEFAULTBUFFER);
  ASSERT_EQ(mmioFlush(h), 0u);
  EXPECT_EQ(ReadAll(name).size(), 5u);
  // A negative buffer size is refused.
  EXPECT_EQ(mmioSetBuffer(h, nullptr, -1), MMSYSERR_INVALPARAM);
  EXPECT_EQ(mmioClose(h), 0u);
}

}  // namespace
