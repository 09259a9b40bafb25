#pragma once
// The oscilloscope: draws the waveform a connector feeds it. In normal mode one block fills
// the width, one point per pixel column, as dots, connected lines, lines from the centre,
// lines mirrored about the centre or spikes from the bottom, with optional colouring of
// large excursions, grid, centre line and selection. In scroll mode every block adds one
// column holding its two extremes and the picture moves left, like a chart recorder.
// TMMOscopePoints reduces the blocks to points; this control draws them.
//
// The picture on screen is always the canvas: scroll mode moves the canvas itself.
//
// Threads: the connector entries run on the thread of the connector's feeding pass and
// paint through PaintDirect there; the setters and Paint run on the windowing thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "displays/column_display.h"
#include "displays/dib_canvas.h"
#include "displays/oscope_points.h"
#include "displays/oscope_scroll.h"
#include "engine/connector_display.h"

// Replaces all built-in drawing: DIB inside an open pass, Rect = (0, 0, N, H), the points.
using TMMOscopeDrawLine = std::function<void(TObject* Sender, TMMDIBCanvas* DIB, RECT Rect, const std::int16_t* Data)>;
using TMMOscopeSelect = TMMColumnSelect;

class TMMOscope : public TMMColumnDisplay, public IConnectorDisplay {
 public:
  explicit TMMOscope(TComponent* AOwner);
  std::string ClassName() const override { return "TMMOscope"; }

  // --- Connector entries --------------------------------------------------------------
  TComponent* ConnectorComponent() override { return this; }
  // Raises EMMOscopeError "Invalid WaveFormat" for anything but mono or stereo PCM.
  void AssignWaveFormat(const WAVEFORMATEX* Format) override;
  std::int32_t ConnectorBlockSize() const override { return points_.BytesPerRefresh(); }
  void RefreshPcmData(const void* Data) override;
  // The same over a block of Bytes bytes: frames it does not hold show as silence.
  void RefreshPcmData(const void* Data, std::int64_t Bytes);
  void ResetData() override;
  std::int32_t BytesPerRefresh() const { return points_.BytesPerRefresh(); }

  // Copies N points (unless Points is the control's own array), smooths them with
  // LowPass, and shows them at once.
  void SetScopeData(const std::int16_t* Points);
  const std::int16_t* ScopeData() const { return points_.Points(); }
  WAVEFORMATEX GetPcmFormat() const { return points_.GetPcmFormat(); }
  // Fraction of full scale at the control point (X, Y); 0 outside the drawing area.
  float ValueAtPoint(int X, int Y) const;
  // Milliseconds from the left edge to the control point (X, Y); 0 outside the area.
  float TimeAtPoint(int X, int Y) const;
  // The selection (SetSelection and the rest, from the column display) spans the N points.

  // The drawing area (DrawingRect, AreaHeight): N points across.
  std::int32_t PointCount() const { return points_.Count(); }
  std::int32_t GridDivisions() const { return gridDivisions_; }

  // --- Properties ---------------------------------------------------------------------
  TMMOscopeKind GetKind() const { return kind_; }
  void SetKind(TMMOscopeKind Value);
  TMMOscopeEffect GetEffect() const { return effect_; }
  void SetEffect(TMMOscopeEffect Value);
  // Index: the colour roles below.
  enum TColorRole {
    crForeground, crInactive, crDisabled, crEffect, crScaleText, crScaleLine, crGrid, crSelection,
    crSelectionDot, crLocator, crBar, crBarTick, crColorRoles
  };
  TColor GetRoleColor(TColorRole Role) const { return colors_[Role]; }
  void SetRoleColor(TColorRole Role, TColor Value);
  TColor GetForegroundColor() const { return colors_[crForeground]; }
  void SetForegroundColor(TColor Value) { SetRoleColor(crForeground, Value); }
  TColor GetEffectColor() const { return colors_[crEffect]; }
  void SetEffectColor(TColor Value) { SetRoleColor(crEffect, Value); }
  TColor GetDisabledColor() const { return colors_[crDisabled]; }
  void SetDisabledColor(TColor Value) { SetRoleColor(crDisabled, Value); }
  TColor GetGridColor() const { return colors_[crGrid]; }
  void SetGridColor(TColor Value) { SetRoleColor(crGrid, Value); }

  std::int32_t GetBarWidth() const { return barWidth_; }
  void SetBarWidth(std::int32_t Value);
  TMMBits GetBitLength() const { return points_.GetBitLength(); }
  void SetBitLength(TMMBits Value);
  TMMChannel GetChannel() const { return points_.GetChannel(); }
  void SetChannel(TMMChannel Value);
  TMMMode GetMode() const { return points_.GetMode(); }
  void SetMode(TMMMode Value);
  std::int32_t GetSampleRate() const { return points_.GetSampleRate(); }
  void SetSampleRate(std::int32_t Value);
  std::int32_t GetSteps() const { return steps_; }
  void SetSteps(std::int32_t Value);  // clamped 1..9
  std::int32_t GetZoom() const { return points_.GetZoom(); }
  void SetZoom(std::int32_t Value);
  std::int32_t GetGain() const { return gain8_ - 8; }
  void SetGain(std::int32_t Value);  // -8..32, anything else ignored
  bool GetDrawGrid() const { return drawGrid_; }
  void SetDrawGrid(bool Value);
  bool GetDrawMidLine() const { return drawMidLine_; }
  void SetDrawMidLine(bool Value);
  bool GetDrawAmpScale() const { return drawAmpScale_; }
  void SetDrawAmpScale(bool Value);
  bool GetDrawTimeScale() const { return drawTimeScale_; }
  void SetDrawTimeScale(bool Value);
  bool GetAccelerate() const { return accelerate_; }
  // Kept as a setting: the picture always scrolls by moving the canvas, so it changes
  // nothing drawn.
  void SetAccelerate(bool Value);
  bool GetScroll() const { return points_.GetScroll(); }
  void SetScroll(bool Value);
  std::int32_t GetFFTLength() const { return points_.GetFFTLength(); }
  void SetFFTLength(std::int32_t Value);

  bool LowPass = false;

  // Filled by plain connected lines in normal mode: the value of each point after the
  // first, as ValueAtPoint reads it. At least 601 entries, more for a wider area.
  std::vector<long double> ValueArray;
  bool ValueArrayFilled = false;

  TNotifyEvent OnArrayFull;
  TNotifyEvent OnArrayNew;
  TNotifyEvent OnGainOverflow;
  TNotifyEvent OnPcmOverflow;
  TNotifyEvent OnPostPaint;
  TMMOscopeDrawLine OnDrawLine;

  void ChangeDesigning(bool Designing) override;

  // The mouse read-out (ShowInfo) shows time and value.

 protected:
  void BevelChanged() override;
  void Paint() override;
  void ApplyMinimumSize(int& Width, int& Height) const override;
  void PaintColumns(bool Full) override { PaintOscope(Full); }
  std::string ReadoutText(int X, int Y) const override;
  virtual void GainOverflow();
  virtual void PcmOverflow();

 private:
  struct TColors;
  void InitScopeData();
  void ComputeEffectBand();
  void ComputeGridDivisions();
  std::int32_t TimeDivisions() const;
  float ValueAtRow(std::int32_t Y) const;
  bool Outside(std::int32_t M) const { return M < bandLow_ || M > bandHigh_; }
  TMMOscopeRow Row(std::int32_t Value, bool Events, bool MagnitudeClip);
  void PaintOscope(bool Full);
  void DrawNormal(TMMDIBCanvas* C, const TColors& K);
  void DrawColumn(TMMDIBCanvas* C, const TColors& K, std::int32_t X);
  void DrawMark(TMMDIBCanvas* C, const TColors& K, std::int32_t X, const TMMOscopeRow& R);
  void DrawCentreLine(TMMDIBCanvas* C, const TColors& K);
  void DrawGridLines(TMMDIBCanvas* C);
  void DrawSelection(TMMDIBCanvas* C, bool Filled, TColor Color);
  void DrawScrollBar(TMMDIBCanvas* C);
  void PaintAmpScale(HDC DC);
  void PaintTimeScale(HDC DC);

  TMMOscopePoints points_;
  TMMOscopeKind kind_ = TMMOscopeKind::okDots;
  TMMOscopeEffect effect_ = TMMOscopeEffect::efNone;
  TColor colors_[crColorRoles];
  std::int32_t barWidth_ = 5;
  std::int32_t steps_ = 1;
  std::int32_t gain8_ = 8;
  bool drawGrid_ = false;
  bool drawMidLine_ = false;
  bool drawAmpScale_ = false;
  bool drawTimeScale_ = false;
  bool accelerate_ = true;

  std::int32_t centre_ = 2;
  std::int32_t bandLow_ = 0;
  std::int32_t bandHigh_ = 0;
  std::int32_t gridDivisions_ = 2;

  // Scroll mode: the column written next, the columns written since the last full
  // repaint, and the end of this control's last connected line.
  std::int32_t scrollX_ = 0;
  std::int32_t columnCount_ = 0;
  POINT lastPoint_{0, 0};
};
