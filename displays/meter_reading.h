#pragma once
// The measuring half of the needle meter: the block scan, decay, the conversion of an
// amplitude to a needle position on 0..32767, and the peak needle held by the shared
// 25 ms tick. It draws nothing; the meter control paints what it reports.
//
// Threads: the data entries (RefreshPcmData, UpdateNeedle, ResetData) run on the thread
// of the feeding pass, the setters on the windowing thread; they serialise on the
// reading's own lock. NeedleTick runs on the shared tick's thread and takes no lock of
// ours: the needle and peak positions, the hold counter and the peak-pending flag are
// atomics.

#include <atomic>
#include <cstdint>

#include "displays/peak_reading.h"
#include "engine/mm_types.h"
#include "platform/win/types.h"

class TMMMeterReading : public TMMPeakReading {
 public:
  // How far the falling peak needle drops per step.
  static constexpr std::int32_t PeakFallStep = 500;

  // Registers a tick client for the peak hold unless Designing; without a tick the peak
  // needle stays until reset or raised.
  explicit TMMMeterReading(bool Designing);
  ~TMMMeterReading() override;

  // Takes bits and channels of supported mono or stereo PCM; raises EMMMeterError
  // "Invalid WaveFormat" otherwise, changing nothing.
  void AssignWaveFormat(const WAVEFORMATEX* Format);

  // --- Scale --------------------------------------------------------------------------
  void SetLogAmp(bool Value);
  // The amplitude at the left end of a linear scale: full scale Sensitivy dB down.
  float LinearFloor() const;
  void SetDCOffsetL(std::int32_t Value);
  void SetDCOffsetR(std::int32_t Value);

  // --- Peak needle --------------------------------------------------------------------
  bool GetShowPeak() const { return ShowPeak_; }
  void SetShowPeak(bool Value);  // the tick runs only while the peak is shown
  void SetPeakDelay(std::int32_t Value);  // clamped 0..50 ticks
  void SetPeakSpeed(std::int32_t Value);  // clamped 0..50 ticks
  // A disabled meter clears its reading, ignores data and pauses the tick. Calling this
  // again with the same state changes nothing, so pauses never pile up.
  void SetEnabled(bool Value);

  std::int32_t NeedlePos() const { return Needle_.load(); }
  std::int32_t PeakPos() const { return Peak_.Position.load(); }
  std::int32_t LastPeak() const { return LastPeak_.load(); }

  // --- Data entries -------------------------------------------------------------------
  // Scans Samples frames of the block at Data (no more than the whole frames of its
  // Bytes bytes) and shows the block's maximum. Nothing when disabled or Showing is
  // false. True when the meter must be redrawn.
  bool RefreshPcmData(const void* Data, std::int64_t Bytes, bool Showing);
  // Shows one raw amplitude (full scale 32767); true when the meter must be redrawn.
  bool UpdateNeedle(std::int32_t Value, bool Showing = true);
  // Clears the needle, the peak, the last peak and the decay state.
  void ResetData();
  // One step of the shared tick: counts the hold down, then lowers the peak needle
  // towards the needle (or snaps it there with PeakSpeed 0).
  void NeedleTick();

  // The needle position as a percentage of full scale (0 at rest or with no gain).
  std::int32_t GetValue() const;

 private:
  void StepPeakHold() override { NeedleTick(); }
  bool ShowsPeakHold() const override { return ShowPeak_; }
  std::int32_t Position(std::int64_t Amplitude) const;

  std::atomic<bool> ShowPeak_{true};
  std::atomic<std::int32_t> LastPeak_{0};
  std::atomic<std::int32_t> Needle_{0};
};
