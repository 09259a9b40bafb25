#pragma once
// Labels of the display scales.
//
// Threads: any thread, on its own device context.

#include <string_view>

#include "platform/gdi/gdi_types.h"

// Text in a normal-weight font of FontName and Height pixels (made once for the process),
// in DC's text colour and background mode. Align 0: left-aligned at X, centred on Y; 1: right-aligned at X,
// centred on Y; 2: turned a quarter anticlockwise (reading upwards), centred on X and
// ending at Y.
void DrawScaleText(HDC DC, int X, int Y, std::string_view Text, std::string_view FontName, int Height, int Align);
