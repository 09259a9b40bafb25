#include "platform/vcl/ini_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>
#include <time.h>

#include "platform/vcl/text_compare.h"
#include "platform/win/file_lock.h"
#include "platform/win/file_replace.h"
#include "platform/win/file_state.h"
#include "platform/win/regular_file.h"

namespace {

enum class Kind { Other, Section, Key };

// One line of the file with its own line end, so the file can be put back together byte
// for byte.
struct Line {
  std::string content;
  std::string eol;
  Kind kind = Kind::Other;
  std::string name;   // section or key name
  std::string value;  // key value as read
};

std::string Trim(std::string_view s) {
  const char* blanks = " \t\r\v\f";
  std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return std::string();
  std::size_t last = s.find_last_not_of(blanks);
  return std::string(s.substr(first, last - first + 1));
}

void Classify(Line& line, bool first) {
  std::string_view content = line.content;
  if (first && content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  std::string t = Trim(content);
  line.kind = Kind::Other;
  if (t.empty() || t[0] == ';') return;
  if (t[0] == '[') {
    std::size_t close = t.find(']');
    if (close == std::string::npos) return;
    line.kind = Kind::Section;
    line.name = Trim(std::string_view(t).substr(1, close - 1));
    return;
  }
  std::size_t eq = t.find('=');
  if (eq == std::string::npos) return;
  line.name = Trim(std::string_view(t).substr(0, eq));
  if (line.name.empty()) return;
  line.kind = Kind::Key;
  line.value = Trim(std::string_view(t).substr(eq + 1));
  const std::string& v = line.value;
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    line.value = v.substr(1, v.size() - 2);
}

}  // namespace

// The file as blocks: the lines before the first section header, then one block per
// header with the lines up to the next one. Sections are found through an index of their
// names, so a read costs the same in a file of ten thousand sections as in one of ten.
struct TIniFileText {
  std::vector<std::vector<Line>> blocks{1};
  std::unordered_map<std::string, std::size_t> firstBlock;  // folded name -> first block of it
  std::string eol = "\r\n";                                  // the line end of new lines

  static std::string Key(std::string_view Name) {
    std::string folded(Name);
    for (char& c : folded) c = FoldAsciiCase(c);
    return folded;
  }

  void Reindex() {
    firstBlock.clear();
    for (std::size_t b = 1; b < blocks.size(); ++b) firstBlock.emplace(Key(blocks[b][0].name), b);
  }

  std::vector<Line>* Find(const std::string& Section) {
    const auto it = firstBlock.find(Key(Trim(Section)));
    return it == firstBlock.end() ? nullptr : &blocks[it->second];
  }
  const std::vector<Line>* Find(const std::string& Section) const {
    return const_cast<TIniFileText*>(this)->Find(Section);
  }

  // The last line of the file, which alone may lack its line end.
  Line* LastLine() {
    for (auto b = blocks.rbegin(); b != blocks.rend(); ++b)
      if (!b->empty()) return &b->back();
    return nullptr;
  }
};

namespace {

TIniFileText Parse(const std::string& text) {
  TIniFileText doc;
  bool eolSeen = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    std::size_t contentEnd = nl == std::string::npos ? text.size() : nl;
    if (contentEnd > pos && text[contentEnd - 1] == '\r') --contentEnd;
    Line line;
    line.content = text.substr(pos, contentEnd - pos);
    line.eol = text.substr(contentEnd, end - contentEnd);
    Classify(line, pos == 0);
    if (!eolSeen && !line.eol.empty()) {
      doc.eol = line.eol;
      eolSeen = true;
    }
    if (line.kind == Kind::Section) doc.blocks.emplace_back();
    doc.blocks.back().push_back(std::move(line));
    pos = end;
  }
  doc.Reindex();
  return doc;
}

std::string Join(const TIniFileText& doc) {
  std::size_t size = 0;
  for (const auto& block : doc.blocks)
    for (const Line& line : block) size += line.content.size() + line.eol.size();
  std::string text;
  text.reserve(size);
  for (const auto& block : doc.blocks)
    for (const Line& line : block) {
      text += line.content;
      text += line.eol;
    }
  return text;
}

const Line* FindKey(const std::vector<Line>* block, const std::string& Ident) {
  if (!block) return nullptr;
  const std::string wanted = Trim(Ident);
  for (std::size_t i = 1; i < block->size(); ++i)
    if ((*block)[i].kind == Kind::Key && SameText((*block)[i].name, wanted)) return &(*block)[i];
  return nullptr;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

std::string FormatFloat(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string text(buffer, result.ptr);
  // The class library writes exponents as "E20" and "E-5".
  std::size_t e = text.find('e');
  if (e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    bool negative = exponent[0] == '-';
    exponent = exponent.substr(1);
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    text = mantissa + "E" + (negative ? "-" : "") + exponent;
  }
  return text;
}

// ---- the file on disk ----

// The file's state (platform/win/file_state.h), and why it is not read when it is not.
struct FileIdentity {
  int error = 0;  // 0, ENOENT, or why the file is not read
  TFileState state;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity Identify(const std::string& FileName) {
  FileIdentity id;
  struct stat st;
  if (::stat(FileName.c_str(), &st) != 0) {
    id.error = errno;
    return id;
  }
  id.state = FileStateOf(st);
  if (S_ISDIR(st.st_mode)) id.error = EISDIR;
  else if (!S_ISREG(st.st_mode)) id.error = ENOTREGULAR;
  else if (st.st_size > kIniFileSizeLimit) id.error = EFBIG;
  return id;
}

// File times tick coarsely (a few milliseconds), so an edit in place right after a read can
// leave size and times as they were. Contents are trusted to match an unchanged identity only
// once the file's change time lies this far before the moment they were taken from the file.
constexpr std::int64_t kSettledNs = 100'000'000;

std::int64_t NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct CachedText {
  FileIdentity id;
  std::shared_ptr<const TIniFileText> doc;
  bool settled = false;
};

// The parsed files of this process, each kept while the file on disk is the one it was
// read from. Any thread may read an INI file, so the table has a lock of its own.
std::mutex g_cacheMutex;
std::unordered_map<std::string, CachedText> g_cache;

const std::shared_ptr<const TIniFileText>& EmptyDoc() {
  static const std::shared_ptr<const TIniFileText> empty = std::make_shared<const TIniFileText>();
  return empty;
}

// The file's contents, read again only when it changed since the last read. Error is 0 or
// ENOENT when the contents are the file's, else why it could not be read (the contents are
// then empty).
std::shared_ptr<const TIniFileText> Load(const std::string& FileName, int& Error) {
  FileIdentity id = Identify(FileName);
  Error = id.error;
  if (id.error) return EmptyDoc();
  {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    const auto it = g_cache.find(FileName);
    if (it != g_cache.end() && it->second.settled && it->second.id == id) return it->second.doc;
  }
  const std::int64_t readAt = NowNs();
  std::string text;
  if ((Error = ReadWholeFile(FileName, text)) != 0) return EmptyDoc();
  auto doc = std::make_shared<const TIniFileText>(Parse(text));
  // Replaced while it was read: the next read reads again.
  if (Identify(FileName) != id) return doc;
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  g_cache[FileName] = CachedText{id, doc, readAt - id.state.ChangedNs >= kSettledNs};
  return doc;
}

// Contents just written: kept for the next read, which checks them against the file once.
void Remember(const std::string& FileName, std::shared_ptr<const TIniFileText> Doc) {
  const FileIdentity id = Identify(FileName);
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  if (id.error) g_cache.erase(FileName);
  else g_cache[FileName] = CachedText{id, std::move(Doc), false};
}

// Adds the keys of the first section named Section to Strings in file order, each as
// Entry writes its line.
template <class Entry>
void ListKeys(const TIniFileText& doc, const std::string& Section, TStrings* Strings, Entry entry) {
  const std::vector<Line>* block = doc.Find(Section);
  if (!block) return;
  for (std::size_t i = 1; i < block->size(); ++i)
    if ((*block)[i].kind == Kind::Key) Strings->Add(entry((*block)[i]));
}

}  // namespace

// A change in progress: the file locked, its contents as read under the lock with the
// writes so far applied.
struct TIniFile::Pending {
  explicit Pending(const std::string& FileName) : fileName(FileName), lock(FileName) {
    if (!lock.Held()) Fail();
    int error = 0;
    std::shared_ptr<const TIniFileText> current = Load(FileName, error);
    // One that exists but can't be read must not be replaced by a nearly empty file.
    if (error && error != ENOENT) Fail();
    doc = std::make_shared<TIniFileText>(*current);
  }
  ~Pending() {
    if (!committed) lock.Unchanged();
  }

  void Commit() {
    committed = true;
    if (!changed) {
      lock.Unchanged();
      return;
    }
    if (ReplaceFileContents(fileName, Join(*doc)) != 0) {
      lock.Unchanged();
      Fail();
    }
    Remember(fileName, doc);
  }

  [[noreturn]] void Fail() const { throw EIniFileException("Unable to write to " + fileName); }

  std::string fileName;
  TFileLock lock;
  std::shared_ptr<TIniFileText> doc;
  bool changed = false;
  bool committed = false;
};

TIniFile::TIniFile(const std::string& FileName) : fileName_(FileName) {}
TIniFile::~TIniFile() = default;

void TIniFile::Update(const std::function<void()>& Writes) {
  if (pending_) {
    Writes();
    return;
  }
  pending_ = std::make_unique<Pending>(fileName_);
  try {
    Writes();
  } catch (...) {
    pending_.reset();
    throw;
  }
  const std::unique_ptr<Pending> change = std::move(pending_);
  change->Commit();
}

std::shared_ptr<const TIniFileText> TIniFile::Text() const {
  if (pending_) return pending_->doc;
  int ignored = 0;
  return Load(fileName_, ignored);
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
  const auto doc = Text();
  const Line* key = FindKey(doc->Find(Section), Ident);
  return key ? key->value : Default;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
  const std::string section = Trim(Section), ident = Trim(Ident);
  if (section.empty() || HasLineBreak(section) || section.find(']') != std::string::npos || ident.empty() ||
      HasLineBreak(ident) || ident.find('=') != std::string::npos || ident[0] == '[' || ident[0] == ';' ||
      HasLineBreak(Value))
    throw EIniFileException("Unable to write to " + fileName_);

  Update([&] {
    TIniFileText& doc = *pending_->doc;
    std::vector<Line>* block = doc.Find(section);
    if (const Line* existing = FindKey(block, ident)) {
      Line& line = (*block)[static_cast<std::size_t>(existing - block->data())];
      // The file keeps its own spelling of the key.
      std::string content = line.name + "=" + Value;
      if (content == line.content) return;
      line.content = std::move(content);
      line.value = Value;
      pending_->changed = true;
      return;
    }
    Line entry;
    entry.kind = Kind::Key;
    entry.eol = doc.eol;
    entry.value = Value;
    entry.name = ident;
    entry.content = ident + "=" + Value;
    if (!block) {
      if (Line* last = doc.LastLine(); last && last->eol.empty()) last->eol = doc.eol;
      Line header;
      header.kind = Kind::Section;
      header.name = section;
      header.content = "[" + section + "]";
      header.eol = doc.eol;
      doc.blocks.emplace_back().push_back(std::move(header));
      doc.firstBlock.emplace(TIniFileText::Key(section), doc.blocks.size() - 1);
      block = &doc.blocks.back();
    }
    std::size_t at = 1;
    for (std::size_t i = 1; i < block->size(); ++i)
      if ((*block)[i].kind == Kind::Key) at = i + 1;
    // The line before a new one may be the file's last, without a line end.
    if ((*block)[at - 1].eol.empty()) (*block)[at - 1].eol = doc.eol;
    block->insert(block->begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    pending_->changed = true;
  });
}
int TIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int Default) const {
  std::string text = ReadString(Section, Ident, "");
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (s.empty() || error != std::errc() || end != s.data() + s.size()) return Default;
  // Hexadecimal covers the 32 bits ("$FFFFFFFF" is -1); decimal must fit a signed value.
  if (base == 16) {
    if (magnitude > 0xFFFFFFFFu) return Default;
    auto bits = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    return negative ? static_cast<int>(-static_cast<std::int64_t>(bits)) : bits;
  }
  if (magnitude > (negative ? 2147483648u : 2147483647u)) return Default;
  return static_cast<int>(negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude));
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) const {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

double TIniFile::ReadFloat(const std::string& Section, const std::string& Ident, double Default) const {
  std::string text = ReadString(Section, Ident, "");
  std::string_view s = text;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s.back())) || s.back() == '.')) return Default;
  double value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return Default;
  return value;
}

void TIniFile::WriteFloat(const std::string& Section, const std::string& Ident, double Value) {
  WriteString(Section, Ident, FormatFloat(Value));
}

void TIniFile::ReadSection(const std::string& Section, TStrings* Strings) const {
  Strings->Clear();
  ListKeys(*Text(), Section, Strings,
           [](const Line& Key) { return Key.name; });
}

void TIniFile::ReadSections(TStrings* Strings) const {
  Strings->Clear();
  const auto doc = Text();
  for (std::size_t b = 1; b < doc->blocks.size(); ++b) {
    const Line& header = doc->blocks[b][0];
    if (doc->firstBlock.at(TIniFileText::Key(header.name)) == b) Strings->Add(header.name);
  }
}

void TIniFile::ReadSectionValues(const std::string& Section, TStrings* Strings) const {
  Strings->Clear();
  ListKeys(*Text(), Section, Strings,
           [](const Line& Key) { return Key.name + "=" + Key.value; });
}

void TIniFile::EraseSection(const std::string& Section) {
  Update([&] {
    TIniFileText& doc = *pending_->doc;
    const std::string wanted = TIniFileText::Key(Trim(Section));
    const auto kept = std::remove_if(doc.blocks.begin() + 1, doc.blocks.end(), [&](const std::vector<Line>& Block) {
      return TIniFileText::Key(Block[0].name) == wanted;
    });
    if (kept == doc.blocks.end()) return;
    doc.blocks.erase(kept, doc.blocks.end());
    doc.Reindex();
    pending_->changed = true;
  });
}

void TIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  Update([&] {
    std::vector<Line>* block = pending_->doc->Find(Section);
    if (!block) return;
    const std::string wanted = Trim(Ident);
    const auto kept = std::remove_if(block->begin() + 1, block->end(), [&](const Line& L) {
      return L.kind == Kind::Key && SameText(L.name, wanted);
    });
    if (kept == block->end()) return;
    block->erase(kept, block->end());
    pending_->changed = true;
  });
}

bool TIniFile::SectionExists(const std::string& Section) const {
  return Text()->Find(Section) != nullptr;
}

bool TIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
  return FindKey(Text()->Find(Section), Ident) != nullptr;
}
