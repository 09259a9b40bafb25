#include "app/logic/source_file.h"

#include <exception>

#include "media/file_refusal.h"
#include "platform/forms/dialogs.h"

std::string SourceRefusal(const std::string& Source, const std::function<std::string()>& Load) {
  std::string Refusal;
  try {
    Refusal = Load();
  } catch (const std::exception& E) {
    Refusal = E.what();
  }
  if (Refusal.empty() || IsRefusalOf(Refusal, Source)) return Refusal;
  return FileRefusalText(Source, Refusal);
}

bool TakeSource(const std::string& Source, const std::function<std::string()>& Load) {
  const std::string Refusal = SourceRefusal(Source, Load);
  if (Refusal.empty()) return true;
  MessageDlg(Refusal, TMsgDlgType::mtWarning, mbOK);
  return false;
}
