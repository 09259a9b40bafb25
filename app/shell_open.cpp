/*
 * Maps a name to a file in the program folder, checking a .exe name as the file without that
 * ending. It hands the file to the shell and reports a missing or unstartable file by message.
 */
#include "app/shell_open.h"

#include <filesystem>

#include "platform/forms/dialogs.h"
#include "platform/forms/services.h"
#include "platform/win/paths.h"

namespace {

constexpr const char* kProgramEnding = ".exe";

// Case-blind for ASCII letters only: Setup.EXE counts, and a name shorter than four characters
// never does.
bool EndsWithProgramEnding(const std::string& Name) {
  const std::string Ending = kProgramEnding;
  if (Name.size() < Ending.size()) return false;
  for (std::size_t I = 0; I < Ending.size(); ++I) {
    char C = Name[Name.size() - Ending.size() + I];
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    if (C != Ending[I]) return false;
  }
  return true;
}

// The file of the program folder that Name stands for (the program itself for "X.exe").
std::string FileOf(const std::string& Name) {
  const bool Program = EndsWithProgramEnding(Name);
  return ResolveProgramPath(Program ? Name.substr(0, Name.size() - std::string(kProgramEnding).size()) : Name);
}

}  // namespace

std::string ProgramFileToOpen(const std::string& Name) {
  const std::string File = FileOf(Name);
  std::error_code Error;
  // An error from the check counts as missing, and so does a folder.
  if (!std::filesystem::is_regular_file(File, Error)) return {};
  // The ending comes back in lower case: VBCABLE_Setup.EXE is looked for as VBCABLE_Setup and
  // opened as VBCABLE_Setup.exe.
  return EndsWithProgramEnding(Name) ? File + kProgramEnding : File;
}

bool OpenProgramFile(HWND Owner, const std::string& Name) {
  const std::string Target = ProgramFileToOpen(Name);
  if (Target.empty()) {
    ShowMessage("\"" + FileOf(Name) + "\" was not found.");
    return false;
  }
  // ShellExecute answers a value above 32 when it started the file.
  if (ShellExecute(Owner, "open", Target, "", "", SW_SHOWNORMAL) > 32) return true;
  ShowMessage("\"" + FileOf(Name) + "\" could not be opened.");
  return false;
}
