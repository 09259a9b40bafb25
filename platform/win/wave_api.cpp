#include "platform/win/wave_api.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win/messages.h"
#include "platform/win/virtual/virtual_wave.h"
#include "platform/win/wave_backend.h"

namespace {

// ---------------------------------------------------------------------------------------
// The device table: ALSA's devices first, then the virtual ones, fixed for the process.

struct TDeviceEntry {
  TWaveBackend* Backend;
  int Index;
  TWaveDeviceDesc Desc;
};

struct TDeviceTable {
  std::vector<TDeviceEntry> Out;
  std::vector<TDeviceEntry> In;
  std::size_t AlsaOut = 0;  // how many of the entries are ALSA's
  std::size_t AlsaIn = 0;
};

bool AlsaHidden() {
  const char* audio = std::getenv("AURALUX_AUDIO");
  return audio && std::string(audio) == "virtual";
}

const TDeviceTable& Devices() {
  static const TDeviceTable table = [] {
    TDeviceTable t;
    auto add = [](std::vector<TDeviceEntry>& list, TWaveBackend& backend, bool output) {
      const auto devices = backend.Devices(output);
      for (std::size_t i = 0; i < devices.size(); ++i)
        list.push_back({&backend, static_cast<int>(i), devices[i]});
      return devices.size();
    };
    if (!AlsaHidden()) {
      t.AlsaOut = add(t.Out, AlsaWaveBackend(), true);
      t.AlsaIn = add(t.In, AlsaWaveBackend(), false);
    }
    add(t.Out, VirtualWaveBackend(), true);
    add(t.In, VirtualWaveBackend(), false);
    return t;
  }();
  return table;
}

const std::vector<TDeviceEntry>& DeviceList(bool output) {
  return output ? Devices().Out : Devices().In;
}

// The devices the mapper tries, in order: ALSA's default, then the first virtual device.
std::vector<const TDeviceEntry*> MapperCandidates(bool output) {
  const auto& t = Devices();
  const auto& list = output ? t.Out : t.In;
  const std::size_t alsa = output ? t.AlsaOut : t.AlsaIn;
  std::vector<const TDeviceEntry*> result;
  if (alsa > 0) result.push_back(&list[0]);
  if (list.size() > alsa) result.push_back(&list[alsa]);
  return result;
}

bool ValidPcm(const WAVEFORMATEX* f) {
  if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
  if (f->nChannels < 1 || f->nChannels > 8) return false;
  if (f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 384000) return false;
  return f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8;
}

// ---------------------------------------------------------------------------------------
// An open device.

struct TNotice {
  UINT Msg;
  WAVEHDR* Header;
};

class TWaveHandle : public std::enable_shared_from_this<TWaveHandle> {
 public:
  TWaveHandle(bool output, std::uintptr_t id, const WAVEFORMATEX& format, std::unique_ptr<TWaveStream> stream,
              UINT deviceId, DWORD callbackType, DWORD_PTR callback, DWORD_PTR instance)
      : Output(output),
        Id(id),
        Format(format),
        DeviceId(deviceId),
        stream_(std::move(stream)),
        callbackType_(callbackType),
        callback_(callback),
        instance_(instance) {}

  const bool Output;
  const std::uintptr_t Id;
  const WAVEFORMATEX Format;
  const UINT DeviceId;

  void Start() {
    auto self = shared_from_this();
    // Named, so that a profile or a count of the threads' times tells the device's own
    // threads from the program's.
    noticeThread_ = std::thread([self] {
      pthread_setname_np(pthread_self(), self->Output ? "waveout notice" : "wavein notice");
      self->NoticeLoop();
    });
    ioThread_ = std::thread([self] {
      pthread_setname_np(pthread_self(), self->Output ? "waveout io" : "wavein io");
      self->Output ? self->PlayLoop() : self->CaptureLoop();
    });
  }

  // Queues the open notice and, for a function callback, waits until it was delivered.
  void NotifyOpen() {
    const UINT msg = Output ? WOM_OPEN : WIM_OPEN;
    if (callbackType_ != CALLBACK_FUNCTION) {
      Notify(msg, nullptr);
      return;
    }
    std::unique_lock lk(noticeMutex_);
    const std::uint64_t ticket = ++queuedNotices_;
    notices_.push_back({msg, nullptr});
    noticeCv_.notify_all();
        deliveredCv_.wait(lk, [&] { return deliveredNotices_ >= ticket; });
  }

  MMRESULT Enqueue(WAVEHDR* h) {
    if (!h) return MMSYSERR_INVALPARAM;
    if (!(h->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    {
      std::lock_guard lk(mutex_);
      if (closing_) return MMSYSERR_INVALHANDLE;
      if (failed_) return MMSYSERR_NODRIVER;
      for (const auto& e : queue_)
        if (e.Header == h) return WAVERR_STILLPLAYING;
      h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
      if (!Output) h->dwBytesRecorded = 0;
      queue_.push_back({h, 0});
    }
    // Told after the lock is let go, as the notices are: an io thread waiting for work
    // wakes to a free lock.
    ioCv_.notify_all();
    return MMSYSERR_NOERROR;
  }

  bool Holds(const WAVEHDR* h) {
    std::lock_guard lk(mutex_);
    return std::any_of(queue_.begin(), queue_.end(), [h](const TEntry& e) { return e.Header == h; });
  }

  MMRESULT SetRunning(bool running) {
    {
      std::lock_guard lk(mutex_);
      if (closing_) return MMSYSERR_INVALHANDLE;
      if (Output) {
        paused_ = !running;
      } else {
        if (!running && started_) ReturnPartialHeader();
        started_ = running;
      }
    }
    ioCv_.notify_all();
    WakeNoticeThread();
    return MMSYSERR_NOERROR;
  }

  MMRESULT Reset() {
    {
      std::lock_guard lk(mutex_);
      if (closing_) return MMSYSERR_INVALHANDLE;
      ++generation_;
      if (!Output) started_ = false;
      for (auto& e : queue_) Finish(e.Header);
      queue_.clear();
      positionBytes_ = 0;
      stream_->Drop();
    }
    ioCv_.notify_all();
    WakeNoticeThread();
    return MMSYSERR_NOERROR;
  }

  MMRESULT Position(MMTIME* t, UINT size) {
    if (!t || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    std::int64_t bytes;
    {
      std::lock_guard lk(mutex_);
      if (closing_) return MMSYSERR_INVALHANDLE;
      if (failed_) return MMSYSERR_NODRIVER;
      bytes = positionBytes_;
      // What the listener has not heard yet does not count, paused or not: a pause stops the
      // writing, and a sound card still plays out what its buffer holds.
      if (Output) bytes -= stream_->PendingFrames() * Format.nBlockAlign;
    }
    bytes = std::max<std::int64_t>(bytes, 0);
    const std::uint64_t frames = static_cast<std::uint64_t>(bytes) / Format.nBlockAlign + positionOrigin_;
    switch (t->wType) {
      case TIME_BYTES:
        t->u.cb = static_cast<DWORD>(frames * Format.nBlockAlign);
        break;
      case TIME_MS:
        t->u.ms = static_cast<DWORD>(frames * 1000 / Format.nSamplesPerSec);
        break;
      default:
        t->wType = TIME_SAMPLES;
        t->u.sample = static_cast<DWORD>(frames);
        break;
    }
    return MMSYSERR_NOERROR;
  }

  // Stops the device and delivers the close notice last. Refused while headers are held;
  // a second close (from another thread, or from a callback) finds the handle gone.
  MMRESULT Close() {
    {
      std::lock_guard lk(mutex_);
      if (closing_) return MMSYSERR_INVALHANDLE;
      if (!queue_.empty()) return WAVERR_STILLPLAYING;
      closing_ = true;
      ioCv_.notify_all();
    }
    stream_->Abort();
    if (ioThread_.joinable()) ioThread_.join();
    {
      std::lock_guard lk(mutex_);
      stream_.reset();
    }

    const UINT msg = Output ? WOM_CLOSE : WIM_CLOSE;
    const bool onNoticeThread = std::this_thread::get_id() == noticeThread_.get_id();
    if (onNoticeThread) {
      // Called from one of our own callbacks: what is still queued, then the close notice,
      // are delivered here; the notice thread ends when that callback returns.
      std::deque<TNotice> rest;
      {
        std::lock_guard lk(noticeMutex_);
        rest.swap(notices_);
        noticeStop_ = true;
      }
      for (const auto& n : rest) Deliver(n);
      Deliver({msg, nullptr});
      noticeThread_.detach();
    } else {
      {
        std::lock_guard lk(noticeMutex_);
        notices_.push_back({msg, nullptr});
        noticeStop_ = true;
        noticeCv_.notify_all();
      }
      if (noticeThread_.joinable()) noticeThread_.join();
    }
    return MMSYSERR_NOERROR;
  }

  // Test hook: the position counter starts at Frames (wrap tests).
  void SetPositionOrigin(std::uint64_t frames) { positionOrigin_ = frames; }

 private:
  struct TEntry {
    WAVEHDR* Header;
    DWORD Done;  // bytes copied out of (output) or into (input) the header
  };

  // Marks a header returned and queues its notice. Called with mutex_ held; the caller
  // wakes the notice thread once it has let mutex_ go (WakeNoticeThread), or the thread,
  // and the handlings it starts, could come to that lock while it is still held.
  void Finish(WAVEHDR* h) {
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    QueueNotice(Output ? WOM_DONE : WIM_DATA, h);
  }

  void QueueNotice(UINT msg, WAVEHDR* h) {
    std::lock_guard lk(noticeMutex_);
    ++queuedNotices_;
    notices_.push_back({msg, h});
  }

  // Told after the lock is let go: the notice thread wakes to a free lock instead of
  // waking only to wait for it once more.
  void WakeNoticeThread() { noticeCv_.notify_all(); }

  void Notify(UINT msg, WAVEHDR* h) {
    QueueNotice(msg, h);
    WakeNoticeThread();
  }

  // The io loops: wakes the notice thread for the headers they finished, with mutex_ let
  // go for the moment.
  void WakeNoticeThread(std::unique_lock<std::mutex>& lk) {
    lk.unlock();
    WakeNoticeThread();
    lk.lock();
  }

  void Deliver(const TNotice& n) {
    void* handle = reinterpret_cast<void*>(Id);
    if (callbackType_ == CALLBACK_FUNCTION) {
      auto fn = reinterpret_cast<WAVECALLBACK>(callback_);
      if (fn) fn(handle, n.Msg, instance_, reinterpret_cast<DWORD_PTR>(n.Header), 0);
    } else if (callbackType_ == CALLBACK_WINDOW) {
      PostMessage(reinterpret_cast<HWND>(callback_), n.Msg, static_cast<WPARAM>(Id),
                  reinterpret_cast<LPARAM>(n.Header));
    }
  }

  void NoticeLoop() {
    std::unique_lock lk(noticeMutex_);
    for (;;) {
      noticeCv_.wait(lk, [&] { return !notices_.empty() || noticeStop_; });
      if (notices_.empty()) break;
      const TNotice n = notices_.front();
      notices_.pop_front();
      lk.unlock();
      Deliver(n);
      lk.lock();
      ++deliveredNotices_;
      deliveredCv_.notify_all();
    }
  }

  // Hands every queued header back after the device failed. Called with mutex_ held.
  void Fail() {
    failed_ = true;
    for (auto& e : queue_) {
      if (!Output) e.Header->dwBytesRecorded = e.Done;
      Finish(e.Header);
    }
    queue_.clear();
  }

  void PlayLoop() {
    const std::size_t align = Format.nBlockAlign;
    const std::size_t period = std::max<std::size_t>(stream_->PeriodFrames(), 1) * align;
    std::vector<std::uint8_t> staging(period + align);
    std::size_t carry = 0;  // bytes of a partial frame waiting for the next header
    std::uint64_t carryGeneration = 0;
    // Headers were finished since the notice thread was last woken: it is woken when this
    // thread lets mutex_ go, before it sleeps in the device or waits for work.
    bool finished = false;
    const auto ready = [&] { return closing_ || (!paused_ && !failed_ && !queue_.empty()); };
    std::unique_lock lk(mutex_);
    for (;;) {
      if (finished && !ready()) {
        WakeNoticeThread(lk);
        finished = false;
      }
      ioCv_.wait(lk, ready);
      if (closing_) return;
      const std::uint64_t generation = generation_;
      if (carryGeneration != generation) carry = 0;
      carryGeneration = generation;
      std::size_t n = carry;
      for (auto& e : queue_) {
        if (n >= period) break;
        const std::size_t take = std::min<std::size_t>(period - n, e.Header->dwBufferLength - e.Done);
        if (take) std::memcpy(staging.data() + n, e.Header->lpData + e.Done, take);
        e.Done += static_cast<DWORD>(take);
        n += take;
      }
      const std::size_t whole = n / align * align;
      carry = n - whole;
      lk.unlock();
      if (std::exchange(finished, false)) WakeNoticeThread();
      bool ok = true;
      if (whole) ok = stream_->Write(staging.data(), whole);
      lk.lock();
      if (carry) std::memmove(staging.data(), staging.data() + whole, carry);
      if (closing_) return;
      if (!ok) {
        Fail();
        finished = true;
        continue;
      }
      if (generation != generation_) continue;  // a reset dropped these headers meanwhile
      positionBytes_ += static_cast<std::int64_t>(whole);
      while (!queue_.empty() && queue_.front().Done >= queue_.front().Header->dwBufferLength) {
        Finish(queue_.front().Header);
        queue_.pop_front();
        finished = true;
      }
    }
  }

  void CaptureLoop() {
    const std::size_t align = Format.nBlockAlign;
    const std::size_t period = std::max<std::size_t>(stream_->PeriodFrames(), 1) * align;
    std::vector<std::uint8_t> staging(period);
    bool finished = false;  // as in PlayLoop
    const auto ready = [&] { return closing_ || (started_ && !failed_); };
    std::unique_lock lk(mutex_);
    for (;;) {
      if (finished && !ready()) {
        WakeNoticeThread(lk);
        finished = false;
      }
      ioCv_.wait(lk, ready);
      if (closing_) return;
      const std::uint64_t generation = generation_;
      lk.unlock();
      if (std::exchange(finished, false)) WakeNoticeThread();
      const bool ok = stream_->Read(staging.data(), period);
      lk.lock();
      if (closing_) return;
      if (!ok) {
        Fail();
        finished = true;
        continue;
      }
      if (!started_ || generation != generation_) continue;  // stopped or reset meanwhile
      std::size_t used = 0;
      while (used < period && !queue_.empty()) {
        TEntry& e = queue_.front();
        const std::size_t capacity = e.Header->dwBufferLength / align * align;
        if (capacity == 0) {  // too small for one frame: it comes back empty
          Finish(e.Header);
          queue_.pop_front();
          finished = true;
          continue;
        }
        const std::size_t take = std::min(capacity - e.Done, period - used);
        std::memcpy(e.Header->lpData + e.Done, staging.data() + used, take);
        e.Done += static_cast<DWORD>(take);
        used += take;
        e.Header->dwBytesRecorded = e.Done;
        if (e.Done >= capacity) {
          Finish(e.Header);
          queue_.pop_front();
          finished = true;
        }
      }
      // What found no header is lost (an overrun); the position counts delivered frames only.
      positionBytes_ += static_cast<std::int64_t>(used);
    }
  }

  // Input stop: a partly filled header comes back at once. Called with mutex_ held.
  void ReturnPartialHeader() {
    ++generation_;
    if (!queue_.empty() && queue_.front().Done > 0) {
      Finish(queue_.front().Header);
      queue_.pop_front();
    }
  }

  std::unique_ptr<TWaveStream> stream_;
  const DWORD callbackType_;
  const DWORD_PTR callback_;
  const DWORD_PTR instance_;

  std::mutex mutex_;  // queue, flags, position
  std::condition_variable ioCv_;
  std::deque<TEntry> queue_;
  bool paused_ = false;   // output: a fresh output runs
  bool started_ = false;  // input: a fresh input is stopped
  bool closing_ = false;
  bool failed_ = false;
  std::uint64_t generation_ = 0;
  std::int64_t positionBytes_ = 0;
  std::uint64_t positionOrigin_ = 0;
  std::thread ioThread_;

  std::mutex noticeMutex_;
  std::condition_variable noticeCv_;
  std::condition_variable deliveredCv_;
  std::deque<TNotice> notices_;
  bool noticeStop_ = false;
  std::uint64_t queuedNotices_ = 0;
  std::uint64_t deliveredNotices_ = 0;
  std::thread noticeThread_;
};

// Handles are numbers in a table, so a closed handle is recognised as invalid.
std::mutex handlesMutex;
std::map<std::uintptr_t, std::shared_ptr<TWaveHandle>> handles;
std::uintptr_t nextHandle = 0x1000;

std::shared_ptr<TWaveHandle> Find(const void* h, bool output) {
  std::lock_guard lk(handlesMutex);
  auto it = handles.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == handles.end() || it->second->Output != output) return nullptr;
  return it->second;
}

MMRESULT OpenDevice(bool output, void** ph, UINT id, const WAVEFORMATEX* f, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags) {
  if (!ValidPcm(f)) return f ? WAVERR_BADFORMAT : MMSYSERR_INVALPARAM;
  const auto& list = DeviceList(output);
  std::vector<const TDeviceEntry*> candidates;
  if (id == WAVE_MAPPER) {
    candidates = MapperCandidates(output);
  } else if (id < list.size()) {
    candidates.push_back(&list[id]);
  }
  if (candidates.empty()) return id == WAVE_MAPPER ? MMSYSERR_NODRIVER : MMSYSERR_BADDEVICEID;

  const bool query = flags & WAVE_FORMAT_QUERY;
  const DWORD callbackType = flags & CALLBACK_TYPEMASK;
  if (!query && !ph) return MMSYSERR_INVALPARAM;
  MMRESULT result = MMSYSERR_NODRIVER;
  for (const TDeviceEntry* d : candidates) {
    if (query) {
      result = d->Backend->Query(output, d->Index, *f);
      if (result == MMSYSERR_NOERROR) return result;
      continue;
    }
    std::unique_ptr<TWaveStream> stream;
    result = d->Backend->Open(output, d->Index, *f, stream);
    if (result != MMSYSERR_NOERROR) continue;
    const UINT deviceId = static_cast<UINT>(d - list.data());
    std::shared_ptr<TWaveHandle> handle;
    {
      std::lock_guard lk(handlesMutex);
      const std::uintptr_t hid = nextHandle++;
      handle = std::make_shared<TWaveHandle>(output, hid, *f, std::move(stream), deviceId, callbackType,
                                             callback, instance);
      handles[hid] = handle;
    }
    *ph = reinterpret_cast<void*>(handle->Id);
    handle->Start();
    handle->NotifyOpen();
    return MMSYSERR_NOERROR;
  }
  return result;
}

MMRESULT CloseDevice(bool output, void* h) {
  auto handle = Find(h, output);
  if (!handle) return MMSYSERR_INVALHANDLE;
  if (const MMRESULT r = handle->Close(); r != MMSYSERR_NOERROR) return r;
  std::lock_guard lk(handlesMutex);
  handles.erase(handle->Id);
  return MMSYSERR_NOERROR;
}

MMRESULT Prepare(bool output, void* h, WAVEHDR* pwh, UINT cb) {
  if (!Find(h, output)) return MMSYSERR_INVALHANDLE;
  if (!pwh || cb < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  pwh->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT Unprepare(bool output, void* h, WAVEHDR* pwh, UINT cb) {
  auto handle = Find(h, output);
  if (!handle) return MMSYSERR_INVALHANDLE;
  if (!pwh || cb < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (handle->Holds(pwh)) return WAVERR_STILLPLAYING;
  pwh->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT AddBuffer(bool output, void* h, WAVEHDR* pwh, UINT cb) {
  auto handle = Find(h, output);
  if (!handle) return MMSYSERR_INVALHANDLE;
  if (cb < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  return handle->Enqueue(pwh);
}

MMRESULT SetRunning(bool output, void* h, bool running) {
  auto handle = Find(h, output);
  return handle ? handle->SetRunning(running) : MMSYSERR_INVALHANDLE;
}

MMRESULT Reset(bool output, void* h) {
  auto handle = Find(h, output);
  return handle ? handle->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT GetPosition(bool output, void* h, MMTIME* t, UINT cb) {
  auto handle = Find(h, output);
  return handle ? handle->Position(t, cb) : MMSYSERR_INVALHANDLE;
}

template <class Caps>
MMRESULT GetCaps(bool output, UINT id, Caps* caps, UINT size) {
  if (!caps || size < sizeof(Caps)) return MMSYSERR_INVALPARAM;
  const auto& list = DeviceList(output);
  const TDeviceEntry* d = nullptr;
  if (id == WAVE_MAPPER) {
    const auto candidates = MapperCandidates(output);
    if (!candidates.empty()) d = candidates.front();
  } else if (id < list.size()) {
    d = &list[id];
  }
  if (!d) return MMSYSERR_BADDEVICEID;
  std::memset(caps, 0, sizeof(Caps));
  caps->vDriverVersion = 0x0100;
  std::strncpy(caps->szPname, d->Desc.Name.c_str(), MAXPNAMELEN - 1);
  caps->dwFormats = d->Desc.Formats;
  caps->wChannels = d->Desc.Channels;
  return MMSYSERR_NOERROR;
}

MMRESULT ErrorText(MMRESULT code, char* text, UINT size) {
  static const std::map<MMRESULT, const char*> texts = {
      {MMSYSERR_NOERROR, "The command was carried out."},
      {MMSYSERR_ERROR, "An unknown error occurred in the sound system."},
      {MMSYSERR_BADDEVICEID, "The device identifier is out of range."},
      {MMSYSERR_NOTENABLED, "The sound driver is not enabled."},
      {MMSYSERR_ALLOCATED, "The device is already in use by another program."},
      {MMSYSERR_INVALHANDLE, "The device handle is invalid."},
      {MMSYSERR_NODRIVER, "No sound device is available, or the device stopped working."},
      {MMSYSERR_NOMEM, "There is not enough memory for the sound device."},
      {MMSYSERR_NOTSUPPORTED, "The sound device does not support this function."},
      {MMSYSERR_BADERRNUM, "The error number is unknown to the sound system."},
      {MMSYSERR_INVALFLAG, "An invalid flag was passed to the sound system."},
      {MMSYSERR_INVALPARAM, "An invalid parameter was passed to the sound system."},
      {WAVERR_BADFORMAT, "The sound device does not support this wave format."},
      {WAVERR_STILLPLAYING, "The device still holds buffers."},
      {WAVERR_UNPREPARED, "The wave header was not prepared."},
      {WAVERR_SYNC, "The device is synchronous."},
  };
  if (!text || size == 0) return MMSYSERR_INVALPARAM;
  auto it = texts.find(code);
  if (it == texts.end()) return MMSYSERR_BADERRNUM;
  std::strncpy(text, it->second, size - 1);
  text[size - 1] = '\0';
  return MMSYSERR_NOERROR;
}

}  // namespace

// Test hook of the virtual devices' tests: the next position reads start at Frames.
void WaveOutSetPositionOriginForTest(HWAVEOUT hwo, std::uint64_t Frames) {
  if (auto h = Find(hwo, true)) h->SetPositionOrigin(Frames);
}

UINT waveOutGetNumDevs() { return static_cast<UINT>(DeviceList(true).size()); }
UINT waveInGetNumDevs() { return static_cast<UINT>(DeviceList(false).size()); }

MMRESULT waveOutGetDevCapsA(UINT id, WAVEOUTCAPSA* caps, UINT size) { return GetCaps(true, id, caps, size); }
MMRESULT waveInGetDevCapsA(UINT id, WAVEINCAPSA* caps, UINT size) { return GetCaps(false, id, caps, size); }
MMRESULT waveOutGetErrorTextA(MMRESULT code, char* text, UINT size) { return ErrorText(code, text, size); }
MMRESULT waveInGetErrorTextA(MMRESULT code, char* text, UINT size) { return ErrorText(code, text, size); }

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT id, const WAVEFORMATEX* f, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags) {
  return OpenDevice(true, reinterpret_cast<void**>(phwo), id, f, callback, instance, flags);
}
MMRESULT waveInOpen(HWAVEIN* phwi, UINT id, const WAVEFORMATEX* f, DWORD_PTR callback, DWORD_PTR instance,
                    DWORD flags) {
  return OpenDevice(false, reinterpret_cast<void**>(phwi), id, f, callback, instance, flags);
}
MMRESULT waveOutClose(HWAVEOUT h) { return CloseDevice(true, h); }
MMRESULT waveInClose(HWAVEIN h) { return CloseDevice(false, h); }
MMRESULT waveOutPrepareHeader(HWAVEOUT h, WAVEHDR* p, UINT cb) { return Prepare(true, h, p, cb); }
MMRESULT waveInPrepareHeader(HWAVEIN h, WAVEHDR* p, UINT cb) { return Prepare(false, h, p, cb); }
MMRESULT waveOutUnprepareHeader(HWAVEOUT h, WAVEHDR* p, UINT cb) { return Unprepare(true, h, p, cb); }
MMRESULT waveInUnprepareHeader(HWAVEIN h, WAVEHDR* p, UINT cb) { return Unprepare(false, h, p, cb); }

MMRESULT waveOutWrite(HWAVEOUT h, WAVEHDR* p, UINT cb) { return AddBuffer(true, h, p, cb); }
MMRESULT waveInAddBuffer(HWAVEIN h, WAVEHDR* p, UINT cb) { return AddBuffer(false, h, p, cb); }
MMRESULT waveOutPause(HWAVEOUT h) { return SetRunning(true, h, false); }
MMRESULT waveOutRestart(HWAVEOUT h) { return SetRunning(true, h, true); }
MMRESULT waveInStart(HWAVEIN h) { return SetRunning(false, h, true); }
MMRESULT waveInStop(HWAVEIN h) { return SetRunning(false, h, false); }
MMRESULT waveOutReset(HWAVEOUT h) { return Reset(true, h); }
MMRESULT waveInReset(HWAVEIN h) { return Reset(false, h); }
MMRESULT waveOutGetPosition(HWAVEOUT h, MMTIME* t, UINT cb) { return GetPosition(true, h, t, cb); }
MMRESULT waveInGetPosition(HWAVEIN h, MMTIME* t, UINT cb) { return GetPosition(false, h, t, cb); }
// The number of the device a handle opened: for the mapper, the device that did open.
static MMRESULT OpenedDeviceId(const void* h, bool output, UINT* id) {
  auto handle = Find(h, output);
  if (!handle) return MMSYSERR_INVALHANDLE;
  if (!id) return MMSYSERR_INVALPARAM;
  *id = handle->DeviceId;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInGetID(HWAVEIN h, UINT* id) { return OpenedDeviceId(h, false, id); }

MMRESULT waveOutGetID(HWAVEOUT h, UINT* id) { return OpenedDeviceId(h, true, id); }
