/*
 * Drives the batch restoration. MakeRestorationChain builds and links the component chain, and
 * Start plans every row's target before anything is encoded. Advance walks the list, and StartFile
 * begins one encode at a time. The trigger's stop and buffer callbacks post FinishFile and
 * ShowProgress to the main thread. FinishFile decides whether the temporary becomes the target or
 * is discarded, then calls Advance again. state_ is Encoding while a file runs, Finishing between
 * files, and Idle only after Finish; cut_, failed_ and stopRequested_ carry Stop and errors across
 * the posted calls.
 */
#include "app/logic/batch_restoration.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "app/logic/chain_links.h"
#include "app/logic/refresh_target.h"
#include "app/logic/source_file.h"
#include "app/logic/target_file.h"
#include "engine/connector.h"
#include "engine/dsp_plugin.h"
#include "engine/file_utils.h"
#include "engine/latency_compensation.h"
#include "engine/trigger.h"
#include "media/audio_file.h"
#include "media/file_refusal.h"
#include "media/mp3_encoder_blade.h"
#include "platform/forms/form_building.h"
#include "platform/win/messages.h"

namespace fs = std::filesystem;

TRestorationChain MakeRestorationChain(TComponent* Owner) {
  TRestorationChain C;
  C.WaveFile = Make<TMMAudioFile>(Owner, "WaveFile");
  C.Trigger = Make<TMMTrigger>(Owner, "Trigger");
  C.Trigger->SetBufferSize(32768);
  C.DSPPlugin = Make<TMMDSPPlugin>(Owner, "DSPPlugin");
  C.Connector = Make<TMMConnector>(Owner, "Connector");
  C.Connector->SetRealTime(false);
  C.mp3Encoder = Make<mmblade::TMMMP3Encoder>(Owner, "mp3Encoder");
  C.mp3Encoder->SetBitrate(mmblade::TMMBitrates::br128);
  C.mp3Encoder->SetFileType(mmblade::TMMFileType::ftRAW);
  C.Flush = Make<TMMLatencyFlush>(Owner, "Flush");
  C.Trim = Make<TMMLatencyTrim>(Owner, "Trim");
  // The link order is the data order, from file to encoder: Flush sits before the trigger and Trim
  // after the connector.
  LinkInOrder({C.WaveFile, C.Flush, C.Trigger, C.DSPPlugin, C.Connector, C.Trim, C.mp3Encoder});
  return C;
}

std::string RestorationDestinationName(const std::string& Destination, const std::string& Target) {
  // Only the target's file name is kept, placed in the Destination folder.
  return (fs::path(Destination) / fs::path(Target).filename()).string();
}

std::string ConfusionText(const std::string& Path, const std::string& Refusal) {
  return "Im very sorry, but this file, is a total confusion me: " + Path + "\n" + Refusal;
}

std::string TagWriteFailedText(const std::string& Path) {
  return "The ID3 tag could not be written into " + Path + ".";
}

std::string NotRestoredText(const std::string& Target, const std::string& Reason) {
  return Target + " was not written: " + Reason + ".";
}

std::string PassedOverText(const std::string& Source, const std::string& Reason) {
  return Source + " is not restored: " + Reason + ".";
}

TBatchRestoration::TBatchRestoration(const TRestorationChain& Chain)
    : chain_(Chain) {
  // Each handler captures this, which is why the destructor clears them before the object goes.
  chain_.Trigger->OnStop = [this](TObject*) { TriggerStop(); };
  chain_.Trigger->OnBufferReady = [this](TObject*, PWaveHdr) { TriggerBufferReady(); };
  chain_.Trigger->OnError = [this](TObject*) { failed_ = true; };
  // A failed cycle (a write the disk refused, a source that can't be read) ends the file
  // here, where its message names it, instead of reaching the application's handler.
  chain_.Trigger->OnErrorEx = [this](TObject*, bool& Handled) {
    failed_ = true;
    Handled = true;
    chain_.Trigger->StopTrigger();
  };
}

TBatchRestoration::~TBatchRestoration() {
  // Cancelled first, so calls already queued find the object gone.
  poster_.Cancel();
  // The stop of a trigger closed now must find nothing to do here.
  chain_.Trigger->OnStop = nullptr;
  chain_.Trigger->OnBufferReady = nullptr;
  chain_.Trigger->OnError = nullptr;
  chain_.Trigger->OnErrorEx = nullptr;
  // Closing the trigger ends the encoder's file; Discard then removes the temporary it was
  // writing.
  if (Running()) chain_.Trigger->CloseTrigger();
  write_.Discard();
}

void TBatchRestoration::Post(void (TBatchRestoration::*Step)()) {
  // The step runs later on the main thread, after the current call has returned.
  poster_.Post([this, Step] { (this->*Step)(); });
}

void TBatchRestoration::Start(std::vector<TRestoreSource> Files, int First, std::string Destination) {
  if (Running()) return;
  files_ = std::move(Files);
  destination_ = std::move(Destination);
  // This is one before First because Advance increments before it uses the index.
  current_ = First - 1;
  restored_ = 0;
  stopRequested_ = false;
  cut_ = false;
  // The state is Finishing rather than Idle, so Running() is true while planning asks about
  // replacements and while Advance skips rows; a second Start in that time returns at once.
  state_ = TState::Finishing;
  PlanTargets(First);
  Advance();
}

void TBatchRestoration::PlanTargets(int First) {
  // There is one plan per row, so plans_ is indexed like files_.
  plans_.assign(files_.size(), TPlan{});
  // The listed files by identity, so a target reached through another spelling of its
  // folder is still found among them.
  std::set<std::pair<dev_t, ino_t>> Listed;
  for (const TRestoreSource& Source : files_) {
    struct stat St;
    // A listed file that can't be stat'ed is left out of the set.
    if (::stat(Source.Path().c_str(), &St) == 0) Listed.insert({St.st_dev, St.st_ino});
  }
  std::map<std::string, std::string> TargetOf;
  std::vector<std::string> Existing;
  std::vector<std::size_t> ExistingRows;
  for (std::size_t I = static_cast<std::size_t>(std::max(First, 0)); I < files_.size(); ++I) {
    const TRestoreSource& Source = files_[I];
    // Folder rows get no PassOver text; StartFile reports them through SourceRefusalOf.
    if (Source.IsFolder) continue;
    TPlan& Plan = plans_[I];
    if (destination_.empty()) {
      Plan.PassOver = PassedOverText(Source.Path(), "no destination folder is given");
      continue;
    }
    Plan.Target = RestorationDestinationName(destination_, RefreshTargetName(Source.Path(), TRefreshKind::rkMp3));
    // The first source to claim a target keeps it; each later one is passed over, naming the
    // earlier source.
    const auto [Earlier, New] = TargetOf.emplace(Plan.Target, Source.Path());
    if (!New) {
      Plan.PassOver = PassedOverText(Source.Path(), Plan.Target + " is the target of " + Earlier->second);
      continue;
    }
    struct stat St;
    // When nothing is at the target there is nothing to replace, and the plan keeps Replace Never.
    if (::stat(Plan.Target.c_str(), &St) != 0) continue;
    // The comparison is by device and inode, so a target that is a listed source under another
    // path is still caught.
    if (Listed.count({St.st_dev, St.st_ino}) != 0) {
      Plan.PassOver = PassedOverText(Source.Path(), Plan.Target + " is one of the files to restore");
      continue;
    }
    Existing.push_back(Plan.Target);
    ExistingRows.push_back(I);
  }
  if (Existing.empty()) return;
  // A single question covers every existing target; a missing handler counts as no.
  const bool Replace = OnAskReplace && OnAskReplace(Existing);
  for (std::size_t I : ExistingRows) {
    TPlan& Plan = plans_[I];
    if (Replace)
      Plan.Replace = TWholeFileWrite::TReplace::Always;
    else
      Plan.PassOver = PassedOverText(files_[I].Path(), Plan.Target + " is already there and is kept");
  }
}

void TBatchRestoration::Stop() {
  if (!Running()) return;
  stopRequested_ = true;
  // While a file is finishing, FinishFile still completes it and its Advance then ends the run.
  if (state_ != TState::Encoding) return;
  cut_ = true;
  // Its stop queues the finishing of the file, which then ends the run.
  chain_.Trigger->CloseTrigger();
  // The close may already have reached TriggerStop and moved the state to Finishing; only if it
  // did not is FinishFile posted here, so it is posted once.
  if (state_ == TState::Encoding) {
    state_ = TState::Finishing;
    Post(&TBatchRestoration::FinishFile);
  }
}

void TBatchRestoration::Advance() {
  // A row whose StartFile returns false is skipped within the same loop, and stopRequested_ ends
  // the loop before the next row.
  while (!stopRequested_ && ++current_ < static_cast<int>(files_.size()))
    if (StartFile(current_)) return;
  Finish();
}

bool TBatchRestoration::StartFile(int Index) {
  const TRestoreSource& Source = files_[static_cast<std::size_t>(Index)];
  const TPlan& Plan = plans_[static_cast<std::size_t>(Index)];
  if (!Plan.PassOver.empty()) {
    if (OnSkip) OnSkip(Plan.PassOver);
    return false;
  }
  // This check loads the source into WaveFile; on a refusal the file name is cleared so the chain
  // holds no file.
  if (const std::string Refusal = SourceRefusalOf(Source); !Refusal.empty()) {
    chain_.WaveFile->SetFileName("");
    if (OnSkip) OnSkip(ConfusionText(Source.Path(), Refusal));
    return false;
  }
  // A non-zero error code from Begin means no temporary was started for Target.
  if (const int Error = write_.Begin(Plan.Target)) {
    chain_.WaveFile->SetFileName("");
    if (OnError) OnError(NotRestoredText(Plan.Target, WriteFailureText(Error)));
    return false;
  }
  try {
    chain_.mp3Encoder->SetFileName(write_.TemporaryName());
    // The file's format is through the chain now, and with it the plug-in's delay.
    const std::int32_t Latency = chain_.DSPPlugin->GetLatency();
    chain_.Flush->SetFrames(Latency);
    chain_.Trim->SetFrames(Latency);
    // Both flags are reset for each file; failed_ may still be set from the trigger's thread
    // afterwards.
    failed_ = false;
    cut_ = false;
    if (OnFileStart) OnFileStart(Index, Source);
    // Encoding is set before StartTrigger, so a stop that arrives at once still reaches FinishFile
    // through TriggerStop.
    state_ = TState::Encoding;
    chain_.Trigger->StartTrigger();
    return true;
  } catch (const std::exception& E) {
    // The encoder library missing, a format it does not take, a temporary it can't open.
    state_ = TState::Finishing;
    // Because the state is already Finishing, the stop from this close does not post FinishFile.
    chain_.Trigger->CloseTrigger();
    DiscardTarget();
    if (OnError) OnError(NotRestoredText(Plan.Target, E.what()));
    return false;
  }
}

std::string TBatchRestoration::SourceRefusalOf(const TRestoreSource& Source) {
  const std::string Path = Source.Path();
  if (Source.IsFolder) return FileRefusalText(Path, "is a folder");
  // The loader is handed to SourceRefusal, with the encoder's FormatRefusal as the check on the
  // file's format.
  return SourceRefusal(Path, [&] {
    return LoadCheckedSource(*chain_.WaveFile, Path,
                             [this](const WAVEFORMATEX& Format) { return chain_.mp3Encoder->FormatRefusal(Format); });
  });
}

void TBatchRestoration::TriggerStop() {
  // Only a file still encoding is finished here; Stop or StartFile's failure path may already have
  // moved the state on.
  if (state_ != TState::Encoding) return;
  state_ = TState::Finishing;
  Post(&TBatchRestoration::FinishFile);
}

void TBatchRestoration::TriggerBufferReady() {
  // The exchange keeps at most one ShowProgress queued, however many buffers arrive on the
  // trigger's thread.
  if (!progressPending_.exchange(true)) Post(&TBatchRestoration::ShowProgress);
}

void TBatchRestoration::ShowProgress() {
  // The flag is cleared first, so a buffer arriving during this call queues another update.
  progressPending_ = false;
  if (state_ != TState::Encoding) return;
  const std::int64_t Length = chain_.WaveFile->GetLength();
  // Example: position 300 of length 1200 gives 25; a length of 0 or less gives 0.
  const std::int64_t Percent = Length > 0 ? chain_.WaveFile->GetPosition() * 100 / Length : 0;
  if (OnProgress) OnProgress(static_cast<int>(Percent));
}

void TBatchRestoration::FinishFile() {
  // The encoder completes its file when the chain closes. A close asked for while a stop
  // is still on its way completes with that stop: the file is finished after it.
  chain_.Trigger->CloseTrigger();
  // While the trigger is still open, FinishFile queues itself again until the close has completed.
  if (chain_.Trigger->IsOpen()) {
    Post(&TBatchRestoration::FinishFile);
    return;
  }
  const TRestoreSource& Source = files_[static_cast<std::size_t>(current_)];
  const std::string& Target = plans_[static_cast<std::size_t>(current_)].Target;
  std::string Failure;
  // The checks run in order and the first that holds is the reason reported: a stop comes before a
  // changed source, then a write failure, a trigger error and a locked-out plug-in. Only when none
  // holds is the target tagged and committed.
  if (cut_)
    Failure = "the restoration was stopped before the end of the file";
  else if (!chain_.WaveFile->ReadHolds())
    // Taken just before its encoding began, the file source tells whether the file it read
    // still holds every byte it read: the target is made of one version of it.
    Failure = SourceChangedReason(Source.Path());
  else if (chain_.mp3Encoder->GetWriteFailed())
    Failure = SinkFailureReason(chain_.mp3Encoder->GetWriteError());
  else if (failed_)
    Failure = "the encoding failed";
  else if (chain_.DSPPlugin->RunLockedOut())
    Failure = kPlugInHeldReason;
  else
    Failure = FinishTarget(Source);
  if (Failure.empty()) {
    ++restored_;
    if (OnFileDone) OnFileDone(current_, restored_);
  } else {
    DiscardTarget();
    // A file cut short by Stop is reported as passed over, not as an error.
    if (cut_) {
      if (OnSkip) OnSkip(NotRestoredText(Target, Failure));
    } else if (OnError) {
      OnError(NotRestoredText(Target, Failure));
    }
  }
  Advance();
}

std::string TBatchRestoration::FinishTarget(const TRestoreSource& Source) {
  TID3v1Tag Tag;
  // The tag is written only when OnTagFor is set; otherwise the temporary is committed without a
  // tag.
  const bool Tagged = static_cast<bool>(OnTagFor);
  if (Tagged) OnTagFor(Source.Path(), Tag);
  // The chain lets go of the source and the temporary before the temporary is tagged and
  // committed.
  chain_.WaveFile->SetFileName("");
  chain_.mp3Encoder->SetFileName("");
  try {
    if (Tagged) Tag.SaveToFile(write_.TemporaryName());
  } catch (const std::exception&) {
    return "its ID3 tag could not be written";
  }
  // Commit puts the temporary in place under the plan's replace rule; a non-zero error code
  // becomes the reason.
  if (const int Error = write_.Commit(plans_[static_cast<std::size_t>(current_)].Replace))
    return WriteFailureText(Error);
  return {};
}

void TBatchRestoration::DiscardTarget() {
  chain_.WaveFile->SetFileName("");
  chain_.mp3Encoder->SetFileName("");
  write_.Discard();
}

void TBatchRestoration::Finish() {
  state_ = TState::Idle;
  chain_.WaveFile->SetFileName("");
  // This counts rows up to and including the last one handled, capped at the list size. A run
  // through all 5 rows ends with current_ at 5 and reports 5; a stop at row 2 reports 3.
  const int Reached = std::min(current_ + 1, static_cast<int>(files_.size()));
  if (OnFinish) OnFinish(restored_, Reached);
}
