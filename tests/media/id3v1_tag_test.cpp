// ID3v1 tags: parsing a tag image, building one byte for byte, and the file operations.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/file_size_limit.h"
#include "media/id3v1_tag.h"
#include "media/riff_bytes.h"
#include "platform/vcl/exceptions.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A tag image: "TAG", then each field as given (not padded: the rest stays Fill).
struct TTagImage {
  // The image is always 128 bytes, the size of an ID3v1 tag; the constructor refills it with Fill
  // and then writes the mark at offsets 0 to 2.
  Bytes B = Bytes(128, 0);
  explicit TTagImage(std::uint8_t Fill = 0) {
    std::fill(B.begin(), B.end(), Fill);
    std::memcpy(B.data(), "TAG", 3);
  }
  // Copies the text's bytes with no terminator, so a shorter text leaves the rest of its field at
  // Fill. The offsets the tests use are 3 for the title, 33 for the artist, 63 for the album, 93
  // for the year and 97 for the comment.
  TTagImage& Put(std::size_t At, const std::string& Text) {
    std::memcpy(B.data() + At, Text.data(), Text.size());
    return *this;
  }
  // Sets one byte. The tests use it for byte 125 (zero before a track), byte 126 (the track) and
  // byte 127 (the genre).
  TTagImage& Byte(std::size_t At, std::uint8_t Value) {
    B[At] = Value;
    return *this;
  }
};

// Thirty characters, the full width of a title, artist or album, and of a comment without a track;
// its first 28 are the comment's width beside a track.
const std::string Thirty = "abcdefghijklmnopqrstuvwxyz0123";

TEST(ID3v1Tag, ParsesTagImages) {
  struct Case {
    const char* Name;
    Bytes Image;
    std::string Title, Comment;
    bool NoTrack;
    int Track, Genre;
    std::string GenreName;
  };
  // Byte 125 decides the form. In the first case it is zero from the zero fill, so byte 126 is
  // track 7 and the comment is 28 bytes. In the second it is a blank, so there is no track and the
  // trailing blanks are trimmed from the comment. When 125 and 126 are both zero there is no
  // track. Genres 150 and 255 have no name and give an empty one.
  const Case Cases[] = {
      {"v1.1 with track 7", TTagImage().Put(3, "Song").Put(97, Thirty.substr(0, 28)).Byte(126, 7).Byte(127, 17).B,
       "Song", Thirty.substr(0, 28), false, 7, 17, "Rock"},
      {"blanks at 125 and 126 are comment", TTagImage(' ').Put(97, Thirty.substr(0, 28)).Byte(127, 147).B, "",
       Thirty.substr(0, 28), true, 0, 147, "Synthpop"},
      {"a 30-byte comment", TTagImage().Put(97, Thirty).Byte(127, 12).B, "", Thirty, true, 0, 12, "Other"},
      {"both zero: no track", TTagImage().Put(97, "c").Byte(127, 150).B, "", "c", true, 0, 150, ""},
      {"text ends at the first zero", TTagImage().Put(3, std::string("Rock\0old", 8)).Byte(127, 255).B, "Rock",
       "", true, 0, 255, ""},
      {"leading blanks stay, trailing blanks and controls go", TTagImage(' ').Put(3, "  Mid \t\r\n").Byte(127, 0).B,
       "  Mid", "", true, 0, 0, "Blues"},
      {"full-length title", TTagImage().Put(3, Thirty).B, Thirty, "", true, 0, 0, "Blues"},
  };
  // Each case parses into a fresh tag, and a freshly parsed tag must not count as modified.
  for (const Case& C : Cases) {
    TID3v1Tag Tag;
    Tag.LoadFromBuffer(C.Image.data(), static_cast<std::int64_t>(C.Image.size()));
    EXPECT_TRUE(Tag.GetHasTag()) << C.Name;
    EXPECT_EQ(Tag.GetTitle(), C.Title) << C.Name;
    EXPECT_EQ(Tag.GetComment(), C.Comment) << C.Name;
    EXPECT_EQ(Tag.GetNoTrack(), C.NoTrack) << C.Name;
    EXPECT_EQ(Tag.GetTrack(), C.Track) << C.Name;
    EXPECT_EQ(Tag.GetGenreID(), C.Genre) << C.Name;
    EXPECT_EQ(Tag.GetGenre(), C.GenreName) << C.Name;
    EXPECT_FALSE(Tag.GetModified()) << C.Name;
  }
}

TEST(ID3v1Tag, NoTagInAShortBufferOrWithoutTheMark) {
  TID3v1Tag Tag;
  const Bytes Good = TTagImage().Put(3, "Kept").B;
  // The first load fills the fields. The 127-byte load that follows finds no tag but must leave
  // those fields as they are.
  Tag.LoadFromBuffer(Good.data(), 128);
  Tag.LoadFromBuffer(Good.data(), 127);
  EXPECT_FALSE(Tag.GetHasTag());
  Bytes NoMark = Good;
  NoMark[0] = 'X';
  Tag.LoadFromBuffer(NoMark.data(), 128);
  EXPECT_FALSE(Tag.GetHasTag());
  EXPECT_EQ(Tag.GetTitle(), "Kept") << "the fields stay as they were";
}

// The field numbers are 1 title, 2 artist, 3 year, 4 album and 5 comment. The year "19999" is cut
// to its first four characters, "1999". Genre 0x1FF is saved as 0xFF, its low byte.
TEST(ID3v1Tag, BuildsTheImageBlankPaddedWithTheTrackBytes) {
  TID3v1Tag Tag;
  Tag.SetField(1, "Title");
  Tag.SetField(2, "Artist");
  Tag.SetField(3, "19999");
  Tag.SetField(4, "Album");
  Tag.SetField(5, Thirty);
  Tag.SetTrack(9);
  Tag.SetGenreID(0x1FF);
  EXPECT_TRUE(Tag.GetModified());
  EXPECT_EQ(Tag.GetYear(), "1999");
  EXPECT_EQ(Tag.GetComment(), Thirty.substr(0, 28)) << "a new tag has the ID3v1.1 form";
  // Prefilled with 0xEE, so any byte that Save leaves unwritten shows up as a mismatch with the
  // blank-padded image.
  Bytes Out(128, 0xEE);
  Tag.Save(Out.data(), 128);
  EXPECT_FALSE(Tag.GetModified());
  Bytes Expected = TTagImage(' ').Put(3, "Title").Put(33, "Artist").Put(63, "Album").Put(93, "1999").Put(97, Thirty.substr(0, 28)).B;
  Expected[125] = 0;
  Expected[126] = 9;
  Expected[127] = 0xFF;
  EXPECT_EQ(Out, Expected);

  // A buffer one byte short of a tag raises with the text below.
  Bytes Small(127);
  try {
    Tag.Save(Small.data(), 127);
    ADD_FAILURE() << "no error";
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "TID3v1Tag.Save: Buffer too small");
  }
}

// With track 3 a 30-character comment is cut to 28. Track 0 switches to the form without a track,
// where the same comment, set again, is written whole over bytes 97 to 126.
TEST(ID3v1Tag, TheTrackDecidesTheCommentWidth) {
  TID3v1Tag Tag;
  Tag.SetTrack(3);
  Tag.SetField(5, Thirty);
  EXPECT_EQ(Tag.GetComment(), Thirty.substr(0, 28));
  Tag.SetTrack(0);
  EXPECT_TRUE(Tag.GetNoTrack());
  Tag.SetField(5, Thirty);
  Bytes Out(128);
  Tag.Save(Out.data(), 128);
  EXPECT_EQ(std::string(Out.begin() + 97, Out.begin() + 127), Thirty);
}

// The file starts as 50 bytes of 0xA5 with no tag; each save should add 128 bytes at its end.
class ID3v1File : public ::testing::Test {
 protected:
  testsupport::TempDir Dir;
  std::string Name = Dir.File("song.mp3");
  const Bytes Audio = Bytes(50, 0xA5);
};

TEST_F(ID3v1File, WriteReadRemoveRoundTrips) {
  struct Case {
    const char* Name;
    std::string Title, Artist, Album, Year, Comment;
    int Track, Genre;
  };
  // The cases cover the largest track with a named genre, the form without a track that has a
  // 30-character comment, and genre 200, which is checked against whatever ID3GenreName gives.
  const Case Cases[] = {
      {"full-length fields with a track", Thirty, Thirty, Thirty, "2024", Thirty.substr(0, 28), 255, 147},
      {"full-length fields without a track", Thirty, Thirty, Thirty, "2024", Thirty, 0, 0},
      {"genre out of the list", "t", "a", "b", "1", "c", 1, 200},
  };
  for (const Case& C : Cases) {
    riffbytes::WriteFile(Name, Audio);
    TID3v1Tag Tag;
    // A new tag has the ID3v1.1 form; going through a track and back to 0 gives ID3v1.0.
    Tag.SetTrack(1);
    Tag.SetTrack(C.Track);
    Tag.SetField(1, C.Title);
    Tag.SetField(2, C.Artist);
    Tag.SetField(3, C.Year);
    Tag.SetField(4, C.Album);
    Tag.SetField(5, C.Comment);
    Tag.SetGenreID(C.Genre);
    // Saving twice must replace the tag rather than add a second one, so the file stays at 50 +
    // 128 bytes.
    Tag.SaveToFile(Name);
    Tag.SaveToFile(Name);
    EXPECT_EQ(riffbytes::ReadFile(Name).size(), Audio.size() + 128) << C.Name << ": one tag after two saves";

    TID3v1Tag Back;
    Back.LoadFromFile(Name);
    EXPECT_TRUE(Back.GetHasTag()) << C.Name;
    EXPECT_EQ(Back.GetTitle(), C.Title) << C.Name;
    EXPECT_EQ(Back.GetArtist(), C.Artist) << C.Name;
    EXPECT_EQ(Back.GetAlbum(), C.Album) << C.Name;
    EXPECT_EQ(Back.GetYear(), C.Year) << C.Name;
    EXPECT_EQ(Back.GetComment(), C.Comment) << C.Name;
    EXPECT_EQ(Back.GetTrack(), C.Track) << C.Name;
    EXPECT_EQ(Back.GetNoTrack(), C.Track == 0) << C.Name;
    EXPECT_EQ(Back.GetGenreID(), C.Genre) << C.Name;
    EXPECT_EQ(Back.GetGenre(), ID3GenreName(C.Genre)) << C.Name;

    // Removing the tag strips its 128 bytes. A second removal finds no tag and leaves the file as
    // it is.
    Back.RemoveFromFile(Name);
    EXPECT_EQ(riffbytes::ReadFile(Name), Audio) << C.Name;
    Back.RemoveFromFile(Name);
    EXPECT_EQ(riffbytes::ReadFile(Name), Audio) << C.Name << ": nothing more to remove";
  }
}

TEST_F(ID3v1File, AFileWithoutATagLoadsAsUntaggedAndAFailedOpenLeavesNoStaleTag) {
  // 300 bytes of 1 have no "TAG" at offset 172, the start of the last 128 bytes.
  riffbytes::WriteFile(Name, Bytes(300, 1));
  TID3v1Tag Tag;
  Tag.LoadFromFile(Name);
  EXPECT_FALSE(Tag.GetHasTag());

  const Bytes Tagged = TTagImage().Put(3, "Old").B;
  riffbytes::WriteFile(Name, Tagged);
  Tag.LoadFromFile(Name);
  ASSERT_TRUE(Tag.GetHasTag());
  // The failed open raises and also clears the tag loaded before it.
  EXPECT_THROW(Tag.LoadFromFile(Dir.File("missing.mp3")), EFOpenError);
  EXPECT_FALSE(Tag.GetHasTag());
  // The open of a named pipe would wait for a writer.
  EXPECT_THROW(Tag.LoadFromFile(Dir.Fifo("pipe.mp3")), EFOpenError);
}

TEST_F(ID3v1File, ATagTheDiskRefusesRaisesAndLeavesTheFileAsItWas) {
  riffbytes::WriteFile(Name, Audio);
  TID3v1Tag Tag;
  Tag.SetField(1, "Title");
  {
    // The limit is 150 bytes, and 50 + 128 = 178 is past it, so the write fails. The limit goes
    // when the block ends, before the file is read back.
    filelimit::TFileSizeLimit Limit(Audio.size() + 100);
    EXPECT_THROW(Tag.SaveToFile(Name), EWriteError);
  }
  EXPECT_EQ(riffbytes::ReadFile(Name), Audio);
}

}  // namespace
