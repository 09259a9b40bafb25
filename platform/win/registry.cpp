/*
 * Emulates a subset of the Windows registry API over text files, one per predefined root, kept in
 * a per-user configuration folder. Every call reads that root's whole file, which is parsed into a
 * map from case-folded key path to key; the parsed tree is cached and reused while the file's text
 * is unchanged. Readers take a shared flock and writers an exclusive one, both on a separate
 * ".lock" file. A writer edits a private copy of the tree, serializes it and replaces the file
 * whole, and skips the write when nothing changed. Handles to opened keys are numbers in a table
 * that records root, path and access rights. The predefined roots are the fixed values 0x80000000
 * to 0x80000006.
 */
#include "platform/win/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/win/file_replace.h"

// The file of one root is line-oriented text:
//
//   ; comment
//   [Software\Vantric\TPL]          a key: names joined by '\'; "[]" is the root itself
//   "DeviceID"=dword:00000005       REG_DWORD of four bytes, hexadecimal
//   "Skin"="text"                   REG_SZ that ends in one zero byte (the zero is implied)
//   "WaveFormat"=hex:01,00,02       REG_BINARY
//   "Odd"=hex(7):41,00              any other type number or shape, as raw bytes
//
// Inside names and quoted text the bytes below 0x20, 0x7F, '%' and '"' (and in key names
// also '[' and ']') are written %XX, so every name and every text round-trips and a line
// can't be forged by a value. Other bytes, UTF-8 included, are written as they are.

namespace {

// A root's index is its handle value minus kFirstRoot, and that index selects both its file name
// and its display name, so the two arrays must stay in the same order.
constexpr int kRootCount = 7;
constexpr std::uintptr_t kFirstRoot = 0x80000000u;
const char* const kRootFiles[kRootCount] = {
    "registry_classes_root.txt",    "registry_current_user.txt",  "registry_local_machine.txt",
    "registry_users.txt",           "registry_performance_data.txt", "registry_current_config.txt",
    "registry_dyn_data.txt"};
const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",
                                            "HKEY_LOCAL_MACHINE",    "HKEY_USERS",
                                            "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG",
                                            "HKEY_DYN_DATA"};

// data holds the raw bytes as stored; a REG_SZ written through the API keeps its terminating zero
// inside data.
struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// The map is keyed by the folded path, while path keeps the spelling the key was first created
// with. That spelling is what gets written out and what enumeration returns.
struct Key {
  std::string path;  // as first spelled
  std::vector<Value> values;
};

// Folded path -> key. The root ("") is always present.
using Tree = std::map<std::string, Key>;

// ---- names and paths ----

char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds byte for byte and only for ASCII letters, so the result has the same length as the input
// and UTF-8 bytes are left as they are.
std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldChar(c);
  return out;
}

// Compares names without regard to case the same way Fold does, without building the folded
// copies.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

// Empty components are dropped, so "\A\\B\" gives {"A","B"}. The loop runs while start <= size so
// the last component is taken; start = size + 1 ends it.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Appends the components of sub to base, dropping empty ones. For example, base "Software" and sub
// "\Vantric\\TPL" give "Software\Vantric\TPL". A null sub gives base unchanged.
std::string JoinPath(const std::string& base, const char* sub) {
  std::string out = base;
  if (sub) {
    for (const std::string& part : SplitPath(sub)) {
      if (!out.empty()) out += '\\';
      out += part;
    }
  }
  return out;
}

// Windows refuses key names over 255 characters and trees deeper than 512 levels; so does
// the store, which keeps any path it accepts cheap to handle and to write out.
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxKeyDepth = 512;

// The empty path (the root) passes with depth 0. Each component longer than 255 bytes, or a 513th
// component, fails the check.
bool IsStorableKeyPath(const std::string& path) {
  std::size_t depth = 0;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end - start > kMaxKeyNameLength || ++depth > kMaxKeyDepth) return false;
    start = end + 1;
  }
  return true;
}

// The final component of the path, or the whole path when it holds no backslash.
std::string LastName(const std::string& path) {
  std::size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- text form ----

const char kHex[] = "0123456789ABCDEF";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes listed in special are escaped in addition to control bytes, 0x7F and '%', so each caller
// names the delimiters of its own context. Hex digits are uppercase, e.g. '"' becomes %22.
void AppendEscaped(std::string& out, std::string_view s, std::string_view special) {
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '%' || special.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
}

// A '%' must be followed by two hex digits: "%41" gives "A", while "%4" at the end or "%G1" fails
// the whole string. Any byte may come out, including '\' and '"', so callers check the result
// themselves.
bool Unescape(std::string_view s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return false;
    int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// Writes the bytes as comma-separated hex pairs, e.g. {1,0,2} becomes "01,00,02"; no bytes give
// "".
void AppendBytes(std::string& out, const std::vector<BYTE>& data) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i) out += ',';
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 15];
  }
}

// The length check makes s[i + 1] always valid. "01,00,02" has 8 characters and (8 + 1) % 3 == 0,
// so it passes, while a trailing comma as in "01," gives 4 % 3 and fails.
bool ParseBytes(std::string_view s, std::vector<BYTE>& data) {
  data.clear();
  if (s.empty()) return true;
  // "HH" then ",HH" repeated: 3n - 1 characters.
  if ((s.size() + 1) % 3 != 0) return false;
  for (std::size_t i = 0; i < s.size(); i += 3) {
    int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    if (i + 2 < s.size() && s[i + 2] != ',') return false;
    data.push_back(static_cast<BYTE>(hi * 16 + lo));
  }
  return true;
}

// True only for REG_SZ data with exactly one zero byte, the last one. Empty data, data with no
// terminator or with an embedded zero take the hex(N): form instead, so their bytes round-trip
// exactly.
bool IsPlainText(const Value& v) {
  if (v.type != REG_SZ || v.data.empty() || v.data.back() != 0) return false;
  return std::find(v.data.begin(), v.data.end() - 1, BYTE{0}) == v.data.end() - 1;
}

// The map iterates in folded-path order, and a parent is a prefix of its children, so a parent is
// always written before its subkeys. Keys without values are still written so they survive a
// reload, except the root, which shows up only when it has values.
std::string Serialize(const Tree& tree, int root) {
  std::string out = "; auralux settings store, ";
  out += kRootNames[root];
  out += ". Written by the programs; changes made while one runs may be lost.\n";
  for (const auto& [folded, key] : tree) {
    if (folded.empty() && key.values.empty()) continue;
    out += '[';
    std::vector<std::string> parts = SplitPath(key.path);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i) out += '\\';
      AppendEscaped(out, parts[i], "[]\"\\");
    }
    out += "]\n";
    for (const Value& v : key.values) {
      out += '"';
      AppendEscaped(out, v.name, "\"");
      out += "\"=";
      if (IsPlainText(v)) {
        out += '"';
        AppendEscaped(out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1), "\"");
        out += '"';
      } else if (v.type == REG_DWORD && v.data.size() == 4) {
        out += "dword:";
        for (int i = 3; i >= 0; --i) {
          out += kHex[v.data[static_cast<std::size_t>(i)] >> 4];
          out += kHex[v.data[static_cast<std::size_t>(i)] & 15];
        }
      } else if (v.type == REG_BINARY) {
        out += "hex:";
        AppendBytes(out, v.data);
      } else {
        // The largest type, "hex(FFFFFFFF):", is 14 characters plus the terminator, so it fits in
        // 24.
        char head[24];
        std::snprintf(head, sizeof head, "hex(%X):", static_cast<unsigned>(v.type));
        out += head;
        AppendBytes(out, v.data);
      }
      out += '\n';
    }
  }
  return out;
}

// Example: "A\B\C" added to a tree holding only the root. Lengths 5, 3 and 1 are pushed, then
// length 0 ("") is found. Keys are then emplaced for lengths 1, 3 and 5. Without a root the walk
// pushes 0 too and creates it. A key that already exists is not overwritten by emplace, so it
// keeps its first spelling and its values.
Key& AddKey(Tree& tree, const std::string& path) {
  // Every key above a key exists too. The missing ones are found walking up from the key
  // to the nearest one present, then added top down.
  const std::string folded = Fold(path);
  std::vector<std::size_t> missing;  // lengths of the missing paths, deepest first
  for (std::size_t length = path.size();;) {
    if (tree.count(folded.substr(0, length))) break;
    missing.push_back(length);
    if (length == 0) break;
    std::size_t slash = path.rfind('\\', length - 1);
    length = slash == std::string::npos ? 0 : slash;
  }
  for (auto length = missing.rbegin(); length != missing.rend(); ++length)
    tree.emplace(folded.substr(0, *length), Key{path.substr(0, *length), {}});
  return tree.find(folded)->second;
}

// A linear search that returns the first value whose name matches with ASCII case ignored.
const Value* FindValue(const Key& key, std::string_view name) {
  for (const Value& v : key.values)
    if (SameName(v.name, name)) return &v;
  return nullptr;
}
Value* FindValue(Key& key, std::string_view name) {
  return const_cast<Value*>(FindValue(static_cast<const Key&>(key), name));
}

// A value that already exists keeps its stored name spelling and its place in the list; only its
// type and data are replaced. That keeps enumeration indices stable across updates.
void PutValue(Key& key, Value value) {
  if (Value* old = FindValue(key, value.name)) {
    old->type = value.type;
    old->data = std::move(value.data);
  } else {
    key.values.push_back(std::move(value));
  }
}

// "[]" is the root. Unlike SplitPath, an empty component as in "[A\\B]" rejects the header. So
// does a name that unescapes to hold a backslash (%5C), which would otherwise turn one level into
// two.
bool ParseHeader(std::string_view line, std::string& path) {
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  std::string_view inner = line.substr(1, line.size() - 2);
  path.clear();
  if (inner.empty()) return true;
  std::size_t start = 0;
  std::size_t depth = 0;
  for (;;) {
    std::size_t end = inner.find('\\', start);
    std::string_view part = inner.substr(start, end == std::string_view::npos ? end : end - start);
    std::string name;
    if (part.empty() || !Unescape(part, name)) return false;
    if (name.find('\\') != std::string::npos || name.size() > kMaxKeyNameLength) return false;
    if (++depth > kMaxKeyDepth) return false;
    if (!path.empty()) path += '\\';
    path += name;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// The name ends at the first '"' after the opening one; names are written with '"' escaped, so it
// holds none raw. For example, "Skin"="a%22b" gives name Skin and REG_SZ data 'a','"','b',0.
bool ParseValueLine(std::string_view line, Value& value) {
  std::size_t close = line.find('"', 1);
  if (line.empty() || line.front() != '"' || close == std::string_view::npos) return false;
  if (!Unescape(line.substr(1, close - 1), value.name)) return false;
  std::string_view rest = line.substr(close + 1);
  if (rest.empty() || rest.front() != '=') return false;
  rest.remove_prefix(1);

  value.data.clear();
  if (!rest.empty() && rest.front() == '"') {
    if (rest.size() < 2 || rest.back() != '"') return false;
    std::string_view inner = rest.substr(1, rest.size() - 2);
    if (inner.find('"') != std::string_view::npos) return false;
    std::string text;
    if (!Unescape(inner, text)) return false;
    value.type = REG_SZ;
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
    return true;
  }
  // Exactly eight hex digits are required, stored little-endian: "0000012C" gives {2C,01,00,00}.
  if (rest.substr(0, 6) == "dword:") {
    std::string_view digits = rest.substr(6);
    if (digits.size() != 8) return false;
    DWORD n = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return false;
      n = n * 16 + static_cast<DWORD>(d);
    }
    value.type = REG_DWORD;
    value.data = {static_cast<BYTE>(n), static_cast<BYTE>(n >> 8), static_cast<BYTE>(n >> 16),
                  static_cast<BYTE>(n >> 24)};
    return true;
  }
  if (rest.substr(0, 4) == "hex:") {
    value.type = REG_BINARY;
    return ParseBytes(rest.substr(4), value.data);
  }
  // The type takes one to eight hex digits between "hex(" and the first "):". For example,
  // "hex(7):41,00" gives end 5, type 7 and data {41,00}.
  if (rest.substr(0, 4) == "hex(") {
    std::size_t end = rest.find("):");
    if (end == std::string_view::npos || end == 4 || end > 12) return false;
    DWORD type = 0;
    for (char c : rest.substr(4, end - 4)) {
      int d = HexDigit(c);
      if (d < 0) return false;
      type = type * 16 + static_cast<DWORD>(d);
    }
    value.type = type;
    return ParseBytes(rest.substr(end + 2), value.data);
  }
  return false;
}

// Whatever the text holds, the result is a tree of the lines that parse. A value line
// under a header that does not parse is dropped rather than given to another key. Lines end
// in LF, CR LF or CR alone, and the last one may have no line end at all, as an editor may
// save the file; no name or text holds a raw CR or LF (they are written %0D and %0A).
Tree Parse(std::string_view text) {
  // The root is added first, so the tree always holds "" even for empty or unreadable text.
  Tree tree;
  AddKey(tree, "");
  // Null until a header parses, so value lines before the first header, or after a bad header, are
  // skipped.
  Key* current = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    // CR LF is consumed as one line end. A lone CR or LF also ends a line, and any blank line this
    // leaves is skipped below.
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::string path;
      // A repeated header returns the existing key through AddKey, so its values merge; a later
      // line with the same value name replaces the earlier one.
      current = ParseHeader(line, path) ? &AddKey(tree, path) : nullptr;
    } else if (line.front() == '"' && current) {
      Value value;
      if (ParseValueLine(line, value)) PutValue(*current, std::move(value));
    }
  }
  return tree;
}

// ---- files and locks ----

int RootIndex(HKEY key) {
  // Maps 0x80000000 to 0x80000006 to indices 0 to 6; every other value, including open-key
  // handles, gives -1.
  std::uintptr_t n = reinterpret_cast<std::uintptr_t>(key);
  return (n >= kFirstRoot && n < kFirstRoot + kRootCount) ? static_cast<int>(n - kFirstRoot) : -1;
}

// Checked in order: $AURALUX_CONFIG_DIR, then $XDG_CONFIG_HOME/auralux, then
// $HOME/.config/auralux, then the passwd entry's home folder, then /tmp. An empty variable counts
// as unset.
std::string StoreFolder() {
  const char* dir = std::getenv("AURALUX_CONFIG_DIR");
  if (dir && *dir) return dir;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/auralux";
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    struct passwd* pw = ::getpwuid(::getuid());
    home = pw ? pw->pw_dir : "/tmp";
  }
  return std::string(home) + "/.config/auralux";
}

std::string StorePath(int root) { return StoreFolder() + "/" + kRootFiles[root]; }

// Creates the missing parent folders first, each with mode 0700. An existing non-folder fails.
// EEXIST counts as success when another process creates the folder at the same moment. The slash >
// 0 check stops the recursion at "/".
bool MakeFolders(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// The lock lives in a file of its own: the store file is replaced on every write, so a
// lock on it would guard a file that is no longer there.
class StoreLock {
 public:
  // Creates the lock file when it is missing. O_CLOEXEC keeps child processes from inheriting the
  // descriptor and with it the lock. flock is retried when interrupted by a signal; any other
  // failure leaves Held() false.
  StoreLock(int root, int operation) {
    std::string path = StorePath(root) + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, operation) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  // Closing the descriptor releases the flock.
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The last store text parsed for each root, and its tree. A program reads its settings a
// value at a time (some fifty reads as the main program starts), each reading the whole
// file afresh; while the text is the one parsed last, the read parses nothing and shares
// that tree, which readers only look at and a writer copies before changing it.
struct ParsedStore {
  // Compared along with text, so a change of store folder through the environment forces a reparse
  // even when the texts happen to match.
  std::string path;
  std::string text;
  std::shared_ptr<Tree> tree;
};

std::mutex g_parsedMutex;
ParsedStore g_parsed[kRootCount];

// A missing file reads as empty text and so as a tree holding only the root; any other read error
// fails. The file is read outside the mutex, and only the cache comparison and update run under
// it. Equal text gives back the same shared tree.
LONG LoadTreeShared(int root, std::shared_ptr<Tree>& tree) {
  const std::string path = StorePath(root);
  std::string text;
  int error = ReadWholeFile(path, text);
  if (error && error != ENOENT) return ERROR_REGISTRY_IO_FAILED;
  std::lock_guard guard(g_parsedMutex);
  ParsedStore& last = g_parsed[root];
  if (!last.tree || last.path != path || last.text != text) {
    last.tree = std::make_shared<Tree>(Parse(text));
    last.path = path;
    last.text = std::move(text);
  }
  tree = last.tree;
  return ERROR_SUCCESS;
}

// Readers need no lock for consistency (files are replaced whole); the shared lock keeps
// them from reading between a writer's read and its rename only when the folder allows it.
// The tree may be shared with other readers: look only reads it.
LONG Inspect(int root, const std::function<LONG(const Tree&)>& look) {
  // Held() is not checked here, so a read goes ahead even without the lock.
  StoreLock lock(root, LOCK_SH);
  std::shared_ptr<Tree> tree;
  if (LONG error = LoadTreeShared(root, tree); error != ERROR_SUCCESS) {
    // An unreadable store reads as an empty one.
    tree = std::make_shared<Tree>();
    AddKey(*tree, "");
  }
  return look(*tree);
}

// Runs change on the current contents under the exclusive lock and writes the result when
// change reports success and sets changed.
LONG Modify(int root, const std::function<LONG(Tree&, bool& changed)>& change) {
  // The lock file lives in the store folder, so the folder must exist before the lock can be
  // taken.
  if (!MakeFolders(StoreFolder())) return ERROR_ACCESS_DENIED;
  StoreLock lock(root, LOCK_EX);
  if (!lock.Held()) return ERROR_ACCESS_DENIED;
  std::shared_ptr<Tree> read;
  // A store that exists but can't be read must not be overwritten with less than it holds.
  if (LONG error = LoadTreeShared(root, read); error != ERROR_SUCCESS) return error;
  // The cache still holds the old text, so the next read sees a different file text and parses it
  // afresh.
  Tree tree = *read;  // changed here, not where other readers look
  bool changed = false;
  LONG result = change(tree, changed);
  // Nothing is written on failure or when change left changed false, so an unchanged store file
  // keeps its bytes and date.
  if (result != ERROR_SUCCESS || !changed) return result;
  int error = ReplaceFileContents(StorePath(root), Serialize(tree, root), 0600);
  // Permission and read-only errors become ERROR_ACCESS_DENIED; every other errno becomes
  // ERROR_REGISTRY_IO_FAILED.
  if (error == EACCES || error == EPERM || error == EROFS) return ERROR_ACCESS_DENIED;
  return error ? ERROR_REGISTRY_IO_FAILED : ERROR_SUCCESS;
}

// ---- handles ----

struct OpenKey {
  // path is the store's spelling of the key relative to its root; access is the REGSAM given when
  // the key was opened, and predefined roots get KEY_ALL_ACCESS.
  int root = 0;
  std::string path;
  REGSAM access = 0;
};

std::mutex g_handlesMutex;
std::unordered_map<std::uintptr_t, OpenKey> g_handles;
// Starts below kFirstRoot and grows by 4 for each handle. Closed ids are erased from the table but
// never handed out again.
std::uintptr_t g_nextHandle = 0x1000;

// Copies the entry under the mutex, so the caller works on its own copy even if another thread
// closes the handle meanwhile.
LONG Resolve(HKEY key, OpenKey& out) {
  int root = RootIndex(key);
  if (root >= 0) {
    out = {root, std::string(), KEY_ALL_ACCESS};
    return ERROR_SUCCESS;
  }
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  auto it = g_handles.find(reinterpret_cast<std::uintptr_t>(key));
  if (it == g_handles.end()) return ERROR_INVALID_HANDLE;
  out = it->second;
  return ERROR_SUCCESS;
}

HKEY NewHandle(const OpenKey& key) {
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  std::uintptr_t id = g_nextHandle;
  g_nextHandle += 4;
  g_handles.emplace(id, key);
  return reinterpret_cast<HKEY>(id);
}

const Key* FindKey(const Tree& tree, const std::string& path) {
  auto it = tree.find(Fold(path));
  return it == tree.end() ? nullptr : &it->second;
}
Key* FindKey(Tree& tree, const std::string& path) {
  return const_cast<Key*>(FindKey(static_cast<const Tree&>(tree), path));
}

// The direct subkeys of path, in the tree's order.
std::vector<const Key*> SubKeys(const Tree& tree, const std::string& path) {
  std::vector<const Key*> out;
  std::string prefix = path.empty() ? std::string() : Fold(path) + '\\';
  for (auto it = tree.lower_bound(prefix); it != tree.end(); ++it) {
    const std::string& folded = it->first;
    if (folded.compare(0, prefix.size(), prefix) != 0) break;
    if (folded.size() > prefix.size() && folded.find('\\', prefix.size()) == std::string::npos)
      out.push_back(&it->second);
  }
  return out;
}

// A null name becomes the empty name, which selects the key's default value.
std::string_view NameOf(const char* name) { return name ? std::string_view(name) : std::string_view(); }

// Every entry point turns anything thrown (memory exhaustion) into an error code.
template <class F>
LONG Guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  } catch (...) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

// *chars holds the buffer size on entry, terminator included, and the name length without the
// terminator on success. Example: "TPL" with *chars 4 succeeds and sets 3; with *chars 3 it
// returns ERROR_MORE_DATA and leaves *chars as it was.
LONG CopyName(const std::string& name, char* buffer, DWORD* chars) {
  if (!buffer || !chars) return ERROR_INVALID_PARAMETER;
  if (name.size() + 1 > *chars) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// With size but no data, only the needed byte count is reported. Example: a 4-byte value with
// *size 2 sets *size to 4 and returns ERROR_MORE_DATA. The type is written even then.
LONG CopyData(const Value& v, DWORD* type, BYTE* data, DWORD* size) {
  if (type) *type = v.type;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  if (!size) return ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(v.data.size());
  if (data) {
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(data, v.data.data(), needed);
  }
  *size = needed;
  return ERROR_SUCCESS;
}

// Opening an existing key adopts the store's spelling of it. Creating checks that the base key
// still exists and needs KEY_CREATE_SUB_KEY only when a key must be added; AddKey also adds any
// missing parent keys. Reopening an existing key with create still takes the exclusive lock but
// writes nothing, since changed stays false. The handle is made only after the tree step succeeds.
LONG OpenOrCreate(HKEY hKey, const char* lpSubKey, REGSAM samDesired, PHKEY phkResult, DWORD* lpdwDisposition,
                  bool create) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  OpenKey base;
  if (LONG error = Resolve(hKey, base); error != ERROR_SUCCESS) return error;
  OpenKey target{base.root, JoinPath(base.path, lpSubKey), samDesired};
  if (!IsStorableKeyPath(target.path)) return ERROR_INVALID_PARAMETER;
  DWORD disposition = REG_OPENED_EXISTING_KEY;
  LONG result;
  if (create) {
    result = Modify(base.root, [&](Tree& tree, bool& changed) -> LONG {
      if (!FindKey(tree, base.path)) return ERROR_KEY_DELETED;
      if (Key* existing = FindKey(tree, target.path)) {
        target.path = existing->path;
        return ERROR_SUCCESS;
      }
      if (!(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      AddKey(tree, target.path);
      disposition = REG_CREATED_NEW_KEY;
      changed = true;
      return ERROR_SUCCESS;
    });
  } else {
    result = Inspect(base.root, [&](const Tree& tree) -> LONG {
      const Key* existing = FindKey(tree, target.path);
      if (!existing) return FindKey(tree, base.path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
      target.path = existing->path;
      return ERROR_SUCCESS;
    });
  }
  if (result != ERROR_SUCCESS) return result;
  *phkResult = NewHandle(target);
  if (lpdwDisposition) *lpdwDisposition = disposition;
  return ERROR_SUCCESS;
}

// Runs look on the key a handle names, after checking the handle's access.
LONG InspectKey(HKEY hKey, REGSAM needed, const std::function<LONG(const Tree&, const Key&)>& look) {
  OpenKey key;
  if (LONG error = Resolve(hKey, key); error != ERROR_SUCCESS) return error;
  if ((key.access & needed) != needed) return ERROR_ACCESS_DENIED;
  return Inspect(key.root, [&](const Tree& tree) -> LONG {
    const Key* found = FindKey(tree, key.path);
    return found ? look(tree, *found) : ERROR_KEY_DELETED;
  });
}

LONG ModifyKey(HKEY hKey, REGSAM needed, const std::function<LONG(Tree&, Key&, bool&)>& change) {
  OpenKey key;
  if (LONG error = Resolve(hKey, key); error != ERROR_SUCCESS) return error;
  if ((key.access & needed) != needed) return ERROR_ACCESS_DENIED;
  return Modify(key.root, [&](Tree& tree, bool& changed) -> LONG {
    Key* found = FindKey(tree, key.path);
    return found ? change(tree, *found, changed) : ERROR_KEY_DELETED;
  });
}

}  // namespace

// True only for the seven fixed root values; opened handles are never predefined.
bool IsPredefinedRegistryKey(HKEY Key) { return RootIndex(Key) >= 0; }

// "" for any handle that is not one of the predefined roots.
std::string RegistryStoreFile(HKEY Root) {
  int root = RootIndex(Root);
  return root < 0 ? std::string() : StorePath(root);
}

LONG RegOpenKeyEx(HKEY hKey, const char* lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  return Guarded([&] { return OpenOrCreate(hKey, lpSubKey, samDesired, phkResult, nullptr, false); });
}

LONG RegCreateKeyEx(HKEY hKey, const char* lpSubKey, DWORD, char*, DWORD, REGSAM samDesired,
                    const SECURITY_ATTRIBUTES*, PHKEY phkResult, DWORD* lpdwDisposition) {
  return Guarded([&] { return OpenOrCreate(hKey, lpSubKey, samDesired, phkResult, lpdwDisposition, true); });
}

// Predefined roots are not in the table, so closing one succeeds and changes nothing. Closing an
// unknown or already closed handle gives ERROR_INVALID_HANDLE.
LONG RegCloseKey(HKEY hKey) {
  if (RootIndex(hKey) >= 0) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  return g_handles.erase(reinterpret_cast<std::uintptr_t>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueEx(HKEY hKey, const char* lpValueName, DWORD*, DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
  return Guarded([&] {
    return InspectKey(hKey, KEY_QUERY_VALUE, [&](const Tree&, const Key& key) -> LONG {
      const Value* v = FindValue(key, NameOf(lpValueName));
      return v ? CopyData(*v, lpType, lpData, lpcbData) : ERROR_FILE_NOT_FOUND;
    });
  });
}

// Null data with a nonzero count is rejected before any file is touched. Zero bytes store a value
// with empty data.
LONG RegSetValueEx(HKEY hKey, const char* lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  return Guarded([&] {
    TRegValueWrite value;
    value.Name = std::string(NameOf(lpValueName));
    value.Type = dwType;
    if (cbData) value.Data.assign(lpData, lpData + cbData);
    return RegSetValues(hKey, {std::move(value)});
  });
}

// All writes share one read, one lock and at most one file replace. A write whose type and data
// equal what is stored is skipped, so a batch that changes nothing writes nothing. If Values names
// the same value twice, the later entry wins.
LONG RegSetValues(HKEY hKey, const std::vector<TRegValueWrite>& Values) {
  return Guarded([&] {
    return ModifyKey(hKey, KEY_SET_VALUE, [&](Tree&, Key& key, bool& changed) -> LONG {
      for (const TRegValueWrite& write : Values) {
        const Value* old = FindValue(key, write.Name);
        if (old && old->type == write.Type && old->data == write.Data) continue;
        PutValue(key, Value{write.Name, write.Type, write.Data});
        changed = true;
      }
      return ERROR_SUCCESS;
    });
  });
}

LONG RegDeleteValue(HKEY hKey, const char* lpValueName) {
  return Guarded([&] {
    return ModifyKey(hKey, KEY_SET_VALUE, [&](Tree&, Key& key, bool& changed) -> LONG {
      Value* v = FindValue(key, NameOf(lpValueName));
      if (!v) return ERROR_FILE_NOT_FOUND;
      // The pointer's offset from the vector start gives the index of the value to erase.
      key.values.erase(key.values.begin() + (v - key.values.data()));
      changed = true;
      return ERROR_SUCCESS;
    });
  });
}

// lpSubKey must name at least one component, so a handle's own key and the root itself can't be
// deleted this way. A key that still has subkeys is refused with ERROR_ACCESS_DENIED. Handles
// still open on a deleted key then report ERROR_KEY_DELETED.
LONG RegDeleteKey(HKEY hKey, const char* lpSubKey) {
  if (!lpSubKey || SplitPath(lpSubKey).empty()) return ERROR_INVALID_PARAMETER;
  return Guarded([&] {
    OpenKey base;
    if (LONG error = Resolve(hKey, base); error != ERROR_SUCCESS) return error;
    std::string path = JoinPath(base.path, lpSubKey);
    if (!IsStorableKeyPath(path)) return ERROR_INVALID_PARAMETER;
    return Modify(base.root, [&](Tree& tree, bool& changed) -> LONG {
      auto it = tree.find(Fold(path));
      if (it == tree.end()) return ERROR_FILE_NOT_FOUND;
      if (!SubKeys(tree, path).empty()) return ERROR_ACCESS_DENIED;
      tree.erase(it);
      changed = true;
      return ERROR_SUCCESS;
    });
  });
}

// The index counts into the subkeys in folded byte order, recomputed from the current file on each
// call. The class comes back empty and the write time as zero.
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName, DWORD*, char* lpClass,
                  DWORD* lpcchClass, FILETIME* lpftLastWriteTime) {
  return Guarded([&] {
    return InspectKey(hKey, KEY_ENUMERATE_SUB_KEYS, [&](const Tree& tree, const Key& key) -> LONG {
      std::vector<const Key*> subs = SubKeys(tree, key.path);
      if (dwIndex >= subs.size()) return ERROR_NO_MORE_ITEMS;
      if (lpClass && lpcchClass && *lpcchClass) *lpClass = '\0';
      if (lpcchClass) *lpcchClass = 0;
      if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
      return CopyName(LastName(subs[dwIndex]->path), lpName, lpcchName);
    });
  });
}

// Values are numbered in the order they appear in the file; new values are appended at the end.
LONG RegEnumValue(HKEY hKey, DWORD dwIndex, char* lpValueName, DWORD* lpcchValueName, DWORD*, DWORD* lpType,
                  BYTE* lpData, DWORD* lpcbData) {
  return Guarded([&] {
    return InspectKey(hKey, KEY_QUERY_VALUE, [&](const Tree&, const Key& key) -> LONG {
      if (dwIndex >= key.values.size()) return ERROR_NO_MORE_ITEMS;
      const Value& v = key.values[dwIndex];
      if (LONG error = CopyName(v.name, lpValueName, lpcchValueName); error != ERROR_SUCCESS) return error;
      return CopyData(v, lpType, lpData, lpcbData);
    });
  });
}

// The maxima are byte counts without a terminator, taken over the key's direct subkeys and its
// values. Class and security descriptor sizes are reported as 0 and the write time as zero.
LONG RegQueryInfoKey(HKEY hKey, char* lpClass, DWORD* lpcchClass, DWORD*, DWORD* lpcSubKeys,
                     DWORD* lpcbMaxSubKeyLen, DWORD* lpcbMaxClassLen, DWORD* lpcValues,
                     DWORD* lpcbMaxValueNameLen, DWORD* lpcbMaxValueLen, DWORD* lpcbSecurityDescriptor,
                     FILETIME* lpftLastWriteTime) {
  return Guarded([&] {
    return InspectKey(hKey, KEY_QUERY_VALUE, [&](const Tree& tree, const Key& key) -> LONG {
      std::vector<const Key*> subs = SubKeys(tree, key.path);
      DWORD maxSub = 0, maxName = 0, maxData = 0;
      for (const Key* sub : subs) maxSub = std::max(maxSub, static_cast<DWORD>(LastName(sub->path).size()));
      for (const Value& v : key.values) {
        maxName = std::max(maxName, static_cast<DWORD>(v.name.size()));
        maxData = std::max(maxData, static_cast<DWORD>(v.data.size()));
      }
      if (lpClass && lpcchClass && *lpcchClass) *lpClass = '\0';
      if (lpcchClass) *lpcchClass = 0;
      if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(subs.size());
      if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSub;
      if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
      if (lpcValues) *lpcValues = static_cast<DWORD>(key.values.size());
      if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
      if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
      if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
      if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
      return ERROR_SUCCESS;
    });
  });
}
