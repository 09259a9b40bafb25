#pragma once
// The needle meter: an analogue VU meter whose needle turns about a pivot below the
// visible area, over an arc of ticks with dB labels, showing the peak amplitude of the
// audio a connector feeds it; a second needle shows the held peak. TMMMeterReading does
// the measuring; this control draws. The background, scale and caption are drawn on a
// full paint and kept in a cache bitmap; each new reading copies the cache into the work
// bitmap, draws only the two needles and shows the result at once.
//
// Threads: the connector entries (AssignWaveFormat, RefreshPcmData, ResetData) and
// UpdateNeedle run on the thread of the connector's feeding pass and draw through
// PaintDirect there; the setters and Paint run on the windowing thread. The peak hold
// runs on the shared tick's thread and draws nothing.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "displays/dib_bitmap.h"
#include "displays/graphic_control.h"
#include "displays/meter_reading.h"
#include "engine/connector_display.h"

enum class TMMScaleOrigin { soInner, soOuter };

// One tick of the scale as drawn on the work bitmap: a line From..To (To's pixel left
// out), its colour, and the dB label written over Anchor (the outer end of a large tick)
// when Labelled.
struct TMMMeterTick {
  POINT From;
  POINT To;
  POINT Anchor;
  TColor Color;
  bool Large;
  bool Labelled;
  std::int32_t Label;
};

class TMMCustomMeter : public TMMGraphicControl, public IConnectorDisplay {
 public:
  // Keeps ScaleTicks to a loop a paint can afford.
  static constexpr std::int32_t MaxScaleTicks = 1000;

  explicit TMMCustomMeter(TComponent* AOwner);
  ~TMMCustomMeter() override;
  std::string ClassName() const override { return "TMMCustomMeter"; }

  // --- Connector entries --------------------------------------------------------------
  TComponent* ConnectorComponent() override { return this; }
  // Raises EMMMeterError "Invalid WaveFormat" for anything but mono or stereo PCM.
  void AssignWaveFormat(const WAVEFORMATEX* Format) override;
  std::int32_t ConnectorBlockSize() const override { return reading_->BytesPerRefresh(); }
  void RefreshPcmData(const void* Data) override;
  // The same over a block of Bytes bytes: never reads beyond them.
  void RefreshPcmData(const void* Data, std::int64_t Bytes);
  void ResetData() override;
  std::int32_t BytesPerRefresh() const { return reading_->BytesPerRefresh(); }

  // Shows one raw amplitude (full scale 32767).
  void UpdateNeedle(std::int32_t Value);
  TMMMeterReading& Reading() { return *reading_; }
  std::int32_t NeedlePos() const { return reading_->NeedlePos(); }
  std::int32_t PeakPos() const { return reading_->PeakPos(); }

  // --- Geometry -----------------------------------------------------------------------
  // The point at Radius from the pivot for needle position Value (0..32767), in the
  // coordinates of the drawing area.
  POINT NeedlePoint(std::int32_t Value, std::int32_t Radius) const;
  POINT Pivot() const;
  // The ticks and labels of the scale with the current settings.
  std::vector<TMMMeterTick> ScaleTickList() const;
  // The drawing area inside the bevel, in control coordinates.
  RECT InnerRect() const { return innerRect_; }

  // --- Look ---------------------------------------------------------------------------
  void SetEnabled(bool Value) override;
  TColor GetScale1Color() const { return scaleColor_[0]; }
  void SetScale1Color(TColor Value) { Store(scaleColor_[0], Value); }
  TColor GetScale2Color() const { return scaleColor_[1]; }
  void SetScale2Color(TColor Value) { Store(scaleColor_[1], Value); }
  TColor GetScale3Color() const { return scaleColor_[2]; }
  void SetScale3Color(TColor Value) { Store(scaleColor_[2], Value); }
  TColor GetNeedleColor() const { return needleColor_; }
  void SetNeedleColor(TColor Value) { Store(needleColor_, Value); }
  TColor GetPeakColor() const { return peakColor_; }
  void SetPeakColor(TColor Value) { Store(peakColor_, Value); }
  std::int32_t GetNeedleOffset() const { return needleOffset_; }
  void SetNeedleOffset(std::int32_t Value) { Store(needleOffset_, std::max(Value, 0)); }
  std::int32_t GetNeedleWidth() const { return needleWidth_; }
  void SetNeedleWidth(std::int32_t Value) { Store(needleWidth_, std::max(Value, 0)); }
  TMMScaleOrigin GetScaleOrigin() const { return scaleOrigin_; }
  void SetScaleOrigin(TMMScaleOrigin Value) { Store(scaleOrigin_, Value); }
  std::int32_t GetScaleHeight1() const { return scaleHeight1_; }
  void SetScaleHeight1(std::int32_t Value) { Store(scaleHeight1_, std::max(Value, 0)); }
  std::int32_t GetScaleHeight2() const { return scaleHeight2_; }
  void SetScaleHeight2(std::int32_t Value) { Store(scaleHeight2_, std::max(Value, 0)); }
  std::int32_t GetScaleAngle() const { return scaleAngle_; }
  void SetScaleAngle(std::int32_t Value) { Store(scaleAngle_, std::clamp(Value, 45, 180)); }
  // Negative counts and steps would draw nothing sensible: they count as 0.
  std::int32_t GetScaleTicks() const { return scaleTicks_; }
  void SetScaleTicks(std::int32_t Value) { Store(scaleTicks_, std::clamp(Value, 0, MaxScaleTicks)); }
  std::int32_t GetScaleTicksEnlargeEvery() const { return enlargeEvery_; }
  void SetScaleTicksEnlargeEvery(std::int32_t Value) { Store(enlargeEvery_, std::max(Value, 0)); }
  std::int32_t GetScaleTicksTextEvery() const { return textEvery_; }
  void SetScaleTicksTextEvery(std::int32_t Value) { Store(textEvery_, std::max(Value, 0)); }
  bool GetDrawScale() const { return drawScale_; }
  void SetDrawScale(bool Value) { Store(drawScale_, Value); }
  std::int32_t GetTopSpace() const { return topSpace_; }
  void SetTopSpace(std::int32_t Value) { Store(topSpace_, std::max(Value, 0)); }
  std::int32_t GetPoint1() const { return point1_; }
  void SetPoint1(std::int32_t Value) { Store(point1_, std::clamp(Value, 1, 100)); }
  std::int32_t GetPoint2() const { return point2_; }
  void SetPoint2(std::int32_t Value) { Store(point2_, std::clamp(Value, 1, 100)); }
  // Stretched over the drawing area under the scale; empty: the area is filled in Color.
  TMMDIBBitmap* GetBackGroundDIB() { return &backGroundDIB_; }
  void SetBackGroundDIB(const TMMDIBBitmap* Value) { backGroundDIB_.Assign(Value); }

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
  void SetSensitivy(std::int32_t Value);
  bool GetLogAmp() const { return reading_->GetLogAmp(); }
  void SetLogAmp(bool Value);
  bool GetShowPeak() const { return reading_->GetShowPeak(); }
  void SetShowPeak(bool Value);
  std::int32_t GetPeakDelay() const { return reading_->GetPeakDelay(); }
  void SetPeakDelay(std::int32_t Value);
  std::int32_t GetPeakSpeed() const { return reading_->GetPeakSpeed(); }
  void SetPeakSpeed(std::int32_t Value);
  TMMDecayMode GetDecayMode() const { return reading_->GetDecayMode(); }
  void SetDecayMode(TMMDecayMode Value) { reading_->SetDecayMode(Value); }
  std::int32_t GetDecay() const { return reading_->GetDecay(); }
  void SetDecay(std::int32_t Value) { reading_->SetDecay(Value); }
  std::int32_t GetValue() const { return reading_->GetValue(); }
  void SetValue(std::int32_t Value) { UpdateNeedle(TMMMeterReading::ValueToAmplitude(Value)); }
  std::int32_t GetDCOffsetL() const { return reading_->GetDCOffsetL(); }
  void SetDCOffsetL(std::int32_t Value) { reading_->SetDCOffsetL(Value); }
  std::int32_t GetDCOffsetR() const { return reading_->GetDCOffsetR(); }
  void SetDCOffsetR(std::int32_t Value) { reading_->SetDCOffsetR(Value); }

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetColor(TColor Value) override;
  void ChangeDesigning(bool Designing) override;

  // Fired on the feeding thread.
  TNotifyEvent OnGainOverflow;
  TNotifyEvent OnPcmOverflow;
  // Fired after the meter was shown, on the thread that drew it.
  TNotifyEvent OnPostPaint;

 protected:
  void BeforeDestruction() override;
  void BevelChanged() override;
  void Paint() override;
  void TextChanged() override;
  virtual void GainOverflow();
  virtual void PcmOverflow();

 private:
  class Bitmap;
  // Settings are written under DisplayLock: a streaming thread may be drawing with them.
  template <class T>
  void Store(T& Field, T Value) {
    {
      std::lock_guard Guard(DisplayLock());
      if (Field == Value) return;
      Field = Value;
    }
    Changed();
  }
  // A setting the picture depends on changed: the cached scale is stale, repaint.
  void Changed();
  // Copies what the scale takes from the control (colour, caption, font) for drawing on
  // any thread; on the windowing thread.
  void TakeLook();
  void DrawMeterScale();
  void DrawMeterCaption();
  void DrawNeedles();
  void ComposeMeter(bool NeedlesOnly);
  void DrawMeterNow();

  std::unique_ptr<TMMMeterReading> reading_;
  std::unique_ptr<Bitmap> work_;
  std::unique_ptr<Bitmap> cache_;
  TMMDIBBitmap backGroundDIB_;
  // The cache holds the scale of the current settings.
  bool cacheValid_ = false;

  TColor scaleColor_[3] = {static_cast<TColor>(32768), static_cast<TColor>(65535), static_cast<TColor>(255)};
  TColor needleColor_ = static_cast<TColor>(16777215);
  TColor peakColor_ = static_cast<TColor>(255);
  std::int32_t needleOffset_ = 30;
  std::int32_t needleWidth_ = 1;
  TMMScaleOrigin scaleOrigin_ = TMMScaleOrigin::soInner;
  std::int32_t scaleHeight1_ = 4;
  std::int32_t scaleHeight2_ = 8;
  std::int32_t scaleAngle_ = 90;
  std::int32_t scaleTicks_ = 41;
  std::int32_t enlargeEvery_ = 4;
  std::int32_t textEvery_ = 8;
  bool drawScale_ = true;
  std::int32_t topSpace_ = 14;
  std::int32_t point1_ = 60;
  std::int32_t point2_ = 80;

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  RECT innerRect_{0, 0, 0, 0};

  // The control's look as of the last change or full paint.
  TColor lookColor_ = clBlack;
  std::string lookCaption_;
  std::string lookFace_;
  int lookSize_ = 8;
  bool lookBold_ = true;
  TColor lookFontColor_ = clSilver;
};

class TMMMeter : public TMMCustomMeter {
 public:
  using TMMCustomMeter::TMMCustomMeter;
  std::string ClassName() const override { return "TMMMeter"; }
};
