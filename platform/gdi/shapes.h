#pragma once
// Lines, rectangles and ellipses with the selected pen and brush, with GDI's conventions:
// a line leaves out its end point, and a shape's bounding rectangle leaves out its right
// column and bottom row. Coordinates are logical; nothing is drawn outside the clip.

#include "platform/gdi/gdi_types.h"

// The colour the pixel took, CLR_INVALID outside the clip.
COLORREF SetPixel(HDC DC, int X, int Y, COLORREF Color);
// The colour of a pixel, CLR_INVALID outside the clip.
COLORREF GetPixel(HDC DC, int X, int Y);
// From the pen position to (X, Y), which becomes the pen position.
BOOL LineTo(HDC DC, int X, int Y);
// Lines through the points in turn; the last point is left out and the pen stays put.
BOOL Polyline(HDC DC, const POINT* Points, int Count);
// Outline with the pen, inside with the brush. With the null pen the brush fills one
// pixel less to the right and bottom, as in GDI.
BOOL Rectangle(HDC DC, int Left, int Top, int Right, int Bottom);
// The ellipse inscribed in the rectangle: outline with the pen, inside with the brush.
BOOL Ellipse(HDC DC, int Left, int Top, int Right, int Bottom);
// Fills Left <= x < Right, Top <= y < Bottom with Brush (not the selected one); nothing
// when the rectangle is empty.
int FillRect(HDC DC, const RECT* Rect, HBRUSH Brush);
// A one-pixel frame along the inside of the rectangle, with Brush.
int FrameRect(HDC DC, const RECT* Rect, HBRUSH Brush);
