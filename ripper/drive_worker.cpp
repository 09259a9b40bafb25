#include "ripper/drive_worker.h"

#include <utility>

TDriveWorker::~TDriveWorker() { Abandon(); }

void TDriveWorker::Abandon() {
  if (thread_.joinable()) thread_.join();
  // A fresh poster drops every end handed on before, and serves the jobs after.
  poster_ = TMainThreadPoster();
}

void TDriveWorker::Run(std::function<void()> Work, std::function<void(std::exception_ptr Error)> Done) {
  // The thread of the job before has handed its end on and is about to return.
  if (thread_.joinable()) thread_.join();
  busy_ = true;
  thread_ = std::thread([this, Work = std::move(Work), Done = std::move(Done)]() mutable {
    std::exception_ptr Error;
    try {
      Work();
    } catch (...) {
      // Whatever the drive threw is Done's to report, on the GUI thread.
      Error = std::current_exception();
    }
    // What Done and its error hold goes wholly to the GUI thread, and ends there.
    poster_.Post([this, Done = std::move(Done), Error = std::move(Error)] {
      busy_ = false;
      Done(Error);
    });
  });
}
