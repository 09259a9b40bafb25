/*
 * Builds the chain that reads a wave file through a trigger, the DSP plugin and a connector into
 * an MP3 encoder, and drives that chain one file at a time. Start takes the list, and Advance
 * moves to the next file that StartFile can open. The trigger's stop posts FinishFile to the main
 * thread; FinishFile tags and moves the target or discards it, then calls Advance again, and
 * Finish reports the end. state_ tells Encoding apart from the gaps between files, and alive_ lets
 * a posted step do nothing once the loop is destroyed.
 */
#include "app/batch_restoration.h"

#include "app/refresh_target.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "app/chain_links.h"
#include "engine/connector.h"
#include "engine/dsp_plugin.h"
#include "engine/trigger.h"
#include "media/audio_file.h"
#include "media/mp3_encoder_blade.h"
#include "platform/forms/form_building.h"
#include "platform/win/messages.h"

namespace fs = std::filesystem;

TRestorationChain MakeRestorationChain(TComponent* Owner) {
  TRestorationChain C;
  C.WaveFile = Make<TMMAudioFile>(Owner, "WaveFile");
  C.Trigger = Make<TMMTrigger>(Owner, "Trigger");
  // The encoder starts at 128 kBit/s with the raw file type, until the form sets its rate.
  C.Trigger->SetBufferSize(32768);
  C.DSPPlugin = Make<TMMDSPPlugin>(Owner, "DSPPlugin");
  C.Connector = Make<TMMConnector>(Owner, "Connector");
  C.Connector->SetRealTime(false);
  C.mp3Encoder = Make<mmblade::TMMMP3Encoder>(Owner, "mp3Encoder");
  C.mp3Encoder->SetBitrate(mmblade::TMMBitrates::br128);
  C.mp3Encoder->SetFileType(mmblade::TMMFileType::ftRAW);
  C.Trigger->SetInput(C.WaveFile);
  LinkInOrder({C.Trigger, C.DSPPlugin, C.Connector, C.mp3Encoder});
  return C;
}

// For example, "D:\out" and "C:\music\a.mp3" give "D:\out\a.mp3".
std::string RestorationDestinationName(const std::string& Destination, const std::string& Target) {
  return (fs::path(Destination) / fs::path(Target).filename()).string();
}

TTargetMove MoveRestoredFile(const std::string& Target, const std::string& Destination) {
  std::error_code Error;
  if (Destination.empty()) return TTargetMove::tmFailed;
  // A target already in the destination folder stays where it is and counts as a success.
  if (fs::equivalent(fs::path(Target).parent_path(), Destination, Error)) return TTargetMove::tmKept;
  const fs::path To = RestorationDestinationName(Destination, Target);
  // The copy gets its final name only once it is whole, so a failure never leaves a
  // truncated file in the destination nor spoils the file that was there.
  const fs::path Partial = To.parent_path() / ("." + To.filename().string() + ".part");
  // For "D:\out\a.mp3", the copy first goes to "D:\out\.a.mp3.part".
  fs::copy_file(Target, Partial, fs::copy_options::overwrite_existing, Error);
  if (!Error) fs::rename(Partial, To, Error);
  if (Error) {
    std::error_code Ignored;
    fs::remove(Partial, Ignored);
    return TTargetMove::tmFailed;
  }
  // A target that cannot be deleted after the copy still counts as moved.
  fs::remove(Target, Error);
  return TTargetMove::tmMoved;
}

std::string ConfusionText(const std::string& Path) {
  return "Im very sorry, but this file, is a total confusion me: " + Path;
}

std::string CopyFailedText(const std::string& Target, const std::string& Destination) {
  return "The restored file could not be copied to " + RestorationDestinationName(Destination, Target) +
         ". It stays at " + Target + ".";
}

std::string TagWriteFailedText(const std::string& Path) {
  return "The ID3 tag could not be written into " + Path + ".";
}

TBatchRestoration::TBatchRestoration(const TRestorationChain& Chain) : chain_(Chain) {
  chain_.Trigger->OnStop = [this](TObject*) { TriggerStop(); };
  chain_.Trigger->OnBufferReady = [this](TObject*, PWaveHdr) { TriggerBufferReady(); };
  // A trigger error only marks the file; FinishFile then discards it.
  chain_.Trigger->OnError = [this](TObject*) { failed_ = true; };
}

// Steps that are still queued find the flag false and do nothing.
TBatchRestoration::~TBatchRestoration() { *alive_ = false; }

void TBatchRestoration::Post(void (TBatchRestoration::*Step)()) {
  RunOnMainThread(
      [this, Step, Alive = std::weak_ptr<bool>(alive_)] {
        const auto Still = Alive.lock();
        if (Still && *Still) (this->*Step)();
      },
      false);
}

void TBatchRestoration::Start(std::vector<TRestoreSource> Files, int First, std::string Destination) {
  if (Running()) return;
  files_ = std::move(Files);
  destination_ = std::move(Destination);
  // Advance increments before use, so the first file started is the one at First.
  current_ = First - 1;
  restored_ = 0;
  stopRequested_ = false;
  cut_ = false;
  state_ = TState::Finishing;
  Advance();
}

void TBatchRestoration::Stop() {
  if (!Running()) return;
  stopRequested_ = true;
  // Between files, the flag alone ends the run the next time Advance loops.
  if (state_ != TState::Encoding) return;
  cut_ = true;
  // Its stop queues the finishing of the file, which then ends the run.
  chain_.Trigger->CloseTrigger();
  // Closing may already have reached TriggerStop, which posts the finish itself; this check keeps
  // the finish from being posted twice.
  if (state_ == TState::Encoding) {
    state_ = TState::Finishing;
    Post(&TBatchRestoration::FinishFile);
  }
}

void TBatchRestoration::Advance() {
  // Files that StartFile refuses are skipped: with a folder at First and a wave file after it, the
  // run starts with the wave file.
  while (!stopRequested_ && ++current_ < static_cast<int>(files_.size()))
    if (StartFile(current_)) return;
  Finish();
}

bool TBatchRestoration::StartFile(int Index) {
  const TRestoreSource& Source = files_[static_cast<std::size_t>(Index)];
  if (Source.IsFolder) {
    if (OnSkip) OnSkip(ConfusionText(Source.Path()));
    return false;
  }
  target_ = RefreshTargetName(Source.Path(), TRefreshKind::rkMp3);
  std::error_code Error;
  // This is checked before the encoder touches the target, so a failure can tell a new file from
  // one that was already there.
  const bool TargetThere = fs::exists(target_, Error);
  try {
    chain_.WaveFile->SetFileName(Source.Path());
    if (chain_.WaveFile->IsEmpty()) throw std::runtime_error("no such file");
    chain_.mp3Encoder->SetFileName(target_);
    failed_ = false;
    cut_ = false;
    if (OnFileStart) OnFileStart(Index, Source);
    state_ = TState::Encoding;
    chain_.Trigger->StartTrigger();
    return true;
  } catch (const std::exception&) {
    state_ = TState::Finishing;
    chain_.Trigger->CloseTrigger();
    chain_.WaveFile->SetFileName("");
    // An encoder that got as far as creating its file leaves nothing behind; a file of
    // that name from before stays.
    if (!TargetThere) DiscardTarget();
    if (OnSkip) OnSkip(ConfusionText(Source.Path()));
    return false;
  }
}

void TBatchRestoration::TriggerStop() {
  // A close that comes while the state is not Encoding, as from Stop or FinishFile, is ignored
  // here.
  if (state_ != TState::Encoding) return;
  state_ = TState::Finishing;
  Post(&TBatchRestoration::FinishFile);
}

void TBatchRestoration::TriggerBufferReady() {
  // exchange returns the old flag, so at most one progress step is queued at a time.
  if (!progressPending_.exchange(true)) Post(&TBatchRestoration::ShowProgress);
}

void TBatchRestoration::ShowProgress() {
  progressPending_ = false;
  if (state_ != TState::Encoding) return;
  const std::int64_t Length = chain_.WaveFile->GetLength();
  // Position 1500 of length 6000 gives 25 percent, and a length of 0 gives 0.
  const std::int64_t Percent = Length > 0 ? chain_.WaveFile->GetPosition() * 100 / Length : 0;
  if (OnProgress) OnProgress(static_cast<int>(Percent));
}

void TBatchRestoration::FinishFile() {
  // The encoder completes its file when the chain closes.
  chain_.Trigger->CloseTrigger();
  const TRestoreSource& Source = files_[static_cast<std::size_t>(current_)];
  // A file counts as whole only if Stop did not cut it, the trigger reported no error and the
  // encoder wrote without failure.
  const bool Whole = !cut_ && !failed_ && !chain_.mp3Encoder->GetWriteFailed();
  if (Whole) {
    FinishTarget(Source);
  } else {
    chain_.WaveFile->SetFileName("");
    DiscardTarget();
    // A file cut by Stop is discarded without a message.
    if (!cut_ && OnSkip) OnSkip(ConfusionText(Source.Path()));
  }
  Advance();
}

void TBatchRestoration::FinishTarget(const TRestoreSource& Source) {
  TID3v1Tag Tag;
  bool Tagged = false;
  // The tag is fetched before the source is released and written into the target only after that.
  if (OnTagFor) {
    OnTagFor(Source.Path(), Tag);
    Tagged = true;
  }
  chain_.WaveFile->SetFileName("");
  try {
    if (Tagged) Tag.SaveToFile(target_);
  } catch (const std::exception&) {
    if (OnError) OnError(TagWriteFailedText(target_));
  }
  // A tag that cannot be written is reported, but the file is still moved; a failed move leaves
  // the file uncounted at the target path.
  if (MoveRestoredFile(target_, destination_) == TTargetMove::tmFailed) {
    if (OnError) OnError(CopyFailedText(target_, destination_));
    return;
  }
  ++restored_;
  if (OnFileDone) OnFileDone(current_, restored_);
}

void TBatchRestoration::DiscardTarget() {
  std::error_code Ignored;
  fs::remove(target_, Ignored);
}

void TBatchRestoration::Finish() {
  state_ = TState::Idle;
  chain_.WaveFile->SetFileName("");
  // Ten files stopped during index 5 give 6; a run through all ten leaves current_ at 10 and gives
  // 10.
  const int Reached = std::min(current_ + 1, static_cast<int>(files_.size()));
  if (OnFinish) OnFinish(restored_, Reached);
}
