#pragma once
// Where the skinned window goes when it is dragged or settled: it snaps to the desktop's
// edges and to the host window's edges, and docks to the host when it snaps beside, above
// or below it. Pure arithmetic on rectangles (exclusive right and bottom edges); the rule
// that a window lies whole on the desktop is the forms layer's (LiesOn, MovedOnto).

#include <cstdint>
#include <optional>

#include "platform/forms/graphics.h"

constexpr int kSkinWindowWidth = 275;
constexpr int kSkinWindowHeight = 232;
// Edges closer than this (strictly) snap together.
constexpr int kSnapDistance = 20;

struct TSnapRequest {
  TRect Desktop;
  std::optional<TRect> Host;  // the host window's frame; nothing without a host
  TPoint Window;              // the window's stored position before the move
  TPoint Mouse;               // the mouse and press positions in client pixels; equal
  TPoint Press;               // ones settle the window where it is
  // The window's outer size: its frame's once a window manager has framed it (a user may
  // have it decorated), so that the whole frame snaps and docks.
  int Width = kSkinWindowWidth;
  int Height = kSkinWindowHeight;
};

struct TSnapResult {
  TPoint Position;
  bool Docked = false;
  // The offset of the window from the host's bottom-right corner while docked.
  int Dx = 0;
  int Dy = 0;
};

TSnapResult SnapWindow(const TSnapRequest& Request);

// Where a docked window goes when its host's frame is now Host.
TPoint FollowHost(const TRect& Host, int Dx, int Dy);
