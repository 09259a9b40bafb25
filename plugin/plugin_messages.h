#pragma once
// The plug-in's message boxes go through this one function. The plug-in window connects it
// to the forms layer; until a handler is installed the texts go to standard error and a
// question gets its default answer. Window thread.

#include <functional>
#include <string>

enum class TPluginMessageKind {
  pmError,        // an error, OK button
  pmInformation,  // a notice, OK button
  pmConfirm,      // Yes/No with a warning icon, No as the default
};

// True for OK or Yes.
using TPluginMessageHandler =
    std::function<bool(const std::string& Text, const std::string& Caption, TPluginMessageKind Kind)>;

// An empty handler restores the standard-error default.
void SetPluginMessageHandler(TPluginMessageHandler Handler);
bool PluginMessage(const std::string& Text, const std::string& Caption, TPluginMessageKind Kind);
