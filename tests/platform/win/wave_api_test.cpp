// The wave-device layer on its virtual devices (and ALSA's "null" PCM): notices in order and
// once per buffer, on the notice thread, never inside write; reset and close rules; failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/alsa/alsa_wave.h"
#include "platform/win/eventually.h"
#include "platform/win/messages.h"
#include "platform/win/virtual/virtual_wave.h"
#include "platform/win/wave_api.h"
#include "platform/win/wave_backend.h"
#include "support/alsa_without_card.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

WAVEFORMATEX Pcm16Stereo(DWORD rate = 44100) {
  return {WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
}

// The number of the device called name among count, by the product names getCaps gives.
template <class TCaps>
UINT DeviceNumberIn(UINT count, MMRESULT (*getCaps)(UINT, TCaps*, UINT), const char* name) {
  for (UINT i = 0; i < count; ++i) {
    TCaps caps{};
    if (getCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR && std::strcmp(caps.szPname, name) == 0) return i;
  }
  return 0xFFFFFFFEu;
}

UINT DeviceNumber(bool output, const char* name) {
  return output ? DeviceNumberIn(waveOutGetNumDevs(), &waveOutGetDevCapsA, name)
                : DeviceNumberIn(waveInGetNumDevs(), &waveInGetDevCapsA, name);
}

// A wave buffer with its header; the data is a running 16-bit counter from Start.
struct Buffer {
  explicit Buffer(std::size_t bytes, std::uint16_t start = 0) : data(bytes) {
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
      const std::uint16_t v = static_cast<std::uint16_t>(start + i / 2);
      std::memcpy(&data[i], &v, 2);
    }
    hdr.lpData = reinterpret_cast<char*>(data.data());
    hdr.dwBufferLength = static_cast<DWORD>(bytes);
  }
  std::vector<std::uint8_t> data;
  WAVEHDR hdr{};
};

// Records every notice with the thread it ran on.
struct NoticeLog {
  std::mutex m;
  std::vector<std::pair<UINT, WAVEHDR*>> notices;
  std::vector<std::thread::id> threads;
  std::function<void(void*, UINT, WAVEHDR*)> onNotice;

  static void Callback(void* h, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    auto* log = reinterpret_cast<NoticeLog*>(instance);
    {
      std::lock_guard lk(log->m);
      log->notices.emplace_back(msg, reinterpret_cast<WAVEHDR*>(p1));
      log->threads.push_back(std::this_thread::get_id());
    }
    if (log->onNotice) log->onNotice(h, msg, reinterpret_cast<WAVEHDR*>(p1));
  }
  std::size_t Count(UINT msg) {
    std::lock_guard lk(m);
    std::size_t n = 0;
    for (auto& [m2, h] : notices) n += m2 == msg;
    return n;
  }
  bool WaitFor(UINT msg, std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (Count(msg) < n) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
};

class WaveApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VirtualWaveResetHooks();
    VirtualWaveSetClock(TVirtualClock::vcFast);
  }
  void TearDown() override { VirtualWaveResetHooks(); }

  // Opens device number id through open (waveOutOpen or waveInOpen) for 16-bit stereo at
  // 44100 Hz, its notices going to log.
  template <class THandle>
  static THandle OpenWith(MMRESULT (*open)(THandle*, UINT, const WAVEFORMATEX*, DWORD_PTR, DWORD_PTR, DWORD),
                          UINT id, NoticeLog& log) {
    THandle h = nullptr;
    const WAVEFORMATEX f = Pcm16Stereo();
    EXPECT_EQ(MMSYSERR_NOERROR, open(&h, id, &f, reinterpret_cast<DWORD_PTR>(&NoticeLog::Callback),
                                     reinterpret_cast<DWORD_PTR>(&log), CALLBACK_FUNCTION));
    return h;
  }
  HWAVEOUT OpenOut(const char* device, NoticeLog& log) {
    return OpenWith(&waveOutOpen, DeviceNumber(true, device), log);
  }
  HWAVEIN OpenIn(const char* device, NoticeLog& log) { return OpenWith(&waveInOpen, DeviceNumber(false, device), log); }
  // Queues each buffer with only the prepared bit set, as the components do themselves: that
  // must be enough. The first refusal, or no error.
  static MMRESULT WritePrepared(HWAVEOUT h, std::initializer_list<Buffer*> buffers) {
    for (Buffer* x : buffers) {
      x->hdr.dwFlags = WHDR_PREPARED;
      if (const MMRESULT r = waveOutWrite(h, &x->hdr, sizeof(WAVEHDR)); r != MMSYSERR_NOERROR) return r;
    }
    return MMSYSERR_NOERROR;
  }
};

TEST_F(WaveApiTest, VirtualDevicesAreNumberedAfterAlsaAndTheMapperTakesTheFirst) {
  // AURALUX_AUDIO=virtual hides ALSA, so the virtual devices are all there is.
  ASSERT_EQ(2u, waveOutGetNumDevs());
  ASSERT_EQ(2u, waveInGetNumDevs());
  EXPECT_EQ(0u, DeviceNumber(true, kVirtualCableInput));
  EXPECT_EQ(1u, DeviceNumber(true, kVirtualSilentOutput));
  EXPECT_EQ(0u, DeviceNumber(false, kVirtualCableOutput));
  EXPECT_EQ(1u, DeviceNumber(false, kVirtualSilentInput));
  WAVEOUTCAPSA caps{};
  ASSERT_EQ(MMSYSERR_NOERROR, waveOutGetDevCapsA(WAVE_MAPPER, &caps, sizeof caps));
  EXPECT_STREQ(kVirtualCableInput, caps.szPname);
  EXPECT_EQ(MMSYSERR_BADDEVICEID, waveOutGetDevCapsA(7, &caps, sizeof caps));
  WAVEINCAPSA incaps{};
  ASSERT_EQ(MMSYSERR_NOERROR, waveInGetDevCapsA(1, &incaps, sizeof incaps));
  EXPECT_TRUE(incaps.dwFormats & WAVE_FORMAT_4S16);
}

TEST_F(WaveApiTest, FormatQueryAndBadFormats) {
  const WAVEFORMATEX good = Pcm16Stereo();
  EXPECT_EQ(MMSYSERR_NOERROR, waveOutOpen(nullptr, 0, &good, 0, 0, WAVE_FORMAT_QUERY));
  struct Case {
    WAVEFORMATEX f;
  } cases[] = {
      {{2, 2, 44100, 176400, 4, 16, 0}},   // not PCM
      {{1, 2, 44100, 264600, 6, 24, 0}},   // 24 bits
      {{1, 0, 44100, 0, 0, 16, 0}},        // no channels
      {{1, 2, 0, 0, 4, 16, 0}},            // no rate
      {{1, 2, 44100, 176400, 3, 16, 0}},   // block alignment that can't be
  };
  for (const auto& c : cases) {
    HWAVEOUT h = nullptr;
    EXPECT_EQ(WAVERR_BADFORMAT, waveOutOpen(&h, 0, &c.f, 0, 0, WAVE_FORMAT_QUERY));
    EXPECT_EQ(WAVERR_BADFORMAT, waveOutOpen(&h, 0, &c.f, 0, 0, CALLBACK_NULL));
    EXPECT_EQ(nullptr, h);
  }
  char text[MAXERRORLENGTH];
  EXPECT_EQ(MMSYSERR_NOERROR, waveOutGetErrorTextA(WAVERR_BADFORMAT, text, sizeof text));
  EXPECT_GT(std::strlen(text), 0u);
  EXPECT_EQ(MMSYSERR_BADERRNUM, waveOutGetErrorTextA(12345, text, sizeof text));
}

TEST_F(WaveApiTest, PlayedBytesComeOutInOrderWithOneNoticePerBufferOffTheWritingThread) {
  VirtualWaveRecordOutput(kVirtualSilentOutput, true);
  NoticeLog log;
  HWAVEOUT h = OpenOut(kVirtualSilentOutput, log);
  ASSERT_EQ(1u, log.Count(WOM_OPEN));  // delivered before open returned

  // Odd sizes: the output is a byte stream, a partial frame carries over to the next buffer.
  std::vector<std::unique_ptr<Buffer>> buffers;
  std::vector<std::uint8_t> expected;
  std::uint16_t counter = 0;
  for (std::size_t size : {4096u, 1002u, 6u, 0u, 8190u, 2u, 4000u}) {
    auto b = std::make_unique<Buffer>(size, counter);
    counter = static_cast<std::uint16_t>(counter + size / 2);
    expected.insert(expected.end(), b->data.begin(), b->data.end());
    ASSERT_EQ(MMSYSERR_NOERROR, waveOutPrepareHeader(h, &b->hdr, sizeof(WAVEHDR)));
    buffers.push_back(std::move(b));
  }
  for (auto& b : buffers) {
    ASSERT_EQ(MMSYSERR_NOERROR, waveOutWrite(h, &b->hdr, sizeof(WAVEHDR)));
  }
  ASSERT_TRUE(log.WaitFor(WOM_DONE, buffers.size()));
  {
    std::lock_guard lk(log.m);
    std::size_t i = 0;
    for (auto& [msg, hdr] : log.notices) {
      if (msg != WOM_DONE) continue;
      EXPECT_EQ(&buffers[i]->hdr, hdr) << "notice " << i << " out of order";
      ++i;
    }
    // Never on the writing thread, so never from inside a write.
    for (auto id : log.threads) EXPECT_NE(std::this_thread::get_id(), id);
  }
  for (auto& b : buffers) {
    EXPECT_TRUE(b->hdr.dwFlags & WHDR_DONE);
    EXPECT_FALSE(b->hdr.dwFlags & WHDR_INQUEUE);
    EXPECT_EQ(MMSYSERR_NOERROR, waveOutUnprepareHeader(h, &b->hdr, sizeof(WAVEHDR)));
  }
  // 4096+1002+6+8190+2+4000 = 17296 bytes = 4324 whole frames; all of it played.
  const auto played = VirtualWaveTakePlayed(kVirtualSilentOutput);
  EXPECT_EQ(expected, played);
  MMTIME t{TIME_SAMPLES, {}};
  ASSERT_EQ(MMSYSERR_NOERROR, waveOutGetPosition(h, &t, sizeof t));
  EXPECT_EQ(expected.size() / 4, t.u.sample);

  ASSERT_EQ(MMSYSERR_NOERROR, waveOutClose(h));
  EXPECT_EQ(1u, log.Count(WOM_CLOSE));
  {
    std::lock_guard lk(log.m);
    EXPECT_EQ(WOM_CLOSE, log.notices.back().first);
  }
  EXPECT_EQ(MMSYSERR_INVALHANDLE, waveOutWrite(h, &buffers[0]->hdr, sizeof(WAVEHDR)));
}

TEST_F(WaveApiTest, ResetHandsEveryHeaderBackBeforeItReturnsAndCloseRefusesWhileHeld) {
  NoticeLog log;
  HWAVEOUT h = OpenOut(kVirtualSilentOutput, log);
  ASSERT_EQ(MMSYSERR_NOERROR, waveOutPause(h));
  Buffer a(4096), b(4096);
  ASSERT_EQ(MMSYSERR_NOERROR, WritePrepared(h, {&a, &b}));
  EXPECT_EQ(WAVERR_STILLPLAYING, waveOutClose(h));
  EXPECT_EQ(WAVERR_STILLPLAYING, waveOutUnprepareHeader(h, &a.hdr, sizeof(WAVEHDR)));
  ASSERT_EQ(MMSYSERR_NOERROR, waveOutReset(h));
  EXPECT_TRUE(a.hdr.dwFlags & WHDR_DONE);
  EXPECT_TRUE(b.hdr.dwFlags & WHDR_DONE);
  MMTIME t{TIME_BYTES, {}};
  ASSERT_EQ(MMSYSERR_NOERROR, waveOutGetPosition(h, &t, sizeof t));
  EXPECT_EQ(0u, t.u.cb);
  ASSERT_EQ(MMSYSERR_NOERROR, waveOutClose(h));
  // Both done notices were delivered, then the close notice, and nothing after close returned.
  EXPECT_EQ(2u, log.Count(WOM_DONE));
  const std::size_t total = log.notices.size();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(total, log.notices.size());
  EXPECT_EQ(WOM_CLOSE, log.notices.back().first);
  Buffer unprepared(16);
  EXPECT_EQ(MMSYSERR_INVALHANDLE, waveOutWrite(h, &unprepared.hdr, sizeof(WAVEHDR)));
}

TEST_F(WaveApiTest, CallbacksMayWriteAndCloseFromTheNoticeThread) {
  NoticeLog log;
  std::vector<std::unique_ptr<Buffer>> buffers;
  for (int i = 0; i < 3; ++i) buffers.push_back(std::make_unique<Buffer>(1024));
  std::atomic<int> rewrites{0};
  std::atomic<bool> closed{false};
  log.onNotice = [&](void* h, UINT msg, WAVEHDR* hdr) {
    if (msg != WOM_DONE) return;
    if (rewrites < 20) {
      ++rewrites;
      hdr->dwFlags = WHDR_PREPARED;
      waveOutWrite(static_cast<HWAVEOUT>(h), hdr, sizeof(WAVEHDR));
    } else if (!closed.exchange(true)) {
      waveOutReset(static_cast<HWAVEOUT>(h));
      EXPECT_EQ(MMSYSERR_NOERROR, waveOutClose(static_cast<HWAVEOUT>(h)));
    }
  };
  HWAVEOUT h = OpenOut(kVirtualSilentOutput, log);
  ASSERT_EQ(MMSYSERR_NOERROR, waveOutPause(h));  // all three queued before the first returns
  for (auto& b : buffers) {
    b->hdr.dwFlags = WHDR_PREPARED;
    ASSERT_EQ(MMSYSERR_NOERROR, waveOutWrite(h, &b->hdr, sizeof(WAVEHDR)));
  }
  ASSERT_EQ(MMSYSERR_NOERROR, waveOutRestart(h));
  ASSERT_TRUE(log.WaitFor(WOM_CLOSE, 1));
  EXPECT_EQ(MMSYSERR_INVALHANDLE, waveOutClose(h));
}

// The cable, like a card, hands its capture only what was played while the capture was open,
// at most its buffer of 50 ms (2205 frames at 44100 Hz) late; nothing older.
TEST_F(WaveApiTest, TheCableHandsItsCaptureOnlyWhatWasPlayedWhileItWasOpen) {
  constexpr std::size_t kCableBytes = 2205 * 4;
  struct TCase {
    const char* Name;
    TVirtualClock Clock;
    bool OpenedBeforePlaying;
    std::size_t PlayedBytes;
    std::chrono::milliseconds WaitBeforeCapture;
    std::size_t CapturedFromTheEnd;  // bytes of the end of what was played that the capture yields
  };
  const TCase cases[] = {
      {"played while open", TVirtualClock::vcFast, true, 8192, 0ms, 8192},
      {"played before the capture opened", TVirtualClock::vcFast, false, 8192, 0ms, 0},
      {"more than the cable holds", TVirtualClock::vcFast, true, 20000, 0ms, kCableBytes},
      {"played longer ago than the cable's buffer", TVirtualClock::vcRealTime, true, 1024, 120ms, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    VirtualWaveResetHooks();
    VirtualWaveSetClock(c.Clock);
    NoticeLog outLog, inLog;
    HWAVEIN in = c.OpenedBeforePlaying ? OpenIn(kVirtualCableOutput, inLog) : nullptr;
    HWAVEOUT out = OpenOut(kVirtualCableInput, outLog);
    Buffer played(c.PlayedBytes, 100);
    ASSERT_EQ(MMSYSERR_NOERROR, WritePrepared(out, {&played}));
    ASSERT_TRUE(outLog.WaitFor(WOM_DONE, 1));
    std::this_thread::sleep_for(c.WaitBeforeCapture);
    if (!in) in = OpenIn(kVirtualCableOutput, inLog);

    Buffer captured(c.PlayedBytes);
    std::memset(captured.data.data(), 0xEE, captured.data.size());
    ASSERT_EQ(MMSYSERR_NOERROR, waveInPrepareHeader(in, &captured.hdr, sizeof(WAVEHDR)));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInAddBuffer(in, &captured.hdr, sizeof(WAVEHDR)));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInStart(in));
    ASSERT_TRUE(inLog.WaitFor(WIM_DATA, 1));
    EXPECT_EQ(c.PlayedBytes, captured.hdr.dwBytesRecorded);
    std::vector<std::uint8_t> expected(c.PlayedBytes, 0);
    std::copy(played.data.end() - static_cast<std::ptrdiff_t>(c.CapturedFromTheEnd), played.data.end(),
              expected.begin());
    EXPECT_EQ(expected, captured.data);
    ASSERT_EQ(MMSYSERR_NOERROR, waveInReset(in));
    ASSERT_EQ(MMSYSERR_NOERROR, waveInClose(in));
    ASSERT_EQ(MMSYSERR_NOERROR, waveOutClose(out));
  }
}

TEST_F(WaveApiTest, CaptureStopReturnsThePartialBufferAndResetReturnsTheRest) {
  VirtualWaveSetClock(TVirtualClock::vcStepped);
  NoticeLog log;
  HWAVEIN h = OpenIn(kVirtualSilentInput, log);
  std::vector<std::uint8_t> feed(40000);
  for (std::size_t i = 0; i < feed.size(); ++i) feed[i] = static_cast<std::uint8_t>(i * 7);
  VirtualWaveFeedInput(kVirtualSilentInput, feed);
  Buffer a(4002), b(4000), c(4000);  // a holds 1000 whole frames and two spare bytes
  for (Buffer* x : {&a, &b, &c}) {
    x->hdr.dwFlags = WHDR_PREPARED;
    ASSERT_EQ(MMSYSERR_NOERROR, waveInAddBuffer(h, &x->hdr, sizeof(WAVEHDR)));
  }
  ASSERT_EQ(MMSYSERR_NOERROR, waveInStart(h));
  VirtualWaveAdvance(1500);  // a full, b half
  ASSERT_TRUE(log.WaitFor(WIM_DATA, 1));
  // The device reads whole periods of 220 frames: once it has taken the last 180 granted
  // frames into its next period, the periods before that one are in a and b.
  ASSERT_TRUE(testsupport::Eventually([&] { return VirtualWaveFeedLeft(kVirtualSilentInput) == feed.size() - 1500 * 4; }));
  ASSERT_EQ(MMSYSERR_NOERROR, waveInStop(h));
  ASSERT_TRUE(log.WaitFor(WIM_DATA, 2));
  EXPECT_EQ(4000u, a.hdr.dwBytesRecorded);
  EXPECT_TRUE(std::equal(a.data.begin(), a.data.begin() + 4000, feed.begin()));
  EXPECT_GT(b.hdr.dwBytesRecorded, 0u);
  EXPECT_LT(b.hdr.dwBytesRecorded, 4000u);
  EXPECT_TRUE(std::equal(b.data.begin(), b.data.begin() + b.hdr.dwBytesRecorded, feed.begin() + 4000));
  EXPECT_FALSE(c.hdr.dwFlags & WHDR_DONE);  // an empty buffer stays queued on stop
  MMTIME t{TIME_SAMPLES, {}};
  ASSERT_EQ(MMSYSERR_NOERROR, waveInGetPosition(h, &t, sizeof t));
  EXPECT_EQ((4000 + b.hdr.dwBytesRecorded) / 4, t.u.sample);
  ASSERT_EQ(MMSYSERR_NOERROR, waveInReset(h));
  EXPECT_TRUE(c.hdr.dwFlags & WHDR_DONE);
  EXPECT_EQ(0u, c.hdr.dwBytesRecorded);
  ASSERT_EQ(MMSYSERR_NOERROR, waveInGetPosition(h, &t, sizeof t));
  EXPECT_EQ(0u, t.u.sample);
  ASSERT_EQ(MMSYSERR_NOERROR, waveInClose(h));
  EXPECT_EQ(3u, log.Count(WIM_DATA));
}

TEST_F(WaveApiTest, InjectedFailuresReachTheCaller) {
  VirtualWaveInjectFault(kVirtualSilentOutput, {MMSYSERR_ALLOCATED, -1});
  HWAVEOUT h = nullptr;
  const WAVEFORMATEX f = Pcm16Stereo();
  EXPECT_EQ(MMSYSERR_ALLOCATED, waveOutOpen(&h, DeviceNumber(true, kVirtualSilentOutput), &f, 0, 0, CALLBACK_NULL));

  // A running device that fails hands its buffers back and refuses further writes.
  VirtualWaveInjectFault(kVirtualSilentOutput, {MMSYSERR_NOERROR, 2000});
  NoticeLog log;
  h = OpenOut(kVirtualSilentOutput, log);
  ASSERT_EQ(MMSYSERR_NOERROR, waveOutPause(h));
  Buffer a(4096), b(4096);
  ASSERT_EQ(MMSYSERR_NOERROR, WritePrepared(h, {&a, &b}));
  ASSERT_EQ(MMSYSERR_NOERROR, waveOutRestart(h));
  ASSERT_TRUE(log.WaitFor(WOM_DONE, 2));
  EXPECT_EQ(MMSYSERR_NODRIVER, waveOutWrite(h, &a.hdr, sizeof(WAVEHDR)));
  MMTIME t{TIME_SAMPLES, {}};
  EXPECT_EQ(MMSYSERR_NODRIVER, waveOutGetPosition(h, &t, sizeof t));
  EXPECT_EQ(MMSYSERR_NOERROR, waveOutClose(h));
}

// A player paused for a while and resumed: the audio after the gap takes its own time again
// and nothing is lost, where the clock used to let the gap's length of audio go at once.
TEST_F(WaveApiTest, ARealTimeOutputLeftWithoutDataGoesOnFromNowInsteadOfCatchingUp) {
  VirtualWaveSetClock(TVirtualClock::vcRealTime);
  VirtualWaveRecordOutput(kVirtualSilentOutput, true);
  std::unique_ptr<TWaveStream> stream;
  const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  ASSERT_EQ(MMSYSERR_NOERROR, VirtualWaveBackend().Open(true, 1, format, stream));
  const std::vector<std::uint8_t> tenth(4410 * 4, 1);
  ASSERT_TRUE(stream->Write(tenth.data(), tenth.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const auto resumed = std::chrono::steady_clock::now();
  ASSERT_TRUE(stream->Write(tenth.data(), tenth.size()));
  // A lower bound only: the write can't take less than the audio's own time.
  EXPECT_GE(std::chrono::steady_clock::now() - resumed, std::chrono::milliseconds(90));
  EXPECT_EQ(2 * tenth.size(), VirtualWaveTakePlayed(kVirtualSilentOutput).size());
}

TEST_F(WaveApiTest, PositionFollowsTheSteppedClockAndWrapsAt32Bits) {
  VirtualWaveSetClock(TVirtualClock::vcStepped);
  NoticeLog log;
  HWAVEOUT h = OpenOut(kVirtualSilentOutput, log);
  WaveOutSetPositionOriginForTest(h, 0xFFFFFF00u);
  Buffer a(44100 * 4);
  a.hdr.dwFlags = WHDR_PREPARED;
  ASSERT_EQ(MMSYSERR_NOERROR, waveOutWrite(h, &a.hdr, sizeof(WAVEHDR)));
  VirtualWaveAdvance(440);  // two whole periods of 220 frames
  MMTIME t{TIME_SAMPLES, {}};
  const DWORD expected = static_cast<DWORD>(0xFFFFFF00ull + 440);  // wraps past 2^32
  const auto until = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    ASSERT_EQ(MMSYSERR_NOERROR, waveOutGetPosition(h, &t, sizeof t));
    if (t.u.sample == expected || std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(expected, t.u.sample);
  EXPECT_EQ(0u, log.Count(WOM_DONE));                               // not played to the end yet
  ASSERT_EQ(MMSYSERR_NOERROR, waveOutReset(h));
  ASSERT_EQ(MMSYSERR_NOERROR, waveOutClose(h));
}

TEST_F(WaveApiTest, WindowCallbacksArriveAsMessagesOnTheWindowsThread) {
  std::vector<UINT> messages;
  std::vector<bool> onMain;
  HWND wnd = AllocateHWnd([&](TMessage& m) {
    messages.push_back(m.Msg);
    onMain.push_back(IsMainThread());
  });
  HWAVEOUT h = nullptr;
  const WAVEFORMATEX f = Pcm16Stereo();
  ASSERT_EQ(MMSYSERR_NOERROR, waveOutOpen(&h, DeviceNumber(true, kVirtualSilentOutput), &f,
                                          reinterpret_cast<DWORD_PTR>(wnd), 0, CALLBACK_WINDOW));
  Buffer a(4096);
  a.hdr.dwFlags = WHDR_PREPARED;
  ASSERT_EQ(MMSYSERR_NOERROR, waveOutWrite(h, &a.hdr, sizeof(WAVEHDR)));
  PumpMainLoop(5000, [&] { return messages.size() >= 2; });
  ASSERT_EQ(MMSYSERR_NOERROR, waveOutClose(h));
  PumpMainLoop(5000, [&] { return messages.size() >= 3; });
  EXPECT_EQ((std::vector<UINT>{MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_CLOSE}), messages);
  for (bool main : onMain) EXPECT_TRUE(main);
  DeallocateHWnd(wnd);
}

TEST(AlsaWaveTest, NullPcmPlaysAndCaptures) {
  AlsaWaveAddPcmForTest("null");
  TWaveBackend& alsa = AlsaWaveBackend();
  const auto outputs = alsa.Devices(true);
  const auto inputs = alsa.Devices(false);
  ASSERT_FALSE(outputs.empty());
  if (outputs.back().Name != "ALSA null") GTEST_SKIP() << "ALSA was enumerated before the null PCM was added";
  const WAVEFORMATEX f = Pcm16Stereo(48000);
  std::unique_ptr<TWaveStream> out, in;
  const MMRESULT r = alsa.Open(true, static_cast<int>(outputs.size() - 1), f, out);
  if (r != MMSYSERR_NOERROR) GTEST_SKIP() << "ALSA's null PCM can't be opened here (code " << r << ")";
  std::vector<std::uint8_t> data(out->PeriodFrames() * 4 * 3, 1);
  EXPECT_TRUE(out->Write(data.data(), data.size()));
  ASSERT_EQ(MMSYSERR_NOERROR, alsa.Open(false, static_cast<int>(inputs.size() - 1), f, in));
  EXPECT_TRUE(in->Read(data.data(), data.size()));
  // Abort makes a stream give up rather than block.
  in->Abort();
  EXPECT_FALSE(in->Read(data.data(), data.size()));
}

// The device the mapper opened, by name, after checking that open(WAVE_MAPPER) opened and
// getId told the device's number; empty (with the failure on standard error) otherwise.
template <class THandle, class TCaps>
std::string MapperOpened(MMRESULT (*open)(THandle*, UINT, const WAVEFORMATEX*, DWORD_PTR, DWORD_PTR, DWORD),
                         MMRESULT (*getId)(THandle, UINT*), MMRESULT (*getCaps)(UINT, TCaps*, UINT),
                         MMRESULT (*close)(THandle)) {
  THandle h = nullptr;
  const WAVEFORMATEX f = Pcm16Stereo();
  if (const MMRESULT r = open(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL); r != MMSYSERR_NOERROR) {
    std::fprintf(stderr, "the mapper did not open (%u)\n", r);
    return {};
  }
  UINT id = WAVE_MAPPER;
  TCaps caps{};
  const bool told = getId(h, &id) == MMSYSERR_NOERROR && getCaps(id, &caps, sizeof caps) == MMSYSERR_NOERROR;
  close(h);
  if (!told) std::fprintf(stderr, "the opened device's number was not told\n");
  return told ? caps.szPname : "";
}

// The mapper names ALSA's default device and, when that can't open (no sound card), opens the
// first virtual device instead; the handle tells which device opened, so that a caller can say
// the sound goes elsewhere. Runs in a process of its own (the device list is read once per
// process) with ALSA shown and its configuration naming a card that does not exist.
TEST(WaveMapperTest, WhenTheDefaultCantOpenTheMapperOpensAVirtualDeviceAndTheHandleTellsWhich) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testsupport::AlsaWithoutCard noCard;
  EXPECT_EXIT(
      {
        WAVEOUTCAPSA outCaps{};
        WAVEINCAPSA inCaps{};
        const bool named = waveOutGetDevCapsA(WAVE_MAPPER, &outCaps, sizeof outCaps) == MMSYSERR_NOERROR &&
                           std::string(outCaps.szPname) == "Default Output" &&
                           waveInGetDevCapsA(WAVE_MAPPER, &inCaps, sizeof inCaps) == MMSYSERR_NOERROR &&
                           std::string(inCaps.szPname) == "Default Input";
        if (!named) std::fprintf(stderr, "the mapper names %s and %s\n", outCaps.szPname, inCaps.szPname);
        const std::string out = MapperOpened(&waveOutOpen, &waveOutGetID, &waveOutGetDevCapsA, &waveOutClose);
        const std::string in = MapperOpened(&waveInOpen, &waveInGetID, &waveInGetDevCapsA, &waveInClose);
        std::fprintf(stderr, "opened: %s / %s\n", out.c_str(), in.c_str());
        // Without the leak check's exit handlers: the child's verdict is its exit code.
        std::_Exit(named && out == kVirtualCableInput && in == kVirtualCableOutput ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
