/*
 * Builds requests for the message box, file, colour and folder services from the dialog objects'
 * settings, and copies the answers back into those objects only when the user accepts.
 * TOpenDialog::Execute parses the filter string with ParseDialogFilter and adds DefaultExt with
 * WithDefaultExt. For save dialogs it loops through IsFileToReplace and AskToReplace until a name
 * is accepted or the dialog is cancelled.
 */
#include "platform/forms/dialogs.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/forms/application.h"
#include "platform/forms/control.h"
#include "platform/win/whole_file_write.h"

// The string is first split at every '|', then read as (description, patterns) pairs. For example,
// "A|*.a; *.b|B" gives parts A, "*.a; *.b" and B: one entry with patterns *.a and *.b, while B has
// no partner and the loop stops before it.
std::vector<TFilterEntry> ParseDialogFilter(const std::string& Filter) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : Filter) {
    if (c == '|') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(current);
  std::vector<TFilterEntry> entries;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    TFilterEntry e;
    e.Description = parts[i];
    std::string pattern;
    // The appended ';' flushes the last pattern, so it needs no separate step after the loop.
    for (char c : parts[i + 1] + ';') {
      if (c == ';') {
        while (!pattern.empty() && pattern.front() == ' ') pattern.erase(pattern.begin());
        while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
        if (!pattern.empty()) e.Patterns.push_back(pattern);
        pattern.clear();
      } else {
        pattern += c;
      }
    }
    // A pair with an empty description and only blank patterns, as from the filter "|", adds no
    // entry.
    if (!e.Description.empty() || !e.Patterns.empty()) entries.push_back(e);
  }
  return entries;
}

void ShowMessage(const std::string& Msg) {
  FORMS_GUI_ONLY();
  TMessageBoxRequest request;
  request.Caption = Application ? Application->GetTitle() : std::string();
  request.Text = Msg;
  request.Type = TMsgDlgType::mtCustom;
  request.Buttons = mbOK;
  MessageBoxService().ShowMessageBox(request);
}

// With no Application, an mtCustom box gets an empty caption.
TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
  FORMS_GUI_ONLY();
  TMessageBoxRequest request;
  switch (DlgType) {
    case TMsgDlgType::mtWarning: request.Caption = "Warning"; break;
    case TMsgDlgType::mtError: request.Caption = "Error"; break;
    case TMsgDlgType::mtInformation: request.Caption = "Information"; break;
    case TMsgDlgType::mtConfirmation: request.Caption = "Confirm"; break;
    case TMsgDlgType::mtCustom: request.Caption = Application ? Application->GetTitle() : std::string(); break;
  }
  request.Text = Msg;
  request.Type = DlgType;
  request.Buttons = Buttons;
  return MessageBoxService().ShowMessageBox(request);
}

namespace {

// Only the part after the last slash or backslash is checked for a dot. So "dir.d/name" with "wav"
// becomes "dir.d/name.wav", while "a.txt" and a name ending in a slash come back unchanged.
std::string WithDefaultExt(const std::string& Name, const std::string& DefaultExt) {
  if (DefaultExt.empty()) return Name;
  const auto slash = Name.find_last_of("/\\");
  const std::string file = slash == std::string::npos ? Name : Name.substr(slash + 1);
  if (file.empty() || file.find('.') != std::string::npos) return Name;
  return Name + "." + DefaultExt;
}

}  // namespace

bool IsFileToReplace(const std::string& Name) {
  // Nothing at Name gives false. A link that leads nowhere passes lstat but fails stat, so it
  // counts as a file to replace.
  struct stat Facts {};
  if (::lstat(Name.c_str(), &Facts) != 0) return false;
  // A link is followed as the write follows it.
  return !(::stat(Name.c_str(), &Facts) == 0 && S_ISDIR(Facts.st_mode));
}

bool AskToReplace(const std::vector<std::string>& Targets) {
  return MessageBox(nullptr, ReplaceQuestionText(Targets), "Replace file ?",
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

bool TOpenDialog::Execute() {
  FORMS_GUI_ONLY();
  TFileDialogRequest request;
  request.Kind = Kind();
  request.Title = title_;
  request.InitialDir = initialDir_;
  request.FileName = fileName_;
  request.DefaultExt = defaultExt_;
  request.Filters = ParseDialogFilter(filter_);
  request.FilterIndex = filterIndex_;
  request.MultiSelect = (options_ & ofAllowMultiSelect) != 0;
  request.FileMustExist = (options_ & ofFileMustExist) != 0;
  CompleteRequest(request);
  // Each pass runs the dialog once; only cancel or an accepted name leaves the loop.
  for (;;) {
    const auto answer = DialogService().RunFileDialog(request);
    // Cancel returns before any member is touched, so FileName, Files and FilterIndex keep their
    // earlier values.
    if (!answer || answer->Files.empty()) return false;
    std::vector<std::string> files;
    for (const auto& f : answer->Files) files.push_back(WithDefaultExt(f, defaultExt_));
    // The question is about the name that will be written: the dialog saw the name as the
    // user typed it, without the extension added here. On no, the user is back in the
    // dialog with that name.
    if (Kind() == TFileDialogKind::fdSave && (options_ & ofOverwritePrompt) != 0 && IsFileToReplace(files.front()) &&
        !AskToReplace({files.front()})) {
      const std::filesystem::path typed(answer->Files.front());
      request.InitialDir = typed.parent_path().string();
      request.FileName = typed.filename().string();
      // The filter the user last picked stays selected when the dialog opens again.
      request.FilterIndex = answer->FilterIndex;
      continue;
    }
    // fileName_ is always the first chosen name, with DefaultExt added where it had no extension.
    files_ = std::move(files);
    fileName_ = files_.front();
    filterIndex_ = answer->FilterIndex;
    return true;
  }
}

bool TColorDialog::Execute() {
  FORMS_GUI_ONLY();
  const auto answer = DialogService().RunColorDialog(color_);
  if (!answer) return false;
  color_ = *answer;
  return true;
}

bool SelectDirectory(const std::string& Caption, const std::string& Root, std::string& Directory) {
  FORMS_GUI_ONLY();
  // A non-empty Directory wins over Root as the starting folder; Directory is changed only on OK.
  const auto answer = DialogService().RunFolderDialog(Caption, Directory.empty() ? Root : Directory);
  if (!answer) return false;
  Directory = *answer;
  return true;
}
