/*
 * Carries out the whole-or-nothing write: Begin reserves an empty temporary beside the resolved
 * target, the sink fills it by name, and Commit flushes and renames it into place. After any
 * failure the temporary stays recorded, for Discard or the destructor.
 */
#include "platform/win/whole_file_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/win/file_replace.h"

namespace {

// The directory part of Path: "a/b" gives "a", "/x" gives "/", and a bare "x" gives ".".
std::string FolderOf(const std::string& Path) {
  const auto slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : Path.substr(0, slash);
}

int FlushToDisk(const std::string& Name) {
  const int fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// Puts From at To only where nothing is: renameat2's no-replace where the file system has
// it, else a hard link (which refuses an existing name as well) and the removal of From.
int RenameNoReplace(const std::string& From, const std::string& To) {
  if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only an unsupported flag or call falls back to linking; EEXIST and every other failure are
  // returned as they are.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(From.c_str(), To.c_str()) != 0) return errno;
  ::unlink(From.c_str());
  return 0;
}

}  // namespace

int TWholeFileWrite::Begin(const std::string& Target) {
  Discard();
  const std::string target = ReplacementTarget(Target);
  struct stat st;
  // A folder at the target is refused before any temporary is made.
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  RemoveStaleTemporaries(FolderOf(target), target);
  std::string name;
  // The descriptor is closed at once because the sink reopens the file by name. The members are
  // set only on success, so a failed Begin leaves the object inactive.
  const int fd = CreateTemporaryBeside(target, 0666, name);
  if (fd < 0) return errno;
  ::close(fd);
  target_ = target;
  temporary_ = name;
  return 0;
}

int TWholeFileWrite::Commit(TReplace Replace) {
  if (temporary_.empty()) return EINVAL;
  // The data reaches the disk before the rename makes it the target.
  if (int error = FlushToDisk(temporary_)) return error;
  int error = 0;
  if (Replace == TReplace::Always) {
    struct stat old;
    // With no target the chmod is skipped; the 07777 mask keeps the permission, setuid, setgid and
    // sticky bits and drops the file type.
    if (::stat(target_.c_str(), &old) == 0 && ::chmod(temporary_.c_str(), old.st_mode & 07777) != 0)
      return errno;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
  } else {
    error = RenameNoReplace(temporary_, target_);
  }
  // On failure temporary_ is kept, so the caller can retry Commit or Discard.
  if (error) return error;
  temporary_.clear();
  return 0;
}

void TWholeFileWrite::Discard() {
  if (temporary_.empty()) return;
  ::unlink(temporary_.c_str());
  temporary_.clear();
}

std::string WriteFailureText(int Error) {
  switch (Error) {
    case ENOSPC:
    case EDQUOT: return "the disk is full";
    case EFBIG: return "the file is too large for the disk";
    case EACCES:
    case EPERM: return "no permission to write there";
    case EROFS: return "the disk is read-only";
    case ENOENT: return "the folder does not exist";
    case EISDIR: return "a folder has that name";
    case EEXIST: return "a file of that name is already there";
    default: return std::strerror(Error);
  }
}

std::string ReplaceQuestionText(const std::vector<std::string>& Targets) {
  if (Targets.empty()) return {};
  // Three targets give "The file A and 2 more are already there."; none gives an empty text.
  if (Targets.size() == 1) return "The file " + Targets[0] + " is already there.\n\nReplace it?";
  return "The file " + Targets[0] + " and " + std::to_string(Targets.size() - 1) +
         " more are already there.\n\nReplace them?";
}
