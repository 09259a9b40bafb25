#pragma once
// Message boxes and the persistent dialog objects: open, save, colour and folder.
//
// The dialog objects keep their state after Execute (FileName, Files, FilterIndex,
// Color), because windows read it later. Filters are written as the class library wrote
// them: "Wave-Files (*.wav)|*.wav|All Files (*.*)|*.*".

#include <string>
#include <vector>

#include "platform/forms/services.h"
#include "platform/vcl/component.h"

// The (description, patterns) pairs of a filter string; patterns are split at ';' and
// empty ones dropped. A trailing description without patterns is dropped.
std::vector<TFilterEntry> ParseDialogFilter(const std::string& Filter);

// A box titled with the application title, no icon, one OK button.
void ShowMessage(const std::string& Msg);
// A box titled "Warning", "Error", "Information" or "Confirm" by its type (the
// application title for mtCustom); returns the modal result of the button pressed.
TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons);

// Whether a write to Name would replace something the user would lose: a file, or a link
// that leads to no folder (one that leads nowhere included). A folder, or a link to one, is
// nothing to replace: a write there is refused without a question.
bool IsFileToReplace(const std::string& Name);

// Whether the files at Targets, which a run is about to replace, may go: one question that
// names the first of them (ReplaceQuestionText), no unless the user says yes.
bool AskToReplace(const std::vector<std::string>& Targets);

enum TOpenOption : unsigned {
  ofOverwritePrompt = 1u << 0,
  ofHideReadOnly = 1u << 1,
  ofAllowMultiSelect = 1u << 2,
  ofPathMustExist = 1u << 3,
  ofFileMustExist = 1u << 4,
  ofNoNetworkButton = 1u << 5,
  ofLongNames = 1u << 6,
};
using TOpenOptions = unsigned;

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
  std::string ClassName() const override { return "TOpenDialog"; }

  const std::string& GetFileName() const { return fileName_; }
  void SetFileName(const std::string& Value) { fileName_ = Value; }
  // Every name chosen in the last successful Execute (one unless ofAllowMultiSelect).
  const std::vector<std::string>& GetFiles() const { return files_; }
  const std::string& GetFilter() const { return filter_; }
  void SetFilter(const std::string& Value) { filter_ = Value; }
  int GetFilterIndex() const { return filterIndex_; }
  void SetFilterIndex(int Value) { filterIndex_ = Value; }
  const std::string& GetInitialDir() const { return initialDir_; }
  void SetInitialDir(const std::string& Value) { initialDir_ = Value; }
  const std::string& GetTitle() const { return title_; }
  void SetTitle(const std::string& Value) { title_ = Value; }
  const std::string& GetDefaultExt() const { return defaultExt_; }
  void SetDefaultExt(const std::string& Value) { defaultExt_ = Value; }
  TOpenOptions GetOptions() const { return options_; }
  void SetOptions(TOpenOptions Value) { options_ = Value; }

  // Runs the dialog; on OK the chosen names (with DefaultExt added to a name without an
  // extension) are kept and true returned. Cancel changes nothing. A save dialog with
  // ofOverwritePrompt asks before it takes the name of a file that is there (IsFileToReplace,
  // AskToReplace), with DefaultExt added; on no it runs again.
  bool Execute();

 protected:
  virtual TFileDialogKind Kind() const { return TFileDialogKind::fdOpen; }
  // Kinds with more to ask of the dialog add it here.
  virtual void CompleteRequest(TFileDialogRequest&) const {}

 private:
  std::string fileName_;
  std::vector<std::string> files_;
  std::string filter_;
  int filterIndex_ = 1;
  std::string initialDir_;
  std::string title_;
  std::string defaultExt_;
  TOpenOptions options_ = ofHideReadOnly;
};

class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}
  std::string ClassName() const override { return "TSaveDialog"; }

 protected:
  TFileDialogKind Kind() const override { return TFileDialogKind::fdSave; }
};

class TColorDialog : public TComponent {
 public:
  explicit TColorDialog(TComponent* AOwner) : TComponent(AOwner) {}
  std::string ClassName() const override { return "TColorDialog"; }
  TColor GetColor() const { return color_; }
  void SetColor(TColor Value) { color_ = Value; }
  bool Execute();

 private:
  TColor color_ = clBlack;
};

// The folder dialog, starting in Directory (Root when Directory is empty); on OK the
// chosen folder is put into Directory.
bool SelectDirectory(const std::string& Caption, const std::string& Root, std::string& Directory);
