#include "platform/win/file_lock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/file_replace.h"
#include "platform/win/regular_file.h"

TFileLock::TFileLock(const std::string& FileName) {
  const std::string target = ReplacementTarget(FileName);
  // Each round that loses to a replace sees a newer file; a thousand of them in a row means
  // the name is being replaced without end.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    struct stat before;
    const bool existed = ::stat(target.c_str(), &before) == 0;
    fd_ = OpenRegularFile(target.c_str(), O_RDONLY | O_CREAT);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        Release();
        return;
      }
    }
    struct stat held, now;
    if (::fstat(fd_, &held) == 0 && ::stat(target.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
        held.st_ino == now.st_ino) {
      created_ = !existed ? target : std::string();
      return;
    }
    Release();
  }
  error_ = EAGAIN;
}

void TFileLock::Unchanged() {
  if (!created_.empty()) ::unlink(created_.c_str());
  created_.clear();
}

void TFileLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}
