#pragma once
// The light organ: three coloured lights (bass red, middle green, treble yellow) whose
// brightness follows the energy of three frequency bands of the audio a connector feeds
// it. Each block is windowed, transformed, smoothed per bin by one of the decay modes and
// summed per band. The lights are drawn once into the 8-bit canvas with animated palette
// indices; a new block only rewrites those palette entries, so the pixels never change.
//
// Bands: bass below 335.4 Hz, middle up to 1145.6 Hz, treble above (the geometric means
// of 150, 750 and 1750 Hz). A band too narrow for the FFT length has no bins; its light
// stays dark and the other lights keep their own bands.
//
// Threads: the connector entries (AssignWaveFormat, RefreshPcmData, ResetData) run on the
// thread of the connector's feeding pass; the setters and Paint run on the windowing
// thread. All of them serialise on DisplayLock(). OnPcmOverflow fires on the feeding
// thread.

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "displays/bin_decay.h"
#include "displays/dib_canvas.h"
#include "engine/connector_display.h"
#include "displays/windowed_fft.h"
#include "engine/fft.h"
#include "engine/mm_types.h"

enum class TMMLightPeakMode { pmRMS, pmPeak, pmAverage };
enum class TMMLightKind { lkCircle, lkSphere };
enum class TMMLightArrange { laLine, laTriangle };

class TMMLight : public TMMDIBGraphicControl, public IConnectorDisplay {
 public:
  static constexpr std::int32_t MaxFFTLength = 4096;
  static constexpr std::int32_t MaxHistory = BinDecay::HistorySize;
  // Three lights of this many zones fill the animated palette entries.
  static constexpr std::int32_t MaxZoneCount = 78;
  enum { Bass = 0, Middle = 1, Treble = 2 };

  explicit TMMLight(TComponent* AOwner);
  ~TMMLight() override;
  std::string ClassName() const override { return "TMMLight"; }

  // --- Connector entries --------------------------------------------------------------
  TComponent* ConnectorComponent() override { return this; }
  // Raises EMMLightError "Invalid WaveFormat" for a format that is not supported PCM; the
  // settings stay then.
  void AssignWaveFormat(const WAVEFORMATEX* Format) override;
  std::int32_t ConnectorBlockSize() const override { return bytesPerRefresh_; }
  void RefreshPcmData(const void* Data) override;
  // The same over a block of Bytes bytes: fewer than BytesPerRefresh are ignored.
  void RefreshPcmData(const void* Data, std::int64_t Bytes);
  // Clears the analysis (a random preview while designing) and shows the lights.
  void ResetData() override;
  // (BitLength + 1) x channels x FFTLength.
  std::int32_t BytesPerRefresh() const { return bytesPerRefresh_; }

  // --- Properties ---------------------------------------------------------------------
  void SetEnabled(bool Value) override;
  TMMMode GetMode() const { return mode_; }
  void SetMode(TMMMode Value);
  TMMBits GetBitLength() const { return bitLength_; }
  void SetBitLength(TMMBits Value);
  TMMChannel GetChannel() const { return channel_; }
  void SetChannel(TMMChannel Value);
  std::int32_t GetSampleRate() const { return sampleRate_; }
  void SetSampleRate(std::int32_t Value);
  std::int32_t GetFFTLength() const { return fft_.Length(); }
  void SetFFTLength(std::int32_t Value);
  TMMFFTWindow GetWindow() const { return fft_.GetWindow(); }
  void SetWindow(TMMFFTWindow Value);
  TMMDecayMode GetDecayMode() const { return decay_.GetMode(); }
  void SetDecayMode(TMMDecayMode Value);
  std::int32_t GetDecay() const { return decay_.GetDecay(); }
  void SetDecay(std::int32_t Value);
  std::int32_t GetAmplitudeScale() const;
  void SetAmplitudeScale(std::int32_t Value);
  std::int32_t GetGainBass() const { return GainValue(Bass); }
  void SetGainBass(std::int32_t Value) { SetGain(Bass, Value); }
  std::int32_t GetGainMiddle() const { return GainValue(Middle); }
  void SetGainMiddle(std::int32_t Value) { SetGain(Middle, Value); }
  std::int32_t GetGainTreble() const { return GainValue(Treble); }
  void SetGainTreble(std::int32_t Value) { SetGain(Treble, Value); }
  TMMLightPeakMode GetPeakMode() const { return peakMode_; }
  void SetPeakMode(TMMLightPeakMode Value);
  TMMLightKind GetKind() const { return kind_; }
  void SetKind(TMMLightKind Value);
  TMMLightArrange GetArrange() const { return arrange_; }
  void SetArrange(TMMLightArrange Value);
  std::int32_t GetTriangleDist() const { return triangleDist_; }
  void SetTriangleDist(std::int32_t Value);
  float GetSphereHorz() const { return sphereHorz_; }
  void SetSphereHorz(float Value);
  float GetSphereVert() const { return sphereVert_; }
  void SetSphereVert(float Value);
  // 1..MaxZoneCount.
  std::int32_t GetZoneCount() const { return zoneCount_; }
  void SetZoneCount(std::int32_t Value);

  // Fired on the feeding thread, once per sample at the top of its range.
  TNotifyEvent OnPcmOverflow;

  // --- Read-outs ----------------------------------------------------------------------
  // Band j: its first bin (-1: no bins) and end bin (0: only the first bin).
  std::int32_t BandFirst(int j) const { return bands_[Index(j)].First; }
  std::int32_t BandEnd(int j) const { return bands_[Index(j)].End; }
  // The band value light j shows and its brightness 0..255 (-1 before the first drawing).
  std::int32_t LightValue(int j) const { return lights_[Index(j)].Value; }
  std::int32_t LightBrightness(int j) const { return lights_[Index(j)].Brightness; }
  // The smoothed value of each bin 0 .. FFTLength/2 - 1.
  const std::vector<std::int32_t>& BinValues() const { return values_; }
  // The decay factor and averaging depth Decay gives.
  float DecayFactor() const { return decay_.FallFactor(); }
  std::int32_t AverageLength() const { return decay_.Depth(); }
  // The drawing area inside the bevel, in control coordinates.
  RECT InnerRect() const { return innerRect_; }
  // Centre and radius of light j on the canvas (radius 0: not drawn).
  POINT LightCenter(int j) const { return centers_[Index(j)]; }
  std::int32_t LightRadius() const { return radius_; }

  // Only 8 bits per pixel: the lights are palette entries. Anything else raises
  // EMMDIBError "Bitlength not supported yet".
  void SetBitsPerPixel(int Value) override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetColor(TColor Value) override;
  void Loaded() override;

 protected:
  void BevelChanged() override;
  void Paint() override;
  virtual void PcmOverflow();

 private:
  struct TBand {
    std::int32_t First = -1;
    std::int32_t End = 0;
  };
  struct TLightState {
    std::int32_t Brightness = -1;
    std::int32_t Value = 0;
  };
  static std::size_t Index(int j) { return static_cast<std::size_t>(j < 0 ? 0 : (j > 2 ? 2 : j)); }
  std::int32_t GainValue(int j) const;
  void SetGain(int j, std::int32_t Value);

  std::int32_t Channels() const { return channels_; }
  void UpdateBytesPerRefresh();
  void CalcBands();
  void ClearAnalysis();
  void ComputeBins();
  std::int32_t BandValue(const TBand& Band) const;
  // Band values into the palette entries, then shown.
  void DrawLights();
  void WriteLight(int j, std::int32_t Brightness);
  void Present();
  void Rebuild();
  void Layout();

  TMMMode mode_ = TMMMode::mMono;
  std::int32_t channels_ = 1;
  TMMBits bitLength_ = TMMBits::b8Bit;
  TMMChannel channel_ = TMMChannel::chBoth;
  std::int32_t sampleRate_ = 11025;
  float scale_ = 1.0f;
  std::array<float, 3> gains_{0.05f, 0.05f, 0.05f};
  TMMLightPeakMode peakMode_ = TMMLightPeakMode::pmPeak;
  TMMLightKind kind_ = TMMLightKind::lkCircle;
  TMMLightArrange arrange_ = TMMLightArrange::laLine;
  std::int32_t triangleDist_ = 10;
  float sphereHorz_ = 1.0f;
  float sphereVert_ = 1.0f;
  std::int32_t zoneCount_ = 60;
  std::int32_t bytesPerRefresh_ = 0;

  TMMWindowedFft fft_;
  std::vector<float> samples_;             // the windowed block, transformed in place
  std::vector<std::int16_t> spectrum_;     // N/2 (re, im) pairs
  std::vector<std::int32_t> values_;       // per bin
  // The decay of each bin; a falling value is shown rounded.
  BinDecay decay_{MaxFFTLength / 2, true, true};
  std::mt19937 preview_;

  std::array<TBand, 3> bands_{};
  std::array<TLightState, 3> lights_{};
  RECT innerRect_{0, 0, 4, 4};
  std::array<POINT, 3> centers_{};
  std::int32_t radius_ = 0;
};
