#pragma once
// Memory device contexts: a bitmap to draw on, the selected palette, pen, brush and font,
// text colours, the stretch mode, a window origin and a clip rectangle.
//
// A context belongs to one thread at a time; the objects selected into it must not be
// changed by another thread while it draws.

#include "platform/gdi/gdi_object.h"

class DeviceContext {
 public:
  DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;
  ~DeviceContext();

  HBITMAP Bitmap() const { return bitmap_; }
  HPALETTE Palette() const { return palette_; }
  HPEN Pen() const { return pen_; }
  HBRUSH Brush() const { return brush_; }
  HFONT Font() const { return font_; }
  HGDIOBJ Select(HGDIOBJ Object);
  HPALETTE SelectPalette(HPALETTE Palette);

  COLORREF textColor = 0;
  COLORREF bkColor = 0x00FFFFFF;
  int bkMode = 2;  // OPAQUE
  int stretchMode = 1;  // BLACKONWHITE
  POINT windowOrg{0, 0};
  POINT penPos{0, 0};
  bool paletteBackground = false;

  // Logical to device coordinates.
  LONG DeviceX(LONG X) const { return X - windowOrg.x; }
  LONG DeviceY(LONG Y) const { return Y - windowOrg.y; }
  // The device pixels drawing may touch: the bitmap less the clip. Empty for the stock
  // bitmap a new context starts with.
  RECT DeviceClip() const;
  // Narrows the clip to R (device coordinates).
  void IntersectDeviceClip(const RECT& R);

 private:
  HBITMAP bitmap_;
  HPALETTE palette_;
  HPEN pen_;
  HBRUSH brush_;
  HFONT font_;
  bool clipped_ = false;
  RECT clip_{0, 0, 0, 0};
};

// A memory context holding a 1x1 stock bitmap, on which nothing is drawn until a bitmap is
// selected. The model context is not needed.
HDC CreateCompatibleDC(HDC DC);
BOOL DeleteDC(HDC DC);
// Selects a bitmap, pen, brush or font and returns the one it replaces (null on failure:
// a palette, which goes through SelectPalette, or a bitmap already selected elsewhere).
HGDIOBJ SelectObject(HDC DC, HGDIOBJ Object);
HPALETTE SelectPalette(HDC DC, HPALETTE Palette, BOOL ForceBackground);
// The number of entries mapped: the selected palette's size. Screens are true-colour, so
// nothing else changes.
UINT RealizePalette(HDC DC);
// Every screen is a 32-bit true-colour device at 96 dpi without a system palette.
int GetDeviceCaps(HDC DC, int Index);
// 0: there is no system palette.
UINT GetSystemPaletteEntries(HDC DC, UINT Start, UINT Count, PALETTEENTRY* Entries);
int SetStretchBltMode(HDC DC, int Mode);
int GetStretchBltMode(HDC DC);
// Drawing here is immediate.
BOOL GdiFlush();

// The colour table of the 8-bit bitmap selected into DC, entries Start.. cut at its end;
// the number of entries read or written (0 without an 8-bit bitmap). Changing the table
// changes what the bitmap shows without touching its pixels.
UINT GetDIBColorTable(HDC DC, UINT Start, UINT Count, RGBQUAD* Colors);
UINT SetDIBColorTable(HDC DC, UINT Start, UINT Count, const RGBQUAD* Colors);

BOOL SetWindowOrgEx(HDC DC, int X, int Y, POINT* Old);
BOOL GetWindowOrgEx(HDC DC, POINT* Origin);
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
// Clip to the logical rectangle; the kind of region left.
int IntersectClipRect(HDC DC, int Left, int Top, int Right, int Bottom);
// The clip in logical coordinates.
int GetClipBox(HDC DC, RECT* Rect);
BOOL RectVisible(HDC DC, const RECT* Rect);

COLORREF SetTextColor(HDC DC, COLORREF Color);
COLORREF GetTextColor(HDC DC);
COLORREF SetBkColor(HDC DC, COLORREF Color);
COLORREF GetBkColor(HDC DC);
int SetBkMode(HDC DC, int Mode);
int GetBkMode(HDC DC);
BOOL MoveToEx(HDC DC, int X, int Y, POINT* Old);

// Rectangle helpers of the same interface.
BOOL SetRect(RECT* Rect, int Left, int Top, int Right, int Bottom);
BOOL IsRectEmpty(const RECT* Rect);
BOOL IntersectRect(RECT* Dest, const RECT* A, const RECT* B);
BOOL OffsetRect(RECT* Rect, int DX, int DY);
BOOL InflateRect(RECT* Rect, int DX, int DY);
