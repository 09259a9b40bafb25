#pragma once
// Runs a built program as a session's end finds it: started with the test's environment,
// sent a signal once its handlers are in place and its window is up, and waited for, a
// bounded time.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace testsupport {

// True when the process Pid catches Signal (its handler is installed).
inline bool CatchesSignal(pid_t Pid, int Signal) {
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  for (std::string Line; std::getline(Status, Line);)
    if (Line.rfind("SigCgt:", 0) == 0) return (std::stoull(Line.substr(7), nullptr, 16) >> (Signal - 1)) & 1;
  return false;
}

// How long a program may take to end after the signal before it is killed (it then ends by
// SIGKILL, which its wait status shows). It tells a close that hangs from one that ends, so
// it is far above the close's time on a loaded machine: a sanitized program still showing
// its first window on a busy machine needed more than 5 s.
inline constexpr std::chrono::seconds kSignalledEndBound{60};

// Starts Program (its standard error into ErrorsFile when one is named), sends it Signal
// once it catches it (and its loop has had time to show the window) and gives back its wait
// status. A program still running kSignalledEndBound after the signal is killed.
inline int RunUntilSignalled(const std::string& Program, int Signal, const std::string& ErrorsFile = {}) {
  const pid_t Child = ::fork();
  if (Child == 0) {
    if (!ErrorsFile.empty()) {
      const int Errors = ::open(ErrorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (Errors < 0 || ::dup2(Errors, 2) < 0) ::_exit(126);
    }
    ::execl(Program.c_str(), Program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int Tries = 0; Tries < 1200 && !CatchesSignal(Child, Signal); ++Tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(Child, Signal);
  const auto Deadline = std::chrono::steady_clock::now() + kSignalledEndBound;
  int Status = 0;
  while (::waitpid(Child, &Status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= Deadline) {
      ::kill(Child, SIGKILL);
      ::waitpid(Child, &Status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Status;
}

}  // namespace testsupport
