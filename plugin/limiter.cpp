/*
 * Puts the limiter's gain state and delay lines back to their start values.
 */
#include "plugin/limiter.h"

namespace vivifier {

void LookAheadLimiter::ResetLimiter() {
  tree_.fill(1.0);
  history_.fill(0.0);
  // With the sum at 0, the gain sum/511 starts at zero and rises as held steps fill the history.
  sum_ = 0.0;
  hold_ = 1000;
  position_ = 0;
  ClearDelay();
}

void LookAheadLimiter::ClearDelay() {
  delay_.fill(ChannelPair{0.0, 0.0});
}

}  // namespace vivifier
