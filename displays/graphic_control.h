#pragma once
// The base of every analysis display: a control with a three-dimensional border (the
// bevel) that draws through the graphics layer into a picture shown by its widget.
//
// Threads: properties are set on the GUI thread. Paint runs on the GUI thread when the
// widget repaints; PaintDirect runs the given drawing on the calling thread (a streaming
// thread may call it) and asks for the widget's repaint: at once on the GUI thread, queued
// to it from any other. Both hold DisplayLock() while they draw.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "engine/mm_object.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/form.h"
#include "platform/forms/frame_control.h"
#include "platform/gdi/gdi_types.h"

// The system colours the displays use, in the class library's encoding (high bit set,
// the system colour index below). ColorToRGB turns them into plain colours.
constexpr TColor clWindowFrame = static_cast<TColor>(0x80000006u);
constexpr TColor clBtnFace = static_cast<TColor>(0x8000000Fu);
constexpr TColor clBtnShadow = static_cast<TColor>(0x80000010u);
constexpr TColor clBtnHighlight = static_cast<TColor>(0x80000014u);

// The one lock of all display drawing: drawing passes on the canvases, and the pictures
// of the display controls (their FrameLock). A single lock keeps threads that draw a
// canvas and then its control from waiting on each other in opposite orders.
std::recursive_mutex& DisplayLock();

// A plain $00BBGGRR colour: system colours are looked up (the classic 3-D scheme), clDefault
// counts as clBtnFace, anything else is masked to its low 24 bits.
COLORREF ColorToRGB(TColor Color);

using TBevelWidth = std::int32_t;   // 1 and up
using TBorderWidth = std::int32_t;  // 0 and up

// Border settings of a display. Every setter stores a different value, then DoChange.
class TMMBevel : public TMMObject {
 public:
  TMMBevel();
  std::string ClassName() const override { return "TMMBevel"; }
  // Another bevel: all settings copied with one OnChange; anything else raises
  // EConvertError as the base assignment does.
  void Assign(const TPersistent* Source) override;

  TBevelCut GetBevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut Value);
  TBevelCut GetBevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut Value);
  TBevelWidth GetBevelInnerWidth() const { return bevelInnerWidth_; }
  void SetBevelInnerWidth(TBevelWidth Value);
  TBevelWidth GetBevelOuterWidth() const { return bevelOuterWidth_; }
  void SetBevelOuterWidth(TBevelWidth Value);
  TBorderStyle GetBorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle Value);
  TBorderWidth GetBorderWidth() const { return borderWidth_; }
  void SetBorderWidth(TBorderWidth Value);
  TBorderWidth GetBorderSpace() const { return borderSpace_; }
  void SetBorderSpace(TBorderWidth Value);

  // Index 0..5: BorderColor, BorderSpaceColor, InnerLightColor, InnerShadowColor,
  // OuterLightColor, OuterShadowColor. Another index only calls DoChange.
  TColor GetColor(int Index) const;
  void SetColor(int Index, TColor Value);
  TColor GetBorderColor() const { return GetColor(0); }
  void SetBorderColor(TColor Value) { SetColor(0, Value); }
  TColor GetBorderSpaceColor() const { return GetColor(1); }
  void SetBorderSpaceColor(TColor Value) { SetColor(1, Value); }
  TColor GetInnerLightColor() const { return GetColor(2); }
  void SetInnerLightColor(TColor Value) { SetColor(2, Value); }
  TColor GetInnerShadowColor() const { return GetColor(3); }
  void SetInnerShadowColor(TColor Value) { SetColor(3, Value); }
  TColor GetOuterLightColor() const { return GetColor(4); }
  void SetOuterLightColor(TColor Value) { SetColor(4, Value); }
  TColor GetOuterShadowColor() const { return GetColor(5); }
  void SetOuterShadowColor(TColor Value) { SetColor(5, Value); }

  // Pixels the border takes on each side.
  std::int32_t GetBevelExtent() const;
  // Draws the border inside Rect on DC and returns the rectangle left inside it. Without
  // DrawBorder the border (BorderWidth) only takes its room.
  virtual void PaintBevel(HDC DC, const RECT& Rect, bool DrawBorder, RECT& InnerRect) const;

 private:
  // Stores a setting; when it changed, tells the owner.
  template <class T>
  void Change(T& Field, T Value);

  TBevelCut bevelInner_ = TBevelCut::bvNone;
  TBevelCut bevelOuter_ = TBevelCut::bvLowered;
  TBevelWidth bevelInnerWidth_ = 1;
  TBevelWidth bevelOuterWidth_ = 1;
  TBorderStyle borderStyle_ = TBorderStyle::bsNone;
  TBorderWidth borderWidth_ = 0;
  TBorderWidth borderSpace_ = 0;
  TColor colors_[6];
};

// A three-dimensional frame of Width pixels inside R: TopLeft on the top and left edges,
// BottomRight on the bottom and right; R shrinks by Width on every side.
void Frame3D(HDC DC, RECT& R, COLORREF TopLeft, COLORREF BottomRight, int Width);

class TMMGraphicControl : public TFrameControl {
 public:
  explicit TMMGraphicControl(TComponent* AOwner);
  std::string ClassName() const override { return "TMMGraphicControl"; }

  TMMBevel* GetBevel() const { return bevel_; }
  // Copies the settings into this control's own bevel.
  void SetBevel(const TMMBevel* Value);
  std::int32_t GetBevelExtent() const;
  // (0, 0, Width, Height) shrunk by the bevel extent on every side.
  void GetInnerRect(RECT& R) const;

  bool GetTransparent() const { return transparent_; }
  void SetTransparent(bool Value);

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  // The size the picture has (the control's size, also readable off the GUI thread).
  int FrameWidth() const { return frameWidth_; }
  int FrameHeight() const { return frameHeight_; }

  // The device context of the control's picture, valid while Paint or a PaintDirect
  // procedure runs (null otherwise). Coordinates are the control's own.
  HDC Canvas() const { return canvasDC_; }

  // Draws at once from the calling thread: when the control is visible and has a parent,
  // runs Proc with Canvas() set up on the control's picture, then asks for the widget's
  // repaint (queued to the GUI thread from another thread).
  void PaintDirect(const std::function<void()>& Proc);

  virtual void UpdateDesigning(bool Designing);
  virtual void ChangeDesigning(bool Designing);

 protected:
  void BeforeDestruction() override;
  // The bevel changed: repaint. Displays override it to lay themselves out again.
  virtual void BevelChanged();
  // Draws the whole control on Canvas(): the bevel, then the inside in Color unless
  // Transparent.
  virtual void Paint();
  void Resized() override;
  TFramePixels PaintFrame() override;

 private:
  // FrameLock held: a picture of the current size, selected into the frame's context.
  bool PrepareFrame();
  // Runs Draw with Canvas() on the prepared picture; Canvas() is null again afterwards,
  // also when Draw throws.
  void DrawOnFrame(const std::function<void()>& Draw);

  TMMBevel* bevel_;
  bool transparent_ = false;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  HDC frameDC_ = nullptr;
  HBITMAP frameBitmap_ = nullptr;
  HBITMAP frameOld_ = nullptr;
  HDC canvasDC_ = nullptr;
  // The picture was drawn by PaintDirect since the last repaint, so the repaint only shows it.
  bool frameDrawn_ = false;
  bool destroying_ = false;
};
