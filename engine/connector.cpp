/*
 * Copies the audio passing through a chain node and feeds analysis displays from it. ProcessData
 * takes each copy on the streaming thread under lock_, converting it to PCM through an ACM stream
 * when needed, and arms the kinds that have displays. FeedDisplays then hands each armed kind the
 * block whose audio time has elapsed since the copy arrived. One process-wide TConnectorRegistry
 * owns a hidden window whose messages run starts, triggers and the loop steps on the main thread.
 * Start must build the copy, conversion and carry before any copy is taken, and Stop clears
 * started_ before freeing them.
 */
#include "engine/connector.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "engine/hi_timer.h"
#include "engine/pack_strings.h"
#include "engine/pcm.h"
#include "engine/tick_timer.h"
#include "engine/wave_format.h"
#include "platform/acm/msacm.h"
#include "platform/vcl/exceptions.h"
#include "platform/vcl/property.h"
#include "platform/win/messages.h"
#include "platform/win/mmtimer.h"

namespace {

// About the refresh rate of a screen: more feeding passes would paint what nobody sees.
constexpr std::int64_t kScreenPeriod = 1000000 / 30;

// The one-shot timer of the message loop's next step, on the timer service thread: it only
// posts the loop message (a dead window drops it).
void PostLoopStep(UINT, UINT, DWORD_PTR Window, DWORD_PTR, DWORD_PTR) {
  // HandleLoop sets loopPosted before this timer fires, so the message posted here counts as the
  // one pending loop message.
  PostMessage(reinterpret_cast<HWND>(Window), MM_CONNECTOR_LOOP, 0, 0);
}

}  // namespace

// What all connectors of the process share; touched on the main thread only.
struct TConnectorRegistry {
  // In registration order; HandleLoop and FeedAllConnectors walk it.
  std::vector<TMMConnector*> connectors;
  // Made with the first registration and freed with the last; while null, PostLoop and PostStart
  // post nothing.
  HWND window = nullptr;
  // At least 1, and speeds are clamped to 1..5000, so the modulus 5001 - maxSpeed in HandleLoop is
  // between 1 and 5000 and never 0.
  std::int32_t maxSpeed = 1;
  // Running message-driven connectors; never goes below zero.
  int loopUsers = 0;
  // A loop message is posted, or its timer runs.
  bool loopPosted = false;
  // Id of the pending one-shot timer, 0 when none.
  UINT loopTimer = 0;
  // Loop messages handled: with maxSpeed 5000 every step feeds (modulus 1), with 4991 every tenth.
  std::uint64_t loopSteps = 0;
  bool enterIdle = false;
  // Ids start at 1 and are never reused, so a message naming a connector that has since
  // unregistered finds nobody.
  std::uintptr_t nextId = 1;

  static TConnectorRegistry& Get() {
    static TConnectorRegistry registry;
    return registry;
  }
  TMMConnector* Find(LPARAM Id) const {
    for (TMMConnector* c : connectors)
      if (c->id_ == static_cast<std::uintptr_t>(Id)) return c;
    return nullptr;
  }
  void UpdateMaxSpeed() {
    maxSpeed = 1;
    for (TMMConnector* c : connectors) maxSpeed = std::max(maxSpeed, c->speed_);
  }
  // The first user starts the loop; PostLoop posts nothing while a step is already pending.
  void AddLoopUser() {
    ++loopUsers;
    PostLoop();
  }
  // The loop is not stopped here: the next HandleLoop sees no users and posts no further step,
  // which ends the chain.
  void RemoveLoopUser() {
    if (loopUsers > 0) --loopUsers;
  }
  // One loop message at a time, however many connectors use the loop.
  void PostLoop() {
    if (loopPosted || !window) return;
    // loopPosted stays false when posting fails, so the next AddLoopUser tries again.
    loopPosted = PostMessage(window, MM_CONNECTOR_LOOP, 0, 0);
  }
  void HandleLoop() {
    // This message is the pending step, so both flags clear before anything can post another.
    loopPosted = false;
    loopTimer = 0;
    if (loopUsers == 0 || IsApplicationTerminating()) return;
    // Lower speeds leave the main loop more steps of its own between two feeding passes.
    if (++loopSteps % static_cast<std::uint64_t>(5001 - maxSpeed) == 0) TMMConnector::FeedAllConnectors();
    // Checked again because the pass runs OnTrigger, which may stop connectors or unregister the
    // last one and free the window.
    if (loopUsers == 0 || IsApplicationTerminating() || !window) return;
    // The next step when the first connector may have something to feed or to pass over:
    // the main loop sleeps in between instead of waking a thousand times a second.
    std::int64_t wait = kScreenPeriod;
    for (TMMConnector* c : connectors)
      if (c->LoopDriven()) wait = std::min(wait, c->LoopStepWait());
    // Rounded up: a step a little early would find the pass held back and need one more.
    const UINT milliseconds = static_cast<UINT>(std::max<std::int64_t>(1, (wait + 999) / 1000));
    // The window handle rides as the timer's user data. Example: a last pass 10 ms ago gives wait
    // 23333 µs, (23333 + 999) / 1000 = 24 ms; a wait of 0 still gives 1 ms.
    loopTimer = timeSetEvent(milliseconds, 0, &PostLoopStep, reinterpret_cast<DWORD_PTR>(window), TIME_ONESHOT);
    if (loopTimer != 0) {
      // Counts as posted while the timer runs, so AddLoopUser does not add a second step.
      loopPosted = true;
      return;
    }
    // No timer to be had: a millisecond's sleep between the steps keeps the pace.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // With no timer to be had, the next step is posted directly after the sleep.
    PostLoop();
  }
  // A step still to come is dropped (its callback has returned once this does).
  void KillLoopTimer() {
    if (loopTimer != 0) timeKillEvent(loopTimer);
    loopTimer = 0;
  }
  // Each message names its connector by id in LParam, and an unknown id is ignored. Exceptions
  // from the handlers, including displays and OnTrigger, go to the application's handler and do
  // not leave the window procedure.
  void WindowProc(TMessage& Msg) {
    try {
      switch (Msg.Msg) {
        case MM_CONNECTOR_START:
          if (TMMConnector* c = Find(Msg.LParam)) c->HandleStart();
          break;
        case MM_CONNECTOR_TRIGGER:
          if (TMMConnector* c = Find(Msg.LParam)) c->HandleTrigger();
          break;
        case MM_CONNECTOR_LOOP:
          HandleLoop();
          break;
        default:
          break;
      }
    } catch (...) {
      HandleApplicationException(std::current_exception());
    }
  }
};

// Owns the ACM stream and its one header, whose source is copy_ and whose destination is output.
// Start builds it, and FreeCopy destroys it through conversion_.
struct TMMConnector::Conversion {
  HACMSTREAM stream = nullptr;
  ACMSTREAMHEADER header{};
  std::unique_ptr<BYTE[]> output;
  DWORD outputSize = 0;

  ~Conversion() {
    if (!stream) return;
    if (header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) {
      // Convert rewrites the two lengths for each block; they are set from dwReservedDriver before
      // the header is unprepared.
      header.cbSrcLength = header.dwReservedDriver[0];
      header.cbDstLength = header.dwReservedDriver[1];
      acmStreamUnprepareHeader(stream, &header, 0);
    }
    acmStreamClose(stream, 0);
  }
  // Bytes of PCM the block gave; 0 when it gave none.
  std::int32_t Convert(DWORD Bytes) {
    header.cbSrcLength = Bytes;
    header.cbDstLength = outputSize;
    header.cbSrcLengthUsed = header.cbDstLengthUsed = 0;
    if (acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN) != MMSYSERR_NOERROR) return 0;
    return static_cast<std::int32_t>(header.cbDstLengthUsed);
  }
};

namespace {

// The PCM format the compression manager proposes for Format; false when it has none.
bool SuggestPcm(const WAVEFORMATEX* Format, WAVEFORMATEX& Pcm) {
  Pcm = WAVEFORMATEX{};
  Pcm.wFormatTag = WAVE_FORMAT_PCM;
  // A zeroed PCM-tagged request with the tag flag asks for a PCM suggestion only. A reply with
  // another tag or with no block alignment is refused.
  return acmFormatSuggest(nullptr, Format, &Pcm, sizeof(Pcm), ACM_FORMATSUGGESTF_WFORMATTAG) == MMSYSERR_NOERROR &&
         Pcm.wFormatTag == WAVE_FORMAT_PCM && Pcm.nBlockAlign > 0;
}

bool CanConvert(const WAVEFORMATEX* From, const WAVEFORMATEX* To) {
  // Only a query: no stream is created. AssignFormatToDisplays uses it to preview the format
  // before Start.
  return acmStreamOpen(nullptr, nullptr, From, To, nullptr, 0, 0, ACM_STREAMOPENF_QUERY) == MMSYSERR_NOERROR;
}

}  // namespace

// The high-resolution timer is made disabled and is only enabled by HandleStart under tmTimer;
// each tick calls Trigger. At design time the connector does not register and makes no window.
TMMConnector::TMMConnector(TComponent* AOwner) : TMMDSPComponent(AOwner), timer_(new TMMHiTimer(this)) {
  timer_->SetEnabled(false);
  timer_->SetInterval(20);
  timer_->SetOnTimer([this](TObject*) { Trigger(); });
  if (!HasState(csDesigning)) Register();
}

// Each registration raises the timer resolution with timeBeginPeriod, paired with timeEndPeriod in
// Unregister. registered_ guards both, so the pairs stay balanced across repeated calls.
void TMMConnector::Register() {
  if (registered_) return;
  auto& r = TConnectorRegistry::Get();
  timeBeginPeriod(1);
  if (r.connectors.empty()) {
    // Capturing the registry by reference is sound because it is a function-local static that
    // lives until the process ends.
    r.window = AllocateHWnd([&r](TMessage& Msg) { r.WindowProc(Msg); });
    r.loopPosted = false;
  }
  id_ = r.nextId++;
  r.connectors.push_back(this);
  r.UpdateMaxSpeed();
  registered_ = true;
}

void TMMConnector::Unregister() {
  if (!registered_) return;
  auto& r = TConnectorRegistry::Get();
  timeEndPeriod(1);
  r.connectors.erase(std::remove(r.connectors.begin(), r.connectors.end(), this), r.connectors.end());
  r.UpdateMaxSpeed();
  if (r.connectors.empty()) {
    // The last connector kills the pending step before the window goes, so a later timer post
    // finds no window.
    r.KillLoopTimer();
    DeallocateHWnd(r.window);
    r.window = nullptr;
    r.loopPosted = false;
    r.loopUsers = 0;
  }
  registered_ = false;
}

// Stop first, so no timer, tick or pass feeds any more. Then Unregister, so late messages with
// this id find nobody. Only then is the timer disabled for good.
void TMMConnector::BeforeDestruction() {
  Stop();
  Unregister();
  timer_->SetEnabled(false);
  TMMDSPComponent::BeforeDestruction();
}

// A removed display component clears every slot it fills, under lock, so no pass calls into it
// afterwards; one component may fill several slots.
void TMMConnector::Notification(TComponent* AComponent, TOperation Operation) {
  TMMDSPComponent::Notification(AComponent, Operation);
  if (Operation != TOperation::opRemove || !AComponent) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (int i = 0; i < SlotCount; ++i)
    if (displayComponents_[i] == AComponent) {
      displays_[i] = nullptr;
      displayComponents_[i] = nullptr;
    }
}

int TMMConnector::FirstSlot(Kind K) {
  // Slots 0-1 level, 2-3 meter, 4-5 oscope, 6-7 light, 8-11 spectrum and 12-13 spectrogram, 14 in
  // all. Index counts from 1: spectrum index 3 is slot 8 + 3 - 1 = 10.
  static constexpr int first[KindCount] = {0, 2, 4, 6, 8, 12};
  return first[static_cast<int>(K)];
}

int TMMConnector::SlotsOf(Kind K) { return K == Kind::Spectrum ? 4 : 2; }

IConnectorDisplay* TMMConnector::Slot(Kind K, int Index) const {
  // An index outside the kind's range gives null.
  if (Index < 1 || Index > SlotsOf(K)) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return displays_[FirstSlot(K) + Index - 1];
}

void TMMConnector::SetSlot(Kind K, int Index, IConnectorDisplay* Value) {
  if (Index < 1 || Index > SlotsOf(K)) return;
  const int slot = FirstSlot(K) + Index - 1;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (displays_[slot] == Value) return;
    if (Value && K != Kind::Spectrum) {
      // The same display may not fill both slots of a two-slot kind. For meter index 2, other is 2
      // + 0 = slot 2, and setting the display already there is ignored.
      const int other = FirstSlot(K) + (Index == 1 ? 1 : 0);
      if (displays_[other] == Value) return;
    }
    displays_[slot] = Value;
    displayComponents_[slot] = Value ? Value->ConnectorComponent() : nullptr;
    // The kind is disarmed until the next copy's ArmGroups re-arms it from position 0.
    groups_[static_cast<int>(K)] = false;
  }
  if (Value) {
    // Asks for the removal notice that Notification handles; the format is then offered outside
    // the lock.
    if (TComponent* c = Value->ConnectorComponent()) FreeNotification(c);
    AssignFormatToDisplays();
  }
}

void TMMConnector::SetEnabled(bool Value) {
  if (!StoreChanged(enabled_, Value)) return;
  if (HasState(csDesigning)) return;
  // Disabling leaves the automatic triggering and clears the displays. Enabling after Start posts
  // a start, which HandleStart ignores if already running.
  if (!Value) {
    if (running_) StopRunning();
    ResetDisplays();
  } else if (started_ && realTime_) {
    PostStart();
  }
}

void TMMConnector::SetAutoTrigger(bool Value) {
  if (Value == autoTrigger_) return;
  if (HasState(csDesigning)) {
    autoTrigger_ = Value;
    return;
  }
  // Turning AutoTrigger on after Start posts a start, which joins the timer or loop for the
  // current method.
  if (!Value) {
    // Leave the loop or timer the old setting joined.
    if (running_) StopRunning();
    autoTrigger_ = false;
  } else {
    autoTrigger_ = true;
    if (started_ && enabled_ && realTime_) PostStart();
  }
}

void TMMConnector::SetSpeed(std::int32_t Value) {
  // Example: 0 becomes 1 and 9000 becomes 5000. The registry's maximum is only kept at run time.
  Value = std::clamp<std::int32_t>(Value, 1, 5000);
  if (!StoreChanged(speed_, Value)) return;
  if (!HasState(csDesigning)) TConnectorRegistry::Get().UpdateMaxSpeed();
}

void TMMConnector::SetTriggerMethod(TMMTriggerMethod Value) {
  if (Value == triggerMethod_) return;
  if (triggerMethod_ == TMMTriggerMethod::tmTimer) timer_->SetEnabled(false);
  // A message-driven runner leaves the loop and stops running, so the start posted below joins
  // again under the new method through HandleStart.
  if (running_ && autoTrigger_ && triggerMethod_ == TMMTriggerMethod::tmMessage) {
    // The loop user leaves with the old method, the new one joins on the next start.
    TConnectorRegistry::Get().RemoveLoopUser();
    loopUser_ = false;
    running_ = false;
  }
  triggerMethod_ = Value;
  if (started_ && enabled_ && realTime_ && autoTrigger_) PostStart();
}

void TMMConnector::SetRealTime(bool Value) {
  if (Value == realTime_) return;
  // Throws while the node is open.
  if (IsOpen()) throw EMMConnectorError(LoadPackString(TMMMessage::ChangedWhileOpen));
  realTime_ = Value;
}

// Only stored in the registry; nothing here reads it.
bool TMMConnector::GetEnterIdle() const { return TConnectorRegistry::Get().enterIdle; }
void TMMConnector::SetEnterIdle(bool Value) { TConnectorRegistry::Get().enterIdle = Value; }

const WAVEFORMATEX* TMMConnector::DisplayFormat() const { return started_ ? &displayFormat_ : nullptr; }

void TMMConnector::SetWaveFormat(const WAVEFORMATEX* Format) {
  TMMDSPComponent::SetWaveFormat(Format);
  AssignFormatToDisplays();
}

void TMMConnector::AssignFormatToDisplays() {
  const WAVEFORMATEX* chain = GetWaveFormat();
  if (!chain) return;
  const WAVEFORMATEX* format = nullptr;
  WAVEFORMATEX proposal{};
  // After Start the displays keep displayFormat_. Before Start the format is worked out as a
  // preview: the chain's own PCM, or an ACM-suggested PCM when AutoConvert is on and ACM can
  // convert to it. When neither exists the displays are left as they are.
  if (started_) {
    format = &displayFormat_;
  } else {
    converting_ = false;
    if (chain->wFormatTag == WAVE_FORMAT_PCM) {
      pcm_ = true;
      format = chain;
    } else {
      pcm_ = false;
      if (autoConvert_ && SuggestPcm(chain, proposal) && CanConvert(chain, &proposal)) {
        converting_ = true;
        format = &proposal;
      }
    }
    if (!format) return;
  }
  // 8-bit PCM is unsigned, so its silence is the midpoint 128; other sizes use 0.
  silence_ = format->wBitsPerSample == 8 ? 128 : 0;
  IConnectorDisplay* targets[SlotCount];
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::copy(std::begin(displays_), std::end(displays_), targets);
  }
  // The displays are called outside lock_, so the streaming thread's ProcessData is not held up
  // while they adapt.
  for (IConnectorDisplay* d : targets)
    if (d) d->AssignWaveFormat(format);
}

void TMMConnector::Start() {
  TMMDSPComponent::Start();
  const WAVEFORMATEX* chain = GetWaveFormat();
  // Nothing happens at design time, without a format, or when already started.
  if (HasState(csDesigning) || !chain || started_) return;
  const std::int32_t size = GetBufferSize();
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    pcm_ = converting_ = false;
    data_ = nullptr;
    if (chain->wFormatTag == WAVE_FORMAT_PCM) {
      pcm_ = true;
      displayFormat_ = *chain;
      displayFormat_.cbSize = 0;
      // For PCM, the copy itself is the display data, zero-filled, and copySize_ equals the buffer
      // size.
      copy_.reset(new BYTE[static_cast<std::size_t>(size)]());
      copyCapacity_ = copySize_ = size;
      data_ = copy_.get();
    } else if (autoConvert_ && SuggestPcm(chain, displayFormat_)) {
      copy_.reset(new BYTE[static_cast<std::size_t>(size)]());
      copyCapacity_ = size;
      auto conversion = std::make_unique<Conversion>();
      bool ok = acmStreamOpen(&conversion->stream, nullptr, chain, &displayFormat_, nullptr, 0, 0, 0) ==
                MMSYSERR_NOERROR;
      // The source flag asks ACM how many PCM bytes a full buffer of source bytes can become; 0
      // counts as failure.
      ok = ok && acmStreamSize(conversion->stream, static_cast<DWORD>(size), &conversion->outputSize,
                               ACM_STREAMSIZEF_SOURCE) == MMSYSERR_NOERROR &&
           conversion->outputSize > 0;
      if (ok) {
        conversion->output.reset(new BYTE[conversion->outputSize]());
        ACMSTREAMHEADER& h = conversion->header;
        h.cbStruct = sizeof(ACMSTREAMHEADER);
        h.pbSrc = copy_.get();
        h.cbSrcLength = static_cast<DWORD>(size);
        h.pbDst = conversion->output.get();
        h.cbDstLength = conversion->outputSize;
        // Prepared once for the full size; Convert later reuses the header with smaller lengths.
        ok = acmStreamPrepareHeader(conversion->stream, &h, 0) == MMSYSERR_NOERROR;
      }
      if (ok) {
        converting_ = true;
        data_ = conversion->output.get();
        copySize_ = static_cast<std::int32_t>(conversion->outputSize);
        // The connector keeps the conversion only when every step succeeded. Otherwise the local's
        // destructor closes the stream, and with no data_ the node does not start, leaving the
        // displays unfed.
        conversion_ = std::move(conversion);
      } else {
        copy_.reset();
        copyCapacity_ = copySize_ = 0;
      }
    }
    // Disarmed until the first copy arms them.
    std::fill(std::begin(groups_), std::end(groups_), false);
    bytesAvailable_ = 0;
    if (!(pcm_ || converting_) || !data_) return;
    // Room for what two screen periods of audio bring, or one copy when that is more: copies
    // shorter than a period replace one another between two passes.
    carryCapacity_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        std::int64_t{displayFormat_.nAvgBytesPerSec} * 2 * kScreenPeriod / 1000000, copySize_, INT32_MAX));
    // Example: at 176400 bytes/s, 176400 * 2 * 33333 / 1000000 = 11759 bytes, raised to copySize_
    // when the copy is 16384.
    carry_.reset(new BYTE[static_cast<std::size_t>(carryCapacity_)]);
    carried_ = 0;
    // Set last, under the lock ProcessData also takes, so a copy never sees half-built buffers.
    started_ = true;
  }
  TConnectorRegistry::Get().UpdateMaxSpeed();
  AssignFormatToDisplays();
  if (enabled_ && realTime_) PostStart();
}

void TMMConnector::PostStart() {
  auto& r = TConnectorRegistry::Get();
  // The start runs on the main thread through the hidden window. It is not posted before
  // registration or after the last connector leaves.
  if (r.window) PostMessage(r.window, MM_CONNECTOR_START, 0, static_cast<LPARAM>(id_));
}

void TMMConnector::HandleStart() {
  if (!started_ || running_) return;
  // Cleared so that Trigger may post again.
  pendingTriggers_ = 0;
  running_ = true;
  if (!autoTrigger_) return;
  if (triggerMethod_ == TMMTriggerMethod::tmTimer) {
    timer_->SetEnabled(true);
  } else {
    loopUser_ = true;
    TConnectorRegistry::Get().AddLoopUser();
  }
}

void TMMConnector::StopRunning() {
  running_ = false;
  timer_->SetEnabled(false);
  if (loopUser_) {
    loopUser_ = false;
    TConnectorRegistry::Get().RemoveLoopUser();
  }
}

void TMMConnector::HandleTrigger() {
  // The pass is automatic, and so held to the screen's pace, only under AutoTrigger; the decrement
  // lets Trigger post its next message.
  if (enabled_ && running_) FeedDisplays(autoTrigger_);
  if (pendingTriggers_ > 0) --pendingTriggers_;
}

void TMMConnector::ProcessData(const void* Data, std::int32_t Count) {
  if (!enabled_ || paused_ || !Data || Count <= 0) return;
  {
    // The copy arrived now, however long a pass holds the lock.
    const std::int64_t now = MicrosecondClock();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A buffer that arrives after Stop finds no copy and is ignored.
    if (!started_ || !data_ || !(pcm_ || converting_)) return;
    // The old copy's due level blocks go aside before memcpy overwrites them.
    CarryDueLevelBlocks(now);
    arrival_ = now;
    // Bytes beyond the capacity are dropped: a Count of 20000 with capacity 16384 copies 16384.
    const std::int32_t n = std::min(Count, copyCapacity_);
    std::memcpy(copy_.get(), Data, static_cast<std::size_t>(n));
    bytesAvailable_ = n;
    if (converting_) {
      bytesAvailable_ = conversion_->Convert(static_cast<DWORD>(n));
      if (bytesAvailable_ <= 0) {
        bytesAvailable_ = 0;
        std::fill(std::begin(groups_), std::end(groups_), false);
        return;
      }
    }
    ArmGroups();
  }
  // Without RealTime the automatic pass runs right here on the streaming thread, outside the lock,
  // and FeedDisplays takes it again.
  if (!realTime_ && autoTrigger_) FeedDisplays(true);
}

// Lock held. Each kind with at least one display is armed from the start of the new copy. The
// second spectrogram's position lives at index KindCount.
void TMMConnector::ArmGroups() {
  for (int k = 0; k < KindCount; ++k) {
    const Kind kind = static_cast<Kind>(k);
    bool any = false;
    for (int i = 0; i < SlotsOf(kind); ++i) any = any || displays_[FirstSlot(kind) + i];
    if (!any) continue;
    groups_[k] = true;
    positions_[k] = 0;
    if (kind == Kind::Level) levelHandedOver_ = 0;
    if (kind == Kind::Spectrogram) positions_[KindCount] = 0;
  }
}

void TMMConnector::Trigger() {
  if (!enabled_) return;
  // Without RealTime a pass may run once started, even when not running.
  if (!running_ && (realTime_ || !started_)) return;
  // The message loop drives AutoTrigger under tmMessage; under tmTimer the timer's ticks arrive
  // here.
  if (autoTrigger_ && triggerMethod_ != TMMTriggerMethod::tmTimer) return;
  // At most one trigger message is pending per connector.
  if (pendingTriggers_ > 0) return;
  if (IsMainThread() || !realTime_) {
    FeedDisplays(autoTrigger_);
    return;
  }
  auto& r = TConnectorRegistry::Get();
  ++pendingTriggers_;
  // When posting fails the count is taken back, so later triggers are not blocked for good.
  if (!r.window || !PostMessage(r.window, MM_CONNECTOR_TRIGGER, 0, static_cast<LPARAM>(id_))) --pendingTriggers_;
}

void TMMConnector::FeedAllConnectors() {
  // A pass may stop a connector (OnTrigger), so walk a copy of the list.
  const std::vector<TMMConnector*> all = TConnectorRegistry::Get().connectors;
  for (TMMConnector* c : all) {
    // Re-read for each connector, as an earlier pass may have unregistered later ones.
    const auto& now = TConnectorRegistry::Get().connectors;
    if (std::find(now.begin(), now.end(), c) == now.end()) continue;
    if (c->LoopDriven()) c->FeedDisplays(true);
  }
}

bool TMMConnector::LoopDriven() const {
  return autoTrigger_ && triggerMethod_ == TMMTriggerMethod::tmMessage && enabled_ && running_;
}

std::int64_t TMMConnector::LoopStepWait() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Example: a pass 10 ms ago gives 23333 µs. A pass 40 ms ago, or none yet (INT64_MIN / 2), gives
  // a negative value clamped to 0.
  return std::clamp<std::int64_t>(kScreenPeriod - (MicrosecondClock() - lastAutomaticPass_), 0, kScreenPeriod);
}

bool TMMConnector::Due(std::int64_t Position, std::int64_t Now) const {
  // Without Synchronize, or without a byte rate, every block is due at once.
  if (!synchronize_ || displayFormat_.nAvgBytesPerSec == 0) return true;
  // Example: at 176400 bytes/s the block at 17640 bytes is due 100000 µs, that is 100 ms, after
  // the copy arrived.
  const std::int64_t due = Position * 1000000 / displayFormat_.nAvgBytesPerSec;
  return Now - arrival_ >= due;
}

void TMMConnector::FeedDisplays(bool Automatic) {
  if (!enabled_) return;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!started_ || !data_) return;
    if (!(running_ || !realTime_)) return;
    // Carried blocks belong to earlier copies, so they reach the level meters before any block of
    // this copy.
    PassOverCarriedLevelBlocks();
    const std::int64_t now = MicrosecondClock();
    if (Automatic) {
      // An automatic pass within 33333 µs of the last one only passes over due level blocks and
      // skips OnTrigger.
      if (now - lastAutomaticPass_ < kScreenPeriod) {
        PassOverDueLevelBlocks(now);
        return;
      }
      lastAutomaticPass_ = now;
    }
    // OnTrigger runs after every kind is fed, outside the lock.
    for (Kind k : {Kind::Level, Kind::Meter, Kind::Oscope, Kind::Light, Kind::Spectrum}) FeedKind(k, now, Automatic);
    FeedSpectrograms(now, Automatic);
  }
  if (OnTrigger) OnTrigger(this);
}

std::int32_t TMMConnector::KindBlockSize(Kind K) const {
  const int first = FirstSlot(K);
  std::int32_t block = 0;
  for (int i = 0; i < SlotsOf(K); ++i)
    if (displays_[first + i]) block = std::max(block, displays_[first + i]->ConnectorBlockSize());
  return block;
}

void TMMConnector::PassOverDueLevelBlocks(std::int64_t Now) {
  const int k = static_cast<int>(Kind::Level);
  if (!groups_[k] || !Due(positions_[k], Now)) return;
  const std::int32_t block = KindBlockSize(Kind::Level);
  if (block <= 0) return;
  // The newest due block too: the pass that shows the newest may find a later one due.
  PassOverLevelBlocks(NewestDue(positions_[k], block, block, Now) + 1, block, block);
}

void TMMConnector::CarryDueLevelBlocks(std::int64_t Now) {
  const int k = static_cast<int>(Kind::Level);
  if (!groups_[k] || !Due(positions_[k], Now)) return;
  const std::int32_t block = KindBlockSize(Kind::Level);
  if (block <= 0) return;
  // Blocks carried at another size are dropped before this copy's are added.
  if (carried_ > 0 && block != carriedBlock_) carried_ = 0;
  carriedBlock_ = block;
  const std::int64_t before = NewestDue(positions_[k], block, block, Now) + 1;
  // Stops at the newest due block, at the end of the copy, or when the carry is full; what is left
  // is lost with the old copy.
  for (; levelHandedOver_ < before && levelHandedOver_ + block <= bytesAvailable_ && carried_ + block <= carryCapacity_;
       levelHandedOver_ += block) {
    std::memcpy(carry_.get() + carried_, data_ + levelHandedOver_, static_cast<std::size_t>(block));
    carried_ += block;
  }
}

void TMMConnector::PassOverCarriedLevelBlocks() {
  if (carried_ == 0) return;
  // Emptied first, so each carried block is handed over once, even when the size changed and they
  // are dropped.
  const std::int32_t carried = std::exchange(carried_, 0);
  if (KindBlockSize(Kind::Level) != carriedBlock_) return;
  const int first = FirstSlot(Kind::Level);
  for (std::int32_t at = 0; at + carriedBlock_ <= carried; at += carriedBlock_)
    for (int i = 0; i < SlotsOf(Kind::Level); ++i)
      if (displays_[first + i]) displays_[first + i]->PassedOverPcmData(carry_.get() + at);
}

void TMMConnector::PassOverLevelBlocks(std::int64_t Before, std::int64_t Step, std::int32_t Block) {
  const int first = FirstSlot(Kind::Level);
  // The loop test keeps every handed-over block within the copy.
  for (; levelHandedOver_ < Before && levelHandedOver_ + Block <= bytesAvailable_; levelHandedOver_ += Step)
    for (int i = 0; i < SlotsOf(Kind::Level); ++i)
      if (displays_[first + i]) displays_[first + i]->PassedOverPcmData(data_ + levelHandedOver_);
}

void TMMConnector::FeedKind(Kind K, std::int64_t Now, bool Newest) {
  const int k = static_cast<int>(K);
  if (!groups_[k]) return;
  const int first = FirstSlot(K), count = SlotsOf(K);
  const std::int32_t block = KindBlockSize(K);
  // No display reports a block size: the kind stays disarmed until the next copy.
  if (block <= 0) {
    groups_[k] = false;
    return;
  }
  std::int64_t& position = positions_[k];
  IConnectorDisplay* reference = nullptr;
  std::int64_t step = block;
  if (K == Kind::Oscope) {
    reference = displays_[first] ? displays_[first] : displays_[first + 1];
    // The oscope step comes from the first filled oscope slot and falls back to the block size.
    if (reference && reference->ConnectorStep() > 0) step = reference->ConnectorStep();
  }
  if (!Due(position, Now)) return;
  if (Newest) position = NewestDue(position, step, block, Now);
  std::int64_t trigger = -1;
  if (K == Kind::Oscope && triggerMode_ != TMMTriggerMode::tmNone && !paused_ && position < bytesAvailable_)
    trigger = FindTriggerPoint(&displayFormat_, data_ + position, bytesAvailable_ - position, 0,
                               static_cast<int>(triggerMode_), triggerLevel_);
  // A positive trigger result moves the shown block that many bytes forward.
  if (trigger > 0) position += trigger;
  const std::int64_t start = position;
  position += step;
  if (K == Kind::Level) {
    PassOverLevelBlocks(start, step, block);
    // Example: block 1024 with newest due 3072: blocks 0, 1024 and 2048 are passed over, 3072 is
    // shown, and levelHandedOver_ becomes 4096.
    levelHandedOver_ = std::max(levelHandedOver_, position);
  }
  // A block past the copy's end is not shown, and the kind waits for the next copy.
  if (start + block > bytesAvailable_) {
    groups_[k] = false;
    return;
  }
  for (int i = 0; i < count; ++i)
    if (displays_[first + i]) displays_[first + i]->RefreshPcmData(data_ + start);
}

std::int64_t TMMConnector::NewestDue(std::int64_t Position, std::int64_t Step, std::int32_t Block,
                                     std::int64_t Now) const {
  while (Position + Step + Block <= bytesAvailable_ && Due(Position + Step, Now)) Position += Step;
  return Position;
}

void TMMConnector::FeedSpectrograms(std::int64_t Now, bool Newest) {
  const int k = static_cast<int>(Kind::Spectrogram);
  if (!groups_[k]) return;
  const int first = FirstSlot(Kind::Spectrogram);
  std::int64_t* position[2] = {&positions_[k], &positions_[KindCount]};
  bool due[2] = {false, false};
  std::int64_t start[2] = {0, 0};
  std::int32_t block[2] = {0, 0};
  bool anyDue = false;
  // Each spectrogram slot keeps its own block, step and position, so the two may advance at
  // different rates.
  for (int s = 0; s < 2; ++s) {
    IConnectorDisplay* d = displays_[first + s];
    if (!d) continue;
    block[s] = d->ConnectorBlockSize();
    if (block[s] <= 0 || !Due(*position[s], Now)) continue;
    due[s] = anyDue = true;
    const std::int32_t step = d->ConnectorStep() > 0 ? d->ConnectorStep() : block[s];
    if (Newest) *position[s] = NewestDue(*position[s], step, block[s], Now);
    start[s] = *position[s];
    *position[s] += step;
  }
  if (!anyDue) return;
  bool anyWithin = false;
  for (int s = 0; s < 2; ++s) {
    IConnectorDisplay* d = displays_[first + s];
    if (!d || block[s] <= 0) continue;
    const bool within = start[s] + block[s] <= bytesAvailable_;
    anyWithin = anyWithin || within;
    if (due[s] && within) d->RefreshPcmData(data_ + start[s]);
  }
  // Disarmed only when neither slot's block fits within the copy.
  if (!anyWithin) groups_[k] = false;
}

void TMMConnector::FillSilence() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Fills the whole display area, so 8-bit copies read 128.
  if (data_ && copySize_ > 0) std::memset(data_, silence_, static_cast<std::size_t>(copySize_));
}

void TMMConnector::SwitchTickClient(bool On) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Disarmed before the switch, so no pass reads the copy that is about to be refilled.
    std::fill(std::begin(groups_), std::end(groups_), false);
  }
  if (tickClient_) {
    // Once this returns the callback never runs again.
    UnregisterTickClient(tickClient_);
    tickClient_ = nullptr;
  }
  if (!On) return;
  std::int32_t interval = 25;
  // A buffer of up to 8191 bytes ticks once per buffer duration; larger buffers tick every 25 ms.
  if (GetBufferSize() <= 8191) interval = WaveBytesToMs(GetWaveFormat(), GetBufferSize());
  tickClient_ = RegisterTickClient(
      interval, 0,
      [this](TTickClient*, void*) {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // While paused, ProcessData takes no copies. The tick re-arms the silent copy as newly
        // arrived, so the displays keep showing silence.
        if (!paused_ || !started_) return;
        arrival_ = MicrosecondClock();
        bytesAvailable_ = copySize_;
        ArmGroups();
      },
      nullptr);
  if (!tickClient_) throw EOutOfResources("Not enough timers available");
}

void TMMConnector::Pause() {
  if (!HasState(csDesigning) && started_ && !paused_) {
    paused_ = true;
    FillSilence();
    // With RealTime, the tick client keeps the displays fed with silence until Restart.
    if (realTime_) SwitchTickClient(true);
  }
  TMMDSPComponent::Pause();
}

void TMMConnector::Restart() {
  if (paused_) {
    paused_ = false;
    if (realTime_) SwitchTickClient(false);
  }
  TMMDSPComponent::Restart();
}

void TMMConnector::Reset() {
  // The displays show silence after a reset.
  if (started_) FillSilence();
  TMMDSPComponent::Reset();
}

void TMMConnector::FreeCopy() {
  // Reset before copy_, because the conversion header points into copy_.
  conversion_.reset();
  copy_.reset();
  carry_.reset();
  carryCapacity_ = carried_ = 0;
  data_ = nullptr;
  copyCapacity_ = copySize_ = bytesAvailable_ = 0;
  std::fill(std::begin(groups_), std::end(groups_), false);
}

void TMMConnector::Stop() {
  if (!HasState(csDesigning) && started_) {
    {
      // From here on neither a copy nor a pass touches the data area.
      std::lock_guard<std::recursive_mutex> guard(lock_);
      // Cleared first, under the lock, so ProcessData and any pass already waiting on it return
      // before touching the data.
      started_ = false;
    }
    if (running_) StopRunning();
    paused_ = false;
    // Unregistered before the copy is freed; the tick checks started_ as well.
    SwitchTickClient(false);
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      FreeCopy();
      converting_ = false;
    }
    // RefreshOnStop clears the displays after the copy is gone.
    if (refreshOnStop_) ResetDisplays();
  }
  TMMDSPComponent::Stop();
}

void TMMConnector::ResetDisplays() {
  IConnectorDisplay* targets[SlotCount];
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::copy(std::begin(displays_), std::end(displays_), targets);
  }
  // The slots are copied under the lock, and ResetData runs outside it.
  for (IConnectorDisplay* d : targets)
    if (d) d->ResetData();
}

void TMMConnector::BufferReady(PWaveHdr lpWaveHdr) {
  const WAVEHDR* copy = lpWaveHdr;
  if (synchronize_ && lpWaveHdr->dwBytesRecorded > 0) {
    // With Synchronize, when the header that follows lpWaveHdr exists, the copy comes from that
    // header's data instead; the buffer itself is passed on unchanged.
    if (PMMBufferHeader next = MMBufferHeaderOf(lpWaveHdr)->NextHeader) copy = &next->wh;
  }
  ProcessData(copy->lpData, static_cast<std::int32_t>(copy->dwBytesRecorded));
  TMMDSPComponent::BufferReady(lpWaveHdr);
}

void TMMConnector::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
  // The base fills the buffer first, so the copy holds what it loaded.
  ProcessData(lpWaveHdr->lpData, static_cast<std::int32_t>(lpWaveHdr->dwBytesRecorded));
}
