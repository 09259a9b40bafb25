#pragma once
// INI files as the class library's TIniFile reads and writes them through the system's
// profile functions: "[Section]" lines, "Key=Value" lines, comments starting with ';'.
//
// Sections and keys are found without regard to case (ASCII letters) and with blanks
// around them ignored; a value is read with its surrounding blanks removed, and with one
// pair of matching quotes (" or ') around it removed. When a file holds a section or a key
// twice, the first one counts.
//
// A file is read once and kept in memory while it stays the file it was (the same inode,
// size and times), for every TIniFile of the process; a missing or unreadable
// file reads as empty, one larger than kIniFileSizeLimit too, and a garbled one yields what
// parses. Every write lands on disk at once: under an exclusive lock on the file (so two
// processes changing one file both find their change in it) the file is read again when it
// changed, and rewritten through a temporary file renamed over it, so a crash leaves the old
// or the new file. Writes that belong together go into one Update: one lock, one rewrite.
// A write changes only the line it is about (a new key goes after the last key of its
// section, a new section at the end of the file); every other byte stays as it was,
// comments, blank lines, unknown lines and line ends included. New lines take the file's
// line end (CR LF for a new file).
//
// An object is not thread-safe: one thread per object. Objects on one file may live on
// several threads.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/vcl/exceptions.h"
#include "platform/vcl/string_list.h"

// "Unable to write to <file name>": the file can't be written, or a section, key or value
// can't be written as an INI line (a line break anywhere, ']' in a section, '=' in a key,
// a key that is empty or begins with '[' or ';').
class EIniFileException : public Exception { using Exception::Exception; };

// Far above any file the programs write; a larger one is not read (reads give their
// defaults, writes raise) rather than held in memory and rewritten whole on each change.
inline constexpr std::int64_t kIniFileSizeLimit = std::int64_t{16} << 20;

struct TIniFileText;

class TIniFile : public TObject {
 public:
  explicit TIniFile(const std::string& FileName);
  ~TIniFile() override;
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;
  std::string ClassName() const override { return "TIniFile"; }
  const std::string& GetFileName() const { return fileName_; }

  std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) const;
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
  // Decimal, or hexadecimal after "0x" or "$"; Default when missing, not a number or
  // outside the 32-bit range.
  int ReadInteger(const std::string& Section, const std::string& Ident, int Default) const;
  void WriteInteger(const std::string& Section, const std::string& Ident, int Value);
  // ReadInteger <> 0; written as "1" or "0".
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);
  // A decimal point whatever the locale; written with 15 significant digits ("0.1", "1E20").
  double ReadFloat(const std::string& Section, const std::string& Ident, double Default) const;
  void WriteFloat(const std::string& Section, const std::string& Ident, double Value);

  // The key names of Section, in file order.
  void ReadSection(const std::string& Section, TStrings* Strings) const;
  // The section names, in file order, each once.
  void ReadSections(TStrings* Strings) const;
  // "Key=Value" for every key of Section.
  void ReadSectionValues(const std::string& Section, TStrings* Strings) const;
  // Removes the section with every line in it (nothing is written when it is missing).
  void EraseSection(const std::string& Section);
  void DeleteKey(const std::string& Section, const std::string& Ident);
  bool SectionExists(const std::string& Section) const;
  bool ValueExists(const std::string& Section, const std::string& Ident) const;
  // Writes are on disk already; kept for callers written for cached INI files.
  void UpdateFile() {}

  // Runs Writes, calls of this object's writes and reads, as one change of the file: the
  // file stays locked from the first read to the end, the reads see the writes made so far,
  // and the writes reach the disk in one replace when Writes returns (none when nothing
  // changed). When Writes raises, or the replace fails (EIniFileException), the file stays
  // as it was. An Update inside an Update is part of the outer one.
  void Update(const std::function<void()>& Writes);

 private:
  struct Pending;
  std::shared_ptr<const TIniFileText> Text() const;

  std::string fileName_;
  std::unique_ptr<Pending> pending_;
};
