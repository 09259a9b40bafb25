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

#include "displays/peak_reading.h"
#include "engine/mm_errors.h"
#include "engine/mm_types.h"
#include "platform/win/types.h"

// Where spot 1 of the bar lies; dirSymetric draws a five-spot marker instead of a bar.
enum class TMMLevelDirection : std::uint8_t { dirNormal, dirReversed, dirSymetric };

class TMMLevelReading : public TMMPeakReading {
 public:
  static constexpr std::int32_t PeakHistorySize = 127;
  // PeakHistoryPos runs 1..58 after the first block (entry 0 holds only that block).
  static constexpr std::int32_t PeakHistoryLast = 58;

  // Registers a tick client for the peak hold unless Designing; without a tick (design
  // time, or a shared timer that cannot start) a peak stays until reset or raised.
  explicit TMMLevelReading(bool Designing);
  ~TMMLevelReading() override;

  // Bytes one scan reads: 63 frames, or 945 for one channel of 16-bit stereo. The
  // feeder steps by BytesPerRefresh but hands over this many bytes.
  std::int32_t ScanBytes() const;
  // Takes bits and channels of a supported PCM format of one or two channels; raises
  // EMMLevelError "Invalid WaveFormat" otherwise, changing nothing.
  void AssignWaveFormat(const WAVEFORMATEX* Format);

  // --- Scale --------------------------------------------------------------------------
  void SetLogAmp(bool Value) { LogAmp_ = Value; }
  TMMLevelDirection GetDirection() const { return Direction_; }
  void SetDirection(TMMLevelDirection Value) { Direction_ = Value; }
  void SetDCOffsetL(std::int32_t Value) { NegOffsetL_ = -Value; }
  void SetDCOffsetR(std::int32_t Value) { NegOffsetR_ = -Value; }

  // --- Decay --------------------------------------------------------------------------
  void ResetDecay();

  // --- Peak marker --------------------------------------------------------------------
  std::int32_t GetNumPeaks() const { return NumPeaks_; }
  void SetNumPeaks(std::int32_t Value);  // clamped 0..5; 0 pauses the tick
  void SetPeakDelay(std::int32_t Value);  // clamped 0..50 ticks
  void SetPeakSpeed(std::int32_t Value);  // clamped 0..50 ticks
  // The tick runs only while the meter is enabled and has peaks to show; calling this
  // again with the same state changes nothing, so pauses never pile up.
  void SetEnabled(bool Value);

  // --- Bar ----------------------------------------------------------------------------
  // A new bar length clears the shown level and the peak; ShownLevel shows a sample level
  // (design time).
  void SetLayout(std::int32_t SpotCount, std::int32_t ShownLevel = 0);
  std::int32_t SpotCount() const { return SpotCount_.load(); }
  std::int32_t ShownLevel() const { return ShownLevel_.load(); }
  std::int32_t PeakSpot() const { return Peak_.Position.load(); }

  // --- Data entries -------------------------------------------------------------------
  // Scans one block of Bytes bytes at Data (the whole frames of it that fit, up to 63, or
  // 945 for one channel of 16-bit stereo), records its peak in PeakHistory and shows it.
  // Samples reads 63 afterwards. Does nothing but that when Showing is false. True when
  // the bar must be repainted.
  // The block's peak includes the largest of the blocks passed over since the last one, so a
  // clip between two shown blocks still reaches LastPeak, the history and the held peak.
  bool RefreshPcmData(const void* Data, std::int64_t Bytes, bool Showing);
  // Scans a block the feed passed over, as RefreshPcmData would, and keeps only its peak
  // for the next RefreshPcmData; shows nothing. Does nothing when Showing is false.
  void PassOverPcmData(const void* Data, std::int64_t Bytes, bool Showing);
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

  std::array<std::int32_t, PeakHistorySize> PeakHistory{};
  std::int32_t PeakHistoryPos = 0;
  std::int32_t LastPeak = 0;
  // The main window's offset for its output meters; it does not change the spots.
  std::int32_t OutputOffset = 0;

 private:
  void StepPeakHold() override { PeakTick(); }
  bool ShowsPeakHold() const override { return NumPeaks_ != 0; }
  // Frames one scan reads: 63, or 945 for one channel of 16-bit stereo.
  std::int32_t ScanFrameCount() const;
  std::int32_t Spots(std::int32_t Amplitude) const;

  TMMLevelDirection Direction_ = TMMLevelDirection::dirNormal;
  std::int32_t NumPeaks_ = 1;
  // The largest peak of the blocks passed over since the last shown one.
  std::int32_t PassedOverPeak_ = 0;

  // Read by the painting thread without the reading's lock.
  std::atomic<std::int32_t> SpotCount_{1};
  std::atomic<std::int32_t> ShownLevel_{0};
};
