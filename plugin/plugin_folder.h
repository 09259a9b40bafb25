#pragma once
// Where the plug-in's own files live. Any thread.

#include <initializer_list>
#include <string>
#include <string_view>

// The folder of the shared object this code is linked into (the plug-in library, or the
// program that links the effect library statically), with symbolic links resolved; empty
// when it can't be found. The files shipped with the plug-in (its skin, its help page) are
// read from "Vivifier/017/" below it.
std::string PluginLibraryFolder();

// The folder of the user's own plug-in files (the preset file, copies of the skins chosen):
// "Vivifier/017/" in the user data folder ($AURALUX_DATA_DIR, else $XDG_DATA_HOME/auralux,
// else ~/.local/share/auralux), both levels made when missing, so an installed read-only
// program keeps nothing of a user's and two users share nothing. Each of Defaults (plain file
// names) that the folder lacks and LibraryFolder's "Vivifier/017/" holds (shipped there, or
// left by a version that kept its files beside the library) is copied in first; a user's
// file is never replaced. Ends in a slash; empty when the folder can't be made or written.
std::string PluginDataFolder(const std::string& LibraryFolder, std::initializer_list<std::string_view> Defaults);
