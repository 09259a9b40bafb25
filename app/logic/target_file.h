#pragma once
// One target file a tool or the player writes from a source: the write goes through a
// temporary beside the target (TWholeFileWrite), and the file is put in place only when
// the sink completed it and the file its reader read still holds every byte the reader took
// (the reader's ReadHolds): one version of the source, whatever happened around what was read
// or to the name (a rename over it or a delete leaves the file read whole).
// Whatever ends the run otherwise, the temporary goes and the target stays as it was.
// With the texts these roads show and the question they ask before they replace a file
// the user did not name.
//
// Threads: the GUI thread (the question); a TTargetFile is used by one thread at a time.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/win/file_state.h"
#include "platform/win/whole_file_write.h"

// Whether the file the run's reader read still holds every byte it read (its ReadHolds).
using TSourceReadCheck = std::function<bool()>;

class TTargetFile {
 public:
  // Reserves the temporary beside Target; SourceReadHolds tells at the end whether Source
  // was read in one version (none for a recording, which passes no check). Empty, or the
  // message naming the target and why it can't be written.
  std::string Begin(const std::string& Source, const std::string& Target, TWholeFileWrite::TReplace Replace,
                    TSourceReadCheck SourceReadHolds);
  // The name the sink writes.
  const std::string& TemporaryName() const { return write_.TemporaryName(); }
  const std::string& Target() const { return target_; }
  bool Active() const { return write_.Active(); }
  // The sink has closed the temporary whole: it goes to the target unless the source
  // changed meanwhile. Empty, or the message naming the file and the reason (the
  // temporary is then gone).
  std::string Commit();
  // Why what was read is not one version of the source: "<Source> changed while it was read"
  // when the file read no longer holds the bytes its reader took; empty while it does (a
  // change around them, a rename over the name or a delete included), and without a source.
  // A run that failed because its reader found the source changed tells this.
  std::string SourceChange() const;
  // The run ended without a whole file: the temporary goes.
  void Discard() { write_.Discard(); }

 private:
  TWholeFileWrite write_;
  TWholeFileWrite::TReplace replace_ = TWholeFileWrite::TReplace::Never;
  std::string source_;
  std::string target_;
  TSourceReadCheck sourceReadHolds_;
};

// "<Target> was not written: <Reason>."
std::string NotWrittenText(const std::string& Target, const std::string& Reason);
// The reason a run gives when the source it read did not hold still while it was read:
// "<Source> changed while it was read".
std::string SourceChangedReason(const std::string& Source);
// "<Target> was not written: <Source> is no longer there." when nothing is at Source (a
// file deleted after the user chose it), else empty: a run checks its source before it
// asks or reserves anything.
std::string SourceGoneText(const std::string& Source, const std::string& Target);
// The reason for a sink's errno value (0: it could not complete the file).
std::string SinkFailureReason(int Error);

// How a run may write Target, a name the user did not choose in a save dialog: Never
// when no file has that name (a folder there refuses the write itself, unasked); when one
// has it, the user is asked whether it may be replaced (the default answer keeps it):
// Always on yes, nothing on no (the run skips).
std::optional<TWholeFileWrite::TReplace> AskHowToWrite(const std::string& Target);
