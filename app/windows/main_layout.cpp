/*
 * Computes left edges that centre the main window's title and panels.
 */
#include "app/windows/main_layout.h"

// For example, form 800 and control 300 give 400 / 2 + 50 = 250.
int TitleLeft(int FormWidth, int ControlWidth) { return (FormWidth - ControlWidth - 100) / 2 + 50; }

int CentredLeft(int FormWidth, int ControlWidth) { return FormWidth / 2 - ControlWidth / 2; }
