#include "outside/cdda/cue_sheet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "outside/include/cdda_api.h"
#include "platform/win/regular_file.h"

namespace cdda {
namespace {

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

std::string_view TrimLeft(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  return Text;
}

// The next word, or the text between double quotes; Text moves past it.
std::string_view NextWord(std::string_view& Text) {
  Text = TrimLeft(Text);
  std::size_t Start = 0, End = 0;
  if (!Text.empty() && Text.front() == '"') {
    Start = 1;
    End = Text.find('"', 1);
    if (End == std::string_view::npos) End = Text.size();
  } else {
    while (End < Text.size() && !IsBlank(Text[End])) ++End;
  }
  const std::string_view Word = Text.substr(Start, End - Start);
  Text.remove_prefix(std::min(Text.size(), End + Start));
  return Word;
}

bool SameKeyword(std::string_view Word, const char* Keyword) {
  if (Word.size() != std::strlen(Keyword)) return false;
  for (std::size_t I = 0; I < Word.size(); ++I) {
    const char C = Word[I] >= 'a' && Word[I] <= 'z' ? static_cast<char>(Word[I] - 'a' + 'A') : Word[I];
    if (C != Keyword[I]) return false;
  }
  return true;
}

// A track number of one to three digits; -1 for anything else.
int TrackNumber(std::string_view Word) {
  if (Word.empty() || Word.size() > 3) return -1;
  int Number = 0;
  for (char C : Word) {
    if (C < '0' || C > '9') return -1;
    Number = Number * 10 + (C - '0');
  }
  return Number;
}

struct FileCloser {
  void operator()(std::FILE* File) const { std::fclose(File); }
};

}  // namespace

int32_t CheckCueSheet(const std::string& Path) {
  const int Fd = OpenRegularFile(Path.c_str(), O_RDONLY);
  if (Fd < 0) return CDDA_ERR_CANNOT_OPEN;
  std::unique_ptr<std::FILE, FileCloser> Sheet(::fdopen(Fd, "r"));
  if (!Sheet) {
    ::close(Fd);
    return CDDA_ERR_CANNOT_OPEN;
  }
  // libcdio names data files relative to the sheet's folder.
  const std::size_t Slash = Path.rfind('/');
  const std::string Folder = Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);

  int Tracks = 0;
  int FirstNumber = 0;
  char* Line = nullptr;
  std::size_t Capacity = 0;
  int32_t Result = CDDA_ERR_NONE;
  while (Result == CDDA_ERR_NONE && ::getline(&Line, &Capacity, Sheet.get()) >= 0) {
    std::string_view Rest(Line);
    const std::string_view Keyword = NextWord(Rest);
    if (SameKeyword(Keyword, "FILE")) {
      const std::string_view Name = NextWord(Rest);
      const std::string Data = !Name.empty() && Name.front() == '/' ? std::string(Name) : Folder + std::string(Name);
      // A data file that is missing is a damaged image, which libcdio tells; one that is there
      // but is no file must not reach its open.
      struct stat Info {};
      if (::stat(Data.c_str(), &Info) == 0 && !IsRegularFile(Data.c_str())) Result = CDDA_ERR_CANNOT_OPEN;
    } else if (SameKeyword(Keyword, "TRACK")) {
      const int Number = TrackNumber(NextWord(Rest));
      if (Number < 1 || Number > CDDA_MAX_TRACKS || Tracks == CDDA_MAX_TRACKS) Result = CDDA_ERR_BAD_IMAGE;
      if (Tracks++ == 0) FirstNumber = Number;
    }
  }
  std::free(Line);
  if (Result != CDDA_ERR_NONE) return Result;
  // A first number above the count of tracks makes libcdio read before its track table, by
  // as many entries as it is above: first its own record's other fields taken for tracks
  // (the table of a sheet starting at TRACK 10 or 50 comes out right only by chance), from
  // some 68 entries on memory that is not its own (a lone TRACK 69 or 90 brings it down).
  if (Tracks == 0 || FirstNumber > Tracks) return CDDA_ERR_BAD_IMAGE;
  return CDDA_ERR_NONE;
}

}  // namespace cdda
