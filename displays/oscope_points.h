#pragma once
// The measuring half of the oscilloscope: the block size one refresh consumes, the
// reduction of a block to one 16-bit point per pixel column (or to the two extremes of a
// scroll column), the smoothing, and the mapping of a point to its row. It draws nothing;
// TMMOscope puts the points on its canvas.
//
// Threads: the data entries run on the thread of the connector's feeding pass, the
// setters on the windowing thread; the control serialises them.

#include <cstdint>
#include <vector>

#include "engine/mm_errors.h"
#include "engine/mm_types.h"
#include "platform/win/types.h"

enum class TMMOscopeKind { okDots, okConLines, okVertLines, okMirLines, okSpikes };
enum class TMMOscopeEffect { efNone, efPeak, efSplit };

// Where a point lands: M counts rows up from the bottom, Y is the row from the top.
struct TMMOscopeRow {
  std::int32_t M;
  std::int32_t Y;
  bool PcmOverflow;   // the value is above 32766 (the signed value: -32768 is not)
  bool GainOverflow;  // M lies above the area
};

// Row of Value in an area H rows high at a gain of G eighths; Spikes measures the
// magnitude from the bottom, the other kinds the signed value from the centre.
TMMOscopeRow OscopeRow(std::int32_t Value, std::int32_t G, std::int32_t H, bool Spikes);

class TMMOscopePoints {
 public:
  TMMOscopePoints();

  TMMBits GetBitLength() const { return BitLength_; }
  void SetBitLength(TMMBits Value);
  TMMChannel GetChannel() const { return Channel_; }
  void SetChannel(TMMChannel Value);
  TMMMode GetMode() const { return Mode_; }
  void SetMode(TMMMode Value);
  std::int32_t GetSampleRate() const { return SampleRate_; }
  void SetSampleRate(std::int32_t Value);  // clamped 8000..88200
  std::int32_t GetZoom() const { return Zoom_; }
  // 0 ignored; else clamped -9..9. Above 0 every Zoom-th frame is shown, below 0 each
  // frame fills |Zoom| + 1 points.
  void SetZoom(std::int32_t Value);
  std::int32_t GetFFTLength() const { return FFTLength_; }
  // Frames per scroll column: clamped 1..4096, rounded down to a power of two.
  void SetFFTLength(std::int32_t Value);
  bool GetScroll() const { return Scroll_; }
  void SetScroll(bool Value);
  // Number of points (the drawing area's width, at least 4); the array is rebuilt with
  // every point 0.
  void SetCount(std::int32_t Value);
  std::int32_t Count() const { return Count_; }

  // Bytes of PCM one refresh consumes (see SetZoom, SetFFTLength).
  std::int32_t BytesPerRefresh() const { return BytesPerRefresh_; }
  // Takes rate, bits and channels of a supported PCM format of one or two channels;
  // raises EMMOscopeError "Invalid WaveFormat" otherwise, changing nothing.
  void AssignWaveFormat(const WAVEFORMATEX* Format);
  // The PCM format of BitLength, Mode and SampleRate.
  WAVEFORMATEX GetPcmFormat() const;

  // Fills the points from a block of Bytes bytes: in normal mode one point per column,
  // in scroll mode points 0 and 1 become the block's two extremes in time order. Frames
  // the block does not hold read as silence.
  void Fill(const void* Data, std::int64_t Bytes);
  // Replaces each point by (point before + 3 x point) div 4, the point before the first
  // taken as 0.
  void LowPass();
  void Clear();

  std::int16_t* Points() { return Points_.data(); }
  const std::int16_t* Points() const { return Points_.data(); }

 private:
  void RecomputeBytesPerRefresh();
  std::int32_t FrameValue(const std::uint8_t* Frame) const;

  TMMBits BitLength_ = TMMBits::b8Bit;
  TMMChannel Channel_ = TMMChannel::chBoth;
  TMMMode Mode_ = TMMMode::mMono;
  std::int32_t SampleRate_ = 11025;
  std::int32_t Zoom_ = 1;
  std::int32_t FFTLength_ = 128;
  bool Scroll_ = false;
  std::int32_t Count_ = 4;
  std::int32_t BytesPerRefresh_ = 4;
  // Room for Count + 40 points.
  std::vector<std::int16_t> Points_;
};
