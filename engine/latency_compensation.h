#pragma once
// The two ends of a file-to-file road that undo the delay of the nodes between them (the
// equalizer's filter), so that what reaches the writer lines up with the source sample for
// sample and is as long as it:
// - TMMLatencyFlush stands between the source and the driver that pulls it: after the
//   source's last data it hands on Frames frames of silence, which push the source's last
//   Frames frames out of the delaying nodes;
// - TMMLatencyTrim stands before the writer: it drops the first Frames frames pushed to it,
//   the silence the delaying nodes gave while they filled.
// Both are set to the same count before the road opens; with 0 they pass everything as it
// comes. A real-time road has no end to flush and keeps its delay: neither belongs there.
//
// Threads: Frames is set on the main thread while the road is closed; Open, Start and Reset
// (main thread, no buffer moving) start the count again. BufferLoad and BufferReady run on
// the thread that moves the buffers and allocate nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/dsp_component.h"

// A source that may close its stream with a short buffer of silence of its own, for a
// driver that pulls once more after its data (the audio file does), says whether the buffer
// it delivered last was that silence: it is no data of the source, and the flush puts its
// own silence in its place rather than handing it on as the source's last frames.
class IMMClosingSilence {
 public:
  // Asked on the pulling thread, right after the pull.
  virtual bool LastWasClosingSilence() const = 0;

 protected:
  ~IMMClosingSilence() = default;
};

// What both ends share: the count of frames, started again at Open, Start and Reset.
class TMMLatencyNode : public TMMDSPComponent {
 public:
  explicit TMMLatencyNode(TComponent* AOwner) : TMMDSPComponent(AOwner) {}
  std::string ClassName() const override { return "TMMLatencyNode"; }
  bool PublishesLink(std::string_view Name) const override { return IsLinkName(Name, TMMLinks::InputOutput); }

  std::int32_t GetFrames() const { return frames_; }
  // Negative counts as 0.
  void SetFrames(std::int32_t Value);

  void Open() override;
  void Start() override;
  void Reset() override;

 protected:
  // The count starts again from Frames.
  virtual void Restart() = 0;
  // Bytes of one frame of the node's format; 0 without one.
  std::int64_t FrameBytes() const;

 private:
  std::int32_t frames_ = 0;
};

class TMMLatencyFlush : public TMMLatencyNode {
 public:
  explicit TMMLatencyFlush(TComponent* AOwner) : TMMLatencyNode(AOwner) {}
  std::string ClassName() const override { return "TMMLatencyFlush"; }

  // Pull: the input's buffers while it has data; then silence, at most the buffer's length
  // at a time, until Frames frames of it went out. MoreBuffers stays set while any follows.
  // An input's closing silence (IMMClosingSilence) is not passed on when there is silence
  // of the flush's own to give instead.
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

 protected:
  void Restart() override;

 private:
  std::int64_t silenceLeft_ = 0;
  bool inputEnded_ = false;
};

class TMMLatencyTrim : public TMMLatencyNode {
 public:
  explicit TMMLatencyTrim(TComponent* AOwner) : TMMLatencyNode(AOwner) {}
  std::string ClassName() const override { return "TMMLatencyTrim"; }

  // Push: the first Frames frames are taken off the front of the buffers; what is left of a
  // buffer goes on, and a buffer left empty goes no further.
  void BufferReady(PWaveHdr lpWaveHdr) override;

 protected:
  void Restart() override;

 private:
  std::int64_t dropLeft_ = 0;
};
