#pragma once
// The off-screen surface of the displays: a memory device context holding an 8-bit
// (palette) or 24-bit DIB, with an optional background picture, palette realisation and
// animated palette entries; direct drawing operations that write its pixel memory; and
// TMMDIBGraphicControl, the display base that owns one such canvas.
//
// Pixel memory: bottom-up rows padded to 4 bytes; the operations take top-down
// coordinates. The drawing colour is a 32-bit word: at 8 bits the palette index in all
// four bytes, at 24 bits the TColor value (red in the low byte), stored blue, green, red.
//
// Threads: a drawing pass (DIB_InitDrawing .. DIB_DoneDrawing) may run on any thread; it
// holds one process-wide lock, so passes of different threads, and DIB_BitBlt, serialise.
// Passes must not nest on one thread. Properties are set on the GUI thread, outside a
// pass. The direct operations take no lock of their own and run only inside a pass; they
// never write outside the clipping rectangle and never allocate.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "displays/dib_bitmap.h"
#include "displays/graphic_control.h"
#include "engine/mm_errors.h"
#include "platform/gdi/dib_format.h"
#include "platform/gdi/gdi_types.h"

class TMMDIBGraphicControl;

class TMMDIBCanvas {
 public:
  explicit TMMDIBCanvas(TMMDIBGraphicControl* Control);
  TMMDIBCanvas(const TMMDIBCanvas&) = delete;
  TMMDIBCanvas& operator=(const TMMDIBCanvas&) = delete;
  ~TMMDIBCanvas();

  // The memory device context with the drawing DIB selected, rebuilt first when stale.
  // GDI text and shapes may be drawn on it outside a pass.
  HDC Handle();
  bool HandleAllocated() const { return handleAllocated_; }

  int GetBitsPerPixel() const { return bitsPerPixel_; }
  // 8 or 24, else EMMDIBError "Bitlength not supported yet".
  void SetBitsPerPixel(int Value);
  bool GetPaletteRealize() const { return paletteRealize_; }
  void SetPaletteRealize(bool Value);
  bool GetPaletteMapped() const { return paletteMapped_; }
  void SetPaletteMapped(bool Value) { paletteMapped_ = Value; }
  TMMDIBBitmap* GetBackGroundBitmap() { return &backGround_; }
  // Copies Value (null empties the background); the DIB is rebuilt.
  void SetBackGroundBitmap(const TMMDIBBitmap* Value);
  bool GetStretchBackGround() const { return stretchBackGround_; }
  void SetStretchBackGround(bool Value);
  int GetWidth() const { return width_; }
  void SetWidth(int Value) { SetBounds(0, 0, Value, height_); }
  int GetHeight() const { return height_; }
  void SetHeight(int Value) { SetBounds(0, 0, width_, Value); }
  // Only the size counts; a new size marks the DIB stale.
  void SetBounds(int Left, int Top, int Width, int Height);
  RECT ClipRect() const { return clip_; }

  // Keeps a copy of the palette (version 0x300 or later, at most 256 entries; entries
  // 10..246 are used) or drops it for null; the DIB is rebuilt.
  void SetLogPalette(const LOGPALETTE* LogPalette);
  HPALETTE Palette() const { return palette_; }
  void UpdateDIB();
  // Refused during a pass: EMMDIBError "<control class>: Attempt to create new DIB while
  // initialized for drawing", the DIB left as it was.
  void RecreateDIB();

  // The pixels of the drawing DIB and of the background (null without one).
  BYTE* DIBBits() const { return bits_; }
  const BYTE* BackGroundBits() const { return bgBits_; }
  std::int64_t RowBytes() const { return DibRowBytes(std::int64_t{info_.bmiHeader.biWidth} * bitsPerPixel_); }

  // Copies (Dest.left, Dest.top, width Dest.right, height Dest.bottom) from (SrcX, SrcY)
  // onto DC, through the palette when PaletteRealize.
  void DIB_BitBlt(HDC DC, const RECT& Dest, int SrcX, int SrcY);
  // The raw value showing Color: nearest palette index at 8 bits, RGB at 24.
  std::uint32_t DIB_ColorToIndex(TColor Color) const;
  void DIB_SetTColor(TColor Color);
  void DIB_SetColor(std::uint32_t Value);
  std::uint32_t DIB_Color() const { return color_; }

  // Animated palette entries: the last N entries below 247.
  int GetAnimatedColors() const { return static_cast<int>(reserved_.size()); }
  // 0..236, else EMMDIBError "Invalid count of animated colors".
  void SetAnimatedColors(int Value);
  int AnimatedColorIndex(int Index) const { return firstAnimated_ + Index; }
  void SetAnimatedColor(int Index, TColor Color);
  void BeginAnimate();
  void EndAnimate();

  // A drawing pass.
  void DIB_InitDrawing();
  void DIB_DoneDrawing();
  bool Drawing() const { return !idle_; }

  // Direct operations (inside a pass). Runs exclude their end coordinate.
  void DIB_SetPixel(int X, int Y, std::uint32_t Color);
  // The index (8 bits) or TColor (24 bits) of the pixel; -1 outside the clip.
  std::int32_t DIB_GetPixel(int X, int Y) const;
  void DIB_MoveTo(int X, int Y);
  void DIB_LineTo(int X, int Y);
  void DIB_Line(int X1, int Y1, int X2, int Y2);
  void DIB_NotXorLine(int X1, int Y1, int X2, int Y2);
  void DIB_HLine(int X1, int X2, int Y);
  void DIB_HLineDashed(int X1, int X2, int Y);
  void DIB_HLineDotted(int X1, int X2, int Y, int Gap);
  void DIB_VLine(int X, int Y1, int Y2);
  void DIB_VLineDashed(int X, int Y1, int Y2);
  void DIB_VLineDotted(int X, int Y1, int Y2, int Gap);
  void DIB_XorVLine(int X, int Y1, int Y2);
  void DIB_NotXorVLine(int X, int Y1, int Y2);
  // Count palette indices down column X from row Y (8 bits only).
  void DIB_VLineBits(int X, int Y, const BYTE* Data, int Count);
  void DIB_Rectangle(int X1, int Y1, int X2, int Y2);
  void DIB_FillRect(const RECT& R);
  void DIB_XorRect(const RECT& R);
  void DIB_FillRectDotted(const RECT& R, bool Dotted);
  void DIB_Clear();
  // Source: pixels of exactly this canvas's geometry (the background, another canvas of
  // the same size and depth, or this one); overlapping blocks copy correctly.
  void DIB_CopyDIBBits(const BYTE* Source, int DstX, int DstY, int Width, int Height, int SrcX, int SrcY);
  void DIB_FillEllipse(int CX, int CY, int RX, int RY);
  // Degrees, 0 to the right, anticlockwise on the screen.
  void DIB_Arc(int CX, int CY, int StartAngle, int EndAngle, int RX, int RY);

 private:
  void CreateHandle();
  void CreateDIB();
  void FreeDIB();
  std::string OwnerClassName() const;
  bool InClip(int X, int Y) const {
    return X >= clip_.left && X < clip_.right && Y >= clip_.top && Y < clip_.bottom;
  }
  // Inline: the line, dot and pixel loops call it per pixel.
  BYTE* PixelAddress(int X, int Y) const {
    return bits_ + (std::int64_t{info_.bmiHeader.biHeight} - 1 - Y) * RowBytes() + std::int64_t{X} * (bitsPerPixel_ / 8);
  }
  template <class Op>
  void LinePixels(int X1, int Y1, int X2, int Y2, Op&& op);
  void Run(int X1, int X2, int Y, std::uint32_t Value, bool Xor);
  void Column(int X, int Y1, int Y2, std::uint32_t Value, bool Xor);
  void PutPixel(int X, int Y, std::uint32_t Value, bool Xor);

  TMMDIBGraphicControl* control_;
  HDC dc_ = nullptr;
  bool handleAllocated_ = false;
  int bitsPerPixel_ = 8;
  HBITMAP oldBitmap_ = nullptr;
  HBITMAP dib_ = nullptr;
  HBITMAP bgDib_ = nullptr;
  BITMAPINFO info_{};
  HPALETTE palette_ = nullptr;
  std::unique_ptr<LOGPALETTE> logPalette_;
  bool paletteRealize_ = false;
  bool paletteMapped_ = false;
  BYTE* bits_ = nullptr;
  BYTE* bgBits_ = nullptr;
  int width_ = 1;
  int height_ = 1;
  RECT clip_{0, 0, 1, 1};
  TMMDIBBitmap backGround_;
  bool stretchBackGround_ = true;
  bool stale_ = true;
  bool idle_ = true;
  int firstAnimated_ = 256;
  std::vector<COLORREF> reserved_;
  int animateNesting_ = 0;
  std::vector<COLORREF> pending_;
  int animatedCount_ = 0;
  // Drawing state of the open pass.
  std::uint32_t color_ = 0;
  POINT pen_{0, 0};
};

class TMMDIBGraphicControl : public TMMGraphicControl {
 public:
  explicit TMMDIBGraphicControl(TComponent* AOwner);
  std::string ClassName() const override { return "TMMDIBGraphicControl"; }

  TMMDIBCanvas* DIBCanvas() const { return canvas_.get(); }

  std::intptr_t Tag2 = 0;

  virtual void SetBitsPerPixel(int Value);
  int GetBitsPerPixel() const { return canvas_->GetBitsPerPixel(); }
  // Inside a pass: the background picture when there is one, else the control's Color.
  virtual void ClearBackground();

  TMMDIBBitmap* GetBackGroundDIB() { return &backGroundDIB_; }
  void SetBackGroundDIB(const TMMDIBBitmap* Value) { backGroundDIB_.Assign(Value); }
  bool GetUseBackGroundDIB() const { return useBackGroundDIB_; }
  void SetUseBackGroundDIB(bool Value);
  bool GetPaletteRealize() const { return canvas_->GetPaletteRealize(); }
  void SetPaletteRealize(bool Value);
  bool GetPaletteMapped() const { return canvas_->GetPaletteMapped(); }
  void SetPaletteMapped(bool Value);
  // The canvas palette with PaletteRealize, else null.
  HPALETTE GetPalette() const;

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void Loaded() override;

 protected:
  void BackGroundDIBChanged();
  // Gives the picture and Companion (a canvas drawn alongside it) the depth Value.
  // Companion refuses a depth it cannot take before anything changes. False when the
  // depth stays as it was.
  bool ChangeBitsPerPixel(int Value, TMMDIBCanvas& Companion);

 private:
  std::unique_ptr<TMMDIBCanvas> canvas_;
  TMMDIBBitmap backGroundDIB_;
  bool useBackGroundDIB_ = false;
  bool loadedUseBackGroundDIB_ = false;
};
