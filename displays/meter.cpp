/*
 * Draws the analogue needle meter whose measuring lives in TMMMeterReading. A private Bitmap class
 * wraps a memory device context with a 32-bit picture, and the control keeps two of them. A full
 * paint draws the background, the scale and the caption into the work bitmap and copies the result
 * into the cache. A new reading copies the cache back, draws only the needles and blits the work
 * bitmap to the canvas. Look settings copied by TakeLook, the bitmaps and cacheValid_ are shared
 * with the feeding thread under DisplayLock.
 */
#include "displays/meter.h"

#include <cmath>
#include <mutex>
#include <numbers>

#include "displays/dib_utils.h"
#include "displays/selected_font.h"
#include "engine/int_math.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/gdi_font.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/pens_brushes.h"
#include "platform/gdi/shapes.h"
#include "platform/gdi/text_out.h"

// A memory device context holding a 32-bit picture of the drawing area's size.
class TMMCustomMeter::Bitmap {
 public:
  // The DC starts with no picture of its own; SetSize selects one into it.
  Bitmap() : dc_(CreateCompatibleDC(nullptr)) {}
  ~Bitmap() {
    Release();
    if (dc_) DeleteDC(dc_);
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // Width or height 0 leaves no picture: drawing on it then does nothing.
  void SetSize(int Width, int Height) {
    // The old picture is released first. If DIB creation fails, DC() stays null and every drawing
    // step returns early.
    Release();
    if (!dc_ || Width <= 0 || Height <= 0) return;
    bitmap_ = CreateTopDownDIB32(Width, Height);
    if (bitmap_) old_ = SelectObject(dc_, bitmap_);
  }
  HDC DC() const { return bitmap_ ? dc_ : nullptr; }

 private:
  // The DC's original object is selected back before DeleteObject, because GDI does not delete a
  // bitmap that is still selected into a DC.
  void Release() {
    if (!bitmap_) return;
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    bitmap_ = nullptr;
  }
  HDC dc_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

namespace {

constexpr TColor MeterFontColor = static_cast<TColor>(12632256);

// Creates, selects, restores and deletes a pen on each call, so no pen outlives one line.
void Line(HDC DC, POINT From, POINT To, TColor Color, int Width) {
  HPEN Pen = CreatePen(PS_SOLID, Width, ColorToRGB(Color));
  HGDIOBJ Old = SelectObject(DC, Pen);
  MoveToEx(DC, From.x, From.y, nullptr);
  LineTo(DC, To.x, To.y);
  SelectObject(DC, Old);
  DeleteObject(Pen);
}

// Returns 0 if the extent query fails, because S starts zeroed.
int TextWidth(HDC DC, const std::string& Text) {
  SIZE S{0, 0};
  GetTextExtentPoint32(DC, Text, &S);
  return S.cx;
}

int TextHeight(HDC DC, const std::string& Text) {
  SIZE S{0, 0};
  GetTextExtentPoint32(DC, Text, &S);
  return S.cy;
}

}  // namespace

// work_ and cache_ already exist when the body runs, so SetBounds here reaches BevelChanged and
// sizes both bitmaps. TakeLook comes last so it copies the caption and font set just before it.
TMMCustomMeter::TMMCustomMeter(TComponent* AOwner)
    : TMMGraphicControl(AOwner),
      reading_(std::make_unique<TMMMeterReading>(HasState(csDesigning))),
      work_(std::make_unique<Bitmap>()),
      cache_(std::make_unique<Bitmap>()) {
  reading_->OnPcmOverflow = [this] { PcmOverflow(); };
  reading_->OnGainOverflow = [this] { GainOverflow(); };
  backGroundDIB_.OnChange = [this](TObject*) { Changed(); };
  SetBounds(0, 0, 170, 90);
  SetColor(clBlack);
  SetCaption("dB");
  Font().SetColor(MeterFontColor);
  Font().SetBold(true);
  TakeLook();
}

TMMCustomMeter::~TMMCustomMeter() = default;

// Stopping the tick first means no peak-hold step runs against a half-destroyed meter.
void TMMCustomMeter::BeforeDestruction() {
  // The peak hold stops before anything it touches goes away.
  reading_->StopTick();
  backGroundDIB_.OnChange = nullptr;
  TMMGraphicControl::BeforeDestruction();
}

void TMMCustomMeter::ChangeDesigning(bool Designing) {
  TMMGraphicControl::ChangeDesigning(Designing);
  // The peak hold is started only when design mode ends.
  if (!Designing && reading_) reading_->StartTick();
}

void TMMCustomMeter::GainOverflow() {
  if (OnGainOverflow) OnGainOverflow(this);
}

void TMMCustomMeter::PcmOverflow() {
  if (OnPcmOverflow) OnPcmOverflow(this);
}

// --- Connector entries ----------------------------------------------------------------

void TMMCustomMeter::AssignWaveFormat(const WAVEFORMATEX* Format) {
  reading_->AssignWaveFormat(Format);
  Invalidate();
}

// Uses the reading's BytesPerRefresh as the block size.
void TMMCustomMeter::RefreshPcmData(const void* Data) { RefreshPcmData(Data, ConnectorBlockSize()); }

void TMMCustomMeter::RefreshPcmData(const void* Data, std::int64_t Bytes) {
  // Redraws only when the reading reports a change; visibility is passed so the reading can weigh
  // it.
  if (reading_->RefreshPcmData(Data, Bytes, GetVisible())) DrawMeterNow();
}

void TMMCustomMeter::UpdateNeedle(std::int32_t Value) {
  if (reading_->UpdateNeedle(Value, GetVisible())) DrawMeterNow();
}

void TMMCustomMeter::ResetData() {
  reading_->ResetData();
  DrawMeterNow();
}

// --- Properties -----------------------------------------------------------------------

void TMMCustomMeter::Changed() {
  TakeLook();
  Invalidate();
}

// An empty font name falls back to "MS Sans Serif" and a non-positive size falls back to 8.
// Clearing cacheValid_ forces the next compose to rebuild the scale.
void TMMCustomMeter::TakeLook() {
  std::lock_guard Guard(DisplayLock());
  lookColor_ = GetColor();
  lookCaption_ = GetCaption();
  lookFace_ = Font().GetName().empty() ? "MS Sans Serif" : Font().GetName();
  lookSize_ = Font().GetSize() > 0 ? Font().GetSize() : 8;
  lookBold_ = Font().GetBold();
  lookFontColor_ = Font().GetColor();
  cacheValid_ = false;
}

void TMMCustomMeter::SetEnabled(bool Value) {
  if (Value == GetEnabled()) return;
  TMMGraphicControl::SetEnabled(Value);
  reading_->SetEnabled(Value);
  Changed();
}

void TMMCustomMeter::SetBitLength(TMMBits Value) {
  reading_->SetBitLength(Value);
  Invalidate();
}

void TMMCustomMeter::SetChannel(TMMChannel Value) {
  reading_->SetChannel(Value);
  Invalidate();
}

void TMMCustomMeter::SetMode(TMMMode Value) {
  reading_->SetMode(Value);
  Invalidate();
}

void TMMCustomMeter::SetGain(std::int32_t Value) {
  if (reading_->SetGain(Value)) Invalidate();
}

void TMMCustomMeter::SetSensitivy(std::int32_t Value) {
  // The value is compared after clamping to -90..-9, so an out-of-range value that clamps onto the
  // current sensitivity rebuilds nothing.
  if (std::clamp(Value, -90, -9) == reading_->GetSensitivy()) return;
  reading_->SetSensitivy(Value);
  Changed();  // the labels change
}

void TMMCustomMeter::SetLogAmp(bool Value) {
  if (Value == reading_->GetLogAmp()) return;
  reading_->SetLogAmp(Value);
  Changed();
}

void TMMCustomMeter::SetShowPeak(bool Value) {
  reading_->SetShowPeak(Value);
  Invalidate();
}

void TMMCustomMeter::SetPeakDelay(std::int32_t Value) {
  reading_->SetPeakDelay(Value);
  Invalidate();
}

void TMMCustomMeter::SetPeakSpeed(std::int32_t Value) {
  reading_->SetPeakSpeed(Value);
  Invalidate();
}

void TMMCustomMeter::SetColor(TColor Value) {
  // Compared before the base setter, because afterwards GetColor already returns Value.
  const bool Differs = Value != GetColor();
  TMMGraphicControl::SetColor(Value);
  if (Differs) Changed();
}

void TMMCustomMeter::TextChanged() { Changed(); }

void TMMCustomMeter::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TMMGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  BevelChanged();
}

// Calls arriving from base-class construction find work_ still null.
void TMMCustomMeter::BevelChanged() {
  if (!work_) return;  // still constructing
  {
    // The bitmaps are resized under the lock because the feeding thread may be composing into
    // them. Sizes below zero become 0, which leaves no picture.
    std::lock_guard Guard(DisplayLock());
    GetInnerRect(innerRect_);
    width_ = std::max<std::int32_t>(innerRect_.right - innerRect_.left, 0);
    height_ = std::max<std::int32_t>(innerRect_.bottom - innerRect_.top, 0);
    work_->SetSize(width_, height_);
    cache_->SetSize(width_, height_);
    cacheValid_ = false;
  }
  // Outside the lock, the reading restarts for the new area.
  reading_->ResetData();
  TMMGraphicControl::BevelChanged();
}

// --- Geometry -------------------------------------------------------------------------

POINT TMMCustomMeter::Pivot() const { return POINT{width_ / 2, height_ + needleOffset_}; }

// The angle runs from A0 to Pi - A0. With scaleAngle_ 90, A0 is Pi/4: Value 0 points 45° up to the
// left, half scale points straight up, and full scale points 45° up to the right. y is subtracted
// because screen y grows downward.
POINT TMMCustomMeter::NeedlePoint(std::int32_t Value, std::int32_t Radius) const {
  const float Pi = std::numbers::pi_v<float>;
  const float A0 = static_cast<float>(180 - scaleAngle_) * Pi / 360.0f;
  const float Angle = A0 + (Pi - 2.0f * A0) * static_cast<float>(Value) / TMMMeterReading::FullScale;
  const POINT P = Pivot();
  return POINT{P.x - RoundToInt32(std::cos(Angle) * static_cast<float>(Radius)),
               P.y - RoundToInt32(std::sin(Angle) * static_cast<float>(Radius))};
}

std::vector<TMMMeterTick> TMMCustomMeter::ScaleTickList() const {
  std::vector<TMMMeterTick> Ticks;
  // Fewer than two ticks returns an empty list, which also keeps Last, a divisor, from being 0.
  if (scaleTicks_ <= 1) return Ticks;
  const std::int32_t Last = scaleTicks_ - 1;
  // Ticks end 2 pixels inside the needle radius R0. Large ticks span Outer..Inner, and short ticks
  // stop at Short, scaleHeight1_ beyond Inner.
  const std::int32_t R0 = height_ + needleOffset_ - topSpace_;
  const std::int32_t Outer = R0 - 2;
  const std::int32_t Inner = R0 - 2 - scaleHeight2_;
  const std::int32_t Short = R0 - 2 - scaleHeight2_ + scaleHeight1_;
  const std::int32_t Sens = reading_->GetSensitivy();
  const bool Log = reading_->GetLogAmp();
  const double Floor = reading_->LinearFloor();
  const double Full = TMMMeterReading::FullScale;
  Ticks.reserve(static_cast<std::size_t>(scaleTicks_));
  for (std::int32_t i = 0; i < scaleTicks_; ++i) {
    // The product is taken in 64 bits before dividing so FullScale * i cannot overflow. With the
    // default 41 ticks, tick i sits at i/40 of full scale.
    const std::int32_t V = static_cast<std::int32_t>(std::int64_t{TMMMeterReading::FullScale} * i / Last);
    TMMMeterTick T{};
    // enlargeEvery_ 0 makes every tick large, and the last tick is always large. Defaults 4 and 8
    // give large ticks at 0, 4, ..., 40 and labels at 0, 8, ..., 40.
    T.Large = enlargeEvery_ == 0 || i == Last || i % enlargeEvery_ == 0;
    if (scaleOrigin_ == TMMScaleOrigin::soInner) {
      T.From = NeedlePoint(V, T.Large ? Outer : Short);
      T.To = NeedlePoint(V, Inner);
    } else {
      T.From = NeedlePoint(V, Outer);
      T.To = NeedlePoint(V, T.Large ? Inner : Short);
    }
    // Ticks above point2_ percent of full scale take the third colour, those above point1_ percent
    // the second, and the rest the first.
    if (V > point2_ * Full / 100.0)
      T.Color = scaleColor_[2];
    else if (V > point1_ * Full / 100.0)
      T.Color = scaleColor_[1];
    else
      T.Color = scaleColor_[0];
    T.Anchor = NeedlePoint(V, Outer);
    T.Labelled = textEvery_ > 0 && i % textEvery_ == 0;
    // Logarithmic labels fall linearly from Sens at tick 0 to 0 at the last tick; for example,
    // Sens -40 with Last 40 labels tick 8 as -32. Linear labels give the dB of an amplitude
    // running linearly from LinearFloor to full scale, so the last tick reads 0.
    if (T.Labelled)
      T.Label = Log ? MulDivTrunc(Last - i, Sens, Last)
                    : RoundToInt32(20.0 * std::log10((Floor + (Full - Floor) * i / Last) / Full));
    Ticks.push_back(T);
  }
  return Ticks;
}

// --- Drawing --------------------------------------------------------------------------

void TMMCustomMeter::DrawMeterScale() {
  HDC DC = work_->DC();
  if (!DC) return;
  // An empty background DIB means a fill in the copied control colour; otherwise the DIB is
  // stretched over the whole area.
  if (backGroundDIB_.Empty()) {
    const RECT All{0, 0, width_, height_};
    HBRUSH Brush = CreateSolidBrush(ColorToRGB(lookColor_));
    FillRect(DC, &All, Brush);
    DeleteObject(Brush);
  } else {
    StretchDIBits(DC, 0, 0, width_, height_, 0, 0, backGroundDIB_.Width(), backGroundDIB_.Height(),
                  backGroundDIB_.Bits(), &backGroundDIB_.Info(), DIB_RGB_COLORS, SRCCOPY);
  }
  if (!drawScale_) return;
  SelectedFont Small(DC, "Small Fonts", FontHeightFromPoints(6), false);
  SetBkMode(DC, TRANSPARENT);
  SetTextColor(DC, ColorToRGB(lookFontColor_));
  const int DigitHeight = TextHeight(DC, "0");
  for (const TMMMeterTick& T : ScaleTickList()) {
    Line(DC, T.From, T.To, T.Color, 1);
    if (!T.Labelled) continue;
    // The digits centred over the tick, a minus sign to their left.
    const std::string Text = std::to_string(T.Label);
    const std::string Digits = std::to_string(T.Label < 0 ? -static_cast<std::int64_t>(T.Label) : T.Label);
    // Since Text is the sign followed by Digits, x works out to Anchor.x - Digits/2 - sign width +
    // 1: the digits stay centred and the minus sign falls to their left. The baseline sits
    // DigitHeight + 3 above the anchor.
    TextOut(DC, T.Anchor.x + TextWidth(DC, Digits) / 2 - TextWidth(DC, Text) + 1, T.Anchor.y - DigitHeight - 3,
            Text);
  }
}

void TMMCustomMeter::DrawMeterCaption() {
  HDC DC = work_->DC();
  if (!DC || lookCaption_.empty()) return;
  SelectedFont Selected(DC, lookFace_, FontHeightFromPoints(lookSize_), lookBold_);
  SetBkMode(DC, TRANSPARENT);
  SetTextColor(DC, ColorToRGB(lookFontColor_));
  // The caption's box is one line of "W" tall and ends height_/16 above the bottom edge.
  const int Bottom = height_ - height_ / 16;
  RECT Area{0, Bottom - TextHeight(DC, "W"), width_, Bottom};
  DrawText(DC, lookCaption_, &Area, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void TMMCustomMeter::DrawNeedles() {
  HDC DC = work_->DC();
  if (!DC) return;
  // The needles use the full radius R0 and so reach 2 pixels past the tick ends. The peak needle
  // is drawn first so the live needle lies on top.
  const std::int32_t R = height_ + needleOffset_ - topSpace_;
  const POINT P = Pivot();
  if (reading_->GetShowPeak()) Line(DC, P, NeedlePoint(reading_->PeakPos(), R), peakColor_, needleWidth_);
  Line(DC, P, NeedlePoint(reading_->NeedlePos(), R), needleColor_, needleWidth_);
}

void TMMCustomMeter::ComposeMeter(bool NeedlesOnly) {
  HDC Work = work_->DC();
  if (!Work) return;
  // A reading that arrives before the first full paint (or after a change) builds the
  // scale first instead of showing needles over an empty cache.
  if (!NeedlesOnly || !cacheValid_) {
    DrawMeterScale();
    DrawMeterCaption();
    BitBlt(cache_->DC(), 0, 0, width_, height_, Work, 0, 0, SRCCOPY);
    cacheValid_ = true;
  } else {
    BitBlt(Work, 0, 0, width_, height_, cache_->DC(), 0, 0, SRCCOPY);
  }
  DrawNeedles();
  // Canvas may be null, and then the picture stays in the work bitmap; otherwise it lands at the
  // inner rectangle's offset.
  if (Canvas()) BitBlt(Canvas(), innerRect_.left, innerRect_.top, width_, height_, Work, 0, 0, SRCCOPY);
  if (OnPostPaint) OnPostPaint(this);
}

void TMMCustomMeter::DrawMeterNow() {
  // Runs on the caller's thread through PaintDirect, drawing needles over the cached scale.
  PaintDirect([this] { ComposeMeter(true); });
}

void TMMCustomMeter::Paint() {
  // Without a bevel, Paint draws nothing, not even the meter.
  if (!GetBevel()) return;
  RECT Client{0, 0, FrameWidth(), FrameHeight()};
  RECT Inner;
  GetBevel()->PaintBevel(Canvas(), Client, true, Inner);
  // The font has no change notice of its own: a full paint picks up its settings.
  TakeLook();
  ComposeMeter(false);
}
