#pragma once
// Names of the files the tools write from a source file: the source's name with its
// extension replaced, and the check that keeps a tool from writing over its own source.
// Plain functions, any thread.

#include <string>

// FileName without its extension (the part of the last name after its last '.', if
// any; a name that starts with its only '.' has none), followed by Tail: "a/song.wav"
// with ".Mp3" gives "a/song.Mp3", "a/take" gives "a/take.Mp3".
std::string ReplaceExtension(const std::string& FileName, const std::string& Tail);

// The name without its folder, and the folder without the name (empty for a bare name).
std::string NameWithoutFolder(const std::string& FileName);
std::string FolderOf(const std::string& FileName);

// True when writing Target would write the file Source: the same file reached through
// another name, a link or another letter case (when both exist), or the same path once
// "." and ".." are resolved.
bool ResolvesToSource(const std::string& Source, const std::string& Target);

// The message a tool shows when it refuses such a target.
inline constexpr const char* kTargetIsSourceText =
    "The target file is the source file itself. Choose another name, so that the source is kept.";
