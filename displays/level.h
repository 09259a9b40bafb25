#pragma once
// The level meter: a bar of equal spots showing the peak amplitude of the audio a
// connector feeds it, in dB or linear, with three colour zones, a falling peak marker and
// optional decay. TMMLevelReading does the measuring; this control lays out and draws the
// bar. A second canvas caches the whole bar in its inactive colours; each new reading
// copies it, draws the lit spots and the peak over it and shows the result at once.
//
// Threads: the connector entries (AssignWaveFormat, RefreshPcmData, PassedOverPcmData,
// ResetData) run on the thread of the connector's feeding pass and paint through
// PaintDirect there; UpdateLevel, the setters and Paint run on the windowing thread. The
// peak hold runs on the shared tick's thread and draws nothing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "displays/dib_canvas.h"
#include "displays/level_reading.h"
#include "engine/connector_display.h"

enum class TMMLevelKind { lkHorizontal, lkVertical };

// Replaces the built-in drawing: DIB is the drawing canvas inside an open pass, Rect the
// whole drawing area, nSpots the shown level and Peak the peak spot.
using TMMLevelDrawBar =
    std::function<void(TObject* Sender, TMMDIBCanvas* DIB, RECT Rect, std::int32_t nSpots, std::int32_t Peak)>;

class TMMCustomLevel : public TMMDIBGraphicControl, public IConnectorDisplay {
 public:
  explicit TMMCustomLevel(TComponent* AOwner);
  std::string ClassName() const override { return "TMMCustomLevel"; }

  // --- Connector entries --------------------------------------------------------------
  TComponent* ConnectorComponent() override { return this; }
  // Raises EMMLevelError "Invalid WaveFormat" for anything but mono or stereo PCM.
  void AssignWaveFormat(const WAVEFORMATEX* Format) override;
  // The scan reads more than the step the connector moves by (a look-ahead maximum).
  std::int32_t ConnectorBlockSize() const override { return reading_->ScanBytes(); }
  std::int32_t ConnectorStep() const override { return reading_->BytesPerRefresh(); }
  void RefreshPcmData(const void* Data) override;
  // The same over a block of Bytes bytes: never reads beyond them.
  void RefreshPcmData(const void* Data, std::int64_t Bytes);
  // Its peak joins the next refresh's; nothing is painted.
  void PassedOverPcmData(const void* Data) override;
  void ResetData() override;
  std::int32_t BytesPerRefresh() const { return reading_->BytesPerRefresh(); }

  // Shows one raw amplitude (full scale 32767).
  void UpdateLevel(std::int32_t Value);
  TMMLevelReading& Reading() { return *reading_; }
  std::int32_t LastPeak() const { return reading_->LastPeak; }
  const std::int32_t* PeakHistory() const { return reading_->PeakHistory.data(); }
  std::int32_t PeakHistoryPos() const { return reading_->PeakHistoryPos; }

  // --- Layout and look ----------------------------------------------------------------
  void SetEnabled(bool Value) override;
  TMMLevelKind GetKind() const { return kind_; }
  void SetKind(TMMLevelKind Value);
  TMMLevelDirection GetDirection() const { return reading_->GetDirection(); }
  void SetDirection(TMMLevelDirection Value);
  std::int32_t GetSpotSpace() const { return spotSpace_; }
  void SetSpotSpace(std::int32_t Value);
  std::int32_t GetSpotWidth() const { return spotWidth_; }
  void SetSpotWidth(std::int32_t Value);
  // Index 1..3: the bar colours of the three zones; InactiveColor the same when unlit.
  TColor GetBarColor(int Index) const { return barColor_[Zone(Index)]; }
  void SetBarColor(int Index, TColor Value);
  TColor GetInactiveColor(int Index) const { return inactiveColor_[Zone(Index)]; }
  void SetInactiveColor(int Index, TColor Value);
  bool GetInactiveDoted() const { return inactiveDoted_; }
  void SetInactiveDoted(bool Value);
  bool GetActiveDoted() const { return activeDoted_; }
  void SetActiveDoted(bool Value);
  std::int32_t GetPoint1() const { return point1_; }
  void SetPoint1(std::int32_t Value);
  std::int32_t GetPoint2() const { return point2_; }
  void SetPoint2(std::int32_t Value);

  // --- Measuring ----------------------------------------------------------------------
  TMMBits GetBitLength() const { return reading_->GetBitLength(); }
  void SetBitLength(TMMBits Value);
  TMMChannel GetChannel() const { return reading_->GetChannel(); }
  void SetChannel(TMMChannel Value);
  TMMMode GetMode() const { return reading_->GetMode(); }
  void SetMode(TMMMode Value);
  std::int32_t GetGain() const { return reading_->GetGain(); }
  void SetGain(std::int32_t Value);
  std::int32_t GetSamples() const { return reading_->GetSamples(); }
  void SetSamples(std::int32_t Value) { reading_->SetSamples(Value); }
  std::int32_t GetSensitivy() const { return reading_->GetSensitivy(); }
  void SetSensitivy(std::int32_t Value) { reading_->SetSensitivy(Value); }
  bool GetLogAmp() const { return reading_->GetLogAmp(); }
  void SetLogAmp(bool Value);
  std::int32_t GetNumPeaks() const { return reading_->GetNumPeaks(); }
  void SetNumPeaks(std::int32_t Value);
  std::int32_t GetPeakDelay() const { return reading_->GetPeakDelay(); }
  void SetPeakDelay(std::int32_t Value);
  std::int32_t GetPeakSpeed() const { return reading_->GetPeakSpeed(); }
  void SetPeakSpeed(std::int32_t Value);
  TMMDecayMode GetDecayMode() const { return reading_->GetDecayMode(); }
  void SetDecayMode(TMMDecayMode Value) { reading_->SetDecayMode(Value); }
  std::int32_t GetDecay() const { return reading_->GetDecay(); }
  void SetDecay(std::int32_t Value) { reading_->SetDecay(Value); }
  std::int32_t GetValue() const { return reading_->GetValue(); }
  void SetValue(std::int32_t Value) { UpdateLevel(TMMLevelReading::ValueToAmplitude(Value)); }
  std::int32_t GetDCOffsetL() const { return reading_->GetDCOffsetL(); }
  void SetDCOffsetL(std::int32_t Value) { reading_->SetDCOffsetL(Value); }
  std::int32_t GetDCOffsetR() const { return reading_->GetDCOffsetR(); }
  void SetDCOffsetR(std::int32_t Value) { reading_->SetDCOffsetR(Value); }

  const TMMLevelDrawBar& GetOnDrawBar() const { return onDrawBar_; }
  void SetOnDrawBar(TMMLevelDrawBar Value);

  // Spots of the bar and the zone ends (spots up to Zone1Spot have BarColor 1, up to
  // Zone2Spot BarColor 2).
  std::int32_t SpotCount() const { return reading_->SpotCount(); }
  std::int32_t Zone1Spot() const { return zone1Spot_; }
  std::int32_t Zone2Spot() const { return zone2Spot_; }
  // The drawing area inside the bevel, in control coordinates.
  RECT InnerRect() const { return innerRect_; }

  void SetBitsPerPixel(int Value) override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetColor(TColor Value) override;
  void Loaded() override;
  void ChangeDesigning(bool Designing) override;

  TNotifyEvent OnPaint;
  // Fired on the feeding thread.
  TNotifyEvent OnGainOverflow;
  TNotifyEvent OnPcmOverflow;

 protected:
  void BeforeDestruction() override;
  void BevelChanged() override;
  void Paint() override;
  virtual void GainOverflow();
  virtual void PcmOverflow();

 private:
  static int Zone(int Index) { return Index < 1 ? 0 : (Index > 3 ? 2 : Index - 1); }
  void ComputeLayout();
  // Marks the unlit and lit bars for drawing again; DrawStaleBars draws them when marked.
  void BuildInactiveBar();
  void DrawStaleBars();
  // The unlit bar with every spot lit over it: what the lit spots of a frame are copied from.
  void BuildLitBar();
  // Store a setting; when it changed, lay the spots out again (or build the unlit bar
  // again) and repaint.
  template <class T>
  void ChangeLayout(T& Field, T Value);
  template <class T>
  void ChangeInactiveBar(T& Field, T Value);
  void DrawBar(TMMDIBCanvas* Canvas, std::int32_t N, std::int32_t Peak, bool FullBar, const TColor* Colors,
               bool Dotted);
  // Spots From..To lit, copied from the lit bar; false (nothing drawn) when a spot of them
  // lies outside the bar.
  bool CopyLitSpots(TMMDIBCanvas* Canvas, std::int32_t From, std::int32_t To) const;
  // The lit spots of a frame; the spots of a symmetric bar are drawn one by one.
  void DrawLit(TMMDIBCanvas* Canvas, std::int32_t N, std::int32_t Peak);
  RECT SpotRect(std::int32_t Spot) const;
  std::int32_t ZoneOf(std::int32_t Spot) const;
  void PaintLevel();
  void PaintNow();

  std::unique_ptr<TMMLevelReading> reading_;
  std::unique_ptr<TMMDIBCanvas> inactive_;
  std::unique_ptr<TMMDIBCanvas> lit_;
  // Set by the setters (windowing thread), taken by the painting thread.
  std::atomic<bool> barsStale_{true};
  TMMLevelKind kind_ = TMMLevelKind::lkHorizontal;
  TColor barColor_[3] = {static_cast<TColor>(16776960), static_cast<TColor>(16776960), static_cast<TColor>(255)};
  TColor inactiveColor_[3] = {static_cast<TColor>(8421376), static_cast<TColor>(8421376), static_cast<TColor>(128)};
  bool inactiveDoted_ = false;
  bool activeDoted_ = false;
  std::int32_t point1_ = 50;
  std::int32_t point2_ = 85;
  std::int32_t zone1Spot_ = 0;
  std::int32_t zone2Spot_ = 0;
  std::int32_t spotSpace_ = 1;
  std::int32_t spotWidth_ = 1;
  std::int32_t margin_ = 0;
  std::int32_t innerWidth_ = 1;
  std::int32_t innerHeight_ = 1;
  RECT innerRect_{0, 0, 1, 1};
  TMMLevelDrawBar onDrawBar_;
};

class TMMLevel : public TMMCustomLevel {
 public:
  using TMMCustomLevel::TMMCustomLevel;
  std::string ClassName() const override { return "TMMLevel"; }
};
