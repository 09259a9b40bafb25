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
#include <functional>
#include <mutex>

#include "displays/peak_scan.h"
#include "engine/mm_types.h"
#include "engine/tick_timer.h"
#include "platform/win/types.h"

class TMMMeterReading {
 public:
  static constexpr std::int32_t FullScale = MeterFullScale;
  static constexpr std::int32_t DecayHistorySize = PeakDecay::HistorySize;
  // How far the falling peak needle drops per step.
  static constexpr std::int32_t PeakFallStep = 500;

  // Registers a tick client for the peak hold unless Designing; without a tick the peak
  // needle stays until reset or raised.
  explicit TMMMeterReading(bool Designing);
  ~TMMMeterReading();
  TMMMeterReading(const TMMMeterReading&) = delete;
  TMMMeterReading& operator=(const TMMMeterReading&) = delete;

  void StartTick();
  // Once this returns the peak hold never runs again.
  void StopTick();
  bool HasTick() const { return Tick_.Running(); }

  // --- Format of the blocks; each setter recomputes BytesPerRefresh -----------------
  TMMBits GetBitLength() const { return BitLength_; }
  void SetBitLength(TMMBits Value);
  TMMChannel GetChannel() const { return Channel_; }
  void SetChannel(TMMChannel Value);
  TMMMode GetMode() const { return Mode_; }
  void SetMode(TMMMode Value);
  std::int32_t GetSamples() const { return Samples_; }
  void SetSamples(std::int32_t Value);  // at least 1
  // (BitLength + 1) * (Mode + 1) * Samples: one block, all the scan reads.
  std::int32_t BytesPerRefresh() const { return BytesPerRefresh_; }
  // Takes bits and channels of supported mono or stereo PCM; raises EMMMeterError
  // "Invalid WaveFormat" otherwise, changing nothing.
  void AssignWaveFormat(const WAVEFORMATEX* Format);

  // --- Scale --------------------------------------------------------------------------
  std::int32_t GetGain() const { return Gain8_ - 8; }
  // -8..32 taken (the factor in eighths becomes Value + 8); anything else ignored.
  // True when the gain changed.
  bool SetGain(std::int32_t Value);
  std::int32_t GetSensitivy() const { return Sensitivy_; }
  void SetSensitivy(std::int32_t Value);  // clamped -90..-9
  bool GetLogAmp() const { return LogAmp_; }
  void SetLogAmp(bool Value);
  // The amplitude at the left end of a linear scale: full scale Sensitivy dB down.
  float LinearFloor() const;
  std::int32_t GetDCOffsetL() const { return -NegOffsetL_; }
  void SetDCOffsetL(std::int32_t Value);
  std::int32_t GetDCOffsetR() const { return -NegOffsetR_; }
  void SetDCOffsetR(std::int32_t Value);

  // --- Decay --------------------------------------------------------------------------
  TMMDecayMode GetDecayMode() const { return Decay_.GetMode(); }
  void SetDecayMode(TMMDecayMode Value);
  std::int32_t GetDecay() const { return Decay_.GetDecay(); }
  void SetDecay(std::int32_t Value);  // clamped 1..16

  // --- Peak needle --------------------------------------------------------------------
  bool GetShowPeak() const { return ShowPeak_; }
  void SetShowPeak(bool Value);  // the tick runs only while the peak is shown
  std::int32_t GetPeakDelay() const { return PeakDelay_; }
  void SetPeakDelay(std::int32_t Value);  // clamped 0..50 ticks
  std::int32_t GetPeakSpeed() const { return Peak_.Speed.load(); }
  void SetPeakSpeed(std::int32_t Value);  // clamped 0..50 ticks
  // A disabled meter clears its reading, ignores data and pauses the tick. Calling this
  // again with the same state changes nothing, so pauses never pile up.
  void SetEnabled(bool Value);
  bool GetEnabled() const { return Enabled_; }

  std::int32_t NeedlePos() const { return Needle_.load(); }
  std::int32_t PeakPos() const { return Peak_.Position.load(); }
  std::int32_t HoldCounter() const { return Peak_.Counter.load(); }
  bool PeakPending() const { return Peak_.Pending.load(); }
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
  // The amplitude that Value (clamped 0..100) percent of full scale stands for.
  static std::int32_t ValueToAmplitude(std::int32_t Value);

  // Fired on the feeding thread, inside the reading's lock.
  std::function<void()> OnPcmOverflow;   // a block maximum of 32767 or more
  std::function<void()> OnGainOverflow;  // a reading at or beyond the right end

 private:
  void RecomputeBytesPerRefresh();
  void UpdateTickPause();
  PcmScanFormat ScanFormat() const;
  std::int32_t Position(std::int64_t Amplitude) const;

  mutable std::recursive_mutex Lock_;
  TTickSubscription Tick_;
  bool Enabled_ = true;

  TMMBits BitLength_ = TMMBits::b8Bit;
  TMMChannel Channel_ = TMMChannel::chBoth;
  TMMMode Mode_ = TMMMode::mMono;
  std::int32_t Samples_ = 50;
  std::int32_t BytesPerRefresh_ = 50;

  std::int32_t Gain8_ = 8;
  // Read by the drawing thread without the reading's lock.
  std::atomic<std::int32_t> Sensitivy_{-50};
  std::atomic<bool> LogAmp_{true};
  std::int32_t NegOffsetL_ = 0;
  std::int32_t NegOffsetR_ = 0;

  // A peak equal to the falling value of dmStepUp takes its place.
  PeakDecay Decay_{true};

  std::atomic<bool> ShowPeak_{true};
  std::int32_t PeakDelay_ = 20;
  std::atomic<std::int32_t> LastPeak_{0};
  std::atomic<std::int32_t> Needle_{0};
  // The peak needle, stepped by the tick.
  PeakHold Peak_;
};
