/*
 * Tests that TWholeFileWrite leaves the target untouched until Commit moves the temporary file
 * onto it. Begin checks the target and opens a temporary whose name TemporaryName gives, and the
 * test writes that file directly. Commit with TReplace::Always overwrites the target and keeps its
 * mode. Commit with TReplace::Never refuses a target that appeared after Begin and leaves the
 * write active, to be dropped by Discard. Ending the object without a commit also removes the
 * temporary, and a refused Begin leaves nothing active.
 */
#include "platform/win/whole_file_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Writes in binary mode and truncates, so FileText later reads back exactly these bytes.
void Write(const std::string& Name, const std::string& Text) { std::ofstream(Name, std::ios::binary) << Text; }

std::size_t Entries(const fs::path& Folder) {
  // Counts the folder's entries; with only the target present the count is 1, which shows no
  // temporary was left behind.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(Folder), fs::directory_iterator{}));
}

TEST(WholeFileWrite, TheTargetChangesOnlyWhenTheWholeFileIsCommitted) {
  testsupport::TempDir dir;
  const std::string target = dir.File("song_EQ.Wav");
  Write(target, "old");
  ::chmod(target.c_str(), 0640);
  {
    TWholeFileWrite write;
    ASSERT_EQ(write.Begin(target), 0);
    Write(write.TemporaryName(), "half");
    EXPECT_EQ(testsupport::FileText(target), "old");
    // Ended without a commit: a failure, a cancel, a closed window.
  }
  EXPECT_EQ(testsupport::FileText(target), "old");
  EXPECT_EQ(Entries(dir.Path()), 1u) << "the temporary is gone";

  TWholeFileWrite write;
  ASSERT_EQ(write.Begin(target), 0);
  Write(write.TemporaryName(), "new");
  ASSERT_EQ(write.Commit(TWholeFileWrite::TReplace::Always), 0);
  EXPECT_FALSE(write.Active());
  EXPECT_EQ(testsupport::FileText(target), "new");
  // The 0640 mode set on the old file survives the replacement: owner read and write, group read,
  // nothing for others.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Entries(dir.Path()), 1u);
}

TEST(WholeFileWrite, WithoutLeaveToReplaceAFileThatAppearedStays) {
  testsupport::TempDir dir;
  const std::string target = dir.File("b_EQ.Mp3");
  TWholeFileWrite write;
  ASSERT_EQ(write.Begin(target), 0);
  Write(write.TemporaryName(), "ours");
  Write(target, "the user's");
  // Never refuses with EEXIST because the target now exists, and the write stays active so the
  // temporary can still be committed elsewhere or discarded.
  EXPECT_EQ(write.Commit(TWholeFileWrite::TReplace::Never), EEXIST);
  EXPECT_EQ(testsupport::FileText(target), "the user's");
  EXPECT_TRUE(write.Active());
  write.Discard();
  EXPECT_EQ(Entries(dir.Path()), 1u);

  const std::string fresh = dir.File("c_EQ.Mp3");
  // The same object is reused after Discard; a target that does not exist yet commits under Never.
  ASSERT_EQ(write.Begin(fresh), 0);
  Write(write.TemporaryName(), "ours");
  ASSERT_EQ(write.Commit(TWholeFileWrite::TReplace::Never), 0);
  EXPECT_EQ(testsupport::FileText(fresh), "ours");
}

TEST(WholeFileWrite, ATargetThatCannotBeWrittenIsRefusedBeforeAnythingIsMade) {
  testsupport::TempDir dir;
  fs::create_directory(dir.Path() / "folder");
  TWholeFileWrite write;
  // Begin rejects a target whose parent folder is missing (ENOENT) or that is itself a folder
  // (EISDIR), before any write becomes active.
  EXPECT_EQ(write.Begin(dir.File("missing/x.wav")), ENOENT);
  EXPECT_EQ(write.Begin(dir.File("folder")), EISDIR);
  EXPECT_FALSE(write.Active());
  EXPECT_EQ(WriteFailureText(ENOSPC), "the disk is full");
}

}  // namespace
