#pragma once
// The thread the ripper's window reads the drive on (the table of contents, the speed
// probe, the ISRC codes), so that the window never waits for the drive inside a handler:
// one job at a time runs on a thread of its own, and its end is handed to the GUI thread
// through the worker's TMainThreadPoster (platform/win/messages.h), the programs' one way
// there.
//
// What it guarantees:
// - Done runs on the GUI thread after Work has returned or thrown, with what it threw;
// - Done does not run once the worker is gone or has abandoned the job, and both wait for
//   a Work still running (so the reader it reads outlives it);
// - the caller leaves what Work uses alone until Done (the window's busy state).
//
// Threads: Run, Busy, Abandon and the destruction on the GUI thread; Work on the worker's
// thread, which then posts the end; Done on the GUI thread.

#include <exception>
#include <functional>
#include <thread>

#include "platform/win/messages.h"

class TDriveWorker {
 public:
  TDriveWorker() = default;
  ~TDriveWorker();
  TDriveWorker(const TDriveWorker&) = delete;
  TDriveWorker& operator=(const TDriveWorker&) = delete;

  // Runs Work on the worker's thread, then Done on the GUI thread with the exception Work
  // ended with (null when it returned). Not while Busy; Done may run the next job.
  void Run(std::function<void()> Work, std::function<void(std::exception_ptr Error)> Done);
  // From Run until Done is called.
  bool Busy() const { return busy_; }
  // Waits for a job still running and drops its end (Done is not called); Busy stays as it
  // was, so the caller's state says a job was given up.
  void Abandon();

 private:
  std::thread thread_;
  bool busy_ = false;
  // Ends handed to the GUI thread run only while this lives. The worker's thread posts
  // through it; the GUI thread replaces it (Abandon) only once that thread has been joined.
  TMainThreadPoster poster_;
};
