/*
 * Checks that GetCurrentThreadId gives each thread its Linux kernel thread id. It also checks that
 * SetThreadPriorityChecked turns the Windows priority levels into per-thread nice values, read
 * back with getpriority on that id. OnParkedThread keeps a target thread alive and waiting while
 * the test changes its priority. This keeps the id valid and makes it a different thread from the
 * caller.
 */
#include "platform/win/threads.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/sync.h"

namespace {

TEST(Threads, CurrentThreadIdIsTheKernelIdOfEachThread) {
  // SYS_gettid is called directly through syscall to get the kernel's id for the calling thread.
  EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(::syscall(SYS_gettid)));
  DWORD other = 0, otherKernel = 0;
  std::thread([&] {
    other = GetCurrentThreadId();
    otherKernel = static_cast<DWORD>(::syscall(SYS_gettid));
  }).join();
  EXPECT_EQ(other, otherKernel);
  EXPECT_NE(other, GetCurrentThreadId());
}

// Runs Body on a fresh thread that waits while the test sets its priority.
template <class F>
void OnParkedThread(F Body) {
  // The id is stored before ready is set, so it is valid once the wait returns; the thread then
  // stays alive until done is set after Body.
  TSyncEvent ready, done;
  DWORD id = 0;
  std::thread t([&] {
    id = GetCurrentThreadId();
    ready.SetEvent();
    done.WaitFor(INFINITE);
  });
  ready.WaitFor(INFINITE);
  Body(id);
  done.SetEvent();
  t.join();
}

int NiceOf(DWORD Id) {
  errno = 0;
  // On Linux, PRIO_PROCESS with a thread id reads that one thread's nice value.
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(Id));
}

TEST(Threads, PrioritiesMapInOrderAndOnlyToTheGivenThread) {
  const int priorities[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,  THREAD_PRIORITY_BELOW_NORMAL,
                            THREAD_PRIORITY_NORMAL,       THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                            THREAD_PRIORITY_TIME_CRITICAL};
  const int ownNice = NiceOf(GetCurrentThreadId());
  // The test treats only an effective user id of 0 as allowed to raise priority above normal.
  const bool mayRaise = ::geteuid() == 0;
  std::vector<int> nices;
  for (int priority : priorities) {
    OnParkedThread([&](DWORD id) {
      const bool accepted = SetThreadPriorityChecked(id, priority);
      if (priority > THREAD_PRIORITY_NORMAL && !mayRaise) {
        EXPECT_FALSE(accepted) << "raising without the right must be refused";
        return;
      }
      ASSERT_TRUE(accepted) << priority;
      nices.push_back(NiceOf(id));
      EXPECT_EQ(NiceOf(GetCurrentThreadId()), ownNice) << "the caller's priority changed";
    });
  }
  // Higher priorities must give strictly lower nice values; without root only the four levels up
  // to normal are recorded and compared.
  for (std::size_t i = 1; i < nices.size(); ++i) EXPECT_LT(nices[i], nices[i - 1]) << "step " << i;
  OnParkedThread([&](DWORD id) {
    ASSERT_TRUE(SetThreadPriorityChecked(id, THREAD_PRIORITY_NORMAL));
    // Normal priority maps to nice 0.
    EXPECT_EQ(NiceOf(id), 0);
  });
}

TEST(Threads, PriorityRefusals) {
  EXPECT_FALSE(SetThreadPriorityChecked(GetCurrentThreadId(), 3)) << "not a system priority";
  // Thread id 0 is refused.
  EXPECT_FALSE(SetThreadPriorityChecked(0, THREAD_PRIORITY_NORMAL));
  // The parent's process id is the id of its main thread, which lies outside this process.
  EXPECT_FALSE(SetThreadPriorityChecked(static_cast<DWORD>(::getppid()), THREAD_PRIORITY_NORMAL))
      << "a thread of another process";
  DWORD gone = 0;
  std::thread([&] { gone = GetCurrentThreadId(); }).join();
  // join returns once the thread has run its last instruction, which can be before the kernel
  // releases its id; the refusal is about an id that is no longer ours, so wait for that first.
  const std::string task = "/proc/self/task/" + std::to_string(gone);
  while (::access(task.c_str(), F_OK) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(SetThreadPriorityChecked(gone, THREAD_PRIORITY_LOWEST));
}

}  // namespace
