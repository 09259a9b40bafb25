#pragma once
// Whole-file reads, and replacement of a file's contents that a crash or a concurrent
// reader never sees half done.

#include <string>
#include <string_view>

// Reads the whole file into Data. 0 on success, else the errno value (ENOENT when the
// file does not exist, EISDIR or ENOTREGULAR when it is a folder or no regular file; Data
// is then empty).
int ReadWholeFile(const std::string& FileName, std::string& Data);

// Replaces the contents of FileName by Data: a temporary file beside it is written,
// flushed to disk and renamed over it, so a reader or a crash sees either the old contents
// or the new ones. A symbolic link is followed and its
// target replaced. An existing file keeps its permission bits; a new one gets NewFileMode
// less the umask. 0 on success, else the errno value (the old file is then untouched).
int ReplaceFileContents(const std::string& FileName, std::string_view Data, unsigned NewFileMode = 0666);
