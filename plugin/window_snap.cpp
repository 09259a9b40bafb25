#include "plugin/window_snap.h"

#include <cstdlib>

namespace {

bool Near(int A, int B) { return std::abs(A - B) < kSnapDistance; }

}  // namespace

TSnapResult SnapWindow(const TSnapRequest& R) {
  constexpr int W = kSkinWindowWidth;
  constexpr int H = kSkinWindowHeight;
  TSnapResult out;
  int x = R.Window.X + R.Mouse.X - R.Press.X;
  int y = R.Window.Y + R.Mouse.Y - R.Press.Y;
  if (Near(x, R.Desktop.Left)) x = R.Desktop.Left;
  if (Near(x + W, R.Desktop.Right)) x = R.Desktop.Right - W;
  if (Near(y, R.Desktop.Top)) y = R.Desktop.Top;
  if (Near(y + H, R.Desktop.Bottom)) y = R.Desktop.Bottom - H;

  if (R.Host) {
    const TRect& h = *R.Host;
    // The band tests look at where the window was, in real arithmetic so an odd host size
    // does not shift the bands by half a pixel.
    const double hostMidY = (h.Top + h.Bottom) / 2.0;
    const double hostMidX = (h.Left + h.Right) / 2.0;
    if (std::abs(R.Window.Y - hostMidY + H / 2.0) < (h.Bottom - h.Top) / 2.0 + H / 2.0 + kSnapDistance) {
      bool docked = false;
      if (Near(x + W, h.Left)) {
        x = h.Left - W;
        docked = true;
      } else if (Near(x, h.Right)) {
        x = h.Right;
        docked = true;
      }
      if (docked) {
        if (Near(y, h.Top)) y = h.Top;
        if (Near(y + H, h.Bottom)) y = h.Bottom - H;
        out.Docked = true;
      }
    }
    if (std::abs(R.Window.X - hostMidX + (W - 1) / 2.0) < (h.Right - h.Left) / 2.0 + (W - 1) / 2.0 + kSnapDistance) {
      bool docked = false;
      if (Near(y + H, h.Top)) {
        y = h.Top - H;
        docked = true;
      } else if (Near(y, h.Bottom)) {
        y = h.Bottom;
        docked = true;
      }
      if (docked) {
        if (Near(x, h.Left)) x = h.Left;
        if (Near(x + W, h.Right)) x = h.Right - W;
        out.Docked = true;
      }
    }
    if (out.Docked) {
      out.Dx = x - h.Right;
      out.Dy = y - h.Bottom;
    }
  }
  out.Position = TPoint{x, y};
  return out;
}

TPoint FollowHost(const TRect& Host, int Dx, int Dy) { return TPoint{Host.Right + Dx, Host.Bottom + Dy}; }
