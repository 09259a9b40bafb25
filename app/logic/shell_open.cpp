/*
 * Resolves names of program-folder files to full paths, checks that each is a regular file, and
 * opens it or another target through the shell's open verb. A missing file or a failed open shows
 * a message box. OpenProgramFile stops after ExistingProgramFile's box, so it shows at most one
 * box.
 */
#include "app/logic/shell_open.h"

#include <filesystem>

#include "platform/forms/dialogs.h"
#include "platform/forms/services.h"
#include "platform/vcl/text_compare.h"
#include "platform/win/paths.h"

namespace {

constexpr std::string_view kProgramEnding = ".exe";

bool EndsWithProgramEnding(const std::string& Name) {
  return Name.size() >= kProgramEnding.size() &&
         SameText(std::string_view(Name).substr(Name.size() - kProgramEnding.size()), kProgramEnding);
}

// The file of the program folder that Name stands for (the program itself for "X.exe").
std::string FileOf(const std::string& Name) {
  // A trailing ".exe" is cut before resolving, with case ignored, so "Tool.EXE" resolves as
  // "Tool".
  return ResolveProgramPath(EndsWithProgramEnding(Name) ? Name.substr(0, Name.size() - kProgramEnding.size()) : Name);
}

}  // namespace

std::string MissingProgramFileText(const std::string& Path) {
  return "The file \"" + Path + "\" is missing, so nothing was started. Installing the program again brings it back.";
}

std::string CannotOpenText(const std::string& What) {
  return "\"" + What + "\" could not be opened: the desktop has no program for it.";
}

std::string ProgramFileToOpen(const std::string& Name) {
  const std::string File = FileOf(Name);
  std::error_code Error;
  // The error_code overload keeps a failed check from throwing: an error, or a folder at that
  // path, gives the empty string.
  return std::filesystem::is_regular_file(File, Error) ? File : std::string();
}

std::string ExistingProgramFile(const std::string& Name) {
  const std::string File = ProgramFileToOpen(Name);
  if (File.empty()) ShowMessage(MissingProgramFileText(FileOf(Name)));
  return File;
}

bool OpenWithShell(HWND Owner, const std::string& Target) {
  // ShellExecute answers a value above 32 when it started the target.
  if (ShellExecute(Owner, "open", Target, "", "", SW_SHOWNORMAL) > 32) return true;
  ShowMessage(CannotOpenText(Target));
  return false;
}

bool OpenProgramFile(HWND Owner, const std::string& Name) {
  const std::string File = ExistingProgramFile(Name);
  return !File.empty() && OpenWithShell(Owner, File);
}
