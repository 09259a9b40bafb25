#pragma once
// The program folder and the names the programs use for their own files.
// Names are written the Windows way ("Project\Default.prj"); here they become real
// paths, matched against the disk without regard to case. Nothing is looked up through
// the current folder or a search path. Case is folded for ASCII letters only; other bytes
// (UTF-8 text) compare exactly.

#include <string>

// The folder of the running executable, or $AURALUX_HOME when it is an absolute path;
// without a trailing separator. "" when the executable's name can't be read: the current
// folder is never taken in its place.
std::string ProgramFolder();

// Tests: the link read for the running executable's name instead of /proc/self/exe ("" goes
// back to it); the link in use before.
std::string SetExecutableLinkForTest(const std::string& Link);

// Name resolved against the program folder (an absolute Name from the root instead; a
// relative Name gives "" when there is no program folder):
// backslashes become slashes, and each component is matched without regard to case
// against what exists on disk (an exact match wins; among several others the first in
// byte order). Components that don't exist, and everything below them, are kept as given.
// A trailing separator is kept; an empty Name gives the program folder.
std::string ResolveProgramPath(const std::string& Name);

// The user's home folder ($HOME, else "/"): where dialogs start that have no folder of
// their own yet (the Windows default "c:\" means nothing here).
std::string HomeFolder();

// The folder of the user's own files (settings files, presets, projects):
// $AURALUX_DATA_DIR when set and not empty, else $XDG_DATA_HOME/auralux when that is an
// absolute path, else ~/.local/share/auralux; without a trailing separator. Not created.
std::string UserDataFolder();

// Name resolved against the user data folder the way ResolveProgramPath resolves it
// against the program folder.
std::string ResolveUserDataPath(const std::string& Name);

// Removes the temporary files that replaces which did not finish (their process gone: a
// crash, a kill -9) left in the settings store's folder and in the user data folder and
// the folders below it (see RemoveStaleTemporaries). The programs call it at start.
void RemoveStaleTemporariesOfUserFolders();

// The program called Name (a plain file name) in the first folder of $PATH that holds it as
// an executable regular file; "" when none does. Only absolute folders of $PATH count: an
// empty or relative entry would mean the current folder, which is never searched.
std::string FindProgramOnSearchPath(const std::string& Name);

// True when the file name Name fits the wildcard Mask as Windows matches them: without
// regard to case, '*' standing for any run of characters and '?' for exactly one (a whole
// UTF-8 sequence). A mask ending in ".*" also takes a name without an extension, so "*.*"
// takes every name.
bool MatchesMask(const std::string& Name, const std::string& Mask);
