#include "platform/vcl/ini_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/vcl/text_compare.h"
#include "platform/win/file_replace.h"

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

std::vector<Line> Split(const std::string& text) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    std::size_t contentEnd = nl == std::string::npos ? text.size() : nl;
    if (contentEnd > pos && text[contentEnd - 1] == '\r') --contentEnd;
    Line line;
    line.content = text.substr(pos, contentEnd - pos);
    line.eol = text.substr(contentEnd, end - contentEnd);
    Classify(line, lines.empty());
    lines.push_back(std::move(line));
    pos = end;
  }
  return lines;
}

std::string Join(const std::vector<Line>& lines) {
  std::string text;
  for (const Line& line : lines) {
    text += line.content;
    text += line.eol;
  }
  return text;
}

// The lines of the file's sections: [header, end) for the first section named Section.
struct Range {
  std::size_t header = 0, end = 0;
  bool found = false;
};

Range FindSection(const std::vector<Line>& lines, const std::string& Section) {
  const std::string wanted = Trim(Section);
  Range r;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != Kind::Section) continue;
    if (r.found) {
      r.end = i;
      return r;
    }
    if (SameText(lines[i].name, wanted)) {
      r.found = true;
      r.header = i;
    }
  }
  r.end = lines.size();
  return r;
}

const Line* FindKey(const std::vector<Line>& lines, const Range& r, const std::string& Ident) {
  if (!r.found) return nullptr;
  const std::string wanted = Trim(Ident);
  for (std::size_t i = r.header + 1; i < r.end; ++i)
    if (lines[i].kind == Kind::Key && SameText(lines[i].name, wanted)) return &lines[i];
  return nullptr;
}

std::string LineEnd(const std::vector<Line>& lines) {
  for (const Line& line : lines)
    if (!line.eol.empty()) return line.eol;
  return "\r\n";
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

class IniText {
 public:
  // Reads the file; a missing or unreadable one is empty. For a write, only a missing file
  // is empty: one that exists but can't be read must not be replaced by a nearly empty file.
  IniText(const std::string& FileName, bool ForWriting) : fileName_(FileName) {
    std::string text;
    int error = ReadWholeFile(FileName, text);
    if (ForWriting && error && error != ENOENT) Fail();
    lines = Split(text);
  }

  void Save() {
    if (ReplaceFileContents(fileName_, Join(lines)) != 0) Fail();
  }

  [[noreturn]] void Fail() const { throw EIniFileException("Unable to write to " + fileName_); }

  std::vector<Line> lines;

 private:
  std::string fileName_;
};

// Adds the keys of the first section named Section to Strings in file order, each as
// Entry writes its line.
template <class Entry>
void ListKeys(const std::vector<Line>& lines, const std::string& Section, TStrings* Strings, Entry entry) {
  const Range r = FindSection(lines, Section);
  if (!r.found) return;
  for (std::size_t i = r.header + 1; i < r.end; ++i)
    if (lines[i].kind == Kind::Key) Strings->Add(entry(lines[i]));
}

}  // namespace

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
  IniText ini(fileName_, false);
  const Line* key = FindKey(ini.lines, FindSection(ini.lines, Section), Ident);
  return key ? key->value : Default;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
  const std::string section = Trim(Section), ident = Trim(Ident);
  if (section.empty() || HasLineBreak(section) || section.find(']') != std::string::npos || ident.empty() ||
      HasLineBreak(ident) || ident.find('=') != std::string::npos || ident[0] == '[' || ident[0] == ';' ||
      HasLineBreak(Value))
    throw EIniFileException("Unable to write to " + fileName_);

  IniText ini(fileName_, true);
  std::vector<Line>& lines = ini.lines;
  const std::string eol = LineEnd(lines);
  Range r = FindSection(lines, section);

  Line entry;
  entry.kind = Kind::Key;
  entry.eol = eol;
  entry.value = Value;
  if (const Line* existing = FindKey(lines, r, ident)) {
    Line& line = lines[static_cast<std::size_t>(existing - lines.data())];
    // The file keeps its own spelling of the key.
    std::string content = line.name + "=" + Value;
    if (content == line.content) return;
    line.content = std::move(content);
    line.value = Value;
  } else {
    entry.name = ident;
    entry.content = ident + "=" + Value;
    std::size_t at;
    if (r.found) {
      at = r.header + 1;
      for (std::size_t i = r.header + 1; i < r.end; ++i)
        if (lines[i].kind == Kind::Key) at = i + 1;
    } else {
      if (!lines.empty() && lines.back().eol.empty()) lines.back().eol = eol;
      at = lines.size();
      Line header;
      header.kind = Kind::Section;
      header.name = section;
      header.content = "[" + section + "]";
      header.eol = eol;
      lines.push_back(std::move(header));
      ++at;
    }
    // The line before a new one may be the file's last, without a line end.
    if (at > 0 && lines[at - 1].eol.empty()) lines[at - 1].eol = eol;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  }
  ini.Save();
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
  ListKeys(IniText(fileName_, false).lines, Section, Strings, [](const Line& Key) { return Key.name; });
}

void TIniFile::ReadSections(TStrings* Strings) const {
  Strings->Clear();
  IniText ini(fileName_, false);
  std::vector<std::string> seen;
  for (const Line& line : ini.lines) {
    if (line.kind != Kind::Section) continue;
    bool known = false;
    for (const std::string& s : seen) known = known || SameText(s, line.name);
    if (known) continue;
    seen.push_back(line.name);
    Strings->Add(line.name);
  }
}

void TIniFile::ReadSectionValues(const std::string& Section, TStrings* Strings) const {
  Strings->Clear();
  ListKeys(IniText(fileName_, false).lines, Section, Strings,
           [](const Line& Key) { return Key.name + "=" + Key.value; });
}

void TIniFile::EraseSection(const std::string& Section) {
  IniText ini(fileName_, true);
  bool changed = false;
  for (Range r = FindSection(ini.lines, Section); r.found; r = FindSection(ini.lines, Section)) {
    ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(r.header),
                    ini.lines.begin() + static_cast<std::ptrdiff_t>(r.end));
    changed = true;
  }
  if (changed) ini.Save();
}

void TIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  IniText ini(fileName_, true);
  Range r = FindSection(ini.lines, Section);
  const std::string wanted = Trim(Ident);
  bool changed = false;
  for (std::size_t i = r.found ? r.end : 0; i > r.header + 1;) {
    --i;
    if (ini.lines[i].kind == Kind::Key && SameText(ini.lines[i].name, wanted)) {
      ini.lines.erase(ini.lines.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
    }
  }
  if (changed) ini.Save();
}

bool TIniFile::SectionExists(const std::string& Section) const {
  IniText ini(fileName_, false);
  return FindSection(ini.lines, Section).found;
}

bool TIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
  IniText ini(fileName_, false);
  return FindKey(ini.lines, FindSection(ini.lines, Section), Ident) != nullptr;
}
