#pragma once
// PCM to PCM: bits (8, 16), channels (1, 2) and rate. Without a rate change every frame
// maps to one frame, exactly. A rate change goes through libsoxr: its quick cubic
// interpolation for real time (a few frames of look-ahead, so small blocks give output at
// once), its high-quality filter for non-real-time streams. In both the total length is
// the source frames times the rate ratio, rounded to nearest, once END has flushed.

#include <cstdint>
#include <vector>

#include "platform/acm/converter.h"

struct soxr;

class PcmConverter final : public AcmConverter {
 public:
  PcmConverter(const WAVEFORMATEX& Source, const WAVEFORMATEX& Dest, bool NonRealTime);
  ~PcmConverter() override;
  PcmConverter(const PcmConverter&) = delete;
  PcmConverter& operator=(const PcmConverter&) = delete;

  std::uint64_t MaxOutputBytes(std::uint64_t SourceBytes) const override;
  void Reset() override;
  Result Convert(const BYTE* Source, std::uint32_t SourceLength, BYTE* Dest, std::uint32_t DestLength,
                 bool End) override;

 private:
  Result ConvertFrames(const BYTE* Source, std::uint32_t SourceLength, BYTE* Dest, std::uint32_t DestLength);
  Result Resample(const BYTE* Source, std::uint32_t SourceLength, BYTE* Dest, std::uint32_t DestLength);
  // Moves the resampler's tail into Dest from Written on; true once it is all out.
  bool Drain(BYTE* Dest, std::uint32_t DestLength, std::uint32_t& Written);

  WORD InBits_, InChannels_, OutBits_, OutChannels_;
  std::uint32_t InFrameBytes_, OutFrameBytes_;
  DWORD InRate_, OutRate_;
  // Frames the resampler may hold back beyond the ratio, as measured for each quality.
  std::uint64_t HeldFrames_ = 0;
  soxr* Resampler_ = nullptr;
  bool Draining_ = false;
  std::vector<std::int16_t> Read_;    // source frames as 16-bit samples
  std::vector<std::int16_t> Mapped_;  // the same in the destination's channels
  std::vector<std::int16_t> Output_;  // resampled frames
};
