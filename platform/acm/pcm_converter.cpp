/*
 * Converts PCM blocks between bit depths, channel counts and rates. Each call reads source frames
 * a chunk at a time into 16-bit scratch buffers and maps their channels. It then either writes
 * them straight out or passes them through a libsoxr resampler, which exists only when the rates
 * differ. The resampler holds frames back, so once a call with End has used every whole source
 * frame, the held tail is drained. Draining_ carries an unfinished drain into the next Convert,
 * and Reset clears it with the resampler.
 */
#include "platform/acm/pcm_converter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

#include "platform/acm/pcm_samples.h"

namespace {

// Frames converted per step: the scratch buffers hold this many, so any call length works
// without allocating.
constexpr std::uint32_t kChunkFrames = 4096;

}  // namespace

PcmConverter::PcmConverter(const WAVEFORMATEX& Source, const WAVEFORMATEX& Dest, bool NonRealTime)
    : InBits_(Source.wBitsPerSample),
      InChannels_(Source.nChannels),
      OutBits_(Dest.wBitsPerSample),
      OutChannels_(Dest.nChannels),
      InFrameBytes_(Source.nBlockAlign),
      OutFrameBytes_(Dest.nBlockAlign),
      InRate_(Source.nSamplesPerSec),
      OutRate_(Dest.nSamplesPerSec),
      Read_(std::size_t{kChunkFrames} * InChannels_),
      Mapped_(std::size_t{kChunkFrames} * OutChannels_) {
  // Equal rates need no resampler; a null Resampler_ is what selects ConvertFrames and the exact
  // count in MaxOutputBytes.
  if (InRate_ == OutRate_) return;
  soxr_io_spec_t Io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  Io.flags |= SOXR_NO_DITHER;  // the same input must give the same output
  const soxr_quality_spec_t Quality = soxr_quality_spec(NonRealTime ? SOXR_HQ : SOXR_QQ, 0);
  soxr_error_t Error = nullptr;
  // The resampler is built for the destination's channel count because channels are mapped before
  // samples reach it.
  Resampler_ = soxr_create(InRate_, OutRate_, OutChannels_, &Error, &Io, &Quality, nullptr);
  if (!Resampler_ || Error) throw std::bad_alloc();
  // Measured over rates 8000..96000: the quick resampler holds back at most 3 output
  // frames, the high-quality one about 1350 per unit of the ratio when raising the rate
  // and about 1300 when lowering it.
  const double Ratio = static_cast<double>(OutRate_) / InRate_;
  // For example, 44100 to 48000 in high quality gives ceil(1400 * 1.0884) + 16 = 1540 frames; a
  // lowering ratio counts as 1, giving 1416.
  HeldFrames_ = NonRealTime ? static_cast<std::uint64_t>(std::ceil(1400 * std::max(1.0, Ratio))) + 16 : 16;
  Output_.resize(std::size_t{kChunkFrames} * OutChannels_);
}

PcmConverter::~PcmConverter() {
  if (Resampler_) soxr_delete(Resampler_);
}

std::uint64_t PcmConverter::MaxOutputBytes(std::uint64_t SourceBytes) const {
  const std::uint64_t Frames = SourceBytes / InFrameBytes_;
  if (!Resampler_) return Frames * OutFrameBytes_;
  // Frames times the ratio, rounded up: 4410 frames at 44100 to 48000 give 4800, and then the
  // held-back frames are added.
  const std::uint64_t Ratioed = (Frames * OutRate_ + InRate_ - 1) / InRate_;
  return (Ratioed + HeldFrames_) * OutFrameBytes_;
}

void PcmConverter::Reset() {
  if (Resampler_) soxr_clear(Resampler_);
  Draining_ = false;
}

AcmConverter::Result PcmConverter::Convert(const BYTE* Source, std::uint32_t SourceLength, BYTE* Dest,
                                           std::uint32_t DestLength, bool End) {
  Result R;
  // A drain that a full Dest left unfinished is completed first; until it is, no source is taken.
  if (Draining_) {
    if (!Drain(Dest, DestLength, R.DestUsed)) return R;
  }
  const Result Step =
      Resampler_ ? Resample(Source, SourceLength, Dest + R.DestUsed, DestLength - R.DestUsed)
                 : ConvertFrames(Source, SourceLength, Dest + R.DestUsed, DestLength - R.DestUsed);
  R.SourceUsed = Step.SourceUsed;
  R.DestUsed += Step.DestUsed;
  // End flushes only once every whole frame is consumed; if Dest filled first, the flush waits for
  // a later call.
  if (End && SourceLength - R.SourceUsed < InFrameBytes_) {
    R.SourceUsed = SourceLength;  // a torn last frame has no sample to give
    if (Resampler_) {
      Draining_ = true;
      // If Dest fills again, Draining_ stays set and the next Convert resumes the drain before
      // anything else.
      Drain(Dest, DestLength, R.DestUsed);
    }
  }
  return R;
}

AcmConverter::Result PcmConverter::ConvertFrames(const BYTE* Source, std::uint32_t SourceLength, BYTE* Dest,
                                                 std::uint32_t DestLength) {
  Result R;
  // Frames map one to one, so both buffers bound the count and the output length is exact.
  std::uint32_t Frames = std::min(SourceLength / InFrameBytes_, DestLength / OutFrameBytes_);
  while (Frames > 0) {
    const std::uint32_t N = std::min(Frames, kChunkFrames);
    ReadPcmSamples(Source + R.SourceUsed, InBits_, N * InChannels_, Read_.data());
    MapChannels(Read_.data(), InChannels_, N, Mapped_.data(), OutChannels_);
    WritePcmSamples(Mapped_.data(), N * OutChannels_, OutBits_, Dest + R.DestUsed);
    R.SourceUsed += N * InFrameBytes_;
    R.DestUsed += N * OutFrameBytes_;
    Frames -= N;
  }
  return R;
}

AcmConverter::Result PcmConverter::Resample(const BYTE* Source, std::uint32_t SourceLength, BYTE* Dest,
                                            std::uint32_t DestLength) {
  Result R;
  for (;;) {
    const std::uint32_t Available = (SourceLength - R.SourceUsed) / InFrameBytes_;
    const std::uint32_t Room = (DestLength - R.DestUsed) / OutFrameBytes_;
    if (Available == 0 || Room == 0) break;
    const std::uint32_t N = std::min(Available, kChunkFrames);
    ReadPcmSamples(Source + R.SourceUsed, InBits_, N * InChannels_, Read_.data());
    MapChannels(Read_.data(), InChannels_, N, Mapped_.data(), OutChannels_);
    std::size_t Taken = 0, Made = 0;
    // libsoxr may take fewer than N frames; SourceUsed advances only by Taken, so the rest are
    // read again on the next pass.
    soxr_process(Resampler_, Mapped_.data(), N, &Taken, Output_.data(), std::min(Room, kChunkFrames), &Made);
    WritePcmSamples(Output_.data(), static_cast<std::uint32_t>(Made) * OutChannels_, OutBits_, Dest + R.DestUsed);
    R.SourceUsed += static_cast<std::uint32_t>(Taken) * InFrameBytes_;
    R.DestUsed += static_cast<std::uint32_t>(Made) * OutFrameBytes_;
    // Neither taken nor made means no progress is possible, so the loop stops instead of spinning.
    if (Taken == 0 && Made == 0) break;
  }
  return R;
}

bool PcmConverter::Drain(BYTE* Dest, std::uint32_t DestLength, std::uint32_t& Written) {
  for (;;) {
    const std::uint32_t Room = (DestLength - Written) / OutFrameBytes_;
    if (Room == 0) return false;
    std::size_t Made = 0;
    // A null input tells libsoxr that the input has ended, so it releases held frames until it
    // returns none.
    soxr_process(Resampler_, nullptr, 0, nullptr, Output_.data(), std::min(Room, kChunkFrames), &Made);
    if (Made == 0) break;
    WritePcmSamples(Output_.data(), static_cast<std::uint32_t>(Made) * OutChannels_, OutBits_, Dest + Written);
    Written += static_cast<std::uint32_t>(Made) * OutFrameBytes_;
  }
  // The flushed resampler takes new input only after a clear.
  soxr_clear(Resampler_);
  Draining_ = false;
  return true;
}
