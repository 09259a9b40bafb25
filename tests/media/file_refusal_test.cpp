/*
 * Tests refusal texts for files: the file's base name, a colon, then the reason with exactly one
 * closing full stop. It also tests the reasons given for a name that can't be read and for a file
 * that holds no audio.
 */
#include "media/file_refusal.h"

#include <gtest/gtest.h>

#include "media/riff_bytes.h"
#include "support/temp_dir.h"

namespace {

TEST(FileRefusal, TheTextNamesTheFileWithoutItsFolderAndEndsWithOneStop) {
  EXPECT_EQ("song.wav: has no samples.", FileRefusalText("/music/song.wav", "has no samples"));
  // A reason already ending in dots gets no extra stop.
  EXPECT_EQ("song.wav: Invalid wave file...", FileRefusalText("/music/song.wav", "Invalid wave file..."));
  EXPECT_EQ("song.wav: is a folder.", FileRefusalText("song.wav", "is a folder."));
  EXPECT_TRUE(IsRefusalOf("song.wav: is a folder.", "/music/song.wav"));
  // A message counts as a refusal only when it begins with the file's base name.
  EXPECT_FALSE(IsRefusalOf("Invalid WaveFormat", "/music/song.wav"));
}

// Root may read every file: a name below a file is a name no one can read, as root too.
TEST(FileRefusal, ANameThatCannotBeReachedCantBeReadAndSaysWhy) {
  testsupport::TempDir Dir;
  const std::string File = Dir.File("song.wav");
  riffbytes::WriteFile(File, {1, 2, 3});
  // An empty reason means the file can be read.
  EXPECT_EQ("", UnreadableFileReason(File));
  EXPECT_EQ("can't be read: not a directory", UnreadableFileReason(File + "/inner.wav"));
  EXPECT_EQ("doesn't exist", UnreadableFileReason(Dir.File("missing.wav")));
  // Three bytes are readable but hold no samples.
  EXPECT_EQ("has no samples", NoAudioReason(File));
  EXPECT_EQ("doesn't exist", NoAudioReason(Dir.File("missing.wav")));
}

}  // namespace
