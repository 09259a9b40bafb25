/*
 * Makes the shared WAV dialogs and warns when a chosen target resolves to its own source.
 */
#include "app/tool_dialogs.h"

#include "app/target_names.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form_building.h"

namespace {

constexpr const char* kWaveFilter = "Wave-Files(*.wav)|*.wav";

}  // namespace

TOpenDialog* MakeWaveOpenDialog(TComponent* Owner, const std::string& Name) {
  auto* D = Make<TOpenDialog>(Owner, Name);
  D->SetFilter(kWaveFilter);
  D->SetTitle("Open Wave File");
  // Adds to the dialog's existing options instead of replacing them.
  D->SetOptions(D->GetOptions() | ofFileMustExist);
  return D;
}

TSaveDialog* MakeWaveSaveDialog(TComponent* Owner, const std::string& Name) {
  auto* D = Make<TSaveDialog>(Owner, Name);
  D->SetFilter(kWaveFilter);
  D->SetDefaultExt("wav");
  D->SetOptions(D->GetOptions() | ofOverwritePrompt);
  return D;
}

// True only after showing the warning, when Target resolves to Source; false shows nothing.
bool WarnIfTargetIsSource(const std::string& Source, const std::string& Target) {
  if (!ResolvesToSource(Source, Target)) return false;
  MessageDlg(kTargetIsSourceText, TMsgDlgType::mtWarning, mbOK);
  return true;
}
