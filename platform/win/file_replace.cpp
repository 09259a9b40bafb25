#include "platform/win/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/win/regular_file.h"

namespace {

std::atomic<unsigned> g_tempCounter{0};

int WriteAll(int Fd, std::string_view Data) {
  while (!Data.empty()) {
    ssize_t n = ::write(Fd, Data.data(), Data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    Data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// The file a write must replace: the target of a symbolic link, else the name itself.
std::string ReplacementTarget(const std::string& FileName) {
  struct stat st;
  if (::lstat(FileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(FileName.c_str(), resolved)) return resolved;
  }
  return FileName;
}

}  // namespace

int ReadWholeFile(const std::string& FileName, std::string& Data) {
  Data.clear();
  int fd = OpenRegularFile(FileName.c_str(), O_RDONLY);
  if (fd < 0) return errno;
  char buffer[65536];
  int error = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) break;
    Data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (error) Data.clear();
  return error;
}

int ReplaceFileContents(const std::string& FileName, std::string_view Data, unsigned NewFileMode) {
  const std::string target = ReplacementTarget(FileName);

  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return EISDIR;

  // Created with O_EXCL under a name of our own, so the umask applies to a new file as it
  // would to a plain open.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(g_tempCounter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : NewFileMode);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;

  int error = WriteAll(fd, Data);
  if (!error && exists && ::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error) ::unlink(temp.c_str());
  return error;
}
