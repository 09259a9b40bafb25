#pragma once
// An exclusive lock on a file that is changed by replacing it whole (file_replace.h): taken
// before the file is read for a change and held until its replace, so that two processes
// changing one file one after the other each find the other's change in it.
//
// A replace puts a new file under the name, so the lock is taken again until it is held on
// the file the name names now. A missing file is created empty to be locked (it reads as the
// missing one did); Unchanged removes it again when nothing was written. One object is used
// by one thread.

#include <string>

class TFileLock {
 public:
  // Blocks until the lock is held, or fails (Held() false, Error() the errno value: the
  // folder is missing or read-only, a folder or no regular file is at the name).
  explicit TFileLock(const std::string& FileName);
  ~TFileLock() { Release(); }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  bool Held() const { return fd_ >= 0; }
  int Error() const { return error_; }
  // The file was made for the lock and nothing was written: it goes again.
  void Unchanged();

 private:
  void Release();
  int fd_ = -1;
  int error_ = 0;
  std::string created_;
};
