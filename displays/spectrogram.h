#pragma once
// The spectrogram: every block the connector feeds becomes one FFT and one pixel column,
// low frequencies at the bottom, the strength of each row as an index into one of eight
// colour maps held in palette entries 10..245 of the 8-bit canvas. The columns sweep
// across the control and wrap round behind a marker bar, or in scroll mode the picture
// moves left like a chart recorder once the width is full.
//
// The picture on screen is always the canvas: scroll mode moves the canvas itself.
//
// Threads: the connector entries run on the thread of the connector's feeding pass and
// paint through PaintDirect there; the setters and Paint run on the windowing thread.
// Spectrograms ask each other for full repaints through a locked list.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "displays/column_display.h"
#include "displays/dib_canvas.h"
#include "displays/oscope_scroll.h"
#include "engine/connector_display.h"
#include "displays/windowed_fft.h"
#include "engine/fft.h"
#include "engine/mm_errors.h"
#include "engine/mm_types.h"

// Pre-emphasis of the samples: none, first difference, second difference.
enum class TMMSpectrogramGain { sgrNone, sgr6db, sgr12db };
enum class TMMSpectrogramPalette { spHSV, spThreshold, spBlackWhite, spWhiteBlack, spBone, spCopper, spCool, spHot };
using TMMSpectrogramSelect = TMMColumnSelect;

// The colour map lies in palette entries 10..245.
constexpr std::int32_t SpectrogramFirstColor = 10;
constexpr std::int32_t SpectrogramLastColor = 245;

// The colour of palette entry Entry (10..245) in map Palette; other entries are black.
PALETTEENTRY SpectrogramPaletteEntry(TMMSpectrogramPalette Palette, std::int32_t Entry);

class TMMSpectrogram : public TMMColumnDisplay, public IConnectorDisplay {
 public:
  explicit TMMSpectrogram(TComponent* AOwner);
  ~TMMSpectrogram() override;
  std::string ClassName() const override { return "TMMSpectrogram"; }

  // --- Connector entries --------------------------------------------------------------
  TComponent* ConnectorComponent() override { return this; }
  // Raises EMMSpectrogramError "Invalid WaveFormat" for anything but mono or stereo PCM,
  // changing nothing.
  void AssignWaveFormat(const WAVEFORMATEX* Format) override;
  std::int32_t ConnectorBlockSize() const override { return bytesPerRefresh_; }
  // With Accelerate successive blocks overlap by three quarters.
  std::int32_t ConnectorStep() const override { return accelerate_ ? bytesPerRefresh_ / 4 : 0; }
  // One column from FFTLength frames; nothing while disabled or hidden.
  void RefreshPcmData(const void* Data) override;
  // The same over a block of Bytes bytes; a shorter block is ignored.
  void RefreshPcmData(const void* Data, std::int64_t Bytes);
  // Clears the picture and restarts at the left; no selection.
  void ResetData() override;
  // (BitLength + 1) x (Mode + 1) x FFTLength.
  std::int32_t BytesPerRefresh() const { return bytesPerRefresh_; }

  // Hz shown at the control point (X, Y); 0 outside the drawing area.
  float FrequencyAtPoint(int X, int Y) const;
  // The drawing area (DrawingRect, AreaHeight), its columns, and the canvas column
  // written next.
  using TMMColumnDisplay::AreaWidth;
  std::int32_t ColumnX() const { return columnX_; }
  std::int32_t FrequencyDivisions() const { return freqDivisions_; }
  // The first FFT bin of row i (0 the bottom row); -1 for a row continuing the run below.
  std::int32_t RowStartBin(std::int32_t Row) const { return rowStart_[static_cast<std::size_t>(Row)]; }
  // The selection (SetSelection and the rest, from the column display) spans the W columns.

  // --- Properties ---------------------------------------------------------------------
  std::int32_t GetFFTLength() const { return fft_.Length(); }
  // Clamped 8..4096 and rounded down to a power of two.
  void SetFFTLength(std::int32_t Value);
  TMMFFTWindow GetWindow() const { return fft_.GetWindow(); }
  void SetWindow(TMMFFTWindow Value);
  std::int32_t GetSampleRate() const { return sampleRate_; }
  void SetSampleRate(std::int32_t Value);  // clamped 8000..100000
  TMMBits GetBitLength() const { return bitLength_; }
  void SetBitLength(TMMBits Value);
  TMMChannel GetChannel() const { return channel_; }
  void SetChannel(TMMChannel Value);
  TMMMode GetMode() const { return mode_; }
  void SetMode(TMMMode Value);  // mono or stereo
  TMMSpectrogramGain GetGain() const { return gain_; }
  void SetGain(TMMSpectrogramGain Value) { gain_ = Value; }
  bool GetLogAmp() const { return logAmp_; }
  void SetLogAmp(bool Value) { logAmp_ = Value; }
  std::int32_t GetSensitivy() const { return sensitivy_; }
  void SetSensitivy(std::int32_t Value);  // dB, clamped -90..-9
  std::int32_t GetAmplitudeScale() const;
  void SetAmplitudeScale(std::int32_t Value);  // percent, clamped 0..1000
  float AmplitudeFactor() const { return ampFactor_; }
  std::int32_t GetFrequencyScale() const { return static_cast<std::int32_t>(freqScale_); }
  void SetFrequencyScale(std::int32_t Value);  // clamped 1..16
  // The frequency of the bottom row in Hz; the row map keeps it below the top row's.
  std::int32_t GetFrequencyBase() const { return static_cast<std::int32_t>(freqBase_); }
  void SetFrequencyBase(std::int32_t Value);
  TMMSpectrogramPalette GetPaletteTyp() const { return paletteTyp_; }
  void SetPaletteTyp(TMMSpectrogramPalette Value);
  bool GetEmbossed() const { return embossed_; }
  void SetEmbossed(bool Value);
  bool GetDrawScale() const { return drawScale_; }
  // Frequency scales in 32-pixel strips either side of the drawing area.
  void SetDrawScale(bool Value);
  bool GetAccelerate() const { return accelerate_; }
  void SetAccelerate(bool Value);
  bool GetScroll() const { return scroll_; }
  void SetScroll(bool Value);
  std::int32_t GetBarWidth() const { return barWidth_; }
  void SetBarWidth(std::int32_t Value);  // at least 0
  TColor GetScaleTextColor() const { return scaleTextColor_; }
  void SetScaleTextColor(TColor Value);
  TColor GetScaleLineColor() const { return scaleLineColor_; }
  void SetScaleLineColor(TColor Value);
  TColor GetBarColor() const { return barColor_; }
  void SetBarColor(TColor Value);
  TColor GetBarTickColor() const { return barTickColor_; }
  void SetBarTickColor(TColor Value);
  TColor GetSelectionColor() const { return selectionColor_; }
  void SetSelectionColor(TColor Value);
  TColor GetSelectionDotColor() const { return selectionDotColor_; }
  void SetSelectionDotColor(TColor Value);
  TColor GetLocatorColor() const { return locatorColor_; }
  void SetLocatorColor(TColor Value);

  // Run on the thread that feeds the display.
  TNotifyEvent OnPcmOverflow;

  // The mouse read-out (ShowInfo) shows the frequency under the mouse.

  void Loaded() override;

 protected:
  void BevelChanged() override;
  void Paint() override;
  void ApplyMinimumSize(int& Width, int& Height) const override;
  void PaintColumns(bool Full) override { PaintSpectrogram(Full); }
  std::string ReadoutText(int X, int Y) const override;
  virtual void PcmOverflow();

 private:
  void RecomputeBytesPerRefresh();
  // Stores a setting of the incoming format; when it changed, the block size follows and
  // the control repaints.
  template <class T>
  void ChangeFormat(T& Field, T Value);
  // Ends a read-out, drops the selection and asks for a fresh picture from the left.
  void RestartPicture();
  void ComputeBinMap();
  void ComputeScaleDivisions();
  // Stores Value in a field of the frequency axis under the display lock, maps the bins
  // and the scale to the new axis and repaints.
  template <class T>
  void ChangeFrequencyAxis(T& Field, std::int32_t Value);
  void ComputeColumn();
  void RenderColumn(TMMDIBCanvas* C);
  void BuildPalette();
  void PaintSpectrogram(bool Full);
  void DrawScrollBar(TMMDIBCanvas* C);
  void PaintFreqScale(HDC DC);

  TMMWindowedFft fft_;
  std::vector<float> buffer_;              // N + 1 floats
  std::vector<std::int16_t> scaled_;       // N + 1 saturated 16-bit values
  std::vector<std::int32_t> emboss_;       // one per run
  std::vector<std::int32_t> binIndex_;     // palette index per bin
  std::vector<std::int32_t> rowStart_;
  std::vector<std::int32_t> rowEnd_;
  std::vector<BYTE> rowColumn_;            // top row first, as the canvas column runs

  std::int32_t sampleRate_ = 11025;
  float freqScale_ = 1.0f;
  float freqBase_ = 0.0f;
  float ampFactor_ = 1.0f;
  bool logAmp_ = false;
  std::int32_t sensitivy_ = -90;
  bool embossed_ = false;
  TColor scaleTextColor_ = 0;
  TColor scaleLineColor_ = 0;
  TColor selectionColor_ = 255;
  TColor selectionDotColor_ = 255;
  TColor locatorColor_ = 65535;
  TMMSpectrogramPalette paletteTyp_ = TMMSpectrogramPalette::spThreshold;
  TMMBits bitLength_ = TMMBits::b8Bit;
  TMMChannel channel_ = TMMChannel::chBoth;
  TMMMode mode_ = TMMMode::mMono;
  std::int32_t bytesPerRefresh_ = 0;
  TMMSpectrogramGain gain_ = TMMSpectrogramGain::sgrNone;
  bool drawScale_ = false;

  std::int32_t columnX_ = 0;
  std::int32_t columnCount_ = 0;
  std::int32_t freqDivisions_ = 1;
  std::int32_t barWidth_ = 5;
  TColor barColor_ = 8421504;
  TColor barTickColor_ = 16777215;
  bool accelerate_ = true;
  bool scroll_ = false;
};
