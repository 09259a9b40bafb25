// The kill test's saving program. For each line "<save> <first round> <delay us>" on its
// standard input it starts a process that makes save number <save> of Saves() with rounds
// <first round>, <first round> + 1, ... without end, kills it with SIGKILL <delay us> after
// its first save began, and answers "k" on its standard output once that process is gone.
// Being small, it forks fast: hundreds of kills take seconds.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/kill/killed_saves.h"

int main() {
  const auto Saves = apptest::Saves();
  // What the first save of a process costs once (libraries, caches) is paid here.
  for (const auto& Save : Saves) Save.Save(0);
  std::size_t Which = 0;
  int First = 0;
  long Delay = 0;
  while (std::scanf("%zu %d %ld", &Which, &First, &Delay) == 3 && Which < Saves.size()) {
    int Ready[2];
    if (::pipe(Ready) != 0) return 1;
    const pid_t Child = ::fork();
    if (Child < 0) return 1;
    if (Child == 0) {
      ::close(Ready[0]);
      if (::write(Ready[1], "s", 1) != 1) ::_exit(1);
      for (int Round = First;; ++Round) Saves[Which].Save(Round);
    }
    ::close(Ready[1]);
    char Byte;
    if (::read(Ready[0], &Byte, 1) != 1) return 1;
    ::close(Ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(Delay));
    ::kill(Child, SIGKILL);
    ::waitpid(Child, nullptr, 0);
    std::printf("k\n");
    std::fflush(stdout);
  }
  return 0;
}
