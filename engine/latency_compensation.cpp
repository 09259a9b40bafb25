#include "engine/latency_compensation.h"

#include <algorithm>
#include <cstring>

// --- TMMLatencyNode --------------------------------------------------------------------------

void TMMLatencyNode::SetFrames(std::int32_t Value) { frames_ = std::max<std::int32_t>(Value, 0); }

std::int64_t TMMLatencyNode::FrameBytes() const {
  const WAVEFORMATEX* Format = GetWaveFormat();
  return Format ? Format->nBlockAlign : 0;
}

void TMMLatencyNode::Open() {
  Restart();
  TMMDSPComponent::Open();
}

void TMMLatencyNode::Start() {
  Restart();
  TMMDSPComponent::Start();
}

void TMMLatencyNode::Reset() {
  Restart();
  TMMDSPComponent::Reset();
}

// --- TMMLatencyFlush -------------------------------------------------------------------------

void TMMLatencyFlush::Restart() {
  silenceLeft_ = GetFrames();
  inputEnded_ = false;
}

void TMMLatencyFlush::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (!inputEnded_) {
    TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    if (lpWaveHdr->dwBytesRecorded > 0 && MoreBuffers) return;
    inputEnded_ = true;
    // The source's last data goes out as it came; the silence follows in the next pulls. A
    // closing silence of the source's own is no data: the flush's silence starts there. With
    // none to give, it goes on, as a pull must not come back empty.
    const auto* Closing = dynamic_cast<const IMMClosingSilence*>(GetInput());
    const bool NoData = Closing && Closing->LastWasClosingSilence() && silenceLeft_ > 0;
    if (lpWaveHdr->dwBytesRecorded > 0 && !NoData) {
      MoreBuffers = silenceLeft_ > 0;
      return;
    }
  }
  const WAVEFORMATEX* Format = GetWaveFormat();
  // Silence is the middle value for unsigned 8-bit PCM, else 0.
  const int Silence = Format && Format->wFormatTag == WAVE_FORMAT_PCM && Format->wBitsPerSample == 8 ? 128 : 0;
  const std::int64_t Frame = FrameBytes();
  const std::int64_t Frames = Frame > 0 ? std::min<std::int64_t>(silenceLeft_, lpWaveHdr->dwBufferLength / Frame) : 0;
  if (Frames > 0) std::memset(lpWaveHdr->lpData, Silence, static_cast<std::size_t>(Frames * Frame));
  lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(Frames * Frame);
  silenceLeft_ -= Frames;
  MoreBuffers = Frames > 0 && silenceLeft_ > 0;
}

// --- TMMLatencyTrim --------------------------------------------------------------------------

void TMMLatencyTrim::Restart() { dropLeft_ = GetFrames(); }

void TMMLatencyTrim::BufferReady(PWaveHdr lpWaveHdr) {
  const std::int64_t Frame = FrameBytes();
  if (lpWaveHdr && dropLeft_ > 0 && Frame > 0) {
    const std::int64_t Bytes = lpWaveHdr->dwBytesRecorded;
    const std::int64_t Dropped = std::min(dropLeft_, Bytes / Frame) * Frame;
    std::memmove(lpWaveHdr->lpData, lpWaveHdr->lpData + Dropped, static_cast<std::size_t>(Bytes - Dropped));
    lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(Bytes - Dropped);
    dropLeft_ -= Dropped / Frame;
    if (lpWaveHdr->dwBytesRecorded == 0) return;
  }
  TMMDSPComponent::BufferReady(lpWaveHdr);
}
