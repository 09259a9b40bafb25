#pragma once
// Opening a named file without hanging on something that is not a file: the open of a FIFO
// blocks until a writer comes, and a read from a FIFO or a terminal may never end. Every
// reader of a file by name opens it here (or, where a library opens the name itself, asks
// IsRegularFile first), so a FIFO, a folder or a device named by a user is refused at once.
//
// Header-only, so the outside libraries, which link none of our layers, use the same check.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

enum class TFileKinds { RegularOnly, RegularOrBlockDevice };

// errno after a refusal of a name that exists but is no regular file (a folder keeps EISDIR).
constexpr int ENOTREGULAR = EINVAL;

inline bool IsAcceptedFileMode(mode_t Mode, TFileKinds Kinds) {
  return S_ISREG(Mode) || (Kinds == TFileKinds::RegularOrBlockDevice && S_ISBLK(Mode));
}

// Opens Name with Flags (O_CLOEXEC is added; with O_CREAT, a new file gets CreateMode less
// the umask). The open itself never blocks; the descriptor handed back blocks as usual. -1
// with errno set when the open fails or the name is of another kind.
inline int OpenRegularFile(const char* Name, int Flags, TFileKinds Kinds = TFileKinds::RegularOnly,
                           mode_t CreateMode = 0666) {
  const int Fd = ::open(Name, Flags | O_CLOEXEC | O_NONBLOCK, CreateMode);
  if (Fd < 0) return -1;
  struct stat St {};
  if (::fstat(Fd, &St) != 0 || !IsAcceptedFileMode(St.st_mode, Kinds)) {
    const int Error = S_ISDIR(St.st_mode) ? EISDIR : ENOTREGULAR;
    ::close(Fd);
    errno = Error;
    return -1;
  }
  ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
  return Fd;
}

// For a name a library opens by itself: true when it is a regular file (or, where allowed,
// a block device) now.
inline bool IsRegularFile(const char* Name, TFileKinds Kinds = TFileKinds::RegularOnly) {
  struct stat St {};
  return Name != nullptr && ::stat(Name, &St) == 0 && IsAcceptedFileMode(St.st_mode, Kinds);
}
