#pragma once
// Where the main window puts its centred parts when its size changes. Divisions truncate
// toward zero, as the window has always placed them.

// The title: (FormWidth - ControlWidth - 100) div 2 + 50.
int TitleLeft(int FormWidth, int ControlWidth);
// The slider and settings panels: FormWidth div 2 - ControlWidth div 2.
int CentredLeft(int FormWidth, int ControlWidth);
