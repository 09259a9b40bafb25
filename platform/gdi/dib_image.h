#pragma once
// The bridge from bitmaps to Qt Gui, for the widgets that show them.

#include <QImage>

#include "platform/gdi/gdi_types.h"

// The bitmap as a Qt image, right way up. A top-down 32-bit bitmap is shared, not copied:
// the image is valid while the bitmap lives, and shows what is drawn into it later. Any
// other bitmap is converted into a new RGB32 image (8-bit through its colour table). A
// null image for a null bitmap.
QImage DibImage(HBITMAP Bitmap);
