#pragma once
// Documents and programs opened through the shell's "open" verb: files of the program
// folder always by absolute path from the program folder, never through the current folder
// or a search path. A name ending in ".exe" stands for the program of that name without the
// ending ("discgrab.exe" is the program discgrab). GUI thread only.

#include <string>

#include "platform/win/types.h"

// The message for a file of the program that is not there, by its full name.
std::string MissingProgramFileText(const std::string& Path);
// The message for something the desktop could not open.
std::string CannotOpenText(const std::string& What);

// The full name of the program-folder file Name stands for ("Help\Sonobrite.html",
// "VB Cable\VBCABLE_Setup.exe"), matched without regard to case; empty when it is not there.
std::string ProgramFileToOpen(const std::string& Name);
// The same, with a message naming the missing file when it is not there.
std::string ExistingProgramFile(const std::string& Name);

// Target (a full file name or an address) through the shell, shown normally, without
// parameters; true when it started, else after a message saying it could not be opened.
bool OpenWithShell(HWND Owner, const std::string& Target);
// ExistingProgramFile, then OpenWithShell.
bool OpenProgramFile(HWND Owner, const std::string& Name);
