#pragma once
// Where the plug-in's own files live. Any thread.

#include <string>

// The folder of the shared object this code is linked into (the plug-in library, or the
// program that links the effect library statically), with symbolic links resolved; empty
// when it can't be found.
std::string PluginLibraryFolder();

// "Vivifier/017/" below LibraryFolder, both levels created when missing. When that folder
// can't be made or written (a library installed read-only), the same two levels below the
// user's data folder ($XDG_DATA_HOME/auralux, else ~/.local/share/auralux). Ends in a
// slash; empty when neither can be made.
std::string PluginDataFolder(const std::string& LibraryFolder);
