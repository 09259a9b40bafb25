/*
 * Begin records a run's source, target, replace rule and source check, then reserves the
 * temporary. Commit asks that check again and either moves the temporary into place or discards
 * it, returning empty or the message. The free functions build those messages and ask before a
 * file is replaced.
 */
#include "app/logic/target_file.h"

#include <utility>

#include "platform/forms/dialogs.h"

namespace {

constexpr const char* kGoneReason = " is no longer there";

// FileStateOf gives a negative size when nothing is at the name, so that alone counts as gone.
bool IsGone(const TFileState& State) { return State.Size < 0; }

}  // namespace

std::string TTargetFile::Begin(const std::string& Source, const std::string& Target,
                               TWholeFileWrite::TReplace Replace, TSourceReadCheck SourceReadHolds) {
  source_ = Source;
  target_ = Target;
  replace_ = Replace;
  sourceReadHolds_ = std::move(SourceReadHolds);
  // The fields are set before the reserve, so Target() names the file even when Begin fails.
  if (const int Error = write_.Begin(Target)) return NotWrittenText(Target, WriteFailureText(Error));
  return {};
}

std::string TTargetFile::SourceChange() const {
  if (source_.empty() || !sourceReadHolds_ || sourceReadHolds_()) return {};
  return SourceChangedReason(source_);
}

std::string TTargetFile::Commit() {
  // The source is checked before the commit, so a source that changed never reaches the target;
  // the temporary goes with it.
  if (const std::string Change = SourceChange(); !Change.empty()) {
    write_.Discard();
    return NotWrittenText(target_, Change);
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

std::string SourceChangedReason(const std::string& Source) { return Source + " changed while it was read"; }

std::string SourceGoneText(const std::string& Source, const std::string& Target) {
  return IsGone(FileStateOf(Source)) ? NotWrittenText(Target, Source + kGoneReason) : std::string();
}

std::string SinkFailureReason(int Error) {
  // Zero means the sink stopped with no errno value, so a general reason stands in.
  return Error != 0 ? WriteFailureText(Error) : "the file could not be completed";
}

std::optional<TWholeFileWrite::TReplace> AskHowToWrite(const std::string& Target) {
  if (!IsFileToReplace(Target)) return TWholeFileWrite::TReplace::Never;
  if (AskToReplace({Target})) return TWholeFileWrite::TReplace::Always;
  return std::nullopt;
}
