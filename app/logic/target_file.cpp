#include "app/logic/target_file.h"

#include <filesystem>

#include "platform/forms/dialogs.h"

std::string TTargetFile::Begin(const std::string& Source, const std::string& Target,
                               TWholeFileWrite::TReplace Replace) {
  source_ = Source;
  target_ = Target;
  replace_ = Replace;
  sourceState_ = Source.empty() ? TFileState{} : FileStateOf(Source);
  if (const int Error = write_.Begin(Target)) return NotWrittenText(Target, WriteFailureText(Error));
  return {};
}

std::string TTargetFile::Commit() {
  if (!source_.empty() && FileStateOf(source_) != sourceState_) {
    write_.Discard();
    return NotWrittenText(target_, source_ + " changed while it was read");
  }
  if (const int Error = write_.Commit(replace_)) {
    write_.Discard();
    return NotWrittenText(target_, WriteFailureText(Error));
  }
  return {};
}

std::string NotWrittenText(const std::string& Target, const std::string& Reason) {
  return Target + " was not written: " + Reason + ".";
}

std::string SinkFailureReason(int Error) {
  return Error != 0 ? WriteFailureText(Error) : "the file could not be completed";
}

std::optional<TWholeFileWrite::TReplace> AskHowToWrite(const std::string& Target) {
  std::error_code Ignored;
  if (!std::filesystem::exists(std::filesystem::symlink_status(Target, Ignored))) return TWholeFileWrite::TReplace::Never;
  if (AskToReplace({Target})) return TWholeFileWrite::TReplace::Always;
  return std::nullopt;
}
