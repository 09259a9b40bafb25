#pragma once
// The measuring half of the level meter: the block scan, decay, the conversion of an
// amplitude to lit spots, the peak marker held by the shared 25 ms tick, and the peak
// history. It draws nothing; the meter control paints what it reports.
//
// Threads: the data entries (RefreshPcmData, UpdateLevel, ResetData) run on the thread of
// the feeding pass, the setters on the windowing thread; they serialise on the reading's
// own lock. PeakTick runs on the shared tick's thread and takes no lock of ours: the peak
// spot, the hold counter and the peak-pending flag are atomics, and the tick only lowers
// or clears the peak.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "displays/peak_scan.h"
#include "engine/mm_errors.h"
#include "engine/mm_types.h"
#include "engine/tick_timer.h"
#include "platform/win/types.h"

// Where spot 1 of the bar lies; dirSymetric draws a five-spot marker instead of a bar.
enum class TMMLevelDirection : std::uint8_t { dirNormal, dirReversed, dirSymetric };

class TMMLevelReading {
 public:
  static constexpr std::int32_t FullScale = MeterFullScale;
  static constexpr std::int32_t PeakHistorySize = 127;
  // PeakHistoryPos runs 1..58 after the first block (entry 0 holds only that block).
  static constexpr std::int32_t PeakHistoryLast = 58;
  static constexpr std::int32_t DecayHistorySize = PeakDecay::HistorySize;

  // Registers a tick client for the peak hold unless Designing; without a tick (design
  // time, or a shared timer that cannot start) a peak stays until reset or raised.
  explicit TMMLevelReading(bool Designing);
  ~TMMLevelReading();
  TMMLevelReading(const TMMLevelReading&) = delete;
  TMMLevelReading& operator=(const TMMLevelReading&) = delete;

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
  void SetSamples(std::int32_t Value);  // at least 1
  // (BitLength + 1) * (Mode + 1) * Samples as of the last format or Samples setter.
  std::int32_t BytesPerRefresh() const { return BytesPerRefresh_; }
  // Bytes one scan reads: 63 frames, or 945 for one channel of 16-bit stereo. The
  // feeder steps by BytesPerRefresh but hands over this many bytes.
  std::int32_t ScanBytes() const;
  // Takes bits and channels of a supported PCM format of one or two channels; raises
  // EMMLevelError "Invalid WaveFormat" otherwise, changing nothing.
  void AssignWaveFormat(const WAVEFORMATEX* Format);

  // --- Scale --------------------------------------------------------------------------
  std::int32_t GetGain() const { return Gain8_ - 8; }
  // -8..32 taken (the factor in eighths becomes Value + 8); anything else ignored.
  // True when the gain changed.
  bool SetGain(std::int32_t Value);
  std::int32_t GetSensitivy() const { return Sensitivy_; }
  void SetSensitivy(std::int32_t Value);  // clamped -90..-9
  bool GetLogAmp() const { return LogAmp_; }
  void SetLogAmp(bool Value) { LogAmp_ = Value; }
  TMMLevelDirection GetDirection() const { return Direction_; }
  void SetDirection(TMMLevelDirection Value) { Direction_ = Value; }
  // Stored negated and added to each left or right sample, removing the offset.
  std::int32_t GetDCOffsetL() const { return -NegOffsetL_; }
  void SetDCOffsetL(std::int32_t Value) { NegOffsetL_ = -Value; }
  std::int32_t GetDCOffsetR() const { return -NegOffsetR_; }
  void SetDCOffsetR(std::int32_t Value) { NegOffsetR_ = -Value; }

  // --- Decay --------------------------------------------------------------------------
  TMMDecayMode GetDecayMode() const { return Decay_.GetMode(); }
  void SetDecayMode(TMMDecayMode Value);
  std::int32_t GetDecay() const { return Decay_.GetDecay(); }
  void SetDecay(std::int32_t Value);  // clamped 1..16
  void ResetDecay();

  // --- Peak marker --------------------------------------------------------------------
  std::int32_t GetNumPeaks() const { return NumPeaks_; }
  void SetNumPeaks(std::int32_t Value);  // clamped 0..5; 0 pauses the tick
  std::int32_t GetPeakDelay() const { return PeakDelay_; }
  void SetPeakDelay(std::int32_t Value);  // clamped 0..50 ticks
  std::int32_t GetPeakSpeed() const { return Peak_.Speed.load(); }
  void SetPeakSpeed(std::int32_t Value);  // clamped 0..50 ticks
  // The tick runs only while the meter is enabled and has peaks to show; calling this
  // again with the same state changes nothing, so pauses never pile up.
  void SetEnabled(bool Value);
  bool GetEnabled() const { return Enabled_; }

  // --- Bar ----------------------------------------------------------------------------
  // A new bar length clears the shown level and the peak; ShownLevel shows a sample level
  // (design time).
  void SetLayout(std::int32_t SpotCount, std::int32_t ShownLevel = 0);
  std::int32_t SpotCount() const { return SpotCount_.load(); }
  std::int32_t ShownLevel() const { return ShownLevel_.load(); }
  std::int32_t PeakSpot() const { return Peak_.Position.load(); }
  std::int32_t HoldCounter() const { return Peak_.Counter.load(); }
  bool PeakPending() const { return Peak_.Pending.load(); }

  // --- Data entries -------------------------------------------------------------------
  // Scans one block of Bytes bytes at Data (the whole frames of it that fit, up to 63, or
  // 945 for one channel of 16-bit stereo), records its peak in PeakHistory and shows it.
  // Samples reads 63 afterwards. Does nothing but that when Showing is false. True when
  // the bar must be repainted.
  bool RefreshPcmData(const void* Data, std::int64_t Bytes, bool Showing);
  // Shows one raw amplitude (full scale 32767); true when the bar must be repainted.
  // Showing false still updates the reading but asks for no repaint.
  bool UpdateLevel(std::int32_t Value, bool Showing = true);
  // Clears reading, peak and decay.
  void ResetData();
  // One step of the shared tick: counts the hold down, then lowers or clears the peak.
  void PeakTick();

  // The shown level as a percentage of full scale (0 when nothing is shown or the gain is
  // zero).
  std::int32_t GetValue() const;
  // The amplitude that Value (clamped 0..100) percent of full scale stands for.
  static std::int32_t ValueToAmplitude(std::int32_t Value);

  std::array<std::int32_t, PeakHistorySize> PeakHistory{};
  std::int32_t PeakHistoryPos = 0;
  std::int32_t LastPeak = 0;
  // The main window's offset for its output meters; it does not change the spots.
  std::int32_t OutputOffset = 0;

  // Fired on the feeding thread, inside the reading's lock.
  std::function<void()> OnPcmOverflow;   // a block peak of 32767 or more
  std::function<void()> OnGainOverflow;  // a level above the bar

 private:
  void RecomputeBytesPerRefresh();
  void UpdateTickPause();
  PcmScanFormat ScanFormat() const;
  // Frames one scan reads: 63, or 945 for one channel of 16-bit stereo.
  std::int32_t ScanFrameCount() const;
  std::int32_t Spots(std::int32_t Amplitude) const;

  mutable std::recursive_mutex Lock_;
  TTickSubscription Tick_;
  bool Enabled_ = true;

  TMMBits BitLength_ = TMMBits::b8Bit;
  TMMChannel Channel_ = TMMChannel::chBoth;
  TMMMode Mode_ = TMMMode::mMono;
  std::int32_t Samples_ = 50;
  std::int32_t BytesPerRefresh_ = 50;

  std::int32_t Gain8_ = 8;
  std::int32_t Sensitivy_ = -35;
  bool LogAmp_ = true;
  TMMLevelDirection Direction_ = TMMLevelDirection::dirNormal;
  std::int32_t NegOffsetL_ = 0;
  std::int32_t NegOffsetR_ = 0;

  // Under dmStepUp only a peak above the falling value takes its place.
  PeakDecay Decay_{false};

  std::int32_t NumPeaks_ = 1;
  std::int32_t PeakDelay_ = 20;
  // The peak spot, stepped by the tick.
  PeakHold Peak_;

  // Read by the painting thread without the reading's lock.
  std::atomic<std::int32_t> SpotCount_{1};
  std::atomic<std::int32_t> ShownLevel_{0};
};
