// libFuzzer entry for the ID3v1 reader: whatever the last 128 bytes of a file hold, a tag
// read from them and saved again reads back with the same fields, and the file loader
// agrees with the buffer loader.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/id3v1_tag.h"
#include "support/fuzz_scratch_file.h"

namespace {

bool SameFields(const TID3v1Tag& A, const TID3v1Tag& B) {
  return A.GetHasTag() == B.GetHasTag() && A.GetTitle() == B.GetTitle() && A.GetArtist() == B.GetArtist() &&
         A.GetAlbum() == B.GetAlbum() && A.GetYear() == B.GetYear() && A.GetComment() == B.GetComment() &&
         A.GetTrack() == B.GetTrack() && A.GetGenreID() == B.GetGenreID() && A.GetGenre() == B.GetGenre();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::int64_t Tail = Size < 128 ? 0 : static_cast<std::int64_t>(Size) - 128;
  TID3v1Tag FromBuffer;
  FromBuffer.LoadFromBuffer(Data + Tail, static_cast<std::int64_t>(Size) - Tail);
  TID3v1Tag FromFile;
  FromFile.LoadFromFile(fuzzsupport::WriteScratchFile("tag.mp3", Data, Size));
  if (!SameFields(FromBuffer, FromFile)) std::abort();
  if (!FromBuffer.GetHasTag()) return 0;
  std::vector<std::uint8_t> Image(128);
  FromBuffer.Save(Image.data(), static_cast<std::int64_t>(Image.size()));
  TID3v1Tag Again;
  Again.LoadFromBuffer(Image.data(), static_cast<std::int64_t>(Image.size()));
  if (!SameFields(FromBuffer, Again)) std::abort();
  return 0;
}
