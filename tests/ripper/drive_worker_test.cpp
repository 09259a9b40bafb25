// The ripper's drive worker without a window: where its jobs run, how their ends come back
// and what its destruction does with a job still going.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/win/messages.h"
#include "ripper/drive_worker.h"

namespace {

TEST(DriveWorker, WorkRunsOffTheGuiThreadAndItsEndComesBackOnItWithWhatItThrew) {
  TDriveWorker Worker;
  struct TCase {
    bool Throws;
    std::string Error;
  };
  for (const TCase& C : {TCase{false, ""}, TCase{true, "Unable to read CD directory"}}) {
    bool WorkOnGui = true;
    bool DoneOnGui = false;
    bool Ended = false;
    std::string Error;
    Worker.Run(
        [&] {
          WorkOnGui = IsMainThread();
          if (C.Throws) throw std::runtime_error(C.Error);
        },
        [&](std::exception_ptr Thrown) {
          DoneOnGui = IsMainThread();
          EXPECT_FALSE(Worker.Busy()) << "a new job may start from the end";
          try {
            if (Thrown) std::rethrow_exception(Thrown);
          } catch (const std::exception& E) {
            Error = E.what();
          }
          Ended = true;
        });
    EXPECT_TRUE(Worker.Busy());
    PumpMainLoop(20000, [&] { return Ended; });
    ASSERT_TRUE(Ended);
    EXPECT_FALSE(WorkOnGui);
    EXPECT_TRUE(DoneOnGui);
    EXPECT_EQ(Error, C.Error);
  }
}

// Both the destruction (the window freed) and Abandon (the window closed past its query).
TEST(DriveWorker, GivingUpAJobWaitsForItsWorkAndDropsItsEnd) {
  for (const bool Destroy : {true, false}) {
    SCOPED_TRACE(Destroy ? "destroyed" : "abandoned");
    std::atomic<bool> WorkDone{false};
    bool Ended = false;
    {
      TDriveWorker Worker;
      Worker.Run(
          [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            WorkDone = true;
          },
          [&](std::exception_ptr) { Ended = true; });
      if (!Destroy) {
        Worker.Abandon();
        EXPECT_TRUE(WorkDone) << "the reader the work reads must outlive it";
      }
    }
    EXPECT_TRUE(WorkDone) << "the reader the work reads must outlive it";
    PumpMainLoop(100, [&] { return Ended; });
    EXPECT_FALSE(Ended) << "the end of a job is not handed on once it was given up";
  }
}

// The window closed past its query keeps its worker until it is freed: the end given up
// stays dropped while the worker lives, and a job after it ends as any other.
TEST(DriveWorker, AnAbandonedEndStaysDroppedAndTheNextJobStillEnds) {
  TDriveWorker Worker;
  bool FirstEnded = false;
  bool SecondEnded = false;
  Worker.Run([] {}, [&](std::exception_ptr) { FirstEnded = true; });
  Worker.Abandon();
  PumpMainLoop(100, [&] { return FirstEnded; });
  EXPECT_FALSE(FirstEnded);
  Worker.Run([] {}, [&](std::exception_ptr) { SecondEnded = true; });
  PumpMainLoop(20000, [&] { return SecondEnded; });
  EXPECT_TRUE(SecondEnded);
  EXPECT_FALSE(FirstEnded);
}

}  // namespace
