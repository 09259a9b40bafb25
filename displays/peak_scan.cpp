/*
 * Measures PCM blocks for the meters and maps the results onto scales. ScanPcmPeak folds each
 * frame of a block into one signed sample, using the format's channel choice and offsets, and
 * keeps the largest magnitude through PeakMagnitude. PeakDecay::Step then smooths successive peaks
 * through its BinDecay base. ScalePosition and ScalePercent convert between amplitudes and scale
 * positions, in linear or dB form. PeakHold keeps the held mark: Catch raises it and Tick lowers
 * it.
 */
#include "displays/peak_scan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/int_math.h"
#include "platform/vcl/property.h"

std::int32_t PeakMagnitude(std::int64_t Value) {
  const std::int64_t A = Value < 0 ? -Value : Value;
  return static_cast<std::int32_t>(std::min<std::int64_t>(A, std::numeric_limits<std::int32_t>::max()));
}

bool ScansOneChannel(const PcmScanFormat& Format) {
  // Mono is never counted as picking one channel, and stereo with chBoth averages both channels.
  return Format.Mode != TMMMode::mMono && Format.Channel != TMMChannel::chBoth;
}

std::int32_t ScanPcmPeak(const void* Data, std::int64_t Bytes, std::int64_t MaxFrames, const PcmScanFormat& Format) {
  // Any bit depth other than 8-bit is read as 16-bit samples.
  const bool Wide = Format.Bits != TMMBits::b8Bit;
  const std::int32_t Channels = static_cast<std::int32_t>(Format.Mode) + 1;
  // For 16-bit stereo this is 4 bytes: with Bytes 1002 and MaxFrames 512, 250 whole frames are
  // read and the last 2 bytes are ignored. A negative Bytes counts as 0.
  const std::int32_t FrameBytes = (Wide ? 2 : 1) * Channels;
  const bool OneChannel = ScansOneChannel(Format);
  // Never past the end of what the caller handed over.
  const std::int64_t Frames = Data ? std::min(MaxFrames, std::max<std::int64_t>(Bytes, 0) / FrameBytes) : 0;
  const std::int32_t Pick = Format.Channel == TMMChannel::chRight ? 1 : 0;
  const std::int64_t OffsetL = Format.NegOffsetL;
  const std::int64_t OffsetR = Format.NegOffsetR;
  const std::int64_t PickOffset = Pick ? OffsetR : OffsetL;

  auto Sample = [&](auto Frame) -> std::int64_t {
    if (Channels == 1) return Frame[0] + OffsetL;
    // Offsets are applied before the two channels are averaged in 64 bits, and the division
    // truncates towards zero.
    if (!OneChannel) return (Frame[0] + OffsetL + Frame[1] + OffsetR) / 2;
    return Frame[Pick] + PickOffset;
  };
  std::int32_t M = 0;
  if (Wide) {
    const auto* S = static_cast<const std::int16_t*>(Data);
    for (std::int64_t f = 0; f < Frames; ++f, S += Channels) M = std::max(M, PeakMagnitude(Sample(S)));
  } else {
    const auto* S = static_cast<const std::uint8_t*>(Data);
    // Subtracting 128 and multiplying by 256 bring unsigned 8-bit samples to the 16-bit range. A
    // sample of 0 gives -32768, which PeakMagnitude caps to 32767, and 255 gives 32512.
    for (std::int64_t f = 0; f < Frames; ++f, S += Channels) M = std::max(M, PeakMagnitude((Sample(S) - 128) * 256));
  }
  return M;
}

std::int32_t PeakDecay::Step(std::int32_t B) {
  // With dmNone the peak passes through, and the decay does not advance.
  if (GetMode() == TMMDecayMode::dmNone) return B;
  NextFrame();
  // Bin 0 is the only bin, since the constructor asks BinDecay for one.
  return Smooth(0, B);
}

float LinearScaleFloor(std::int32_t Sensitivy) {
  // With Sensitivy -20 this is 32767 / 10 = 3276.7, and with 0 it is full scale.
  return static_cast<float>(MeterFullScale / std::pow(10.0, -Sensitivy / 20.0));
}

std::int32_t ScalePosition(double Amplitude, double Range, bool LogAmp, std::int32_t Sensitivy, double LogFloor) {
  double Exact;
  if (LogAmp) {
    const float Db = static_cast<float>(20.0 * std::log10(std::max(LogFloor, Amplitude / double(MeterFullScale))));
    // Sensitivy dB maps to 0 and 0 dB maps to Range. With Sensitivy -60 and Range 100, an
    // amplitude at -30 dB gives (-30 + 60) * 100 / 60 = 50.
    Exact = (static_cast<double>(Db) - Sensitivy) * Range / -Sensitivy;
  } else {
    const double Floor = LinearScaleFloor(Sensitivy);
    // Amplitudes under the floor give a negative position, which the max below turns into 0.
    Exact = (Amplitude - Floor) * Range / (MeterFullScale - Floor);
  }
  return std::max(RoundToInt32(Exact), 0);
}

std::int32_t ScalePercent(double Part, bool LogAmp, std::int32_t Sensitivy, std::int32_t Gain8) {
  if (!LogAmp) return RoundToInt32(Part * 100.0);
  // Part 0 stands for Sensitivy dB and Part 1 for 0 dB, scaled by 8 / Gain8. With Sensitivy -40,
  // Gain8 8 and Part 0.5 this gives 10^-1, which is 10 percent.
  return RoundToInt32(std::pow(10.0, (Sensitivy - Sensitivy * Part) / 20.0) * 8.0 / Gain8 * 100.0);
}

std::int32_t PercentToAmplitude(std::int32_t Value) {
  return RoundToInt32(std::clamp(Value, 0, 100) * double(MeterFullScale) / 100.0);
}

void PeakHold::Catch(std::int32_t P, std::int32_t Delay) {
  Pending = true;
  Position = P;
  // Tick decrements before it tests, so the mark holds through 2 x Delay ticks and falls on the
  // next one. With Delay 0 it falls on the first tick.
  Counter = 2 * Delay + 1;
}

void PeakHold::Tick(std::int32_t Step, std::int32_t Rest) {
  const std::int32_t Peak = Position.load();
  // A mark at or below 0 is neither counted down nor lowered.
  if (Peak <= 0) return;
  if (--Counter > 0) return;
  const std::int32_t Ticks = Speed.load();
  if (Ticks != 0) {
    // Take Peak 100, Step 30, Rest 0 and Speed 2: the mark goes 70, 40, 10, 0, one step every
    // second tick.
    Position = std::max(Peak - Step, Rest);
    Counter = Ticks;
  } else {
    Position = Rest;
    Counter = 0;
  }
  // Any change of position flags a repaint.
  Pending = true;
}
