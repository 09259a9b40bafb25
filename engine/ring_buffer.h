#pragma once
// TMMRingBuffer: a chain node holding a queue of NumBuffers slots of BufferSize bytes
// between two parts of a chain that run at different paces. QueueMode gives its role:
// - qmNone: a plain link;
// - qmRead: read-ahead. TMMQueueThread pulls from the Input ahead of time (the fill job)
//   and pulls from the Output side are served from the queue;
// - qmWrite: write-behind. Pushes from the Input are queued and TMMQueueThread pushes
//   them on to the Output (the flush job);
// - qmDuplex: the meeting point of two drivers, no worker. Pushes from upstream (a
//   capture device) are queued and pulls from downstream (a playing device) are served
//   from the queue; pulls give silence until more than half the slots are filled.
// A push into a full queue is dropped with OnOverlow; a pull from an empty queue gives
// silence (or the last block again) with OnEmpty.
//
// Threads:
// - Property setters, Open, Close, Start, Stop and Reset run on the main thread.
// - BufferReady (a push) and BufferLoad (a pull) may run on two different threads at once
//   (a capture device's and a playing device's). OnOverlow fires on the pushing thread,
//   OnEmpty on the pulling thread; neither is fired with the queue's lock held.
// - OnFillQueue, OnFillQueueEnd, OnFlushQueue and OnFlushQueueEnd fire on the queue
//   thread, and the flush pair also on the main thread when Stop, Reset or Close pushes
//   what is still queued in qmWrite. OnBufferLoad and every node upstream run on the queue
//   thread in qmRead; OnBufferReady and every node downstream in qmWrite.
// - Once Close has returned no slot is touched again; a push or pull racing with it is
//   dropped or answered with no bytes.
// - An exception escaping a job on the queue thread ends that thread; the queue is then
//   closed on the main thread and the exception goes to the application's handler there.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/allocator.h"
#include "engine/dsp_component.h"
#include "engine/dsp_thread.h"
#include "engine/mm_errors.h"
#include "engine/mm_object.h"
#include "platform/vcl/component.h"
#include "platform/win/sync.h"

enum class TMMQueueMode { qmNone, qmRead, qmWrite, qmDuplex };

class TMMQueueThread;

class TMMRingBuffer : public TMMDSPComponent {
 public:
  explicit TMMRingBuffer(TComponent* AOwner);
  std::string ClassName() const override { return "TMMRingBuffer"; }

  bool PublishesLink(std::string_view Name) const override;

  // Setters refused while the queue is open raise EMMBufferError "Change to property
  // while device was open".
  // Ignored when equal; stores at least 32.
  void SetBufferSize(std::int32_t Value) override;
  std::int32_t GetNumBuffers() const { return numBuffers_; }
  // Ignored when equal or below 2.
  void SetNumBuffers(std::int32_t Value);
  TMMQueueMode GetQueueMode() const { return queueMode_; }
  void SetQueueMode(TMMQueueMode Value);
  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool Value) { enabled_ = Value; }
  // qmWrite only: a push into a full queue waits for the flush job instead of being
  // dropped. In the other modes nothing drains the queue while a pusher waits, so the
  // push is dropped as without it.
  bool GetWaitIfFull() const { return waitIfFull_; }
  void SetWaitIfFull(bool Value) { waitIfFull_ = Value; }
  // A pull from an empty queue gives the last block again instead of silence.
  bool GetLoopIfEmpty() const { return loopIfEmpty_; }
  void SetLoopIfEmpty(bool Value) { loopIfEmpty_ = Value; }
  // qmRead: how long (ms) the first pull waits for the first fill; 0 or less: not at all.
  std::int32_t GetTimeOut() const { return timeOut_; }
  void SetTimeOut(std::int32_t Value) { timeOut_ = Value; }

  // Opens the queue after the node (raising EMMBufferError "RingBuffer:\n\rCould not
  // create thread" when the worker does not start).
  void Open() override;
  void Close() override;
  void Start() override;
  // qmWrite pushes everything still queued downstream first; every mode then empties the
  // queue.
  void Stop() override;
  void Reset() override;
  // qmWrite and qmDuplex queue the pushed bytes (the buffer goes no further); the other
  // modes pass the push on.
  void BufferReady(PWaveHdr lpWaveHdr) override;
  // qmRead and qmDuplex serve the pull from the queue; the other modes pass it on.
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  TNotifyEvent OnOverlow;
  TNotifyEvent OnEmpty;
  TNotifyEvent OnFillQueue;
  TNotifyEvent OnFillQueueEnd;
  TNotifyEvent OnFlushQueue;
  TNotifyEvent OnFlushQueueEnd;

 protected:
  virtual void DoOverflow();
  virtual void DoEmpty();
  virtual void DoFillQueue();
  virtual void DoFillQueueEnd();
  virtual void DoFlushQueue();
  virtual void DoFlushQueueEnd();
  void BeforeDestruction() override;

 private:
  friend class TMMQueueThread;

  // A slot's head; its BufferSize data bytes follow it in the same block.
  struct TSlot {
    char* Data;
    std::int32_t Count;
    DWORD_PTR User;
    DWORD Flags;
  };
  static constexpr DWORD FlagEndOfSource = 1;
  static constexpr DWORD FlagLoopRestarted = 2;

  void CheckClosed() const;
  void OpenQueue();
  void CloseQueue();
  void StartThread();
  void EndThread();
  void ClearCounters();
  void FinishPendingWork();
  // Returns once the worker has no job requested or running.
  void WaitForJob();
  bool OnQueueThread() const;

  void Write(const char* Data, std::int32_t Count, DWORD_PTR User, DWORD Flags);
  std::int32_t WriteBlocks(const char* Data, std::int32_t Count, DWORD Flags);
  void Read(char* Buffer, std::int32_t& Count, DWORD_PTR& User, DWORD& Flags);
  std::int32_t ReadBlocks(char* Buffer, std::int32_t Count);
  void FillSilence(char* Buffer, std::int32_t Count) const;

  // The jobs of the queue thread; the flush job also runs on the main thread.
  void FillJob();
  void FlushJob();
  void RunJob();
  // On the queue thread after a job failed.
  void ThreadFailed(std::exception_ptr Error);

  // Guards the counters, indices, slots and the request decision from first use to
  // destruction, so a push or pull racing with Close finds the queue closed.
  mutable TCriticalSection lock_;
  // Held while a job runs, so the worker and a flush on the main thread never overlap.
  std::mutex jobLock_;

  TSlot** slots_ = nullptr;
  PMMBufferHeader transfer_ = nullptr;
  std::int32_t numBuffers_ = 20;
  std::int32_t filled_ = 0;
  std::int64_t bytesHeld_ = 0;
  std::int32_t writeIndex_ = 0;
  std::int32_t readIndex_ = 0;
  std::int32_t lastReadIndex_ = 0;
  std::int32_t slotSize_ = 0;  // the data bytes of a slot while open
  std::atomic<bool> queueOpen_{false};
  bool primed_ = false;
  std::atomic<bool> stop_{false};
  // The source gave no bytes and the queue ran empty after it: pulls report its end.
  bool sourceEnded_ = false;
  TMMQueueMode queueMode_ = TMMQueueMode::qmNone;
  // What the downstream puller asked for, carried to the fill job's pulls.
  std::atomic<DWORD> savedLooping_{0};
  std::atomic<DWORD> savedLoopCount_{0};
  std::atomic<DWORD> savedLoopsLeft_{0};
  std::atomic<DWORD> savedLoopRestarted_{0};
  std::int32_t fillBlock_ = 0;
  std::int32_t flushBlock_ = 0;
  std::atomic<bool> enabled_{true};
  std::atomic<bool> waitIfFull_{false};
  std::atomic<bool> loopIfEmpty_{false};
  std::atomic<std::int32_t> timeOut_{10000};

  std::atomic<bool> threadFailed_{false};
  std::unique_ptr<TMMQueueThread> thread_;
  TSyncEvent readyEvent_{false, false};
  TSyncEvent requestEvent_{true, false};
  TSyncEvent doneEvent_{false, false};
  TSyncEvent terminateEvent_{false, false};
  // Lets a failure posted to the main thread find out whether the ring is still there,
  // and which opening of the queue it belongs to.
  std::shared_ptr<std::uint64_t> openings_ = std::make_shared<std::uint64_t>(0);

  TMMAllocator allocator_;
};

// The worker of a qmRead or qmWrite ring: runs the job the ring requests.
class TMMQueueThread : public TMMDSPThread {
 public:
  explicit TMMQueueThread(TMMRingBuffer* Ring);
  ~TMMQueueThread() override;

 protected:
  void Run() override;

 private:
  TMMRingBuffer* ring_;
};
