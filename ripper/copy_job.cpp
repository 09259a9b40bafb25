/*
 * Collects the indexes of the selected audio lines in list order, so tracks_ stays ascending, and
 * sums their frames, counting a negative count as zero. Next uses upper_bound on that order: with
 * tracks {2, 5} and current 5 it returns 5, and AfterStop says Completed.
 */
#include "ripper/copy_job.h"

#include <algorithm>

TCopyJob::TCopyJob(const std::vector<TCopyLine>& Lines) {
  for (std::size_t I = 0; I < Lines.size(); ++I) {
    if (!Lines[I].Selected || !Lines[I].Audio) continue;
    tracks_.push_back(static_cast<int>(I));
    frames_ += std::max<std::int64_t>(Lines[I].Frames, 0);
  }
  if (!tracks_.empty()) current_ = tracks_.front();
}

int TCopyJob::Next() const {
  const auto After = std::upper_bound(tracks_.begin(), tracks_.end(), current_);
  return After == tracks_.end() ? current_ : *After;
}

TCopyJob::TAfterStop TCopyJob::AfterStop(bool Errors, bool UserAbort) const {
  if (Errors) return TAfterStop::Failed;
  if (UserAbort) return TAfterStop::Aborted;
  return Next() == current_ ? TAfterStop::Completed : TAfterStop::NextTrack;
}
