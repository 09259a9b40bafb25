#include "engine/latency_compensation.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes of one frame of the node's format; 0 without one.
std::int64_t FrameBytes(const WAVEFORMATEX* Format) { return Format ? Format->nBlockAlign : 0; }

// The value of silence in a byte of Format: the middle for unsigned 8-bit PCM, else 0.
int SilenceByte(const WAVEFORMATEX* Format) {
  return Format && Format->wFormatTag == WAVE_FORMAT_PCM && Format->wBitsPerSample == 8 ? 128 : 0;
}

}  // namespace

// --- TMMLatencyFlush -------------------------------------------------------------------------

void TMMLatencyFlush::SetFrames(std::int32_t Value) { frames_ = std::max<std::int32_t>(Value, 0); }

void TMMLatencyFlush::Restart() {
  silenceLeft_ = frames_;
  inputEnded_ = false;
}

void TMMLatencyFlush::Open() {
  Restart();
  TMMDSPComponent::Open();
}

void TMMLatencyFlush::Start() {
  Restart();
  TMMDSPComponent::Start();
}

void TMMLatencyFlush::Reset() {
  Restart();
  TMMDSPComponent::Reset();
}

void TMMLatencyFlush::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (!inputEnded_) {
    TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    if (lpWaveHdr->dwBytesRecorded > 0 && MoreBuffers) return;
    inputEnded_ = true;
    // The source's last data goes out as it came; the silence follows in the next pulls.
    if (lpWaveHdr->dwBytesRecorded > 0) {
      MoreBuffers = silenceLeft_ > 0;
      return;
    }
  }
  const WAVEFORMATEX* Format = GetWaveFormat();
  const std::int64_t Frame = FrameBytes(Format);
  const std::int64_t Frames = Frame > 0 ? std::min<std::int64_t>(silenceLeft_, lpWaveHdr->dwBufferLength / Frame) : 0;
  if (Frames > 0) std::memset(lpWaveHdr->lpData, SilenceByte(Format), static_cast<std::size_t>(Frames * Frame));
  lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(Frames * Frame);
  silenceLeft_ -= Frames;
  MoreBuffers = Frames > 0 && silenceLeft_ > 0;
}

// --- TMMLatencyTrim --------------------------------------------------------------------------

void TMMLatencyTrim::SetFrames(std::int32_t Value) { frames_ = std::max<std::int32_t>(Value, 0); }

void TMMLatencyTrim::Open() {
  dropLeft_ = frames_;
  TMMDSPComponent::Open();
}

void TMMLatencyTrim::Start() {
  dropLeft_ = frames_;
  TMMDSPComponent::Start();
}

void TMMLatencyTrim::Reset() {
  dropLeft_ = frames_;
  TMMDSPComponent::Reset();
}

void TMMLatencyTrim::BufferReady(PWaveHdr lpWaveHdr) {
  const std::int64_t Frame = FrameBytes(GetWaveFormat());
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
