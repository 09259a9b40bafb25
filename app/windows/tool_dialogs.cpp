/*
 * Builds the WAV open and save dialogs from one template. The template sets the shared filter and
 * adds a single check to the options each dialog already has; each dialog then gets its own title
 * or default extension. Also gives the warning shown before a tool refuses a target that is its
 * own source.
 */
#include "app/windows/tool_dialogs.h"

#include "app/logic/target_names.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form_building.h"

namespace {

constexpr const char* kWaveFilter = "Wave-Files(*.wav)|*.wav";

// The open and the save dialog show the same wave files and differ in the check they make.
template <class TDialog>
TDialog* MakeWaveDialog(TComponent* Owner, const std::string& Name, TOpenOptions Check) {
  auto* D = Make<TDialog>(Owner, Name);
  D->SetFilter(kWaveFilter);
  // OR-ing keeps the dialog's existing options and adds only Check.
  D->SetOptions(D->GetOptions() | Check);
  return D;
}

}  // namespace

TOpenDialog* MakeWaveOpenDialog(TComponent* Owner, const std::string& Name) {
  auto* D = MakeWaveDialog<TOpenDialog>(Owner, Name, ofFileMustExist);
  D->SetTitle("Open Wave File");
  return D;
}

TSaveDialog* MakeWaveSaveDialog(TComponent* Owner, const std::string& Name) {
  auto* D = MakeWaveDialog<TSaveDialog>(Owner, Name, ofOverwritePrompt);
  D->SetDefaultExt("wav");
  return D;
}

bool WarnIfTargetIsSource(const std::string& Source, const std::string& Target) {
  // When the target is a different file there is no message and false is returned, so the tool
  // goes on.
  if (!ResolvesToSource(Source, Target)) return false;
  MessageDlg(kTargetIsSourceText, TMsgDlgType::mtWarning, mbOK);
  return true;
}
