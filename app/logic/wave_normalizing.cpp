/*
 * Holds the normaliser's sample arithmetic and its two block passes. ScanPeak folds each 4096-byte
 * block into a running centred peak through UpdatePeak, NormalizeGain turns a magnitude into a
 * factor, and WriteScaled copies the source through ScalePcm into the target. Both passes read
 * through ReadBlock, which throws on a failed read, and report whole percents through TPercent.
 */
#include "app/logic/wave_normalizing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/mm_errors.h"
#include "engine/pack_strings.h"
#include "engine/pcm.h"
#include "media/custom_file.h"
#include "media/file_refusal.h"
#include "media/wave_io.h"
#include "media/wave_object.h"

namespace {

constexpr std::int64_t BlockBytes = 4096;

bool Is8Bit(const WAVEFORMATEX& Format) { return Format.wBitsPerSample == 8; }

// The one of two centred samples of greater magnitude, the first on a tie.
std::int32_t Larger(std::int32_t First, std::int32_t Second) {
  // Larger(-5, 5) gives -5: the second wins only when strictly larger, so a tie keeps the first.
  return std::abs(Second) > std::abs(First) ? Second : First;
}

// Done of Size as a whole percent.
int PercentOf(std::int64_t Done, std::int64_t Size) {
  // PercentOf(1, 3) is llround(33.3) = 33; a pass over 0 bytes reports 0.
  return Size > 0 ? static_cast<int>(std::llround(static_cast<double>(Done) * 100.0 / static_cast<double>(Size))) : 0;
}

// Tells Progress each new percent of a pass over Size bytes.
class TPercent {
 public:
  // Progress is held by reference, so the function must outlive the pass; last_ starts at -1, so
  // the first block always reports, even at 0%.
  TPercent(const TPassProgress& Progress, std::int64_t Size) : progress_(Progress), size_(Size) {}
  void Done(std::int64_t Bytes) {
    const int Now = PercentOf(Bytes, size_);
    if (Now == last_ || !progress_) return;
    last_ = Now;
    progress_(Now);
  }

 private:
  const TPassProgress& progress_;
  std::int64_t size_;
  int last_ = -1;
};

// The next block of Source into Block; its byte count.
std::int64_t ReadBlock(TMMWave& Source, std::vector<std::uint8_t>& Block) {
  const std::int64_t Want = std::min(Source.GetBytesRemaining(), BlockBytes);
  const std::int64_t Got = Source.ReadData(Block.data(), Want);
  // Zero or fewer bytes while bytes remain ends the pass with a read error, so a loop never spins
  // on a stalled read.
  if (Got <= 0) throw EMMWaveError(LoadPackString(TMMMessage::ErrorReadingWave));
  return Got;
}

}  // namespace

std::string NormalizeFormatRefusal(const WAVEFORMATEX& Format) {
  if (IsPcmWaveFormat(&Format) && (Format.wBitsPerSample == 8 || Format.wBitsPerSample == 16)) return {};
  return SampleKindInWords(Format) + " files can't be normalized";
}

std::int32_t FullScale(int Bits) { return Bits == 8 ? 127 : 32767; }

std::int32_t UpdatePeak(const WAVEFORMATEX& Format, const void* Data, std::int64_t Bytes, std::int32_t Peak) {
  std::int32_t Left = 0, Right = 0;
  if (Is8Bit(Format)) {
    // The first of each channel's extremes is the one that comes first in the data.
    std::int32_t L1 = 128, L2 = 128, R1 = 128, R2 = 128;
    FindPcmMinMax(&Format, Data, Bytes, L1, L2, R1, R2);
    Left = Larger(L1 - 128, L2 - 128);
    Right = Larger(R1 - 128, R2 - 128);
  } else {
    FindPcmPeaks(&Format, Data, Bytes, Left, Right);
  }
  // Peak keeps its place on a tie; the right side replaces it only when larger, and then the left
  // side does the same.
  return Larger(Larger(Peak, Right), Left);
}

long double NormalizeGain(std::int32_t Magnitude, int Bits) {
  return static_cast<long double>(FullScale(Bits)) / static_cast<long double>(Magnitude);
}

std::string GainText(long double Gain) {
  char Text[64];
  // A factor of 2 prints 20 x log10(2) = +6.02 dB.
  std::snprintf(Text, sizeof Text, "%+.2Lf dB", 20 * std::log10(Gain));
  return Text;
}

// std::nearbyint rounds in the current mode, which is to nearest with ties to even.
std::int16_t ScaleSample16(std::int16_t Sample, long double Gain) {
  // 20000 at gain 2 is 40000, clamped to 32767; 5 at gain 0.5 is 2.5, which rounds to 2.
  return static_cast<std::int16_t>(std::clamp(std::nearbyint(Sample * Gain), -32768.0L, 32767.0L));
}

std::uint8_t ScaleSample8(std::uint8_t Sample, long double Gain) {
  // Centred first: 200 at gain 1.5 is 72 x 1.5 = 108, stored as 236; 0 at gain 2 is -256 + 128,
  // clamped to 0.
  return static_cast<std::uint8_t>(std::clamp(std::nearbyint((Sample - 128) * Gain) + 128, 0.0L, 255.0L));
}

void ScalePcm(const WAVEFORMATEX& Format, void* Data, std::int64_t Bytes, long double Gain) {
  if (Is8Bit(Format)) {
    auto* P = static_cast<std::uint8_t*>(Data);
    for (std::int64_t I = 0; I < Bytes; ++I) P[I] = ScaleSample8(P[I], Gain);
  } else {
    auto* P = static_cast<std::uint8_t*>(Data);
    // Samples are little-endian byte pairs; an odd last byte stays unscaled.
    for (std::int64_t I = 0; I + 1 < Bytes; I += 2) {
      const auto S = static_cast<std::int16_t>(P[I] | (P[I + 1] << 8));
      const auto V = static_cast<std::uint16_t>(ScaleSample16(S, Gain));
      P[I] = static_cast<std::uint8_t>(V & 0xFF);
      P[I + 1] = static_cast<std::uint8_t>(V >> 8);
    }
  }
}

std::int32_t ScanPeak(TMMWave& Source, const TPassProgress& Progress, const std::atomic<bool>& Abort) {
  const WAVEFORMATEX& Format = *Source.GetWaveFormat();
  std::vector<std::uint8_t> Block(BlockBytes);
  TPercent Percent(Progress, Source.GetBytesRemaining());
  std::int64_t Done = 0;
  std::int32_t Peak = 0;
  // Abort ends the scan between blocks; the read check is then skipped and the partial peak
  // returned.
  while (Source.GetBytesRemaining() > 0 && !Abort) {
    const std::int64_t Got = ReadBlock(Source, Block);
    Peak = UpdatePeak(Format, Block.data(), Got, Peak);
    Done += Got;
    Percent.Done(Done);
  }
  // A peak made of two versions belongs to neither: the gain from it normalises no file.
  if (!Abort && !Source.ReadHolds()) throw EMMFileChanged(Source.GetFileName());
  return Peak;
}

bool WriteScaled(TMMWave& Source, TMMWave& Target, long double Gain, const TPassProgress& Progress,
                 const std::atomic<bool>& Abort) {
  const WAVEFORMATEX& Format = *Source.GetWaveFormat();
  std::vector<std::uint8_t> Block(BlockBytes);
  TPercent Percent(Progress, Source.GetBytesRemaining());
  std::int64_t Done = 0;
  while (Source.GetBytesRemaining() > 0) {
    // Abort is checked before each block, so the target may hold part of the data when this
    // returns false.
    if (Abort) return false;
    const std::int64_t Got = ReadBlock(Source, Block);
    ScalePcm(Format, Block.data(), Got, Gain);
    if (Target.WriteData(Block.data(), Got) != Got) throw EMMWaveError("Error writing wave file");
    Done += Got;
    Percent.Done(Done);
  }
  return true;
}
