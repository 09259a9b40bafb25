#include "platform/win/virtual/virtual_wave.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/win/virtual/byte_fifo.h"
#include "platform/win/wave_backend.h"

namespace {

constexpr DWORD kAllFormats = 0x00000FFF;

struct TDeviceState {
  bool Record = false;
  std::vector<std::uint8_t> Played;
  TByteFifo Feed;
  TVirtualWaveFault Fault;
};

class TVirtualStream;

// Everything the virtual devices share, under one lock.
struct TVirtualWorld {
  std::mutex Mutex;
  std::condition_variable Changed;
  TVirtualClock Clock = TVirtualClock::vcRealTime;
  std::map<std::string, TDeviceState> Devices;
  // What was played on the cable and not yet captured. It holds bytes only while a capture
  // of the cable is open, as a card hands its input only what it plays while capturing.
  TByteFifo Cable;
  // Real-time clock: when the cable's newest bytes were played.
  std::chrono::steady_clock::time_point CablePlayedAt;
  std::set<TVirtualStream*> Open;
};

TVirtualWorld& World() {
  static TVirtualWorld world;
  return world;
}

const std::vector<std::string>& Names(bool output) {
  static const std::vector<std::string> outputs = {kVirtualCableInput, kVirtualSilentOutput};
  static const std::vector<std::string> inputs = {kVirtualCableOutput, kVirtualSilentInput};
  return output ? outputs : inputs;
}

// How far a real-time stream may fall behind its clock and still catch up.
constexpr std::chrono::milliseconds kRealTimeSlack{50};
// The cable's device buffer: as long as its capture may fall behind and still catch up.
// What its capture has not taken within that is overwritten, as in a card's buffer.
constexpr std::chrono::milliseconds kCableBuffer = kRealTimeSlack;

class TVirtualStream : public TWaveStream {
 public:
  TVirtualStream(std::string name, const WAVEFORMATEX& format)
      : name_(std::move(name)),
        cableInput_(name_ == kVirtualCableInput),
        cableOutput_(name_ == kVirtualCableOutput),
        format_(format),
        start_(std::chrono::steady_clock::now()) {
    auto& w = World();
    std::lock_guard lk(w.Mutex);
    w.Open.insert(this);
  }
  ~TVirtualStream() override {
    auto& w = World();
    std::lock_guard lk(w.Mutex);
    w.Open.erase(this);
    if (OpenCableBuffer(w) == 0) w.Cable.Clear();
  }

  bool Write(const std::uint8_t* data, std::size_t bytes) override {
    return Move(bytes, [&](std::size_t offset, std::size_t n, TDeviceState& d, TVirtualWorld& w) {
      if (d.Record) d.Played.insert(d.Played.end(), data + offset, data + offset + n);
      if (cableInput_) PlayIntoCable(data + offset, n, w);
    });
  }

  bool Read(std::uint8_t* data, std::size_t bytes) override {
    return Move(bytes, [&](std::size_t offset, std::size_t n, TDeviceState& d, TVirtualWorld& w) {
      if (cableOutput_ && w.Clock == TVirtualClock::vcRealTime) ForgetStaleCable(w);
      TByteFifo& source = !d.Feed.Empty() ? d.Feed : (cableOutput_ ? w.Cable : d.Feed);
      const std::size_t have = source.Pop(data + offset, n);
      std::memset(data + offset + have, format_.wBitsPerSample == 8 ? 0x80 : 0, n - have);
    });
  }

  void Abort() override {
    auto& w = World();
    std::lock_guard lk(w.Mutex);
    aborted_ = true;
    w.Changed.notify_all();
  }

  std::size_t PeriodFrames() const override {
    return std::max<std::size_t>(format_.nSamplesPerSec / kVirtualPeriodsPerSecond, 1);
  }

  std::chrono::microseconds Period() const {
    return std::chrono::microseconds(static_cast<std::int64_t>(PeriodFrames()) * 1000000 / format_.nSamplesPerSec);
  }

  const std::string& Name() const { return name_; }

  // The bytes of the cable's device buffer in this capture's format; 0 for other streams.
  std::size_t CableBufferBytes() const {
    if (!cableOutput_) return 0;
    const auto frames = static_cast<std::size_t>(format_.nSamplesPerSec * kCableBuffer.count() / 1000);
    return std::max(frames, PeriodFrames()) * format_.nBlockAlign;
  }

  // The largest device buffer of the open captures of the cable; 0 while none is open.
  // Called with the world's lock held.
  static std::size_t OpenCableBuffer(const TVirtualWorld& w) {
    std::size_t bytes = 0;
    for (const TVirtualStream* s : w.Open) bytes = std::max(bytes, s->CableBufferBytes());
    return bytes;
  }

  // Stepped clock: more frames this stream may move. Called with the world's lock held.
  void Grant(std::int64_t frames) { budget_ += frames; }

 private:
  // Moves Bytes through the device in steps the clock allows; Step does the data work under
  // the world's lock. False when the device fails or the stream is aborted.
  template <class StepFn>
  bool Move(std::size_t bytes, StepFn step) {
    auto& w = World();
    const std::size_t align = format_.nBlockAlign;
    std::size_t done = 0;
    std::unique_lock lk(w.Mutex);
    if (w.Clock == TVirtualClock::vcRealTime) {
      // A stream left without data for longer than a moment (a paused or starved output, an
      // input nobody read) does not race to catch up: as a sound card plays silence
      // meanwhile, its clock goes on from now. Otherwise a pause would be followed by its
      // length of audio moved at once.
      const auto now = std::chrono::steady_clock::now();
      const auto moved = start_ + std::chrono::microseconds(frames_ * 1000000 / format_.nSamplesPerSec);
      if (moved + kRealTimeSlack < now) start_ += now - moved;
    }
    while (done < bytes) {
      if (aborted_) return false;
      std::size_t n = bytes - done;
      switch (w.Clock) {
        case TVirtualClock::vcFast:
          break;
        case TVirtualClock::vcStepped:
          if (budget_ <= 0) {
            w.Changed.wait(lk);
            continue;
          }
          n = std::min<std::size_t>(n, static_cast<std::size_t>(budget_) * align);
          break;
        case TVirtualClock::vcRealTime: {
          // Sleep until the clock has reached the end of what was moved so far plus this step.
          const auto due = start_ + std::chrono::microseconds((frames_ + static_cast<std::int64_t>(n / align)) *
                                                              1000000 / format_.nSamplesPerSec);
          const auto now = std::chrono::steady_clock::now();
          if (now < due) {
            // Without the world's lock, and so without a second wake-up to take it back
            // while the other devices, whose periods end about as often, hold it. A sleep
            // lasts one period at most, so an abort or a change of clock is still seen soon.
            lk.unlock();
            std::this_thread::sleep_until(std::min(due, now + Period()));
            lk.lock();
            continue;
          }
          break;
        }
      }
      TDeviceState& d = w.Devices[name_];
      if (d.Fault.FailAfterBytes >= 0) {
        if (d.Fault.FailAfterBytes < static_cast<std::int64_t>(n)) return false;
        d.Fault.FailAfterBytes -= static_cast<std::int64_t>(n);
      }
      step(done, n, d, w);
      done += n;
      frames_ += static_cast<std::int64_t>(n / align);
      if (w.Clock == TVirtualClock::vcStepped) budget_ -= static_cast<std::int64_t>(n / align);
    }
    return true;
  }

  // Puts played bytes into the cable, keeping only its device buffer's worth; with nobody
  // capturing they are gone. Called with the world's lock held.
  static void PlayIntoCable(const std::uint8_t* data, std::size_t bytes, TVirtualWorld& w) {
    const std::size_t limit = OpenCableBuffer(w);
    if (bytes >= limit) {
      w.Cable.Clear();
      data += bytes - limit;
      bytes = limit;
    } else if (w.Cable.Size() + bytes > limit) {
      w.Cable.Drop(w.Cable.Size() + bytes - limit);
    }
    w.Cable.Push(data, bytes);
    w.CablePlayedAt = std::chrono::steady_clock::now();
  }

  // Real-time clock: of what the cable holds, forgets what was played longer than its device
  // buffer ago (a capture opened and not started for a while, an output stopped long since).
  // Called with the world's lock held.
  void ForgetStaleCable(TVirtualWorld& w) const {
    if (w.Cable.Empty()) return;
    const auto age = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                           w.CablePlayedAt);
    const auto fresh = std::chrono::duration_cast<std::chrono::microseconds>(kCableBuffer) - age;
    const std::size_t keep = fresh.count() <= 0 ? 0
                                                : static_cast<std::size_t>(fresh.count()) * format_.nSamplesPerSec /
                                                      1000000 * format_.nBlockAlign;
    if (w.Cable.Size() > keep) w.Cable.Drop(w.Cable.Size() - keep);
  }

  const std::string name_;
  const bool cableInput_;   // what is played goes into the cable
  const bool cableOutput_;  // what is captured comes from the cable once the feed is used up
  const WAVEFORMATEX format_;
  // When frame 0 was due; moves on over the times the stream was left without data.
  std::chrono::steady_clock::time_point start_;
  std::int64_t frames_ = 0;
  std::int64_t budget_ = 0;
  bool aborted_ = false;
};

class TVirtualBackend : public TWaveBackend {
 public:
  std::vector<TWaveDeviceDesc> Devices(bool output) override {
    std::vector<TWaveDeviceDesc> result;
    for (const auto& name : Names(output)) result.push_back({name, kAllFormats, 2});
    return result;
  }

  MMRESULT Query(bool output, int index, const WAVEFORMATEX&) override {
    const auto& names = Names(output);
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return MMSYSERR_BADDEVICEID;
    auto& w = World();
    std::lock_guard lk(w.Mutex);
    return w.Devices[names[static_cast<std::size_t>(index)]].Fault.OpenError;
  }

  MMRESULT Open(bool output, int index, const WAVEFORMATEX& format, std::unique_ptr<TWaveStream>& stream) override {
    const MMRESULT query = Query(output, index, format);
    if (query != MMSYSERR_NOERROR) return query;
    stream = std::make_unique<TVirtualStream>(Names(output)[static_cast<std::size_t>(index)], format);
    return MMSYSERR_NOERROR;
  }
};

}  // namespace

TWaveBackend& VirtualWaveBackend() {
  static TVirtualBackend backend;
  return backend;
}

void VirtualWaveSetClock(TVirtualClock Clock) {
  auto& w = World();
  std::lock_guard lk(w.Mutex);
  w.Clock = Clock;
  w.Changed.notify_all();
}

void VirtualWaveAdvance(std::int64_t Frames, const std::string& DeviceName) {
  auto& w = World();
  std::lock_guard lk(w.Mutex);
  for (TVirtualStream* s : w.Open)
    if (DeviceName.empty() || s->Name() == DeviceName) s->Grant(Frames);
  w.Changed.notify_all();
}

void VirtualWaveRecordOutput(const std::string& DeviceName, bool Record) {
  auto& w = World();
  std::lock_guard lk(w.Mutex);
  w.Devices[DeviceName].Record = Record;
}

std::vector<std::uint8_t> VirtualWaveTakePlayed(const std::string& DeviceName) {
  auto& w = World();
  std::lock_guard lk(w.Mutex);
  std::vector<std::uint8_t> result;
  result.swap(w.Devices[DeviceName].Played);
  return result;
}

void VirtualWaveFeedInput(const std::string& DeviceName, std::vector<std::uint8_t> Data) {
  auto& w = World();
  std::lock_guard lk(w.Mutex);
  w.Devices[DeviceName].Feed.Push(Data.data(), Data.size());
}

std::size_t VirtualWaveFeedLeft(const std::string& DeviceName) {
  auto& w = World();
  std::lock_guard lk(w.Mutex);
  return w.Devices[DeviceName].Feed.Size();
}

void VirtualWaveInjectFault(const std::string& DeviceName, const TVirtualWaveFault& Fault) {
  auto& w = World();
  std::lock_guard lk(w.Mutex);
  w.Devices[DeviceName].Fault = Fault;
}

void VirtualWaveResetHooks() {
  auto& w = World();
  std::lock_guard lk(w.Mutex);
  w.Clock = TVirtualClock::vcRealTime;
  w.Devices.clear();
  w.Cable.Clear();
  w.Changed.notify_all();
}
