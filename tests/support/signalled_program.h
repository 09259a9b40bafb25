#pragma once
// Runs a built program as a session's end finds it: started with the test's environment,
// sent a signal once its handlers are in place and its window is up, and waited for.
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

// Starts Program, sends it Signal once it catches it (and its loop has had time to show the
// window) and gives back its wait status.
inline int RunUntilSignalled(const std::string& Program, int Signal) {
  const pid_t Child = ::fork();
  if (Child == 0) {
    ::execl(Program.c_str(), Program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int Tries = 0; Tries < 1200 && !CatchesSignal(Child, Signal); ++Tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(Child, Signal);
  int Status = 0;
  ::waitpid(Child, &Status, 0);
  return Status;
}

}  // namespace testsupport
