#pragma once
// The spectrum analyzer display: the analysis of displays/spectrum_analysis.h drawn on a DIB
// canvas in one of six kinds (dots, lines, centred lines, spot bars, spot peaks and a
// scrolling line), with level colours, peak marks, a grid, frequency and amplitude scales
// around the drawing area, the loudest frequency as text and a read-out box that follows
// the mouse while the left button is held.
//
// Threads: the connector entries run on the thread of the connector's feeding pass and
// draw through PaintDirect there; the setters, Paint and the mouse run on the windowing
// thread. The control's frame lock is the analysis lock, so a frame never sees the
// analysis half-way. The peak hold runs on the shared tick's thread and draws nothing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "displays/dib_canvas.h"
#include "displays/scale_layer.h"
#include "displays/spectrum_analysis.h"
#include "engine/connector_display.h"

enum class TMMSpectrumKind { skDots, skLines, skVLines, skBars, skPeaks, skScroll };

// Replaces the drawing of one bar of the spot kinds, inside an open pass on DIB: Rect is
// (start column, 0, end column, H), nSpots the bar value in pixels, Peak its peak.
using TMMSpectrumDrawBar =
    std::function<void(TObject* Sender, TMMDIBCanvas* DIB, RECT Rect, std::int32_t nSpots, std::int32_t Peak)>;
// Replaces the clearing of a frame's background; Rect is (0, 0, W, H).
using TMMSpectrumClear = std::function<void(TObject* Sender, TMMDIBCanvas* DIB, RECT Rect)>;

// One division of a scale: its position along the scale strip and its label.
struct TMMScaleTick {
  std::int32_t Pos;
  std::string Label;
};

class TMMSpectrum : public TMMDIBGraphicControl, public TMMSpectrumAnalysis, public IConnectorDisplay {
 public:
  explicit TMMSpectrum(TComponent* AOwner);
  std::string ClassName() const override { return "TMMSpectrum"; }

  // --- Connector entries --------------------------------------------------------------
  TComponent* ConnectorComponent() override { return this; }
  void AssignWaveFormat(const WAVEFORMATEX* Format) override;
  std::int32_t ConnectorBlockSize() const override { return BytesPerBlock(); }
  void RefreshPcmData(const void* Data) override;
  using TMMSpectrumAnalysis::RefreshPcmData;
  void ResetData() override;

  // --- Look ---------------------------------------------------------------------------
  bool GetEnabled() const { return TMMSpectrumAnalysis::GetEnabled(); }
  void SetEnabled(bool Value) override;
  TMMSpectrumKind GetKind() const { return kind_; }
  void SetKind(TMMSpectrumKind Value);
  bool GetDrawFreqScale() const { return drawFreqScale_; }
  void SetDrawFreqScale(bool Value);
  bool GetDrawAmpScale() const { return drawAmpScale_; }
  void SetDrawAmpScale(bool Value);
  bool GetDrawGrid() const { return drawGrid_; }
  void SetDrawGrid(bool Value);
  // Index 0..8: Bar1..3, Inactive1..3, ScaleText, ScaleLine and Grid colours.
  TColor GetSpectrumColor(int Index) const { return colors_[Index]; }
  void SetSpectrumColor(int Index, TColor Value);
  TColor GetBar1Color() const { return colors_[0]; }
  void SetBar1Color(TColor V) { SetSpectrumColor(0, V); }
  TColor GetBar2Color() const { return colors_[1]; }
  void SetBar2Color(TColor V) { SetSpectrumColor(1, V); }
  TColor GetBar3Color() const { return colors_[2]; }
  void SetBar3Color(TColor V) { SetSpectrumColor(2, V); }
  TColor GetInactive1Color() const { return colors_[3]; }
  void SetInactive1Color(TColor V) { SetSpectrumColor(3, V); }
  TColor GetInactive2Color() const { return colors_[4]; }
  void SetInactive2Color(TColor V) { SetSpectrumColor(4, V); }
  TColor GetInactive3Color() const { return colors_[5]; }
  void SetInactive3Color(TColor V) { SetSpectrumColor(5, V); }
  TColor GetScaleTextColor() const { return colors_[6]; }
  void SetScaleTextColor(TColor V) { SetSpectrumColor(6, V); }
  TColor GetScaleLineColor() const { return colors_[7]; }
  void SetScaleLineColor(TColor V) { SetSpectrumColor(7, V); }
  TColor GetGridColor() const { return colors_[8]; }
  void SetGridColor(TColor V) { SetSpectrumColor(8, V); }
  std::int32_t GetPoint1() const { return point1_; }
  void SetPoint1(std::int32_t Value);
  std::int32_t GetPoint2() const { return point2_; }
  void SetPoint2(std::int32_t Value);
  std::int32_t GetSpace() const { return space_; }
  void SetSpace(std::int32_t Value);
  std::int32_t GetSpotSpace() const { return spotSpace_; }
  void SetSpotSpace(std::int32_t Value);
  std::int32_t GetSpotHeight() const { return spotHeight_; }
  void SetSpotHeight(std::int32_t Value);
  bool GetDrawInactive() const { return drawInactive_; }
  void SetDrawInactive(bool Value);
  bool GetInactiveDoted() const { return inactiveDoted_; }
  void SetInactiveDoted(bool Value);
  bool GetActiveDoted() const { return activeDoted_; }
  void SetActiveDoted(bool Value);
  bool GetDisplayPeak() const { return displayPeak_; }
  void SetDisplayPeak(bool Value);
  bool ShowInfo = true;

  const TMMSpectrumDrawBar& GetOnDrawBar() const { return onDrawBar_; }
  void SetOnDrawBar(TMMSpectrumDrawBar Value);
  TMMSpectrumClear OnClearBackground;

  // --- Layout -------------------------------------------------------------------------
  // The drawing area in control coordinates.
  RECT DrawRect() const { return drawRect_; }
  // Spot count, margin and the two level thresholds of the current kind.
  std::int32_t SpotCount() const { return spots_; }
  std::int32_t Threshold1() const { return t1_; }
  std::int32_t Threshold2() const { return t2_; }
  // The divisions of the frequency scale (positions along the drawing width) and of the
  // amplitude scale (rows from the top of the drawing area).
  std::vector<TMMScaleTick> FreqScaleTicks() const;
  std::vector<TMMScaleTick> AmpScaleTicks() const;
  // The read-out's frequency and level at a control point.
  double XToFreq(int X) const;
  double YToLevel(int Y) const;
  // The loudest frequency as DrawPeakText writes it; empty when none is shown.
  std::string PeakText() const;
  bool InInfo() const { return InInfoMode(); }

  void SetBitsPerPixel(int Value) override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetColor(TColor Value) override;
  void SetVisible(bool Value) override;
  void Loaded() override;

  void UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void UserMouseMove(TShiftState Shift, int X, int Y) override;
  void UserMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 protected:
  void BevelChanged() override;
  void Paint() override;

  // Any thread: the analysis entries run on the feeding thread too.
  void SpectrumInvalidate() override { QueueUpdate(); }
  void SpectrumRedraw() override;
  void SpectrumRepaint() override;
  void XScaleChanged() override;
  bool AcceptsData() const override { return GetVisible(); }
  void EndInfoMode() override;
  TObject* SpectrumSender() override { return this; }

 private:
  struct SpotColors {
    std::uint32_t Level[3];
  };
  void ConstrainSize(int& AWidth, int& AHeight) const;
  void AdjustSize();
  void CalcSpots();
  // Marks the unlit bars for drawing again; DrawStaleInactiveBars draws them when marked.
  void CalcInactiveBars();
  void DrawStaleInactiveBars();
  // Store a setting; when it changed, run what depends on it and repaint: the spots
  // (and the peaks on them), the unlit bars, the size left for the scales, a zone's start.
  template <class T>
  void ChangeSpots(T& Field, T Value);
  template <class T>
  void ChangeInactiveBars(T& Field, T Value);
  void ChangeScale(bool& Field, bool Value);
  // Value outside 1..100 is refused.
  void ChangeZonePoint(std::int32_t& Field, std::int32_t Value);
  void DrawSpectrum(bool Full);
  void DrawGridLines(TMMDIBCanvas* C);
  void DrawDots(TMMDIBCanvas* C);
  void DrawVLines(TMMDIBCanvas* C);
  void DrawSpotBars(TMMDIBCanvas* C);
  void DrawLines(TMMDIBCanvas* C);
  void DrawSpotColumn(TMMDIBCanvas* C, std::int32_t Start, std::int32_t End, std::int32_t From, std::int32_t To,
                      const SpotColors& Colors, bool Dotted);
  void LevelLine(TMMDIBCanvas* C, int X1, int Y1, int X2, int Y2, const SpotColors& Colors, std::int32_t B);
  std::uint32_t LevelColor(const SpotColors& Colors, std::int32_t Level) const;
  SpotColors ActiveColors(TMMDIBCanvas* C) const;
  SpotColors InactiveColors(TMMDIBCanvas* C) const;
  std::int32_t BaseOffset() const;
  std::int32_t GridDivisions() const;
  void PaintFreqScale();
  void PaintAmpScale();
  void DrawPeakText();
  // Text's extent in the peak text's font, measured once per text.
  SIZE PeakTextExtent(HDC DC, const std::string& Text);
  void DrawInfo(int X, int Y);
  void EndReadOut(int X, int Y);
  TColor ParentColor() const;

  std::unique_ptr<TMMDIBCanvas> inactive_;
  // Set by the setters (windowing thread), taken by the drawing thread.
  std::atomic<bool> inactiveStale_{true};
  TMMScaleLayer scaleLayer_;
  // The drawing area reached the control's picture since Paint began.
  bool areaCopied_ = false;
  TMMSpectrumKind kind_ = TMMSpectrumKind::skBars;
  bool drawFreqScale_ = false;
  bool drawAmpScale_ = false;
  bool drawGrid_ = false;
  TColor colors_[9];
  std::int32_t point1_ = 50;
  std::int32_t point2_ = 85;
  std::int32_t space_ = 1;
  std::int32_t spotSpace_ = 1;
  std::int32_t spotHeight_ = 1;
  bool drawInactive_ = true;
  bool inactiveDoted_ = false;
  bool activeDoted_ = false;
  bool displayPeak_ = false;
  TMMSpectrumDrawBar onDrawBar_;
  // The peak texts measured so far (their font never changes; there is about one text per
  // bin). Under its own lock: the windowing thread and a feeding pass may both paint.
  std::mutex peakExtentsLock_;
  std::map<std::string, SIZE, std::less<>> peakExtents_;

  RECT drawRect_{0, 0, 4, 4};
  std::int32_t spots_ = 1;
  std::int32_t margin_ = 0;
  std::int32_t t1_ = 0;
  std::int32_t t2_ = 0;

  // The canvas as it was when the read-out began; the box is drawn over a copy of it.
  std::vector<BYTE> readOutSaved_;
  int lastInfoX_ = -1;
  int lastInfoY_ = -1;
};
