#include "plugin/window_snap.h"

#include <cstdlib>

namespace {

bool Near(int A, int B) { return std::abs(A - B) < kSnapDistance; }

// A window edge at Pos (the window Size long on that axis) snaps to the edge Low or High
// near it.
void SnapToEdges(int& Pos, int Size, int Low, int High) {
  if (Near(Pos, Low)) Pos = Low;
  if (Near(Pos + Size, High)) Pos = High - Size;
}

// Whether the window, where it was (Was, Size long on this axis), lies in the band beside
// a host spanning Low..High, with the snap distance to spare. In real arithmetic, so an
// odd host size does not shift the band by half a pixel.
bool InBand(int Was, double Size, int Low, int High) {
  return std::abs(Was - (Low + High) / 2.0 + Size / 2.0) < (High - Low) / 2.0 + Size / 2.0 + kSnapDistance;
}

// Docks the window against the host along one axis: its far side to the host's near side
// (Low), or its near side to the host's far side (High). Once docked, the window's edges
// along the other axis (Across, the window AcrossSize long) snap to the host's edges there.
bool DockBeside(int& Pos, int Size, int Low, int High, int& Across, int AcrossSize, int AcrossLow, int AcrossHigh) {
  if (Near(Pos + Size, Low))
    Pos = Low - Size;
  else if (Near(Pos, High))
    Pos = High;
  else
    return false;
  SnapToEdges(Across, AcrossSize, AcrossLow, AcrossHigh);
  return true;
}

}  // namespace

TSnapResult SnapWindow(const TSnapRequest& R) {
  const int W = R.Width;
  const int H = R.Height;
  TSnapResult out;
  int x = R.Window.X + R.Mouse.X - R.Press.X;
  int y = R.Window.Y + R.Mouse.Y - R.Press.Y;
  SnapToEdges(x, W, R.Desktop.Left, R.Desktop.Right);
  SnapToEdges(y, H, R.Desktop.Top, R.Desktop.Bottom);

  if (R.Host) {
    const TRect& h = *R.Host;
    // Beside the host, then above or below it; the band tests look at where the window was.
    if (InBand(R.Window.Y, H, h.Top, h.Bottom) && DockBeside(x, W, h.Left, h.Right, y, H, h.Top, h.Bottom))
      out.Docked = true;
    if (InBand(R.Window.X, W - 1, h.Left, h.Right) && DockBeside(y, H, h.Top, h.Bottom, x, W, h.Left, h.Right))
      out.Docked = true;
    if (out.Docked) {
      out.Dx = x - h.Right;
      out.Dy = y - h.Bottom;
    }
  }
  out.Position = TPoint{x, y};
  return out;
}

TPoint FollowHost(const TRect& Host, int Dx, int Dy) { return TPoint{Host.Right + Dx, Host.Bottom + Dy}; }

