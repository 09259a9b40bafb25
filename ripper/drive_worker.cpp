#include "ripper/drive_worker.h"

#include <utility>

#include "platform/win/messages.h"

TDriveWorker::~TDriveWorker() { Abandon(); }

void TDriveWorker::Abandon() {
  alive_ = std::make_shared<bool>(true);
  if (thread_.joinable()) thread_.join();
}

void TDriveWorker::Run(std::function<void()> Work, std::function<void(std::exception_ptr Error)> Done) {
  // The thread of the job before has handed its end on and is about to return.
  if (thread_.joinable()) thread_.join();
  busy_ = true;
  thread_ = std::thread([this, Work = std::move(Work), Done = std::move(Done), Alive = std::weak_ptr<bool>(alive_)]() mutable {
    std::exception_ptr Error;
    try {
      Work();
    } catch (...) {
      // Whatever the drive threw is Done's to report, on the GUI thread.
      Error = std::current_exception();
    }
    // What Done and its error hold goes wholly to the GUI thread, and ends there.
    RunOnMainThread(
        [this, Done = std::move(Done), Error = std::move(Error), Alive = std::move(Alive)] {
          if (!Alive.lock()) return;
          busy_ = false;
          Done(Error);
        },
        false);
  });
}
