#pragma once
// The start-up wiring of discgrab, called once before the first window (tests call it
// too): the audio classes' message box and busy cursor go to the forms layer's services,
// the wave file class is registered and its free-space check also minds the file-size
// limit, and the compression manager's format chooser is the
// Qt dialog offering the formats CD audio can be converted into.
void InitializeDiscGrab();
