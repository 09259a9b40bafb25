#pragma once
// The 128-byte ID3v1 tag at the end of an MP3 file, with the ID3v1.1 track number, and the
// program's list of genre names.
//
// Text fields are kept as the file holds them, bytes of the system's 8-bit code page, so a
// tag copied from one file to another stays byte for byte the same; widths count bytes.
//
// Threads: a tag object is used by one thread at a time; the genre list is built on first
// use and only read after that.

#include <cstdint>
#include <string>

#include "platform/vcl/streams.h"
#include "platform/vcl/string_list.h"

constexpr std::int64_t ID3v1TagSize = 128;

// The genre names, numbers 0 to 147; each entry's object is its number.
const TStringList& ID3Genres();
// The name of genre number Genre, empty for a number the list does not hold.
std::string ID3GenreName(std::int32_t Genre);

class TID3v1Tag {
 public:
  TID3v1Tag() = default;

  // The last load found a tag.
  bool GetHasTag() const { return hasTag_; }
  // A field changed since the last load or save.
  bool GetModified() const { return modified_; }
  // The tag has the ID3v1.0 form: a 30-byte comment and no track number.
  bool GetNoTrack() const { return noTrack_; }
  const std::string& GetTitle() const { return title_; }
  const std::string& GetArtist() const { return artist_; }
  const std::string& GetAlbum() const { return album_; }
  // 0 for none.
  std::int32_t GetTrack() const { return track_; }
  const std::string& GetComment() const { return comment_; }
  const std::string& GetYear() const { return year_; }
  std::int32_t GetGenreID() const { return genreID_; }
  const std::string& GetGenre() const { return genre_; }

  // Index 1 title (30 bytes), 2 artist (30), 3 year (4), 4 album (30), 5 comment (30 in
  // the ID3v1.0 form, else 28). Text is cut to the width; a different result is stored and
  // marks the tag modified. Other indexes do nothing.
  void SetField(int Index, const std::string& Text);
  // A different value is stored and marks the tag modified; only its low byte reaches a
  // file.
  void SetGenreID(std::int32_t Genre);
  // A different value is stored and marks the tag modified; 0 switches to the ID3v1.0 form,
  // any other value to ID3v1.1.
  void SetTrack(std::int32_t Track);

  // Parses Buffer when it holds at least 128 bytes starting with "TAG"; otherwise only
  // has tag and modified are cleared.
  void LoadFromBuffer(const std::uint8_t* Buffer, std::int64_t Size);
  // Parses the last 128 bytes of the Size bytes that follow the stream's position; with
  // fewer than 128, has tag is cleared and nothing is read. EReadError when the stream
  // gives less.
  void LoadFromStream(TStream& Stream, std::int64_t Size);
  // The last 128 bytes of the file. The file errors of TFileStream come out; has tag is
  // cleared first, so a failed load never leaves the previous file's tag looking loaded.
  void LoadFromFile(const std::string& FileName);

  // The 128 bytes of the tag: text padded with blanks or cut. Exception "TID3v1Tag.Save:
  // Buffer too small" when Size is below 128. Clears modified.
  void Save(std::uint8_t* Buffer, std::int64_t Size);
  // The 128 bytes at the stream's position; EWriteError when the stream takes less.
  void SaveToStream(TStream& Stream);
  // Over the file's tag when it has one, else appended. A write that fails raises and
  // leaves the file as it was.
  void SaveToFile(const std::string& FileName);
  // Cuts the file's tag off; a file without one stays as it is.
  void RemoveFromFile(const std::string& FileName);

 private:
  bool hasTag_ = false;
  bool modified_ = false;
  bool noTrack_ = false;
  std::string title_;
  std::string artist_;
  std::string album_;
  std::int32_t track_ = 0;
  std::string comment_;
  std::string year_;
  std::int32_t genreID_ = 0;
  std::string genre_;
};
