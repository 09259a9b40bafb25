/*
 * Both public calls hand a small edit to ChangeList, which takes the file's lock, reads its whole
 * current text, applies the edit to the lines and replaces the file only when the edit reports a
 * change. The names returned are the lines after the edit, whether written or not. Each failure
 * leaves through Refuse as EFCreateError, and both the no-change path and a failed replace call
 * Unchanged on the lock before leaving.
 */
#include "app/logic/preset_list.h"

#include <cerrno>
#include <functional>
#include <string>

#include "app/logic/user_data.h"
#include "platform/vcl/exceptions.h"
#include "platform/vcl/string_list.h"
#include "platform/win/file_lock.h"
#include "platform/win/file_replace.h"
#include "platform/win/whole_file_write.h"

namespace {

[[noreturn]] void Refuse(const std::string& FileName, const std::string& Reason) {
  throw EFCreateError("Unable to write to " + FileName + ": " + Reason);
}

std::vector<std::string> NamesOf(const TStrings& Names) {
  std::vector<std::string> Out;
  Out.reserve(static_cast<std::size_t>(Names.Count()));
  for (int i = 0; i < Names.Count(); ++i) Out.push_back(Names.Strings(i));
  return Out;
}

// Runs Change on the names the file holds now, under its lock, and writes them back when
// Change reports a change.
std::vector<std::string> ChangeList(const std::string& FileName, const std::function<bool(TStringList&)>& Change) {
  TFileLock Lock(FileName);
  if (!Lock.Held()) Refuse(FileName, WriteFailureText(Lock.Error()));
  if (UserFileTooLarge(FileName))
    Refuse(FileName, "it is larger than " + std::to_string(kUserFileSizeLimit >> 20) + " MiB and was not read");
  std::string Text;
  // Only a missing file is let through; any other read error refuses before the edit runs.
  if (int Error = ReadWholeFile(FileName, Text); Error != 0 && Error != ENOENT) Refuse(FileName, WriteFailureText(Error));
  TStringList Names;
  Names.SetText(Text);
  if (!Change(Names)) {
    Lock.Unchanged();
    return NamesOf(Names);
  }
  if (int Error = ReplaceFileContents(FileName, Names.GetText()); Error != 0) {
    Lock.Unchanged();
    Refuse(FileName, WriteFailureText(Error));
  }
  return NamesOf(Names);
}

}  // namespace

std::vector<std::string> AddPresetName(const std::string& FileName, const std::string& Name) {
  return ChangeList(FileName, [&](TStringList& Names) {
    // A name already present writes nothing and returns the list as read.
    if (Names.IndexOf(Name) >= 0) return false;
    Names.Add(Name);
    return true;
  });
}

std::vector<std::string> RemovePresetName(const std::string& FileName, const std::string& Name) {
  return ChangeList(FileName, [&](TStringList& Names) {
    // Only the first matching line goes; later duplicates stay.
    const int Index = Names.IndexOf(Name);
    if (Index < 0) return false;
    Names.Delete(Index);
    return true;
  });
}
