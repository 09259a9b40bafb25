/*
 * Queues audio between two parts of a chain. OpenQueue allocates numBuffers_ slots and, for qmRead
 * and qmWrite, a transfer block and a TMMQueueThread that waits on requestEvent_ and runs RunJob.
 * Write and Read copy bytes between chain buffers and slots under lock_, sharing writeIndex_,
 * readIndex_, filled_ and bytesHeld_. In qmWrite, Write requests the flush job as the queue nears
 * half full; in qmRead, Read requests the fill job below half. Jobs hold jobLock_ and set
 * doneEvent_ when done. CloseQueue sets stop_, finishes pending work, marks the queue closed, ends
 * the thread and only then frees the slots.
 */
#include "engine/ring_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "engine/clock.h"
#include "engine/dsp_thread.h"
#include "engine/global_mem.h"
#include "engine/pack_strings.h"
#include "platform/vcl/exceptions.h"
#include "platform/win/messages.h"

namespace {

// How long StartThread waits for the worker's first readyEvent_ signal before it ends the thread
// and raises.
constexpr DWORD ThreadStartMs = 5000;
// SetBufferSize stores no less than this, so a slot always holds at least 32 bytes.
constexpr std::int32_t MinRingBufferSize = 32;

// Sleeps PollMs milliseconds; the jobs and a waiting pusher use it to give the other side time
// between blocks.
void PauseOneMs() { std::this_thread::sleep_for(std::chrono::milliseconds(PollMs)); }

std::int32_t ClampCount(DWORD Bytes) {
  // A DWORD above INT32_MAX, such as 3000000000, becomes 2147483647 instead of turning negative.
  return static_cast<std::int32_t>(std::min<DWORD>(Bytes, std::numeric_limits<std::int32_t>::max()));
}

// The largest whole number of buffers within a work block, at least one buffer.
std::int32_t WholeBuffersIn(std::int32_t Floor, std::int32_t BufferSize) {
  // Floor 4096 and BufferSize 1000 give 4000; Floor 500 and BufferSize 1000 give 0, raised to
  // 1000.
  return std::max((Floor / BufferSize) * BufferSize, BufferSize);
}

[[noreturn]] void RaiseThreadError() {
  throw EMMBufferError(FailedCallText("RingBuffer", LoadPackString(TMMMessage::CouldNotCreateThread)));
}

}  // namespace

// --- The worker --------------------------------------------------------------------------

TMMQueueThread::TMMQueueThread(TMMRingBuffer* Ring) : TMMDSPThread(Ring), ring_(Ring) {}

TMMQueueThread::~TMMQueueThread() {
  // Run uses the ring's events: the thread must be gone before this object is.
  EndAndWait(ring_->terminateEvent_);
}

void TMMQueueThread::Run() {
  SetPriority(TThreadPriority::tpHigher);
  ring_->readyEvent_.SetEvent();
  while (!Terminated()) {
    // Index 0 is terminateEvent_ and index 1 is requestEvent_, so a terminate wins when both are
    // set.
    const DWORD Which = WaitForMultipleEvents({&ring_->terminateEvent_, &ring_->requestEvent_}, false, INFINITE);
    if (Which == WAIT_OBJECT_0 || Terminated()) break;
    // Any other result, such as a failed wait, goes round the loop again.
    if (Which != WAIT_OBJECT_0 + 1) continue;
    // A job's exception is handed to ThreadFailed and ends the loop; readyEvent_ is still set on
    // the way out.
    if (std::exception_ptr Error = FailureOf([this] { ring_->RunJob(); })) {
      ring_->ThreadFailed(std::move(Error));
      break;
    }
  }
  ring_->readyEvent_.SetEvent();
}

// --- Construction and properties ---------------------------------------------------------

TMMRingBuffer::TMMRingBuffer(TComponent* AOwner) : TMMDSPComponent(AOwner) {}

void TMMRingBuffer::BeforeDestruction() {
  try {
    // A flush error from CloseQueue goes to the application handler, since destruction must not
    // raise.
    CloseQueue();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
  // Dropping the shared counter expires the weak token of any failure already posted, so that
  // closure leaves this object alone.
  openings_.reset();
  TMMDSPComponent::BeforeDestruction();
  allocator_.FreeAll();
}

bool TMMRingBuffer::PublishesLink(std::string_view Name) const {
  return IsLinkName(Name, TMMLinks::InputOutput);
}

void TMMRingBuffer::CheckClosed() const {
  if (queueOpen_) throw EMMBufferError(LoadPackString(TMMMessage::ChangedWhileOpen));
}

void TMMRingBuffer::SetBufferSize(std::int32_t Value) {
  // SetBufferSize is compared with the stored size, which is never below 32.
  if (Value == TMMDSPComponent::GetBufferSize()) return;
  CheckClosed();
  // Slots are sized from BufferSize, so blocks left from an earlier opening are freed; CheckClosed
  // ensures none is in use.
  allocator_.FreeAll();
  TMMDSPComponent::SetBufferSize(std::max(Value, MinRingBufferSize));
}

void TMMRingBuffer::SetNumBuffers(std::int32_t Value) {
  // With fewer than two slots the half-full thresholds, numBuffers_ / 2, would be 0.
  if (Value == numBuffers_ || Value < 2) return;
  CheckClosed();
  numBuffers_ = Value;
}

void TMMRingBuffer::SetQueueMode(TMMQueueMode Value) {
  if (Value == queueMode_) return;
  CheckClosed();
  queueMode_ = Value;
}

void TMMRingBuffer::DoOverflow() {
  if (OnOverlow) OnOverlow(this);
}
void TMMRingBuffer::DoEmpty() {
  if (OnEmpty) OnEmpty(this);
}
void TMMRingBuffer::DoFillQueue() {
  if (OnFillQueue) OnFillQueue(this);
}
void TMMRingBuffer::DoFillQueueEnd() {
  if (OnFillQueueEnd) OnFillQueueEnd(this);
}
void TMMRingBuffer::DoFlushQueue() {
  if (OnFlushQueue) OnFlushQueue(this);
}
void TMMRingBuffer::DoFlushQueueEnd() {
  if (OnFlushQueueEnd) OnFlushQueueEnd(this);
}

// --- Chain slots -------------------------------------------------------------------------

void TMMRingBuffer::Open() {
  TMMDSPComponent::Open();
  try {
    // If the queue cannot open, the node is closed again, so a failed Open leaves nothing open.
    OpenQueue();
  } catch (...) {
    TMMDSPComponent::Close();
    throw;
  }
}

void TMMRingBuffer::Close() {
  // The queue is closed first, so qmWrite data still queued is pushed through a chain that is
  // still open.
  CloseQueue();
  TMMDSPComponent::Close();
}

void TMMRingBuffer::Start() {
  stop_ = false;
  TMMDSPComponent::Start();
}

void TMMRingBuffer::Stop() {
  // stop_ makes a worker's fill loop and flush loop give way before the pending work is finished
  // here.
  stop_ = true;
  // Clearing the looping state makes the next pull copy its loop settings afresh.
  savedLooping_ = 0;
  FinishPendingWork();
  TMMDSPComponent::Stop();
}

void TMMRingBuffer::Reset() {
  // stop_ is raised only while pending work finishes, then lowered so the queue keeps running.
  stop_ = true;
  savedLooping_ = 0;
  FinishPendingWork();
  ClearCounters();
  stop_ = false;
  TMMDSPComponent::Reset();
}

void TMMRingBuffer::BufferReady(PWaveHdr lpWaveHdr) {
  if (queueMode_ == TMMQueueMode::qmWrite || queueMode_ == TMMQueueMode::qmDuplex)
    Write(lpWaveHdr->lpData, ClampCount(lpWaveHdr->dwBytesRecorded), lpWaveHdr->dwUser, 0);
  else
    TMMDSPComponent::BufferReady(lpWaveHdr);
}

void TMMRingBuffer::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (queueMode_ == TMMQueueMode::qmNone || queueMode_ == TMMQueueMode::qmWrite) {
    TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    return;
  }
  // A pull on a closed queue returns with the header and MoreBuffers untouched.
  if (!queueOpen_) return;
  bool HasBytes;
  {
    std::lock_guard<TCriticalSection> Guard(lock_);
    HasBytes = bytesHeld_ > 0;
  }
  // A disabled qmRead ring passes pulls upstream only after its queued bytes are drained.
  if (!enabled_ && !HasBytes && queueMode_ == TMMQueueMode::qmRead) {
    TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    return;
  }
  PMMBufferHeader Header = MMBufferHeaderOf(lpWaveHdr);
  // The looping state is copied only when looping turns on or off; while it stays on, the fill job
  // keeps the counters.
  if ((Header->Looping != 0) != (savedLooping_ != 0)) {
    savedLooping_ = static_cast<DWORD>(Header->Looping);
    if (savedLooping_ != 0) {
      savedLoopCount_ = static_cast<DWORD>(Header->LoopCount);
      savedLoopsLeft_ = static_cast<DWORD>(Header->LoopsLeft);
      savedLoopRestarted_ = 0;
    }
  }
  // The whole buffer is asked for; Read lowers Count to what it delivered.
  lpWaveHdr->dwBytesRecorded = lpWaveHdr->dwBufferLength;
  std::int32_t Count = ClampCount(lpWaveHdr->dwBytesRecorded);
  DWORD_PTR User = lpWaveHdr->dwUser;
  DWORD Flags = 0;
  Read(lpWaveHdr->lpData, Count, User, Flags);
  lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(Count);
  lpWaveHdr->dwUser = User;
  Header->LoopRestarted = (Flags & FlagLoopRestarted) ? MMTrue : 0;
  // qmDuplex always asks for more; the other modes stop once the end-of-source flag arrives.
  MoreBuffers = queueMode_ == TMMQueueMode::qmDuplex || (Flags & FlagEndOfSource) == 0;
}

// --- The queue ---------------------------------------------------------------------------

void TMMRingBuffer::OpenQueue() {
  if (queueOpen_) return;
  const std::int32_t B = GetBufferSize();
  const bool Worker = queueMode_ == TMMQueueMode::qmRead || queueMode_ == TMMQueueMode::qmWrite;
  // Whole multiples of a slot let WriteBlocks and ReadBlocks move full slots.
  fillBlock_ = WholeBuffersIn(WorkBufferFloorA, B);
  flushBlock_ = WholeBuffersIn(WorkBufferFloorB, B);

  auto FreeBlocks = [this] {
    if (slots_) {
      for (std::int32_t I = 0; I < numBuffers_; ++I) allocator_.Release(slots_[I]);
      allocator_.Release(slots_);
    }
    allocator_.Release(transfer_);
  };
  bool Allocated = false;
  // GHND allocations are zero-filled, so a slot pointer not yet allocated reads as null.
  slots_ = static_cast<TSlot**>(allocator_.AllocFit(GHND, sizeof(TSlot*) * static_cast<std::size_t>(numBuffers_)));
  if (slots_) {
    Allocated = true;
    for (std::int32_t I = 0; I < numBuffers_ && Allocated; ++I) {
      // Each slot is one block: the TSlot head followed by B data bytes, which Data points at.
      auto* Slot = static_cast<TSlot*>(allocator_.AllocFit(GHND, sizeof(TSlot) + static_cast<std::size_t>(B)));
      if (!Slot) {
        Allocated = false;
        break;
      }
      Slot->Data = reinterpret_cast<char*>(Slot + 1);
      slots_[I] = Slot;
    }
  }
  if (Allocated && Worker) {
    // The transfer block holds at least WorkBufferFloorA and at least B bytes.
    const std::size_t Bytes = static_cast<std::size_t>(std::max(WorkBufferFloorA, B));
    transfer_ = static_cast<PMMBufferHeader>(allocator_.AllocFit(GHND, sizeof(TMMBufferHeader) + Bytes));
    if (transfer_)
      transfer_->wh.lpData = reinterpret_cast<char*>(transfer_ + 1);
    else
      Allocated = false;
  }
  if (!Allocated) {
    FreeBlocks();
    throw EMMBufferError(FailedCallText("RingBuffer", LoadPackString(TMMMessage::NoHeaderMemory)));
  }

  // slotSize_ bounds every copy into a slot for this opening.
  slotSize_ = B;
  ClearCounters();
  savedLooping_ = 0;
  stop_ = false;
  if (Worker) {
    try {
      StartThread();
    } catch (...) {
      FreeBlocks();
      throw;
    }
  }
  {
    std::lock_guard<TCriticalSection> Guard(lock_);
    // Each opening gets a new number, so a failure posted during an earlier opening does not close
    // this one.
    ++*openings_;
    queueOpen_ = true;
  }
}

void TMMRingBuffer::StartThread() {
  threadFailed_ = false;
  // The events are reset, so a signal left from an earlier opening neither wakes nor readies the
  // new thread.
  readyEvent_.ResetEvent();
  requestEvent_.ResetEvent();
  doneEvent_.ResetEvent();
  terminateEvent_.ResetEvent();
  thread_ = StartDspThread<TMMQueueThread>(this);
  if (!thread_) RaiseThreadError();
  if (readyEvent_.WaitFor(ThreadStartMs) != WAIT_OBJECT_0) {
    EndThread();
    RaiseThreadError();
  }
}

void TMMRingBuffer::EndThread() {
  // The thread's destructor ends and joins it; a wait on the main thread serves the main
  // queue, where a failure report may land and find the queue already closed.
  std::unique_ptr<TMMQueueThread> Thread = std::move(thread_);
  Thread.reset();
}

void TMMRingBuffer::CloseQueue() {
  if (!queueOpen_) return;
  // stop_ makes a running job give way, so FinishPendingWork is not held up by it.
  stop_ = true;
  std::exception_ptr Error;
  try {
    FinishPendingWork();
  } catch (...) {
    // A flush error is kept so that the thread and the blocks are still released before it is
    // raised.
    Error = std::current_exception();
  }
  {
    std::lock_guard<TCriticalSection> Guard(lock_);
    // Set under lock_, so a Write or Read that takes the lock afterwards finds the queue closed.
    queueOpen_ = false;
  }
  // The thread is ended before the slots and the transfer block are freed, because its jobs use
  // them.
  EndThread();
  if (slots_) {
    for (std::int32_t I = 0; I < numBuffers_; ++I) allocator_.Release(slots_[I]);
    allocator_.Release(slots_);
  }
  allocator_.Release(transfer_);
  ClearCounters();
  if (Error) std::rethrow_exception(Error);
}

void TMMRingBuffer::ClearCounters() {
  std::lock_guard<TCriticalSection> Guard(lock_);
  filled_ = 0;
  bytesHeld_ = 0;
  writeIndex_ = 0;
  readIndex_ = 0;
  lastReadIndex_ = 0;
  primed_ = false;
  sourceEnded_ = false;
}

bool TMMRingBuffer::OnQueueThread() const {
  // A current thread matches only while thread_ exists; with no worker this is false.
  return thread_ && TMMDSPThread::Current() == thread_.get();
}

void TMMRingBuffer::WaitForJob() {
  // On the queue thread this would wait for its own job and never return.
  if (!thread_ || OnQueueThread()) return;
  const auto Idle = [this] {
    std::lock_guard<std::mutex> Job(jobLock_);
    // A failed worker never clears its request, so a failure also ends the wait.
    return !requestEvent_.IsSet() || threadFailed_;
  };
  PollUntil(Idle, PollForever, PollMs, false);
  doneEvent_.ResetEvent();
}

void TMMRingBuffer::FinishPendingWork() {
  if (queueOpen_ && (queueMode_ == TMMQueueMode::qmRead || queueMode_ == TMMQueueMode::qmWrite)) {
    WaitForJob();
    // In qmWrite the rest is flushed on the calling thread under jobLock_, so the worker cannot
    // run a job at the same time.
    if (queueMode_ == TMMQueueMode::qmWrite && !threadFailed_ && !OnQueueThread()) {
      {
        std::lock_guard<std::mutex> Job(jobLock_);
        try {
          FlushJob();
        } catch (...) {
          // On failure the request is cleared, waiters are released and the queued bytes dropped
          // before the error is raised again.
          std::lock_guard<TCriticalSection> Guard(lock_);
          requestEvent_.ResetEvent();
          doneEvent_.SetEvent();
          ClearCounters();
          throw;
        }
        std::lock_guard<TCriticalSection> Guard(lock_);
        requestEvent_.ResetEvent();
      }
      doneEvent_.SetEvent();
      // Catches a job the worker began while waiting on jobLock_ after the flush above.
      WaitForJob();
    }
  }
  // Counters are cleared in every mode, so bytes that were not flushed are dropped.
  ClearCounters();
}

void TMMRingBuffer::RunJob() {
  std::lock_guard<std::mutex> Job(jobLock_);
  for (;;) {
    if (queueMode_ == TMMQueueMode::qmRead)
      FillJob();
    else
      FlushJob();
    // A writer that found this job running did not ask for another: look again before
    // clearing the request, so that no half-full queue waits for the next push.
    std::lock_guard<TCriticalSection> Guard(lock_);
    // Example: numBuffers_ 20; with filled_ 12 after a pass, 12 >= 10 and another pass runs; with
    // 9 the request is cleared.
    const bool MoreToFlush = queueMode_ == TMMQueueMode::qmWrite && queueOpen_ && !stop_ && filled_ > 0 &&
                             filled_ >= numBuffers_ / 2;
    if (!MoreToFlush) {
      requestEvent_.ResetEvent();
      break;
    }
  }
  doneEvent_.SetEvent();
}

void TMMRingBuffer::ThreadFailed(std::exception_ptr Error) {
  // Set first, so WaitForJob, a waiting Write and a priming Read stop waiting.
  threadFailed_ = true;
  doneEvent_.SetEvent();
  std::weak_ptr<std::uint64_t> Token = openings_;
  // The closure checks both that the ring still exists and that this is still the same opening
  // before closing.
  const std::uint64_t Opening = *openings_;
  RunOnMainThread(
      [this, Token, Opening, Error = std::move(Error)]() mutable {
        if (auto Alive = Token.lock(); Alive && *Alive == Opening) {
          try {
            CloseQueue();
          } catch (...) {
            HandleApplicationException(std::current_exception());
          }
        }
        // The job's error is reported whether or not the queue was closed here.
        HandleApplicationException(std::move(Error));
      },
      false);
}

// --- Writing and reading -----------------------------------------------------------------

void TMMRingBuffer::Write(const char* Data, std::int32_t Count, DWORD_PTR User, DWORD Flags) {
  // This quick check is repeated under lock_, since Close may run in between.
  if (!queueOpen_ || !enabled_) return;
  const bool Wait = waitIfFull_ && queueMode_ == TMMQueueMode::qmWrite;
  std::unique_lock<TCriticalSection> Lock(lock_);
  if (!queueOpen_) return;
  // Full and not allowed to wait: the push is dropped and OnOverlow fires after unlocking.
  if (filled_ == numBuffers_ && !Wait) {
    Lock.unlock();
    DoOverflow();
    return;
  }
  if (!Data || Count <= 0) return;
  // A push larger than a slot is cut to slotSize_ bytes.
  Count = std::min(Count, slotSize_);
  if (queueMode_ == TMMQueueMode::qmWrite) {
    auto RequestFlush = [this] {
      if (!requestEvent_.IsSet() && !stop_) {
        doneEvent_.ResetEvent();
        requestEvent_.SetEvent();
      }
    };
    // Example: with numBuffers_ 20, the flush is requested once filled_ is 9 or more before this
    // push.
    if (filled_ + 1 >= numBuffers_ / 2) RequestFlush();
    if (Wait) {
      // The lock is released while sleeping so the flush job can drain slots.
      while (filled_ == numBuffers_ && queueOpen_ && !threadFailed_) {
        RequestFlush();
        Lock.unlock();
        PauseOneMs();
        Lock.lock();
      }
      if (!queueOpen_) return;
      // Still full here means the worker failed, so the push is dropped.
      if (filled_ == numBuffers_) {
        Lock.unlock();
        DoOverflow();
        return;
      }
    }
  }
  TSlot* Slot = slots_[writeIndex_];
  std::memcpy(Slot->Data, Data, static_cast<std::size_t>(Count));
  Slot->Count = Count;
  Slot->User = User;
  Slot->Flags = Flags;
  writeIndex_ = (writeIndex_ + 1) % numBuffers_;
  ++filled_;
  bytesHeld_ += Count;
}

std::int32_t TMMRingBuffer::WriteBlocks(const char* Data, std::int32_t Count, DWORD Flags) {
  std::int32_t Written = 0;
  while (Written < Count) {
    {
      std::lock_guard<TCriticalSection> Guard(lock_);
      if (!queueOpen_ || filled_ == numBuffers_) break;
    }
    const std::int32_t Block = std::min(Count - Written, slotSize_);
    // Only the last piece carries Flags, so an end or loop mark lands on the block's final slot.
    const bool Last = Written + Block == Count;
    Write(Data + Written, Block, 0, Last ? Flags : 0);
    Written += Block;
  }
  return Written;
}

void TMMRingBuffer::FillSilence(char* Buffer, std::int32_t Count) const {
  const WAVEFORMATEX* Format = GetWaveFormat();
  // Unsigned 8-bit samples are silent at 0x80; wider ones at 0.
  const int Silence = (Format && Format->wBitsPerSample == 8) ? 0x80 : 0;
  std::memset(Buffer, Silence, static_cast<std::size_t>(Count));
}

void TMMRingBuffer::Read(char* Buffer, std::int32_t& Count, DWORD_PTR& User, DWORD& Flags) {
  if (!queueOpen_ || !Buffer || Count <= 0) {
    Count = 0;
    return;
  }
  std::unique_lock<TCriticalSection> Lock(lock_);
  if (!queueOpen_) {
    Count = 0;
    return;
  }
  // Below half full with no request pending, qmRead asks for a fill; the first pull of an opening
  // also waits for it.
  if (queueMode_ == TMMQueueMode::qmRead && enabled_ && !stop_ && filled_ < numBuffers_ / 2 &&
      !requestEvent_.IsSet()) {
    doneEvent_.ResetEvent();
    requestEvent_.SetEvent();
    if (!primed_) {
      Lock.unlock();
      const std::int64_t Start = MicrosecondClock();
      const std::int32_t TimeOut = timeOut_;
      bool Filled = false;
      const auto Over = [&] {
        Filled = doneEvent_.WaitFor(0) == WAIT_OBJECT_0;
        // Ends once the fill is done, the worker failed, TimeOut ms have passed, or at once when
        // TimeOut is 0 or less.
        return Filled || threadFailed_ || TimeOut <= 0 || (MicrosecondClock() - Start) / 1000 >= TimeOut;
      };
      PollUntil(Over, PollForever, PollMs, false);
      Lock.lock();
      // No fill within the wait, or nothing queued: the pull gets zero bytes and priming is tried
      // again next time.
      if (!Filled || !queueOpen_ || filled_ == 0) {
        Count = 0;
        return;
      }
      primed_ = true;
    }
  } else if (queueMode_ == TMMQueueMode::qmDuplex && !primed_) {
    FillSilence(Buffer, Count);
    User = 0;
    Flags = 0;
    // Example: with 20 slots, pulls get silence until 11 are filled.
    if (filled_ > numBuffers_ / 2) primed_ = true;
    return;
  }

  if (filled_ == 0) {
    if (sourceEnded_) {
      // Not an underflow: the source has nothing more, and the puller is told so.
      Count = 0;
      User = 0;
      Flags = FlagEndOfSource;
      return;
    }
    Lock.unlock();
    DoEmpty();
    Lock.lock();
    if (!queueOpen_) {
      Count = 0;
      return;
    }
    const WAVEFORMATEX* Format = GetWaveFormat();
    // Any non-PCM format repeats the last block read, just as loopIfEmpty_ does.
    if (loopIfEmpty_ || (Format && Format->wFormatTag != WAVE_FORMAT_PCM)) {
      const TSlot* Last = slots_[lastReadIndex_];
      const std::int32_t N = std::min(Last->Count, Count);
      std::memcpy(Buffer, Last->Data, static_cast<std::size_t>(N));
      Count = N;
      User = Last->User;
      Flags = Last->Flags;
    } else {
      FillSilence(Buffer, Count);
      User = 0;
      Flags = 0;
    }
    return;
  }

  TSlot* Slot = slots_[readIndex_];
  const std::int32_t N = std::min(Slot->Count, Count);
  std::memcpy(Buffer, Slot->Data, static_cast<std::size_t>(N));
  Count = N;
  User = Slot->User;
  if (N < Slot->Count) {
    // The end of the source is reported with the slot's last byte, a wrap of a loop with
    // its first: a puller that takes a slot in parts gets every byte, and each mark once.
    Flags = Slot->Flags & ~FlagEndOfSource;
    Slot->Flags &= ~FlagLoopRestarted;
    // The unread bytes move to the front, so Data always starts at the next byte to read.
    std::memmove(Slot->Data, Slot->Data + N, static_cast<std::size_t>(Slot->Count - N));
    Slot->Count -= N;
  } else {
    Flags = Slot->Flags;
    lastReadIndex_ = readIndex_;
    readIndex_ = (readIndex_ + 1) % numBuffers_;
    --filled_;
  }
  bytesHeld_ -= N;
}

std::int32_t TMMRingBuffer::ReadBlocks(char* Buffer, std::int32_t Count) {
  std::int32_t Done = 0;
  while (Done < Count) {
    {
      std::lock_guard<TCriticalSection> Guard(lock_);
      if (!queueOpen_ || filled_ == 0) break;
    }
    std::int32_t N = Count - Done;
    DWORD_PTR User = 0;
    DWORD Flags = 0;
    Read(Buffer + Done, N, User, Flags);
    // Zero bytes means an end-of-source reply or a closed queue; looping again would not progress.
    if (N == 0) break;
    Done += N;
  }
  return Done;
}

// --- Jobs --------------------------------------------------------------------------------

void TMMRingBuffer::FillJob() {
  auto FreeBytes = [this]() -> std::int64_t {
    std::lock_guard<TCriticalSection> Guard(lock_);
    if (!queueOpen_) return 0;
    // Free space counts whole empty slots only, since a partly read slot is never written.
    return static_cast<std::int64_t>(slotSize_) * (numBuffers_ - filled_);
  };
  if (FreeBytes() <= 0) return;
  DoFillQueue();
  for (std::int64_t Free = FreeBytes(); Free > 0 && !stop_; Free = FreeBytes()) {
    TMMBufferHeader& H = *transfer_;
    // Each pass pulls at most fillBlock_ bytes, and never more than the free slots hold.
    H.wh.dwBufferLength = static_cast<DWORD>(std::min<std::int64_t>(Free, fillBlock_));
    H.wh.dwBytesRecorded = 0;
    H.Looping = static_cast<BOOL>(savedLooping_.load());
    H.LoopCount = static_cast<std::int32_t>(savedLoopCount_.load());
    H.LoopsLeft = static_cast<std::int32_t>(savedLoopsLeft_.load());
    H.LoopRestarted = static_cast<BOOL>(savedLoopRestarted_.load());
    bool More = false;
    TMMDSPComponent::BufferLoad(&H.wh, More);
    PauseOneMs();
    // The smaller of recorded and requested bytes keeps a source that reports too many within the
    // transfer block.
    const std::int32_t Got = ClampCount(std::min(H.wh.dwBytesRecorded, H.wh.dwBufferLength));
    if (Got == 0) {
      std::lock_guard<TCriticalSection> Guard(lock_);
      // The newest block still queued carries the end; with none, the next pull reports it.
      if (filled_ > 0)
        slots_[(writeIndex_ + numBuffers_ - 1) % numBuffers_]->Flags |= FlagEndOfSource;
      else
        sourceEnded_ = true;
      break;
    }
    savedLooping_ = static_cast<DWORD>(H.Looping);
    savedLoopCount_ = static_cast<DWORD>(H.LoopCount);
    savedLoopsLeft_ = static_cast<DWORD>(H.LoopsLeft);
    savedLoopRestarted_ = static_cast<DWORD>(H.LoopRestarted);
    // A wrap reported by upstream and a last block (More false) are marked on the queued data for
    // Read to pass on.
    const DWORD Flags = (savedLoopRestarted_ != 0 ? FlagLoopRestarted : 0) | (More ? 0 : FlagEndOfSource);
    WriteBlocks(H.wh.lpData, Got, Flags);
    savedLoopRestarted_ = 0;
    if (!More || stop_) break;
    PauseOneMs();
  }
  DoFillQueueEnd();
}

void TMMRingBuffer::FlushJob() {
  auto HeldBytes = [this]() -> std::int64_t {
    std::lock_guard<TCriticalSection> Guard(lock_);
    return queueOpen_ ? bytesHeld_ : 0;
  };
  // At most what is queued now: a device that keeps pushing can't hold the job here. On the
  // queue thread the job also gives way to a stop, whose own flush on the main thread then
  // pushes the rest in order.
  std::int64_t Budget = HeldBytes();
  if (Budget <= 0) return;
  // Only the worker yields to stop_; a flush on the main thread runs until its budget is spent.
  const bool Worker = OnQueueThread();
  DoFlushQueue();
  for (std::int64_t Held = std::min(HeldBytes(), Budget); Held > 0 && !(Worker && stop_);
       Held = std::min(HeldBytes(), Budget)) {
    TMMBufferHeader& H = *transfer_;
    const std::int32_t Got = ReadBlocks(H.wh.lpData, static_cast<std::int32_t>(std::min<std::int64_t>(Held, flushBlock_)));
    if (Got == 0) break;
    Budget -= Got;
    H.wh.dwBytesRecorded = static_cast<DWORD>(Got);
    // dwBufferLength gives downstream the full block size even when fewer bytes were recorded.
    H.wh.dwBufferLength = static_cast<DWORD>(flushBlock_);
    TMMDSPComponent::BufferReady(&H.wh);
    PauseOneMs();
  }
  DoFlushQueueEnd();
}
