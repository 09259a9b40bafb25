#pragma once
// The file dialogs the tool windows share: an open dialog for an existing WAV file, and a
// save dialog for a new one that adds ".wav" to a name without an extension and asks
// before it replaces a file.

#include <string>

class TComponent;
class TOpenDialog;
class TSaveDialog;

TOpenDialog* MakeWaveOpenDialog(TComponent* Owner, const std::string& Name);
TSaveDialog* MakeWaveSaveDialog(TComponent* Owner, const std::string& Name);
