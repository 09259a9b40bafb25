#pragma once
// The rule by which a reader tells, while it reads, whether its file changed under it.

#include "platform/win/file_state.h"

// The look a reader takes at its file after each read, through the descriptor it reads. A
// change counts only where reading on would give something other than the file as it now is
// in the layout it was taken in: the descriptor's state (fstat) is the cheap first look; only
// when it moved since the last look is the header read again (LayoutHolds, through that
// descriptor), and a layout that still holds becomes the new baseline, so the header is read
// again only when the state moves again. A chmod, a touch, a link made or removed, a rename
// over the name, an attribute or bytes appended after the audio so cost one header read.
// No lock of its own: the reader's owner serialises it.
class TMMFileLook {
 public:
  void SetBaseline(const TFileState& State) { baseline_ = State; }
  // Whether the file, whose descriptor now shows Held, reads otherwise than it was taken.
  // A descriptor that can't be looked at (the empty state) counts as a change.
  template <class F>
  bool Changed(const TFileState& Held, F&& LayoutHolds) {
    if (Held == baseline_) return false;
    if (Held == TFileState{} || !LayoutHolds()) return true;
    baseline_ = Held;
    return false;
  }

 private:
  TFileState baseline_;
};
