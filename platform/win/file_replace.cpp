/*
 * Writes files by writing a temporary beside the target, syncing it and renaming it over the
 * target, so readers see either the old content or the whole new content. Temporaries carry the
 * writer's process id and a counter in their names. Before each replace, RemoveStaleTemporaries
 * uses those names to remove temporaries left by processes that no longer run. A name that is a
 * symbolic link is resolved first, so the file it points to is replaced and the link stays. Calls
 * return 0 or an errno value.
 */
#include "platform/win/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/win/regular_file.h"

namespace {

// Shared by all threads of the process; together with the pid it keeps temporary names apart
// between threads and processes.
std::atomic<unsigned> g_tempCounter{0};

// Loops over short writes and retries on EINTR; returns 0 on success, else the errno of the failed
// write.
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

constexpr std::string_view kTemporarySuffix = ".auralux-tmp";
// Earlier versions named a temporary "<target>.tmp-<pid>-<n>".
constexpr std::string_view kEarlierTemporaryMark = ".tmp-";
// Room left for ".<pid>-<n>.auralux-tmp" and the leading dot within a name's 255 bytes.
constexpr std::size_t kMaxTemporaryBase = 200;

// "a/b" gives {"a", "b"}, "/b" gives {"/", "b"}, and a bare "b" gives {".", "b"}.
std::pair<std::string, std::string> SplitFolder(const std::string& Path) {
  const auto slash = Path.rfind('/');
  if (slash == std::string::npos) return {".", Path};
  return {slash == 0 ? "/" : Path.substr(0, slash), Path.substr(slash + 1)};
}

// "songs.ini" gives ".songs.ini.", to which the pid, counter and suffix are appended.
std::string TemporaryPrefix(const std::string& Base) {
  return "." + Base.substr(0, kMaxTemporaryBase) + ".";
}

// kill with signal 0 only tests existence; EPERM means the process exists under another user, and
// the own pid counts as running.
bool ProcessRuns(long Pid) {
  return Pid == ::getpid() || ::kill(static_cast<pid_t>(Pid), 0) == 0 || errno == EPERM;
}

}  // namespace

// For ".songs.ini.1234-7" plus the suffix the tag is "1234-7" and Pid is 1234; the tag must be
// digits around one inner dash, and at most 9 pid digits keep strtol within range.
bool IsTemporaryName(const std::string& FileName, long& Pid) {
  const std::string base = SplitFolder(FileName).second;
  if (base.size() <= kTemporarySuffix.size() + 1 || base[0] != '.' || !base.ends_with(kTemporarySuffix))
    return false;
  const std::string stem = base.substr(0, base.size() - kTemporarySuffix.size());
  const auto dot = stem.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string tag = stem.substr(dot + 1);  // "<pid>-<n>"
  const auto dash = tag.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == tag.size()) return false;
  if (tag.find_first_not_of("0123456789-") != std::string::npos || tag.find('-', dash + 1) != std::string::npos)
    return false;
  if (dash > 9) return false;
  Pid = std::strtol(tag.substr(0, dash).c_str(), nullptr, 10);
  return Pid > 0;
}

// The same check for "<base>.tmp-<pid>-<n>" names: "songs.ini.tmp-1234-7" gives 1234, the last
// ".tmp-" counts, and a name starting with it has no base and is rejected.
bool IsEarlierTemporaryName(const std::string& FileName, long& Pid) {
  const std::string base = SplitFolder(FileName).second;
  const auto mark = base.rfind(kEarlierTemporaryMark);
  if (mark == std::string::npos || mark == 0) return false;
  const std::string tag = base.substr(mark + kEarlierTemporaryMark.size());  // "<pid>-<n>"
  const auto dash = tag.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == tag.size() || dash > 9) return false;
  if (tag.find_first_not_of("0123456789-") != std::string::npos || tag.find('-', dash + 1) != std::string::npos)
    return false;
  Pid = std::strtol(tag.substr(0, dash).c_str(), nullptr, 10);
  return Pid > 0;
}

void RemoveStaleTemporaries(const std::string& Folder, const std::string& Target) {
  // With an empty Target both prefixes are empty, so any temporary of either pattern in Folder
  // qualifies; otherwise only those made for Target qualify.
  const std::string targetBase = Target.empty() ? std::string{} : SplitFolder(Target).second;
  const std::string prefix = Target.empty() ? std::string{} : TemporaryPrefix(targetBase);
  const std::string earlierPrefix = Target.empty() ? std::string{} : targetBase + std::string(kEarlierTemporaryMark);
  DIR* dir = ::opendir(Folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    long pid = 0;
    const bool ours = (name.starts_with(prefix) && IsTemporaryName(name, pid)) ||
                      (name.starts_with(earlierPrefix) && IsEarlierTemporaryName(name, pid));
    if (!ours || ProcessRuns(pid)) continue;
    // Only what a sweep can tell is ours and abandoned: a regular file, not followed.
    struct stat st;
    const std::string path = Folder + "/" + name;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

// O_EXCL makes a clash with an existing name fail with EEXIST, which moves on to the next counter
// value, up to 100 times; any other error returns -1 at once with errno set.
int CreateTemporaryBeside(const std::string& Target, unsigned Mode, std::string& Name) {
  const auto [folder, base] = SplitFolder(Target);
  const std::string prefix = (folder == "/" ? "/" : folder + "/") + TemporaryPrefix(base);
  for (int attempt = 0; attempt < 100; ++attempt) {
    Name = prefix + std::to_string(::getpid()) + "-" + std::to_string(g_tempCounter++) +
           std::string(kTemporarySuffix);
    const int fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Only a name that is itself a link is resolved; realpath follows the whole chain, and a dangling
// link that realpath can't resolve comes back unchanged.
std::string ReplacementTarget(const std::string& FileName) {
  struct stat st;
  if (::lstat(FileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(FileName.c_str(), resolved)) return resolved;
  }
  return FileName;
}

// On a read error Data is emptied, so a caller never sees part of a file.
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

int CreateFileWithContents(const std::string& FileName, std::string_view Data, unsigned NewFileMode) {
  std::string temp;
  const int fd = CreateTemporaryBeside(FileName, NewFileMode, temp);
  if (fd < 0) return errno;
  int error = WriteAll(fd, Data);
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  // link fails with EEXIST when the name exists, so an existing file is never overwritten and the
  // new file appears complete; the temporary name is removed in every case.
  if (!error && ::link(temp.c_str(), FileName.c_str()) != 0) error = errno;
  ::unlink(temp.c_str());
  return error;
}

int ReplaceFileContents(const std::string& FileName, std::string_view Data, unsigned NewFileMode) {
  const std::string target = ReplacementTarget(FileName);

  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  // A directory can't be replaced by a file; a missing target is created by the rename.
  if (exists && S_ISDIR(old.st_mode)) return EISDIR;

  RemoveStaleTemporaries(SplitFolder(target).first, target);

  // Created with O_EXCL under a name of our own, so the umask applies to a new file as it
  // would to a plain open.
  std::string temp;
  // An existing file's replacement starts owner-only and gets the old permission bits (07777 keeps
  // setuid, setgid and sticky) by fchmod before the rename.
  const int fd = CreateTemporaryBeside(target, exists ? 0600 : NewFileMode, temp);
  if (fd < 0) return errno;

  int error = WriteAll(fd, Data);
  if (!error && exists && ::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  // The data reaches the disk before the rename makes it visible under the name.
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  // The temporary sits in the target's folder, so rename stays on one file system and replaces
  // atomically.
  if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  // After a successful rename the temporary name no longer exists; on failure it is removed here.
  if (error) ::unlink(temp.c_str());
  return error;
}
