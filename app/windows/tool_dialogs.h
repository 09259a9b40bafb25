#pragma once
// The file dialogs the tool windows share: an open dialog for an existing WAV file, and a
// save dialog for a new one that adds ".wav" to a name without an extension and asks
// before it replaces a file; and the warning a tool gives before it refuses a target.

#include <string>

class TComponent;
class TOpenDialog;
class TSaveDialog;

TOpenDialog* MakeWaveOpenDialog(TComponent* Owner, const std::string& Name);
TSaveDialog* MakeWaveSaveDialog(TComponent* Owner, const std::string& Name);

// True, after warning the user (kTargetIsSourceText), when writing Target would write the
// file Source (ResolvesToSource); the tool then writes nothing. GUI thread.
bool WarnIfTargetIsSource(const std::string& Source, const std::string& Target);
