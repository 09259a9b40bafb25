#pragma once
// The start-up wiring of discgrab, called once before the first window (tests call it
// too): the audio classes' message box and busy cursor go to the forms layer's services,
// the wave file class is registered and its free-space check also minds the file-size
// limit, the compression manager's format chooser is the Qt dialog offering the formats CD
// audio can be converted into, and the CD reader is handed the "/G" flag of the command
// line.

#include <string>
#include <vector>

// Whether the program's Arguments (the program's name left out) hold "/G" or "-G", in
// either case.
bool HasFlagG(const std::vector<std::string>& Arguments);

void InitializeDiscGrab(const std::vector<std::string>& Arguments = {});
