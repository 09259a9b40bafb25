#pragma once
// TMMTrigger drives a chain without a device: its thread pulls one buffer from the Input
// and pushes it to the Output, over and over, as fast as the chain allows or paced by
// Interval. Files are rendered offline this way. As a driver it carries open, start,
// pause, restart, stop and close to the plain nodes of its stretch of chain, and its chain
// slots map onto its operations.
//
// A run ends by itself when the source ends: the cycle that pulled the source's last
// block pushes it and posts a stop to the trigger's hidden window; StopTrigger then runs
// on the main thread and fires OnStop.
//
// Threads:
// - The operations, setters, OnOpen, OnStart, OnPause, OnRestart, OnStop and OnClose run
//   on the main thread.
// - OnBufferFilled fires on the caller of StartTrigger for the first pull, then on
//   TMMTriggerThread; OnBufferLoad and every node upstream run there too.
// - OnBufferReady and every node downstream run on TMMTriggerThread, or on the main thread
//   when Synchronize is set (the trigger thread waiting for each push).
// - OnErrorEx fires on TMMTriggerThread for a failing cycle; OnError on the thread where
//   the failure happened.
// - StopTrigger or CloseTrigger called from a handler inside a cycle (on the trigger
//   thread, or in a synchronised push) complete through the posted stop once the cycle has
//   returned. Called from anywhere else they wait for the running cycle to return and
//   complete at once, so no buffer moves after they return. PauseTrigger likewise returns
//   once the running cycle has returned, and no cycle runs until RestartTrigger.
// - A cycle failure that OnErrorEx does not handle ends the thread; the trigger is then
//   closed on the main thread and the exception goes to the application's handler there.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/allocator.h"
#include "engine/dsp_component.h"
#include "engine/dsp_thread.h"
#include "engine/mm_errors.h"
#include "engine/mm_types.h"
#include "platform/win/messages.h"
#include "platform/win/sync.h"

// Posted to the trigger's hidden window when the source ended or a deferred stop is due.
constexpr UINT MM_TRIGGER_STOP = WM_APP + 1;

class TMMTriggerThread;

class TMMTrigger : public TMMCustomSoundComponent {
 public:
  explicit TMMTrigger(TComponent* AOwner);
  std::string ClassName() const override { return "TMMTrigger"; }

  bool PublishesLink(std::string_view Name) const override;

  // --- Operations ------------------------------------------------------------------------
  // Failures fire OnError, raise EMMTriggerError and leave the trigger closed (open, start)
  // or closed after recovery (pause, restart, stop). A start that fails stops its stretch of
  // chain again first, so no node keeps what its start took.
  virtual void OpenTrigger();
  // Failures are reported through OnError only.
  virtual void CloseTrigger();
  // Opens first when closed; pulls the first buffer on the calling thread.
  virtual void StartTrigger();
  virtual void PauseTrigger();
  virtual void RestartTrigger();
  virtual void StopTrigger();
  // Fires OnError, then raises EMMTriggerError with Msg.
  virtual void TriggerError(const std::string& Msg);

  // --- Chain slots -----------------------------------------------------------------------
  void Open() override { OpenTrigger(); }
  void Close() override { CloseTrigger(); }
  void Start() override { StartTrigger(); }
  void Pause() override { PauseTrigger(); }
  void Restart() override { RestartTrigger(); }
  void Stop() override { StopTrigger(); }
  // Closes the trigger first.
  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  // Pushes from upstream are ignored.
  void BufferReady(PWaveHdr lpWaveHdr) override;
  // Asks the Input for BufferSize bytes, without looping.
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  // --- Properties ------------------------------------------------------------------------
  // Ignored when equal; refused while open ("Change to property while device was open");
  // stores at least 32.
  void SetBufferSize(std::int32_t Value) override;
  std::int32_t GetInterval() const { return interval_; }
  // Milliseconds between cycles; with 0 a cycle that moved a buffer is followed at once.
  // Stores at least 0.
  void SetInterval(std::int32_t Value);
  TMMTimeFormats GetTimeFormat() const { return timeFormat_; }
  void SetTimeFormat(TMMTimeFormats Value) { timeFormat_ = Value; }
  bool GetSynchronize() const { return synchronize_; }
  void SetSynchronize(bool Value) { synchronize_ = Value; }

  TNotifyEvent OnError;
  TMMErrorEvent OnErrorEx;
  TNotifyEvent OnOpen;
  TNotifyEvent OnStart;
  TNotifyEvent OnPause;
  TNotifyEvent OnRestart;
  TNotifyEvent OnStop;
  TNotifyEvent OnClose;
  TMMBufferEvent OnBufferFilled;

 protected:
  void BeforeDestruction() override;

 private:
  friend class TMMTriggerThread;
  static constexpr unsigned StateClosed = 1;
  static constexpr unsigned StateOpen = 2;
  static constexpr unsigned StateStarted = 4;
  static constexpr unsigned StatePaused = 8;

  // The device accessors of a driver have no meaning for the trigger.
  void SetNumBuffers(std::int32_t) override {}
  std::int32_t GetNumBuffers() const override { return 0; }
  void SetDeviceID(TMMDeviceId) override {}
  TMMDeviceId GetDeviceID() const override { return MapperId; }
  void SetProductName(const std::string&) override {}
  std::string GetProductName() const override { return {}; }
  void SetCallBackMode(TMMCBMode) override {}
  TMMCBMode GetCallBackMode() const override { return TMMCBMode::cmThread; }

  void StartThread();
  void EndThread();
  void StopCompletion();
  // Pulls into the transfer header; the bytes it got.
  std::int32_t Pull();
  void Push();
  // One cycle on the trigger thread; false when it moved no buffer (not running, or a
  // failure its handler let pass).
  bool Transfer();
  // Waits until no cycle runs; the main thread serves its queue meanwhile.
  void WaitForIdle();
  bool OnTriggerThread() const;
  // True on the trigger thread and inside a push synchronised to the main thread.
  bool InsideCycle() const;
  void WndProc(TMessage& Msg);
  void FireError();
  // Runs Step; when it raises, fires OnError, closes the trigger and raises again.
  template <class TStep>
  void ClosingOnFailure(TStep Step);
  // On the trigger thread after a cycle failed.
  void ThreadFailed(std::exception_ptr Error);

  HWND window_ = nullptr;
  std::atomic<unsigned> state_{StateClosed};
  PMMBufferHeader header_ = nullptr;
  // Guards the cycle count against the decisions to pause and to defer a stop.
  std::mutex entryLock_;
  std::atomic<std::int32_t> handlerDepth_{0};
  std::atomic<bool> threadFailed_{false};
  std::atomic<bool> stopDeferred_{false};
  bool closePending_ = false;
  std::atomic<bool> stopping_{false};
  bool closing_ = false;
  std::atomic<bool> moreBuffers_{false};
  TMMTimeFormats timeFormat_ = TMMTimeFormats::tfByte;
  std::atomic<std::int32_t> interval_{0};
  std::atomic<bool> synchronize_{false};
  std::atomic<bool> inSyncPush_{false};
  std::unique_ptr<TMMTriggerThread> thread_;
  TSyncEvent readyEvent_{false, false};
  TSyncEvent workEvent_{false, false};
  TSyncEvent terminateEvent_{false, false};
  // Lets a failure posted to the main thread find out whether the trigger is still there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  TMMAllocator allocator_;
};

// The trigger's worker: one cycle each time the work event is signalled.
class TMMTriggerThread : public TMMDSPThread {
 public:
  explicit TMMTriggerThread(TMMTrigger* Trigger);
  ~TMMTriggerThread() override;

 protected:
  void Run() override;

 private:
  TMMTrigger* trigger_;
};
