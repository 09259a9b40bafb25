#pragma once
// Processes that work on one file at once, for tests of what two programs do to a file.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace testsupport {

// Runs Body(0) .. Body(Count - 1), each in a process of its own forked from the test, all at
// once, and waits for them. Each process ends with Body's result as its exit code; gives back
// those codes, -1 for a process that did not end by itself.
inline std::vector<int> RunInChildProcesses(int Count, const std::function<int(int Index)>& Body) {
  std::vector<pid_t> children;
  for (int index = 0; index < Count; ++index) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(Body(index));
    children.push_back(pid);
  }
  std::vector<int> codes;
  for (pid_t pid : children) {
    int status = 0;
    const bool ended = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status);
    codes.push_back(ended ? WEXITSTATUS(status) : -1);
  }
  return codes;
}

}  // namespace testsupport
