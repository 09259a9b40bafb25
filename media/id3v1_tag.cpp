/*
 * Reads and writes the ID3v1 tag kept in the last ID3v1TagSize bytes of a file. LoadFromBuffer
 * parses the fixed fields and the ID3v1.1 track byte into the members, the setters change them and
 * mark the tag modified, and Save lays them out again in a buffer. The stream and file methods
 * find the tag's place at the end of the file and read, write, overwrite or cut it there. Genre
 * numbers map to names through one shared list built on first use.
 */
#include "media/id3v1_tag.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/vcl/exceptions.h"

namespace {

// 133 is stored as a neutral name in place of the slur the published list has there; files
// hold only the number.
constexpr const char* GenreNames[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal", "New Age",
    "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska",
    "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion",
    "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock",
    "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro",
    "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk/Rock", "National Folk", "Swing", "Fast Fusion", "Bebob",
    "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson",
    "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam",
    "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet",
    "Punk Rock", "Drum Solo", "Acapella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House",
    "Hardcore", "Terror", "Indie", "BritPop", "Afro-Punk", "Polsk Punk", "Beat", "Christian Gangs", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Ch?", "Cristian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime",
    "JPop", "Synthpop"};
// The genre number is the index into this table, so its order must stay as it is.
static_assert(std::size(GenreNames) == 148);

// Field offsets and widths in the tag.
constexpr int TitleAt = 3, ArtistAt = 33, AlbumAt = 63, YearAt = 93, CommentAt = 97, GenreAt = 127;
constexpr std::size_t TextWidth = 30, YearWidth = 4, TrackCommentWidth = 28;

// Up to the first zero byte, without trailing blanks and control characters.
std::string ReadText(const std::uint8_t* At, std::size_t Width) {
  std::size_t N = 0;
  while (N < Width && At[N] != 0) ++N;
  while (N > 0 && At[N - 1] <= ' ') --N;
  return std::string(reinterpret_cast<const char*>(At), N);
}

void WriteText(std::uint8_t* At, std::size_t Width, const std::string& Text) {
  // Pads with blanks and cuts text that is too long. No terminating zero is written, so a
  // full-width text uses every byte.
  std::memset(At, ' ', Width);
  std::memcpy(At, Text.data(), std::min(Width, Text.size()));
}

bool StartsWithTag(const std::uint8_t* Bytes) { return std::memcmp(Bytes, "TAG", 3) == 0; }

// True when the file of Stream ends with a tag.
bool EndsWithTag(TStream& Stream, std::int64_t Size) {
  // A file shorter than a tag can't end with one. The check leaves the stream just after the three
  // bytes read, so callers set the position themselves.
  if (Size < ID3v1TagSize) return false;
  std::uint8_t Id[3];
  Stream.SetPosition(Size - ID3v1TagSize);
  Stream.ReadBuffer(Id, 3);
  return StartsWithTag(Id);
}

}  // namespace

const TStringList& ID3Genres() {
  // Built once and never freed, so no static destructor races a late reader.
  static const TStringList* List = [] {
    auto* L = new TStringList;
    // Each name carries its genre number as its object, which ID3GenreName looks up.
    for (std::size_t I = 0; I < std::size(GenreNames); ++I) L->AddObject(GenreNames[I], static_cast<std::intptr_t>(I));
    return L;
  }();
  return *List;
}

std::string ID3GenreName(std::int32_t Genre) {
  const TStringList& List = ID3Genres();
  const int Index = List.IndexOfObject(Genre);
  // A number outside the table, such as 255, has no name and gives an empty string.
  return Index < 0 ? std::string() : List.Strings(Index);
}

void TID3v1Tag::SetField(int Index, const std::string& Text) {
  std::string* Field = nullptr;
  std::size_t Width = TextWidth;
  // Field numbers: 1 title, 2 artist, 3 year, 4 album, 5 comment; any other is ignored. With a
  // track, the comment gets 28 bytes, since the last two of its 30 hold the zero and the track.
  switch (Index) {
    case 1: Field = &title_; break;
    case 2: Field = &artist_; break;
    case 3: Field = &year_; Width = YearWidth; break;
    case 4: Field = &album_; break;
    case 5: Field = &comment_; Width = noTrack_ ? TextWidth : TrackCommentWidth; break;
    default: return;
  }
  const std::string Cut = Text.substr(0, Width);
  // The text is cut to the field's width first, and an unchanged value leaves modified_ as it is.
  if (Cut == *Field) return;
  *Field = Cut;
  modified_ = true;
}

void TID3v1Tag::SetGenreID(std::int32_t Genre) {
  if (Genre == genreID_) return;
  genreID_ = Genre;
  modified_ = true;
}

void TID3v1Tag::SetTrack(std::int32_t Track) {
  if (Track == track_) return;
  track_ = Track;
  // Track 0 stands for no track, which gives the comment its full 30 bytes.
  noTrack_ = Track == 0;
  modified_ = true;
}

void TID3v1Tag::LoadFromBuffer(const std::uint8_t* Buffer, std::int64_t Size) {
  hasTag_ = false;
  modified_ = false;
  if (!Buffer || Size < ID3v1TagSize || !StartsWithTag(Buffer)) return;
  hasTag_ = true;
  title_ = ReadText(Buffer + TitleAt, TextWidth);
  artist_ = ReadText(Buffer + ArtistAt, TextWidth);
  album_ = ReadText(Buffer + AlbumAt, TextWidth);
  year_ = ReadText(Buffer + YearAt, YearWidth);
  comment_ = ReadText(Buffer + CommentAt, TextWidth);
  // The ID3v1.1 form: a zero before a nonzero last comment byte marks a track number. The comment
  // is still read 30 wide, but ReadText stops at that zero.
  if (Buffer[125] == 0 && Buffer[126] != 0) {
    noTrack_ = false;
    track_ = Buffer[126];
  } else {
    noTrack_ = true;
    track_ = 0;
  }
  genreID_ = Buffer[GenreAt];
  // Empty when the number has no name.
  genre_ = ID3GenreName(genreID_);
}

void TID3v1Tag::LoadFromStream(TStream& Stream, std::int64_t Size) {
  if (Size < ID3v1TagSize) {
    hasTag_ = false;
    return;
  }
  std::uint8_t Bytes[ID3v1TagSize];
  // Size counts the bytes from the current position to the end, so the tag is the last
  // ID3v1TagSize of them.
  Stream.SetPosition(Stream.GetPosition() + Size - ID3v1TagSize);
  Stream.ReadBuffer(Bytes, ID3v1TagSize);
  LoadFromBuffer(Bytes, ID3v1TagSize);
}

void TID3v1Tag::LoadFromFile(const std::string& FileName) {
  hasTag_ = false;
  TFileStream Stream(FileName, fmOpenRead);
  LoadFromStream(Stream, Stream.GetSize());
}

void TID3v1Tag::Save(std::uint8_t* Buffer, std::int64_t Size) {
  if (!Buffer || Size < ID3v1TagSize) throw Exception("TID3v1Tag.Save: Buffer too small");
  std::memcpy(Buffer, "TAG", 3);
  WriteText(Buffer + TitleAt, TextWidth, title_);
  WriteText(Buffer + ArtistAt, TextWidth, artist_);
  WriteText(Buffer + AlbumAt, TextWidth, album_);
  WriteText(Buffer + YearAt, YearWidth, year_);
  WriteText(Buffer + CommentAt, TextWidth, comment_);
  // Without a track, the comment's 30 bytes already cover these two bytes.
  if (!noTrack_) {
    Buffer[125] = 0;
    Buffer[126] = static_cast<std::uint8_t>(track_ & 0xFF);
  }
  Buffer[GenreAt] = static_cast<std::uint8_t>(genreID_ & 0xFF);
  // Every byte from the marker to the genre is written above. modified_ clears once the bytes are
  // laid out, before any stream write.
  modified_ = false;
}

void TID3v1Tag::SaveToStream(TStream& Stream) {
  std::uint8_t Bytes[ID3v1TagSize];
  Save(Bytes, ID3v1TagSize);
  Stream.WriteBuffer(Bytes, ID3v1TagSize);
}

void TID3v1Tag::SaveToFile(const std::string& FileName) {
  TFileStream Stream(FileName, fmOpenReadWrite);
  const std::int64_t Size = Stream.GetSize();
  // An existing tag is overwritten where it stands; otherwise the tag is appended at the end.
  Stream.SetPosition(EndsWithTag(Stream, Size) ? Size - ID3v1TagSize : Size);
  try {
    SaveToStream(Stream);
  } catch (...) {
    // An appended tag that did not fit whole is taken off again; a tag written over the
    // old one keeps the file's length.
    try {
      Stream.SetSize(Size);
    } catch (const std::exception&) {
      // The write's failure, thrown on below, is the one the user is told; a file that
      // can't even be cut back keeps the bytes that reached it.
    }
    throw;
  }
}

void TID3v1Tag::RemoveFromFile(const std::string& FileName) {
  TFileStream Stream(FileName, fmOpenReadWrite);
  const std::int64_t Size = Stream.GetSize();
  // A file without a tag is left untouched.
  if (EndsWithTag(Stream, Size)) Stream.SetSize(Size - ID3v1TagSize);
}
