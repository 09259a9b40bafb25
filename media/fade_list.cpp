/*
 * Holds gain points by stream byte position and scales PCM buffers in place along them.
 * ApplyFadeList picks the 8- or 16-bit sample traits, ApplyTo walks from the current position
 * towards each point in turn, and RampChannel ramps one channel linearly. The ramp fields remember
 * where the ramp towards a point began. Any change to the points or to the current fields forgets
 * them, so the next buffer ramps afresh from the current gains.
 */
#include "media/fade_list.h"

#include <algorithm>
#include <cstdlib>

#include "engine/int_math.h"

std::int32_t TMMFadeList::Add(const TMMFadePoint& Point) {
  if (GetCount() >= MM_MAXLISTSIZE) Error(GetCount());
  ForgetRamp();
  MakeRoom();
  items_.push_back(Point);
  return GetCount() - 1;
}

void TMMFadeList::Clear() {
  ForgetRamp();
  ClearItems();
}

void TMMFadeList::CopyFrom(const std::vector<TMMFadePoint>& Points) {
  Clear();
  for (TMMFadePoint point : Points) {
    point.Spare = 0;
    Add(point);
  }
}

const TMMFadePoint& TMMFadeList::GetPoint(std::int32_t Index) const {
  CheckIndex(Index);
  return items_[static_cast<size_t>(Index)];
}

void TMMFadeList::SetPoint(std::int32_t Index, const TMMFadePoint& Point) {
  CheckIndex(Index);
  ForgetRamp();
  items_[static_cast<size_t>(Index)] = Point;
}

std::int32_t TMMFadeList::VolumeAt(std::int64_t Position) const {
  std::int32_t i = FindIndex(Position);
  if (i <= 0) return 0;
  // At or after the last point, the last two points are used. With points (0, volume 0) and (1000,
  // volume 100), Position 250 gives 25 and Position 2000 gives 200.
  i = std::min(i, GetCount() - 1);
  if (i <= 0) return 0;
  const TMMFadePoint& a = items_[static_cast<size_t>(i - 1)];
  const TMMFadePoint& b = items_[static_cast<size_t>(i)];
  // Two equal positions would divide by zero, and positions out of order also give 0.
  if (a.Position >= b.Position) return 0;
  return a.Volume + MulDivTrunc(static_cast<std::int64_t>(b.Volume) - a.Volume, Position - a.Position,
                                b.Position - a.Position);
}

void TMMFadeList::Sort() {
  ForgetRamp();
  const std::int32_t n = GetCount();
  // Shell sort with gaps 1, 4, 13, 40 and so on, starting from the last gap within n / 9. So 100
  // points use 13, 4, 1, while fewer than 9 points use only 1: a plain insertion sort, which the
  // strict < keeps stable.
  std::int32_t gap = 1;
  while (gap <= n / 9) gap = 3 * gap + 1;
  for (; gap > 0; gap /= 3) {
    for (std::int32_t i = gap; i < n; ++i) {
      const TMMFadePoint point = items_[static_cast<size_t>(i)];
      std::int32_t j = i;
      while (j >= gap && point.Position < items_[static_cast<size_t>(j - gap)].Position) {
        items_[static_cast<size_t>(j)] = items_[static_cast<size_t>(j - gap)];
        j -= gap;
      }
      items_[static_cast<size_t>(j)] = point;
    }
  }
}

namespace {

struct SampleTraits8 {
  using Sample = std::uint8_t;
  static constexpr std::uint8_t kSilence = 128;
  // s in -128..127 scaled by g (Q16): (s * 256 * g) >> 24.
  static std::uint8_t Scale(std::uint8_t byte, std::int64_t g, bool& clipped) {
    // Byte 255 (+127) at unity gain 65536 stays 255. At double gain it would become +254, so it is
    // limited to 127 and sets clipped.
    const std::int64_t s = ((static_cast<std::int64_t>(byte) - 128) * 256 * g) >> 24;
    const std::int64_t limited = std::clamp<std::int64_t>(s, -128, 127);
    if (limited != s) clipped = true;
    return static_cast<std::uint8_t>(limited + 128);
  }
};

struct SampleTraits16 {
  using Sample = std::int16_t;
  static constexpr std::int16_t kSilence = 0;
  static std::int16_t Scale(std::int16_t sample, std::int64_t g, bool& clipped) {
    // At double gain a sample of 20000 would become 40000, so it is limited to 32767.
    const std::int64_t s = (static_cast<std::int64_t>(sample) * g) >> 16;
    const std::int64_t limited = std::clamp<std::int64_t>(s, -32768, 32767);
    if (limited != s) clipped = true;
    return static_cast<std::int16_t>(limited);
  }
};

// Ramps one channel over SegmentFrames frames of a ramp that runs from Gain0 to Gain1 over
// Frames frames and has already covered Done of them; returns the gain reached (Q14).
// The gain moves in Q16 steps of a quarter, Bresenham-style, so that it lands exactly on
// Gain1 after Frames frames; the state at frame Done is worked out in closed form.
template <class Traits>
std::int32_t RampChannel(typename Traits::Sample* first, std::int64_t stride, std::int64_t segmentFrames,
                         std::int64_t frames, std::int64_t done, std::int32_t gain0, std::int32_t gain1,
                         bool& clipped) {
  if (gain0 == FADE_UNITY && gain1 == FADE_UNITY) return FADE_UNITY;
  // Less than a frame to the point: nothing to scale, the point's gain is reached.
  if (frames <= 0) return gain1;
  typename Traits::Sample* p = first;
  if (gain0 == 0 && gain1 == 0) {
    for (std::int64_t f = 0; f < segmentFrames; ++f, p += stride) *p = Traits::kSilence;
    return 0;
  }
  // Gains arrive in Q14, while g is kept in Q16 (four times larger), the unit Scale takes. Each
  // frame moves g by step Q14 units, plus one more each time the error term falls below zero.
  const std::int64_t diff = std::llabs(static_cast<std::int64_t>(gain1) - gain0);
  const std::int64_t sign = gain1 < gain0 ? -1 : 1;
  const std::int64_t step = diff / frames;
  const std::int64_t rest = diff % frames;
  const std::int64_t error0 = frames >> 1;
  // After k frames the gain has moved ceil((diff * k - error0) / frames) quarters of Q16.
  const __int128 moved = (static_cast<__int128>(diff) * done - error0 + frames - 1) / frames;
  std::int64_t g = (gain0 + sign * static_cast<std::int64_t>(moved)) * 4;
  std::int64_t error =
      static_cast<std::int64_t>(error0 - static_cast<__int128>(done) * rest + (moved - static_cast<__int128>(step) * done) * frames);
  for (std::int64_t f = 0; f < segmentFrames; ++f, p += stride) {
    *p = Traits::Scale(*p, g, clipped);
    if (diff == 0) continue;
    g += sign * step * 4;
    error -= rest;
    if (error < 0) {
      error += frames;
      g += sign * 4;
    }
  }
  // Back in Q14; ApplyTo keeps it as the current gain.
  return static_cast<std::int32_t>(g / 4);
}

}  // namespace

template <class Traits>
bool TMMFadeList::ApplyTo(const WAVEFORMATEX* Format, void* Data, std::int64_t Bytes) {
  using Sample = typename Traits::Sample;
  if (Format == nullptr || Data == nullptr || Bytes <= 0 || Format->nChannels == 0) return false;
  const std::int64_t channels = Format->nChannels;
  const std::int64_t frameBytes = channels * static_cast<std::int64_t>(sizeof(Sample));
  auto* p = static_cast<std::uint8_t*>(Data);
  bool clipped = false;
  // Starts at the last point at or before the position. A point already reached gives n <= 0 and
  // is passed by the ++idx below.
  std::int32_t idx = std::max(FindIndex(currentPosition_) - 1, 0);
  while (Bytes > 0 && idx < GetCount()) {
    const TMMFadePoint& target = items_[static_cast<size_t>(idx)];
    const std::int64_t n = std::min(Bytes, target.Position - currentPosition_);
    if (n > 0) {
      // A new target, a forgotten ramp, or a position moved back before the ramp's start begins a
      // ramp from the current gains. Otherwise frames and done resume the ramp begun in an earlier
      // buffer.
      if (rampIndex_ != idx || currentPosition_ < rampPosition_) {
        rampIndex_ = idx;
        rampPosition_ = currentPosition_;
        rampLeft_ = currentLeft_;
        rampRight_ = currentRight_;
      }
      const std::int64_t frames = (target.Position - rampPosition_) / frameBytes;
      const std::int64_t done = (currentPosition_ - rampPosition_) / frameBytes;
      const std::int64_t segmentFrames = n / frameBytes;
      auto* samples = reinterpret_cast<Sample*>(p);
      for (std::int64_t c = 0; c < channels; ++c) {
        // Odd channels take the right gains and even ones the left. Only channels 0 and 1 write
        // back the gain they reached.
        const bool isRight = (c & 1) != 0;
        const std::int32_t reached =
            RampChannel<Traits>(samples + c, channels, segmentFrames, frames, done, isRight ? rampRight_ : rampLeft_,
                                isRight ? target.RightGain : target.LeftGain, clipped);
        if (c == 0) currentLeft_ = reached;
        if (c == 1) currentRight_ = reached;
      }
      p += n;
      Bytes -= n;
      currentPosition_ += n;
    }
    // Bytes after the last point leave the loop untouched.
    if (currentPosition_ >= target.Position) ++idx;
  }
  currentIndex_ = idx;
  return clipped;
}

bool ApplyFadeList8(const WAVEFORMATEX* Format, void* Data, std::int64_t Bytes, TMMFadeList* List) {
  return List != nullptr && List->ApplyTo<SampleTraits8>(Format, Data, Bytes);
}

bool ApplyFadeList16(const WAVEFORMATEX* Format, void* Data, std::int64_t Bytes, TMMFadeList* List) {
  return List != nullptr && List->ApplyTo<SampleTraits16>(Format, Data, Bytes);
}

bool ApplyFadeList(const WAVEFORMATEX* Format, void* Data, std::int64_t Bytes, TMMFadeList* List) {
  // Anything but 8- or 16-bit PCM is left as it is and reports no clipping.
  if (Format == nullptr || Format->wFormatTag != WAVE_FORMAT_PCM) return false;
  if (Format->wBitsPerSample == 8) return ApplyFadeList8(Format, Data, Bytes, List);
  if (Format->wBitsPerSample == 16) return ApplyFadeList16(Format, Data, Bytes, List);
  return false;
}
