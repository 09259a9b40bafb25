/*
 * A segmented level meter. TMMLevelReading turns connector data or plain values into a shown level
 * and a peak, both counted in spots, and this control lays the spots out inside the bevel. Two
 * off-screen canvases hold the whole bar unlit (inactive_) and fully lit (lit_). A paint copies
 * the unlit bar onto DIBCanvas(), copies lit spans over it, and blits the result into Canvas().
 * Property setters only mark the bars stale or recompute the layout and then invalidate; the bars
 * are rebuilt on the next paint, while most connector entries paint at once through PaintDirect.
 */
#include "displays/level.h"

#include <algorithm>

#include "engine/mm_errors.h"
#include "platform/forms/graphics.h"
#include "platform/vcl/property.h"

// reading_, inactive_ and lit_ already exist when the body runs, because SetBounds here calls this
// class's BevelChanged, which sizes both canvases and computes the layout through reading_.
TMMCustomLevel::TMMCustomLevel(TComponent* AOwner)
    : TMMDIBGraphicControl(AOwner),
      reading_(std::make_unique<TMMLevelReading>(HasState(csDesigning))),
      inactive_(std::make_unique<TMMDIBCanvas>(this)),
      lit_(std::make_unique<TMMDIBCanvas>(this)) {
  // Overflows seen by the reading are passed on to the control's OnPcmOverflow and OnGainOverflow
  // events.
  reading_->OnPcmOverflow = [this] { PcmOverflow(); };
  reading_->OnGainOverflow = [this] { GainOverflow(); };
  SetBounds(0, 0, 200, 17);
  SetColor(clBlack);
  Font().SetName("Small Fonts");
  Font().SetSize(7);
}

void TMMCustomLevel::BeforeDestruction() {
  // The peak hold stops before anything it touches goes away.
  reading_->StopTick();
  TMMDIBGraphicControl::BeforeDestruction();
}

void TMMCustomLevel::ChangeDesigning(bool Designing) {
  TMMDIBGraphicControl::ChangeDesigning(Designing);
  // Leaving design mode starts the peak-hold tick; UpdateDesigning reaches this only when the
  // state really changes.
  if (!Designing && reading_) reading_->StartTick();
}

void TMMCustomLevel::GainOverflow() {
  if (OnGainOverflow) OnGainOverflow(this);
}

void TMMCustomLevel::PcmOverflow() {
  if (OnPcmOverflow) OnPcmOverflow(this);
}

// --- Connector entries ----------------------------------------------------------------

void TMMCustomLevel::AssignWaveFormat(const WAVEFORMATEX* Format) {
  reading_->AssignWaveFormat(Format);
  Invalidate();
}

// Without a length, the block is taken to be ConnectorBlockSize() bytes.
void TMMCustomLevel::RefreshPcmData(const void* Data) { RefreshPcmData(Data, ConnectorBlockSize()); }

void TMMCustomLevel::RefreshPcmData(const void* Data, std::int64_t Bytes) {
  // The meter paints at once from the calling thread only when the reading returns true; the
  // visibility is passed along to the reading.
  if (reading_->RefreshPcmData(Data, Bytes, GetVisible())) PaintNow();
}

void TMMCustomLevel::PassedOverPcmData(const void* Data) {
  // Data that is passed over only updates the reading; nothing is drawn.
  reading_->PassOverPcmData(Data, ConnectorBlockSize(), GetVisible());
}

void TMMCustomLevel::UpdateLevel(std::int32_t Value) {
  if (reading_->UpdateLevel(Value, GetVisible())) PaintNow();
}

void TMMCustomLevel::ResetData() {
  // After a reset the meter is always drawn again.
  reading_->ResetData();
  PaintNow();
}

void TMMCustomLevel::PaintNow() {
  // Goes through PaintDirect, so a hidden or parentless meter draws nothing and the drawing holds
  // the display lock.
  PaintDirect([this] { PaintLevel(); });
}

// --- Properties -----------------------------------------------------------------------

void TMMCustomLevel::SetEnabled(bool Value) {
  if (Value == GetEnabled()) return;
  TMMDIBGraphicControl::SetEnabled(Value);
  reading_->SetEnabled(Value);
  // ComputeLayout runs again because its design-time sample level depends on Enabled.
  if (Value) ComputeLayout();
  Invalidate();
}

void TMMCustomLevel::SetKind(TMMLevelKind Value) {
  if (!StoreChanged(kind_, Value)) return;
  const bool Horizontal = kind_ == TMMLevelKind::lkHorizontal;
  // A kind that does not match the shape swaps width and height: a 200x17 horizontal meter turned
  // vertical becomes 17x200.
  if (Horizontal ? GetWidth() < GetHeight() : GetWidth() > GetHeight())
    SetBounds(GetLeft(), GetTop(), GetHeight(), GetWidth());
  // BevelChanged is called here too, because without a swap SetBounds does not run, yet the layout
  // must still move to the other axis.
  BevelChanged();
  Invalidate();
}

void TMMCustomLevel::SetDirection(TMMLevelDirection Value) {
  if (Value == reading_->GetDirection()) return;
  reading_->SetDirection(Value);
  // The direction only moves spots within the same layout, so only the bars are rebuilt.
  BuildInactiveBar();
  Invalidate();
}

template <class T>
void TMMCustomLevel::ChangeLayout(T& Field, T Value) {
  // ComputeLayout also marks the bars stale, so layout setters need no separate rebuild.
  if (!StoreChanged(Field, Value)) return;
  ComputeLayout();
  Invalidate();
}

template <class T>
void TMMCustomLevel::ChangeInactiveBar(T& Field, T Value) {
  if (!StoreChanged(Field, Value)) return;
  BuildInactiveBar();
  Invalidate();
}

// The spot space is clamped to 0..10 pixels.
void TMMCustomLevel::SetSpotSpace(std::int32_t Value) { ChangeLayout(spotSpace_, std::clamp(Value, 0, 10)); }

void TMMCustomLevel::SetSpotWidth(std::int32_t Value) {
  // The width is capped at a third of the bar length, so on a 198-pixel bar a value of 100 becomes
  // 66. The cap uses the inner size at the moment of the call.
  const std::int32_t Length = kind_ == TMMLevelKind::lkHorizontal ? innerWidth_ : innerHeight_;
  // A bar shorter than three pixels still allows spots one pixel wide.
  ChangeLayout(spotWidth_, std::max(1, std::min(Value, Length / 3)));
}

void TMMCustomLevel::SetBarColor(int Index, TColor Value) { ChangeInactiveBar(barColor_[Zone(Index)], Value); }

void TMMCustomLevel::SetInactiveColor(int Index, TColor Value) {
  ChangeInactiveBar(inactiveColor_[Zone(Index)], Value);
}

void TMMCustomLevel::SetInactiveDoted(bool Value) { ChangeInactiveBar(inactiveDoted_, Value); }

void TMMCustomLevel::SetActiveDoted(bool Value) { ChangeInactiveBar(activeDoted_, Value); }

// Point1 and Point2 are percentages of the spot count, clamped to 1..100; ComputeLayout turns them
// into the last spot of zones 0 and 1.
void TMMCustomLevel::SetPoint1(std::int32_t Value) { ChangeLayout(point1_, std::clamp(Value, 1, 100)); }

void TMMCustomLevel::SetPoint2(std::int32_t Value) { ChangeLayout(point2_, std::clamp(Value, 1, 100)); }

void TMMCustomLevel::SetBitLength(TMMBits Value) {
  reading_->SetBitLength(Value);
  Invalidate();
}

void TMMCustomLevel::SetChannel(TMMChannel Value) {
  reading_->SetChannel(Value);
  Invalidate();
}

void TMMCustomLevel::SetMode(TMMMode Value) {
  reading_->SetMode(Value);
  Invalidate();
}

void TMMCustomLevel::SetGain(std::int32_t Value) {
  // The meter repaints only for a gain that the reading reports as changed.
  if (reading_->SetGain(Value)) Invalidate();
}

void TMMCustomLevel::SetLogAmp(bool Value) {
  if (Value == reading_->GetLogAmp()) return;
  reading_->SetLogAmp(Value);
  Invalidate();
}

void TMMCustomLevel::SetNumPeaks(std::int32_t Value) {
  reading_->SetNumPeaks(Value);
  Invalidate();
}

void TMMCustomLevel::SetPeakDelay(std::int32_t Value) {
  reading_->SetPeakDelay(Value);
  Invalidate();
}

void TMMCustomLevel::SetPeakSpeed(std::int32_t Value) {
  reading_->SetPeakSpeed(Value);
  Invalidate();
}

void TMMCustomLevel::SetOnDrawBar(TMMLevelDrawBar Value) {
  onDrawBar_ = std::move(Value);
  // While a drawing handler is set the bars are not drawn, so clearing the handler marks them
  // stale for the next paint.
  if (!onDrawBar_) BuildInactiveBar();
  Invalidate();
}

void TMMCustomLevel::SetBitsPerPixel(int Value) {
  // ChangeBitsPerPixel reports whether the depth changed; lit_ then takes the same depth as
  // inactive_, whose bits it copies.
  if (!ChangeBitsPerPixel(Value, *inactive_)) return;
  lit_->SetBitsPerPixel(Value);
  BuildInactiveBar();
  Invalidate();
}

void TMMCustomLevel::SetColor(TColor Value) {
  // The comparison comes before the base setter, which stores the new colour; this colour is the
  // unlit bar's background.
  const bool Changed = Value != GetColor();
  TMMDIBGraphicControl::SetColor(Value);
  if (Changed) BuildInactiveBar();
}

void TMMCustomLevel::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TMMDIBGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // The base call updates the picture size first, and BevelChanged reads it through GetInnerRect.
  BevelChanged();
}

void TMMCustomLevel::Loaded() {
  TMMDIBGraphicControl::Loaded();
  // DrawStaleBars skips the bars while csLoading is set, so they are marked stale again once
  // loading ends.
  BuildInactiveBar();
  Invalidate();
}

void TMMCustomLevel::BevelChanged() {
  GetInnerRect(innerRect_);
  // The inner size is at least 1 pixel each way. With the default bevel, a 200x17 meter gets
  // 198x15, and all three canvases take that size.
  innerWidth_ = std::max<std::int32_t>(innerRect_.right - innerRect_.left, 1);
  innerHeight_ = std::max<std::int32_t>(innerRect_.bottom - innerRect_.top, 1);
  DIBCanvas()->SetBounds(0, 0, innerWidth_, innerHeight_);
  inactive_->SetBounds(0, 0, innerWidth_, innerHeight_);
  lit_->SetBounds(0, 0, innerWidth_, innerHeight_);
  ComputeLayout();
  TMMDIBGraphicControl::BevelChanged();
}

// --- Layout and drawing ---------------------------------------------------------------

void TMMCustomLevel::ComputeLayout() {
  if (!reading_) return;
  // L is the bar's length along its axis. Count is how many spots of spotWidth_, with spotSpace_
  // between them, fit in L (at least 1), and margin_ centres them. With L 198, width 2 and space
  // 1: Step is 3, Count is (198+1)/3 = 66, the used length is 197, and margin_ is 0.
  const std::int32_t L = kind_ == TMMLevelKind::lkHorizontal ? innerWidth_ : innerHeight_;
  spotWidth_ = std::max(spotWidth_, 1);
  const std::int32_t Step = spotWidth_ + spotSpace_;
  const std::int32_t Count = std::max((L + spotSpace_) / Step, 1);
  margin_ = (L - (Step * Count - spotSpace_)) / 2;
  // With Point1 60, Point2 85 and 66 spots, zone1Spot_ is 39 and zone2Spot_ is 56.
  zone1Spot_ = point1_ * Count / 100;
  zone2Spot_ = point2_ * Count / 100;
  std::int32_t Sample = 0;
  // At design time an enabled meter shows a sample level in the highest zone that has room: with
  // 66 spots and zone2Spot_ 56, the sample is 56 + 10/2 = 61. Otherwise the sample is 0.
  if (HasState(csDesigning) && GetEnabled()) {
    if (Count > zone2Spot_)
      Sample = zone2Spot_ + (Count - zone2Spot_) / 2;
    else if (Count > zone1Spot_)
      Sample = zone1Spot_ + (Count - zone1Spot_) / 2;
    else
      Sample = Count - Count / 4;
  }
  reading_->SetLayout(Count, Sample);
  BuildInactiveBar();
}

std::int32_t TMMCustomLevel::ZoneOf(std::int32_t Spot) const {
  // Spots are numbered from 1. With zone ends 39 and 56, spot 39 is in zone 0, spot 40 in zone 1
  // and spot 57 in zone 2.
  if (Spot <= zone1Spot_) return 0;
  return Spot <= zone2Spot_ ? 1 : 2;
}

RECT TMMCustomLevel::SpotRect(std::int32_t Spot) const {
  // Spot 1 sits margin_ pixels from the start of the bar, and each spot spans the bar's whole
  // thickness. Normal runs left to right, or bottom to top on a vertical bar; any other direction
  // runs from the opposite end. Horizontal normal with margin 0, width 2 and space 1 puts spot 3
  // at Offset 6, giving (6, 0, 8, innerHeight_).
  const std::int32_t Offset = (Spot - 1) * (spotWidth_ + spotSpace_);
  const bool Normal = reading_->GetDirection() == TMMLevelDirection::dirNormal;
  if (kind_ == TMMLevelKind::lkHorizontal) {
    const std::int32_t Left = Normal ? margin_ + Offset : innerWidth_ - margin_ - Offset - spotWidth_;
    return RECT{Left, 0, Left + spotWidth_, innerHeight_};
  }
  const std::int32_t Top = Normal ? innerHeight_ - margin_ - Offset - spotWidth_ : margin_ + Offset;
  return RECT{0, Top, innerWidth_, Top + spotWidth_};
}

void TMMCustomLevel::DrawBar(TMMDIBCanvas* Canvas, std::int32_t N, std::int32_t Peak, bool FullBar,
                             const TColor* Colors, bool Dotted) {
  // The three zone colours are looked up once, not once per spot.
  const std::uint32_t Values[3] = {Canvas->DIB_ColorToIndex(Colors[0]), Canvas->DIB_ColorToIndex(Colors[1]),
                                   Canvas->DIB_ColorToIndex(Colors[2])};
  auto Spot = [&](std::int32_t Index, std::int32_t Zone) {
    Canvas->DIB_SetColor(Values[Zone]);
    Canvas->DIB_FillRectDotted(SpotRect(Index), Dotted);
  };
  std::int32_t Next;
  // A full bar, or any direction but symmetric, lights spots 1..N, each in its own zone colour.
  // Symmetric lights a block of five spots centred on N (clamped to 1..SpotCount), all in N's zone
  // colour, and moves the peaks two spots further out.
  if (FullBar || reading_->GetDirection() != TMMLevelDirection::dirSymetric) {
    for (std::int32_t i = 1; i <= N; ++i) Spot(i, ZoneOf(i));
    Next = N + 1;
  } else {
    N = std::clamp(N, 1, reading_->SpotCount());
    const std::int32_t Zone = ZoneOf(N);
    for (std::int32_t i = N - 2; i <= N + 2; ++i) Spot(i, Zone);
    Next = N + 3;
  }
  const std::int32_t Peaks = reading_->GetNumPeaks();
  if (Peaks > 0 && Peak > N) {
    // Peaks are drawn only above N, counting down from Peak, and each takes the colour of its
    // unshifted spot. Symmetric with N 10, Peak 20 and two peaks draws spots 22 and 21, coloured
    // by the zones of 20 and 19.
    for (std::int32_t k = 0; k < Peaks; ++k) Spot(Peak + (Next - (N + 1)) - k, ZoneOf(Peak - k));
  }
}

void TMMCustomLevel::BuildInactiveBar() {
  // A meter is set up one property at a time, each a change of the bars; they are drawn
  // once, when the meter paints next.
  barsStale_ = true;
}

void TMMCustomLevel::DrawStaleBars() {
  // When this returns early the stale flag stays set, so the bars are built on a later paint.
  if (HasState(csLoading) || !inactive_ || !reading_ || onDrawBar_) return;
  // exchange clears the flag and reports its old value in one step, so a mark made during the
  // rebuild survives for the next paint.
  if (!barsStale_.exchange(false)) return;
  inactive_->DIB_InitDrawing();
  // The unlit bar has the control colour as background and every spot in its inactive zone colour.
  inactive_->DIB_SetTColor(GetColor());
  inactive_->DIB_Clear();
  DrawBar(inactive_.get(), reading_->SpotCount(), 0, true, inactiveColor_, inactiveDoted_);
  inactive_->DIB_DoneDrawing();
  // The lit bar is built from the unlit one, so it follows every rebuild of it.
  BuildLitBar();
}

void TMMCustomLevel::BuildLitBar() {
  lit_->DIB_InitDrawing();
  // The unlit bar is copied first so that margins and gaps match it and only the spots differ.
  lit_->DIB_CopyDIBBits(inactive_->DIBBits(), 0, 0, innerWidth_, innerHeight_, 0, 0);
  DrawBar(lit_.get(), reading_->SpotCount(), 0, true, barColor_, activeDoted_);
  lit_->DIB_DoneDrawing();
}

bool TMMCustomLevel::CopyLitSpots(TMMDIBCanvas* Canvas, std::int32_t From, std::int32_t To) const {
  // An empty run (From > To, as with level 0) counts as copied. A run outside 1..SpotCount returns
  // false, so the caller draws instead.
  if (From > To) return true;
  if (From < 1 || To > reading_->SpotCount()) return false;
  // The bounding box of the first and last spot covers the run, gaps included, in any direction,
  // and is copied to the same place.
  const RECT A = SpotRect(From), B = SpotRect(To);
  const RECT Span{std::min(A.left, B.left), std::min(A.top, B.top), std::max(A.right, B.right),
                  std::max(A.bottom, B.bottom)};
  Canvas->DIB_CopyDIBBits(lit_->DIBBits(), Span.left, Span.top, Span.right - Span.left, Span.bottom - Span.top,
                          Span.left, Span.top);
  return true;
}

void TMMCustomLevel::DrawLit(TMMDIBCanvas* Canvas, std::int32_t N, std::int32_t Peak) {
  const std::int32_t Peaks = reading_->GetNumPeaks();
  const bool PeakShown = Peaks > 0 && Peak > N;
  // Spots lit over the unlit bar are the lit bar's own; the gaps between them are the same
  // in both, so a whole run is one copy.
  if (reading_->GetDirection() != TMMLevelDirection::dirSymetric && CopyLitSpots(Canvas, 1, N) &&
      (!PeakShown || CopyLitSpots(Canvas, Peak - Peaks + 1, Peak)))
    return;
  // The symmetric direction, or a run that cannot be copied (for example more peaks than Peak
  // spots), is drawn spot by spot.
  DrawBar(Canvas, N, Peak, false, barColor_, activeDoted_);
}

void TMMCustomLevel::PaintLevel() {
  // OnPaint fires before each drawing of the level.
  if (OnPaint) OnPaint(this);
  TMMDIBCanvas* C = DIBCanvas();
  C->DIB_InitDrawing();
  if (onDrawBar_) {
    // A drawing handler replaces the built-in bars and draws the whole inner area itself from the
    // shown level and peak.
    onDrawBar_(this, C, RECT{0, 0, innerWidth_, innerHeight_}, reading_->ShownLevel(), reading_->PeakSpot());
  } else {
    DrawStaleBars();
    C->DIB_CopyDIBBits(inactive_->DIBBits(), 0, 0, innerWidth_, innerHeight_, 0, 0);
    // A disabled meter shows only the unlit bar.
    if (GetEnabled()) DrawLit(C, reading_->ShownLevel(), reading_->PeakSpot());
  }
  // The finished bar goes into the picture at the inner rectangle's corner, and only while
  // Canvas() exists, inside Paint or a PaintDirect procedure.
  if (Canvas()) C->DIB_BitBlt(Canvas(), RECT{innerRect_.left, innerRect_.top, innerWidth_, innerHeight_}, 0, 0);
  C->DIB_DoneDrawing();
}

void TMMCustomLevel::Paint() {
  // The base draws the bevel and background first, and the level then covers the inner area.
  TMMDIBGraphicControl::Paint();
  PaintLevel();
}
