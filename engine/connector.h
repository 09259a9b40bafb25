#pragma once
// A chain node that passes every buffer on unchanged and hands a copy of the audio to up to
// fourteen analysis displays, in display-sized blocks, paced so that each block is shown
// when it is heard. Audio that is not PCM is converted to PCM first.
//
// The automatic feeding passes (AutoTrigger) run at most at the screen's pace, about 30 a
// second, and each gives every display the newest block that is due: an offline render,
// which runs many times faster than real time, does not paint once per buffer. A pass asked
// for through Trigger without AutoTrigger is never held back. The level meters still see
// every due block: the blocks of theirs a pass skips, those due while a pass is held back,
// and those that were due but not yet handed over when the next copy replaced theirs (kept
// aside for the next pass), reach them through PassedOverPcmData, so a short clip shows in
// their peaks. The message loop that drives the passes (tmMessage) takes its next step only
// when the next pass is due (LoopStepWait), through a one-shot timer whose thread only
// posts the loop message: about 30 steps a second instead of one a millisecond.
//
// Threads: ProcessData (through BufferReady and BufferLoad) runs on the streaming thread.
// With RealTime (the default) the feeding passes, RefreshPcmData and OnTrigger run on the
// main thread, driven by the one hidden window all connectors share (or by the timer with
// tmTimer); with RealTime false they run on the streaming thread inside ProcessData (or
// in Trigger). Properties, Start, Stop and the display slots belong to the main thread.
// After Stop returns no display is fed again: a buffer that arrives later is ignored.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/connector_display.h"
#include "engine/dsp_component.h"
#include "engine/mm_errors.h"

class TMMHiTimer;
struct TTickClient;

enum class TMMTriggerMethod { tmMessage, tmTimer };
enum class TMMTriggerMode { tmNone, tmUpFlank, tmDownFlank };

// Messages of the shared hidden window.
constexpr UINT MM_CONNECTOR_START = 0xB1F5;
constexpr UINT MM_CONNECTOR_TRIGGER = 0xB1F6;
constexpr UINT MM_CONNECTOR_LOOP = 0xB1F7;

class TMMConnector : public TMMDSPComponent {
 public:
  explicit TMMConnector(TComponent* AOwner);
  std::string ClassName() const override { return "TMMConnector"; }

  // Takes a copy of Count bytes of audio for the displays.
  virtual void ProcessData(const void* Data, std::int32_t Count);
  // One feeding pass asked for from outside the automatic triggering.
  virtual void Trigger();

  TNotifyEvent OnTrigger;

  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool Value);
  bool GetAutoConvert() const { return autoConvert_; }
  void SetAutoConvert(bool Value) { autoConvert_ = Value; }
  bool GetAutoTrigger() const { return autoTrigger_; }
  void SetAutoTrigger(bool Value);
  bool GetSynchronize() const { return synchronize_; }
  void SetSynchronize(bool Value) { synchronize_ = Value; }
  std::int32_t GetSpeed() const { return speed_; }
  // 1..5000: at the highest Speed among the connectors, S, the message loop feeds at
  // every (5001 - S)th step, leaving the main loop the steps between.
  void SetSpeed(std::int32_t Value);
  TMMTriggerMethod GetTriggerMethod() const { return triggerMethod_; }
  void SetTriggerMethod(TMMTriggerMethod Value);
  TMMTriggerMode GetTriggerMode() const { return triggerMode_; }
  void SetTriggerMode(TMMTriggerMode Value) { triggerMode_ = Value; }
  std::int32_t GetTriggerLevel() const { return triggerLevel_; }
  void SetTriggerLevel(std::int32_t Value) { triggerLevel_ = Value; }
  bool GetRefreshOnStop() const { return refreshOnStop_; }
  void SetRefreshOnStop(bool Value) { refreshOnStop_ = Value; }
  bool GetRealTime() const { return realTime_; }
  // While the node is open: EMMConnectorError "Change to property while device was open".
  void SetRealTime(bool Value);
  // The process-wide idle setting, kept for stored settings: the main loop here never
  // sleeps while the connectors' loop message is pending, so it changes nothing.
  bool GetEnterIdle() const;
  void SetEnterIdle(bool Value);

  // Display slots: Index 1..2 (1..4 for spectra).
  IConnectorDisplay* GetLevel(int Index) const { return Slot(Kind::Level, Index); }
  void SetLevel(int Index, IConnectorDisplay* Value) { SetSlot(Kind::Level, Index, Value); }
  IConnectorDisplay* GetMeter(int Index) const { return Slot(Kind::Meter, Index); }
  void SetMeter(int Index, IConnectorDisplay* Value) { SetSlot(Kind::Meter, Index, Value); }
  IConnectorDisplay* GetOscope(int Index) const { return Slot(Kind::Oscope, Index); }
  void SetOscope(int Index, IConnectorDisplay* Value) { SetSlot(Kind::Oscope, Index, Value); }
  IConnectorDisplay* GetLight(int Index) const { return Slot(Kind::Light, Index); }
  void SetLight(int Index, IConnectorDisplay* Value) { SetSlot(Kind::Light, Index, Value); }
  IConnectorDisplay* GetSpectrum(int Index) const { return Slot(Kind::Spectrum, Index); }
  void SetSpectrum(int Index, IConnectorDisplay* Value) { SetSlot(Kind::Spectrum, Index, Value); }
  IConnectorDisplay* GetSpectrogram(int Index) const { return Slot(Kind::Spectrogram, Index); }
  void SetSpectrogram(int Index, IConnectorDisplay* Value) { SetSlot(Kind::Spectrogram, Index, Value); }

  // The PCM format the displays get (null while not started) and the silence value.
  const WAVEFORMATEX* DisplayFormat() const;
  std::int32_t SilenceValue() const { return silence_; }
  bool Started() const { return started_; }
  bool Running() const { return running_.load(); }

  bool PublishesLink(std::string_view Name) const override { return IsLinkName(Name, TMMLinks::InputOutput); }
  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  void Start() override;
  void Pause() override;
  void Restart() override;
  void Stop() override;
  void Reset() override;
  void BufferReady(PWaveHdr lpWaveHdr) override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  // The feeding pass of every running message-driven connector (the hidden window's loop
  // step); exposed for the main loop of tests.
  static void FeedAllConnectors();

 protected:
  void BeforeDestruction() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  enum class Kind { Level, Meter, Oscope, Light, Spectrum, Spectrogram };
  static constexpr int KindCount = 6;
  static constexpr int SlotCount = 14;
  static int FirstSlot(Kind K);
  static int SlotsOf(Kind K);
  IConnectorDisplay* Slot(Kind K, int Index) const;
  void SetSlot(Kind K, int Index, IConnectorDisplay* Value);

  friend struct TConnectorRegistry;
  void Register();
  void Unregister();
  void AssignFormatToDisplays();
  // Fed by the message loop's automatic passes.
  bool LoopDriven() const;
  // Microseconds the message loop may wait before its next step for this connector: until
  // its next automatic pass may run. The level blocks a new copy would have lost meanwhile
  // wait in the carry for that pass.
  std::int64_t LoopStepWait() const;
  // Automatic: a pass of the automatic triggering, held to the screen's pace.
  void FeedDisplays(bool Automatic);
  // Lock held. Newest: move on to the newest block that is due first.
  void FeedKind(Kind K, std::int64_t Now, bool Newest);
  void FeedSpectrograms(std::int64_t Now, bool Newest);
  bool Due(std::int64_t Position, std::int64_t Now) const;
  // Lock held. The level blocks that are due while an automatic pass is held back.
  void PassOverDueLevelBlocks(std::int64_t Now);
  // Lock held. Every level block not yet handed over that starts before Before and lies
  // within the copy, in steps of Step, to the level slots' PassedOverPcmData.
  void PassOverLevelBlocks(std::int64_t Before, std::int64_t Step, std::int32_t Block);
  // Lock held, before a new copy replaces the current one: the level blocks of the current
  // copy that are due by Now and not yet handed over go to the carry (as far as it holds).
  void CarryDueLevelBlocks(std::int64_t Now);
  // Lock held, on the thread of the feeding pass: the carried level blocks to the level
  // slots' PassedOverPcmData, oldest first; dropped when the level block size changed since.
  void PassOverCarriedLevelBlocks();
  // Lock held. The largest block size among the slots of kind K (0 when there are none).
  std::int32_t KindBlockSize(Kind K) const;
  // From Position, in steps of Step: the last block of Block bytes that is due and within the copy.
  std::int64_t NewestDue(std::int64_t Position, std::int64_t Step, std::int32_t Block, std::int64_t Now) const;
  void ArmGroups();
  void FillSilence();
  void FreeCopy();
  void SwitchTickClient(bool On);
  // Leaves the automatic triggering (timer or message loop).
  void StopRunning();
  void PostStart();
  void HandleStart();
  void HandleTrigger();
  void ResetDisplays();

  // Guards the copy, the feed positions, the group flags and the display slots.
  mutable std::recursive_mutex lock_;
  TTickClient* tickClient_ = nullptr;
  bool enabled_ = true;
  bool autoTrigger_ = true;
  TMMTriggerMode triggerMode_ = TMMTriggerMode::tmNone;
  std::int32_t triggerLevel_ = 0;
  bool synchronize_ = true;
  std::int32_t silence_ = 0;
  bool started_ = false;
  std::atomic<bool> running_{false};
  std::atomic<bool> paused_{false};
  struct Conversion;
  std::unique_ptr<Conversion> conversion_;
  WAVEFORMATEX displayFormat_{};
  std::int32_t copyCapacity_ = 0;
  std::int32_t copySize_ = 0;
  std::int32_t bytesAvailable_ = 0;
  std::unique_ptr<BYTE[]> copy_;
  BYTE* data_ = nullptr;
  bool autoConvert_ = true;
  bool pcm_ = false;
  bool converting_ = false;
  std::int32_t speed_ = 5000;
  bool refreshOnStop_ = true;
  std::atomic<std::int32_t> pendingTriggers_{0};
  bool realTime_ = true;
  IConnectorDisplay* displays_[SlotCount] = {};
  TComponent* displayComponents_[SlotCount] = {};
  // Feed positions: one per kind, the second spectrogram slot's last.
  std::int64_t positions_[KindCount + 1] = {};
  bool groups_[KindCount] = {};
  // Where the level blocks not yet passed over or shown start.
  std::int64_t levelHandedOver_ = 0;
  // Level blocks of earlier copies, due but not handed over when a new copy came: carried_
  // bytes in blocks of carriedBlock_, room for two screen periods of audio or one copy (made
  // at Start, so taking a copy never allocates).
  std::unique_ptr<BYTE[]> carry_;
  std::int32_t carryCapacity_ = 0;
  std::int32_t carried_ = 0;
  std::int32_t carriedBlock_ = 0;
  TMMHiTimer* timer_;
  TMMTriggerMethod triggerMethod_ = TMMTriggerMethod::tmMessage;
  std::int64_t arrival_ = 0;
  // When the last automatic pass ran; the first one runs at once.
  std::int64_t lastAutomaticPass_ = INT64_MIN / 2;
  // The number the hidden window's messages name this connector by: a freed connector's
  // late messages find nobody instead of freed memory.
  std::uintptr_t id_ = 0;
  bool registered_ = false;
  bool loopUser_ = false;
};
