#pragma once
// Documents and programs of the program folder opened through the shell's "open" verb:
// always by absolute path from the program folder, never through the current folder or a
// search path. A name ending in ".exe" stands for the program of that name without the
// ending, as the shell starts it ("discgrab.exe" starts discgrab). GUI thread only.

#include <string>

#include "platform/win/types.h"

// The absolute name to hand to the shell for Name ("Help\Sonobrite.html",
// "VB Cable\VBCABLE_Setup.exe"), resolved against the program folder without regard to
// case; empty when the file it stands for is not there.
std::string ProgramFileToOpen(const std::string& Name);

// Opens Name with the shell (no parameters, shown normally) and returns true when it
// started. A missing file, or one the shell could not start, gives a message naming it.
bool OpenProgramFile(HWND Owner, const std::string& Name);
