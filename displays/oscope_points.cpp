/*
 * Turns PCM blocks into 16-bit points for the oscilloscope and maps points to rows. Each setter
 * keeps BytesPerRefresh in step with format, zoom, scroll mode and count, so the block a connector
 * is asked for matches what Fill reads. Fill samples one frame per point or, in scroll mode,
 * stores a block's two extremes in points 0 and 1. LowPass then smooths the points in place, and
 * OscopeRow places a point on a row.
 */
#include "displays/oscope_points.h"

#include <algorithm>
#include <cstdlib>

#include "engine/pack_strings.h"
#include "engine/pcm.h"

namespace {

constexpr std::int32_t SpareRoom = 40;

std::int16_t Saturate16(std::int64_t V) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(V, -32768, 32767));
}

// Moves unsigned 8-bit samples onto the signed 16-bit scale: 0 becomes -32768, 128 becomes 0, 255
// becomes 32512.
std::int32_t From8Bit(std::int32_t S) { return (S - 128) * 256; }

}  // namespace

TMMOscopeRow OscopeRow(std::int32_t Value, std::int32_t G, std::int32_t H, bool Spikes) {
  // Example, kinds other than spikes: Value 0, G 8, H 100 give M = 32767 * 100 / 65535 = 49 and Y
  // = 50. Spikes with Value -16384 give M = 16384 * 100 / 32767 = 50 and Y = 49.
  const std::int64_t Scaled = static_cast<std::int64_t>(Spikes ? std::abs(Value) : Value) * G / 8;
  const std::int64_t M64 = Spikes ? Scaled * H / 32767 : (Scaled + 32767) * H / 65535;
  const auto M = static_cast<std::int32_t>(std::clamp<std::int64_t>(M64, -(1LL << 30), 1LL << 30));
  return {M, H - M - 1, Value > 32766, M > H};
}

TMMOscopePoints::TMMOscopePoints() { SetCount(4); }

void TMMOscopePoints::RecomputeBytesPerRefresh() {
  // Bytes per frame: 1 for 8-bit mono, 4 for 16-bit stereo.
  const std::int32_t F = (static_cast<std::int32_t>(BitLength_) + 1) * (static_cast<std::int32_t>(Mode_) + 1);
  if (Scroll_) {
    BytesPerRefresh_ = F * FFTLength_;
    return;
  }
  const std::int32_t P = F * Count_;
  // Zoom above 0 skips frames and so needs Zoom times as many. Below 0 each frame repeats, so
  // fewer are needed, rounded to a multiple of four: 100 one-byte points at Zoom -2 give (33 + 5)
  // / 4 * 4 = 36.
  BytesPerRefresh_ = Zoom_ > 0 ? P * Zoom_ : ((P / (std::abs(Zoom_) + 1)) + 5) / 4 * 4;
}

void TMMOscopePoints::SetBitLength(TMMBits Value) {
  BitLength_ = Value;
  RecomputeBytesPerRefresh();
}

void TMMOscopePoints::SetChannel(TMMChannel Value) {
  Channel_ = Value;
  RecomputeBytesPerRefresh();
}

void TMMOscopePoints::SetMode(TMMMode Value) {
  Mode_ = Value;
  RecomputeBytesPerRefresh();
}

void TMMOscopePoints::SetSampleRate(std::int32_t Value) { SampleRate_ = std::clamp(Value, 8000, 88200); }

void TMMOscopePoints::SetZoom(std::int32_t Value) {
  if (Value == 0) return;
  Zoom_ = std::clamp(Value, -9, 9);
  RecomputeBytesPerRefresh();
}

void TMMOscopePoints::SetFFTLength(std::int32_t Value) {
  Value = std::clamp(Value, 1, 4096);
  std::int32_t Power = 1;
  while (Power * 2 <= Value) Power *= 2;
  FFTLength_ = Power;
  RecomputeBytesPerRefresh();
}

void TMMOscopePoints::SetScroll(bool Value) {
  Scroll_ = Value;
  RecomputeBytesPerRefresh();
}

void TMMOscopePoints::SetCount(std::int32_t Value) {
  Count_ = std::max(Value, 4);
  Points_.assign(static_cast<std::size_t>(Count_) + SpareRoom, 0);
  RecomputeBytesPerRefresh();
}

void TMMOscopePoints::Clear() { std::fill(Points_.begin(), Points_.end(), 0); }

void TMMOscopePoints::AssignWaveFormat(const WAVEFORMATEX* Format) {
  // Only mono and stereo layouts are read; wider PCM is refused like any other format
  // the points cannot be taken from.
  if (!IsSupportedPcmFormat(Format) || Format->nChannels > 2)
    throw EMMOscopeError(LoadPackString(TMMMessage::InvalidWaveFormat));
  SetSampleRate(static_cast<std::int32_t>(Format->nSamplesPerSec));
  // 8 or 16 bits become TMMBits 0 or 1, and 1 or 2 channels become TMMMode 0 or 1. The check above
  // throws before any setter runs, so a refused format changes nothing.
  SetBitLength(static_cast<TMMBits>(Format->wBitsPerSample / 8 - 1));
  SetMode(static_cast<TMMMode>(Format->nChannels - 1));
}

WAVEFORMATEX TMMOscopePoints::GetPcmFormat() const {
  WAVEFORMATEX F{};
  MakePcmFormat(F, static_cast<WORD>((static_cast<int>(BitLength_) + 1) * 8),
                static_cast<WORD>(static_cast<int>(Mode_) + 1), static_cast<DWORD>(SampleRate_));
  return F;
}

std::int32_t TMMOscopePoints::FrameValue(const std::uint8_t* Frame) const {
  const bool Stereo = Mode_ != TMMMode::mMono;
  const int Pick = Stereo && Channel_ == TMMChannel::chRight ? 1 : 0;
  if (BitLength_ == TMMBits::b8Bit) {
    // 8-bit bytes are averaged while still unsigned, then moved to the signed scale.
    if (Stereo && Channel_ == TMMChannel::chBoth) return From8Bit((Frame[0] + Frame[1]) >> 1);
    return From8Bit(Frame[Pick]);
  }
  std::int16_t S[2];
  // The bytes are copied rather than read through a cast, so Frame needs no alignment. Mono copies
  // only the first sample.
  std::copy_n(Frame, Stereo ? 4 : 2, reinterpret_cast<std::uint8_t*>(S));
  if (Stereo && Channel_ == TMMChannel::chBoth) return (S[0] + S[1]) / 2;
  return S[Pick];
}

void TMMOscopePoints::Fill(const void* Data, std::int64_t Bytes) {
  const std::int32_t FrameBytes = (static_cast<std::int32_t>(BitLength_) + 1) * (static_cast<std::int32_t>(Mode_) + 1);
  // A null block or a negative size counts as no frames, so every point becomes 0.
  const std::int64_t Frames = Data ? std::max<std::int64_t>(Bytes, 0) / FrameBytes : 0;
  const auto* Base = static_cast<const std::uint8_t*>(Data);

  if (Scroll_) {
    const WAVEFORMATEX F = GetPcmFormat();
    std::int32_t L1, L2, R1, R2;
    FindPcmMinMax(&F, Data, std::min<std::int64_t>(Frames * FrameBytes, BytesPerRefresh_), L1, L2, R1, R2);
    std::int32_t First = L1, Second = L2;
    if (Mode_ != TMMMode::mMono && Channel_ == TMMChannel::chRight) {
      First = R1;
      Second = R2;
    } else if (Mode_ != TMMMode::mMono && Channel_ == TMMChannel::chBoth) {
      First = (L1 + R1) / 2;
      Second = (L2 + R2) / 2;
    }
    if (BitLength_ == TMMBits::b8Bit) {
      First = From8Bit(First);
      Second = From8Bit(Second);
    }
    Points_[0] = Saturate16(First);
    Points_[1] = Saturate16(Second);
    return;
  }

  // Zoom 3 reads frames 0, 3, 6 and so on. Zoom -2 gives Repeat 3, so points 0 to 2 take frame 0
  // and points 3 to 5 take frame 1.
  const std::int32_t Repeat = Zoom_ < 0 ? -Zoom_ + 1 : 1;
  for (std::int32_t i = 0; i < Count_; ++i) {
    const std::int64_t f = Zoom_ > 0 ? static_cast<std::int64_t>(i) * Zoom_ : i / Repeat;
    Points_[i] = f < Frames ? Saturate16(FrameValue(Base + f * FrameBytes)) : 0;
  }
}

void TMMOscopePoints::LowPass() {
  std::int32_t Before = 0;
  for (std::int32_t i = 0; i < Count_; ++i) {
    const std::int32_t Here = Points_[i];
    // Before keeps the unsmoothed neighbour, so each result depends on input only: 0, 400, 400
    // becomes 0, 300, 400.
    Points_[i] = Saturate16((Before + 3 * Here) / 4);
    Before = Here;
  }
}
