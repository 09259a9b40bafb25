#pragma once
// What the measuring halves of the level meter and the needle meter share: the layout of
// the blocks they are fed, the gain, the sensitivity, the DC offsets, the decay, the
// timing of the held peak and the shared 25 ms tick that steps it. Each reading adds its
// own scale, its peak rules and what it reports to its control; it draws nothing.
//
// Threads: the setters run on the windowing thread and a reading's data entries on the
// thread of the feeding pass; they serialise on Lock_. The tick calls StepPeakHold on the
// shared tick's thread without that lock, so what it touches (the PeakHold fields and
// whatever else a reading steps there) is atomic.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "displays/peak_scan.h"
#include "engine/mm_types.h"
#include "engine/tick_timer.h"
#include "platform/win/types.h"

class TMMPeakReading {
 public:
  static constexpr std::int32_t FullScale = MeterFullScale;
  static constexpr std::int32_t DecayHistorySize = BinDecay::HistorySize;

  TMMPeakReading(const TMMPeakReading&) = delete;
  TMMPeakReading& operator=(const TMMPeakReading&) = delete;

  // Registers the tick client when there is none yet (leaving design time).
  void StartTick();
  // Unregisters it: once this returns the peak hold never runs again.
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
  // At least 1, and no more than the reading's own bound.
  void SetSamples(std::int32_t Value);
  // (BitLength + 1) * (Mode + 1) * Samples as of the last format or Samples setter.
  std::int32_t BytesPerRefresh() const { return BytesPerRefresh_; }

  // --- Scale --------------------------------------------------------------------------
  std::int32_t GetGain() const { return Gain8_ - 8; }
  // -8..32 taken (the factor in eighths becomes Value + 8); anything else ignored.
  // True when the gain changed.
  bool SetGain(std::int32_t Value);
  std::int32_t GetSensitivy() const { return Sensitivy_; }
  void SetSensitivy(std::int32_t Value);  // clamped -90..-9
  bool GetLogAmp() const { return LogAmp_; }
  // Stored negated and added to each left or right sample, removing the offset.
  std::int32_t GetDCOffsetL() const { return -NegOffsetL_; }
  std::int32_t GetDCOffsetR() const { return -NegOffsetR_; }

  // --- Decay --------------------------------------------------------------------------
  TMMDecayMode GetDecayMode() const { return Decay_.GetMode(); }
  void SetDecayMode(TMMDecayMode Value);
  std::int32_t GetDecay() const { return Decay_.GetDecay(); }
  void SetDecay(std::int32_t Value);  // clamped 1..16

  // --- Peak hold ----------------------------------------------------------------------
  std::int32_t GetPeakDelay() const { return PeakDelay_; }
  std::int32_t GetPeakSpeed() const { return Peak_.Speed.load(); }
  std::int32_t HoldCounter() const { return Peak_.Counter.load(); }
  bool PeakPending() const { return Peak_.Pending.load(); }
  bool GetEnabled() const { return Enabled_; }

  // The amplitude that Value (clamped 0..100) percent of full scale stands for.
  static std::int32_t ValueToAmplitude(std::int32_t Value);

  // Fired on the feeding thread, inside the reading's lock.
  std::function<void()> OnPcmOverflow;   // a block peak of full scale or more
  std::function<void()> OnGainOverflow;  // a reading beyond the end of the scale

 protected:
  // Sensitivy: the reading's default; MaxSamples: its bound on Samples; DecayRiseOnEqual:
  // how its dmStepUp decay treats a peak equal to the falling value (see PeakDecay).
  TMMPeakReading(std::int32_t Sensitivy, std::int32_t MaxSamples, bool DecayRiseOnEqual);
  // A reading stops the tick in its own destructor, before the state its step reads
  // goes away.
  virtual ~TMMPeakReading() = default;

  // Takes bits and channels of supported mono or stereo PCM; false, changing nothing,
  // for anything else.
  bool TakeWaveFormat(const WAVEFORMATEX* Format);
  void RecomputeBytesPerRefresh();
  PcmScanFormat ScanFormat() const;
  // The tick runs only while the reading is enabled and shows a held peak; calling this
  // again with the same state changes nothing, so pauses never pile up.
  void UpdateTickPause();

  mutable std::recursive_mutex Lock_;
  bool Enabled_ = true;

  TMMBits BitLength_ = TMMBits::b8Bit;
  TMMChannel Channel_ = TMMChannel::chBoth;
  TMMMode Mode_ = TMMMode::mMono;
  std::int32_t Samples_ = 50;
  std::int32_t BytesPerRefresh_ = 50;

  std::int32_t Gain8_ = 8;
  // Read by the needle meter's drawing thread without the lock.
  std::atomic<std::int32_t> Sensitivy_;
  std::atomic<bool> LogAmp_{true};
  std::int32_t NegOffsetL_ = 0;
  std::int32_t NegOffsetR_ = 0;

  PeakDecay Decay_;

  std::int32_t PeakDelay_ = 20;
  // The held peak, stepped by the tick.
  PeakHold Peak_;

 private:
  // One step of the held peak, on the shared tick's thread without the lock.
  virtual void StepPeakHold() = 0;
  // Whether a held peak is shown at all (the tick has nothing to step otherwise).
  virtual bool ShowsPeakHold() const = 0;

  const std::int32_t MaxSamples_;
  TTickSubscription Tick_;
};
