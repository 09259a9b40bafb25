#pragma once
// What tells one state of a file from another without reading it: a replace gives a new
// inode, an edit a new size or new times. The change time (st_ctim) is the one a program
// can't set back: the system sets it at every write and at every change of the file's
// facts, its times included. So a file rewritten at its length with its modification time
// put back (as "touch -r" does, or a tag editor that keeps the date) still shows as changed.
// Plain functions; any thread.

#include <sys/stat.h>

#include <cstdint>
#include <string>

struct TFileState {
  std::int64_t Size = -1;
  std::int64_t ModifiedNs = 0;
  std::int64_t ChangedNs = 0;
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool operator==(const TFileState&) const = default;
};

// The state of the file Name leads to (links followed); the empty state when it leads
// nowhere.
TFileState FileStateOf(const std::string& Name);
// The state stat gave.
TFileState FileStateOf(const struct stat& Facts);
// The state of the file the open descriptor Fd leads to (fstat), wherever its name leads
// now; the empty state for -1 or when fstat fails.
TFileState FileStateOfDescriptor(int Fd);
