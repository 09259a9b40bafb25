/*
 * Checks the stream classes. Checked reads and writes raise EReadError or EWriteError with fixed
 * texts, and file opens and creates raise EFOpenError or EFCreateError naming the file and the
 * system's reason. File positions and sizes go past 4 GiB, and a memory stream fills gaps with
 * zeros and moves nothing outside its data. CopyFrom, LoadFromFile and SaveToFile move whole
 * contents between files and memory.
 */
#include "platform/vcl/streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

#include "platform/vcl/exceptions.h"
#include "support/raised_text.h"
#include "support/temp_dir.h"

namespace {

std::string Message(const std::function<void()>& f) { return testsupport::RaisedText<Exception>(f); }

TEST(Streams, CheckedReadsAndWritesRaiseTheLibraryTexts) {
  testsupport::TempDir dir;
  const std::string name = dir.File("short.bin");
  // A three-byte file, so asking for four falls short.
  std::ofstream(name) << "abc";
  TFileStream in(name, fmOpenRead);
  char buffer[8];
  EXPECT_EQ(Message([&] { in.ReadBuffer(buffer, 4); }), "Stream read error");
  EXPECT_THROW(in.ReadBuffer(buffer, 1), EReadError) << "the short read consumed the rest";
  // A stream opened with fmOpenRead refuses writes.
  EXPECT_EQ(Message([&] { in.WriteBuffer("x", 1); }), "Stream write error");
  EXPECT_THROW(in.WriteBuffer("x", 1), EWriteError);
}

TEST(Streams, FileStreamOpenErrorsNameTheFileAndTheCause) {
  testsupport::TempDir dir;
  const std::string missing = dir.File("missing.wav");
  EXPECT_EQ(Message([&] { TFileStream s(missing, fmOpenRead); }),
            "Cannot open file \"" + missing + "\". No such file or directory");
  // A folder cannot be opened as a file.
  EXPECT_THROW(TFileStream(dir.Path().string(), fmOpenRead), EFOpenError);
  const std::string nowhere = dir.File("no/such/folder.wav");
  EXPECT_EQ(Message([&] { TFileStream s(nowhere, fmCreate); }),
            "Cannot create file \"" + nowhere + "\". No such file or directory");
  EXPECT_THROW(TFileStream(nowhere, fmCreate), EFCreateError);
}

TEST(Streams, FileStreamPositionsAndSizesAre64Bit) {
  testsupport::TempDir dir;
  // 5 GiB plus 3, that is 5368709123 bytes, more than 32 bits can hold.
  const std::int64_t big = (std::int64_t{5} << 30) + 3;
  {
    // Scoped so the file is closed before it is reopened for reading.
    TFileStream out(dir.File("big.raw"), fmCreate);
    out.SetSize(big);  // sparse: costs no disk space
    // After SetSize the position stands at the new end.
    EXPECT_EQ(out.GetPosition(), big);
    out.SetPosition(big - 3);
    out.WriteBuffer("end", 3);
  }
  TFileStream in(dir.File("big.raw"), fmOpenRead);
  EXPECT_EQ(in.GetSize(), big);
  EXPECT_EQ(in.Seek(-3, TSeekOrigin::soEnd), big - 3);
  char tail[3];
  in.ReadBuffer(tail, 3);
  EXPECT_EQ(std::string(tail, 3), "end");
  // At the end, a plain Read answers 0 bytes instead of raising.
  EXPECT_EQ(in.Read(tail, 3), 0);
}

TEST(Streams, MemoryStreamGrowsWithZerosAndReadsNothingOutsideItsData) {
  TMemoryStream m;
  m.SetPosition(4);
  // Writing at position 4 of an empty stream first fills bytes 0 to 3 with zeros.
  m.WriteBuffer("ab", 2);
  EXPECT_EQ(m.Bytes(), (std::vector<std::uint8_t>{0, 0, 0, 0, 'a', 'b'}));
  char c = 0;
  EXPECT_EQ(m.Read(&c, 1), 0);
  // From position 6, seeking back 10 gives -4: the position may go negative, and reads and writes
  // there move nothing.
  EXPECT_EQ(m.Seek(-10, TSeekOrigin::soCurrent), -4);
  EXPECT_EQ(m.Read(&c, 1), 0);
  EXPECT_EQ(m.Write(&c, 1), 0);
  m.SetSize(5);
  // After truncating to five bytes, one back from the end is index 4, which holds the a.
  m.Seek(-1, TSeekOrigin::soEnd);
  m.ReadBuffer(&c, 1);
  EXPECT_EQ(c, 'a');
  // A one-byte write at the largest position would overflow the end, so it raises.
  m.SetPosition(std::numeric_limits<std::int64_t>::max());
  EXPECT_THROW(m.WriteBuffer("x", 1), EWriteError);
  EXPECT_THROW(m.SetSize(-1), EStreamError);
}

TEST(Streams, CopyFromWithZeroCopiesAllAndFilesRoundTrip) {
  testsupport::TempDir dir;
  TMemoryStream source;
  std::string payload(200000, '\0');
  // i*7 cut to a byte repeats only every 256 bytes, so a misplaced block would show in the
  // compare.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  source.WriteBuffer(payload.data(), static_cast<std::int64_t>(payload.size()));
  {
    TFileStream out(dir.File("copy.bin"), fmCreate);
    // After WriteBuffer the source stands at its end, so a count of 0 must copy from the start to
    // give all 200000 bytes.
    EXPECT_EQ(out.CopyFrom(&source, 0), static_cast<std::int64_t>(payload.size()));
  }
  TMemoryStream back;
  back.LoadFromFile(dir.File("copy.bin"));
  // LoadFromFile leaves the position at the start.
  EXPECT_EQ(back.GetPosition(), 0);
  ASSERT_EQ(back.GetSize(), static_cast<std::int64_t>(payload.size()));
  EXPECT_EQ(std::memcmp(back.Memory(), payload.data(), payload.size()), 0);

  back.SaveToFile(dir.File("saved.bin"));
  TMemoryStream again;
  again.LoadFromFile(dir.File("saved.bin"));
  EXPECT_EQ(again.Bytes(), back.Bytes());
  EXPECT_THROW(again.SaveToFile(dir.File("no/such/folder.bin")), EFCreateError);
}

}  // namespace
