#pragma once
// The one message box the audio classes show themselves (a refused setting), without
// reaching for the windowing layers: the programs install a hook that shows it through
// their message-box service; without one the text goes to standard error.

#include <functional>
#include <string>

// Caption, text; a box with an OK button. Called on the main thread.
using TMMMessageBoxHook = std::function<void(const std::string& Caption, const std::string& Text)>;

// Installs Hook (an empty hook restores the default) and returns the previous one.
TMMMessageBoxHook SetMMMessageBoxHook(TMMMessageBoxHook Hook);
void MMShowMessageBox(const std::string& Caption, const std::string& Text);
