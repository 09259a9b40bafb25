#pragma once
// Whole-file reads, replacement of a file's contents that a crash or a concurrent reader
// never sees half done, and the temporary files such replacements are written through.
//
// A temporary file sits beside its target, in the same folder (so the final rename never
// crosses a file system), under a name no user file has: hidden, unique to the process and
// the call, and recognisable as ours with the process that made it:
//   "<folder>/.<target's name>.<pid>-<n>.auralux-tmp"
// One left by a process that no longer runs (a crash, a kill -9) is removed by the next
// replace of its target, or by a sweep of its folder. So are those of earlier versions,
// named "<target>.tmp-<pid>-<n>", which the programs' own folders may still hold.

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

// Creates FileName holding Data, only when no file of that name is there: a temporary file
// beside it is written, flushed to disk and linked to the name (a link never replaces), so a
// crash leaves either no file or the whole one, and a file that appeared meanwhile stays as
// it is. 0 on success, EEXIST when the name was taken, else the errno value.
int CreateFileWithContents(const std::string& FileName, std::string_view Data, unsigned NewFileMode = 0666);

// The file a write of FileName must replace: the target of a symbolic link, else the name.
std::string ReplacementTarget(const std::string& FileName);

// Creates a new, empty temporary file beside Target (named as above) with O_EXCL and gives
// back its open descriptor (write-only, close-on-exec) and its name. Mode less the umask
// applies. -1 with errno set when it cannot be made (the folder is missing or read-only).
int CreateTemporaryBeside(const std::string& Target, unsigned Mode, std::string& Name);

// True when FileName's last component is a temporary file of ours; Pid is then the process
// that made it.
bool IsTemporaryName(const std::string& FileName, long& Pid);

// True when FileName's last component is a temporary file named as earlier versions named
// them ("<target>.tmp-<pid>-<n>"); Pid is then the process that made it.
bool IsEarlierTemporaryName(const std::string& FileName, long& Pid);

// Removes the temporary files (of both namings) of Target, or with an empty Target every temporary file in
// Folder, whose process no longer runs. Files of running processes, this one included, and
// every other file stay. Errors are ignored: a file that can't be removed now is tried again
// on the next sweep.
void RemoveStaleTemporaries(const std::string& Folder, const std::string& Target = {});
