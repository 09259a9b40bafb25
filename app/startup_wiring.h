#pragma once
// What the main program connects before its first window: the audio classes' message box
// and busy cursor onto the forms layer's services, the plug-in windows' parent lookup,
// the file classes and the envelope point class, and the user's data folder seeded with
// the shipped defaults. The program calls it once at start; tests call it too. Calling it
// again changes nothing. GUI thread.
void WireProgramStartUp();
