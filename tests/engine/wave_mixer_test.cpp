/*
 * Exercises TMMWaveMixer by linking in-memory sources to numbered ports and pulling mixed 16-bit
 * stereo buffers the way a wave output would. TMixRig builds an owner and a mixer and attaches
 * TPortSource nodes with AddPort. Most settings (start and end times, loops, gains, handlers) are
 * made before Run sets the buffer size, opens and starts the mixer. TPuller then drives the mix
 * through PullInto, writing the header's loop fields before each pull and reading LoopsLeft and
 * LoopRestarted back afterwards. Pulled frames are compared with PatternFrame or checked for
 * silence, while TPortEvents records each port's open and close reports.
 */
#include "engine/wave_mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/dsp_thread.h"
#include "engine/pcm.h"
#include "platform/win/messages.h"

using namespace chaintest;

namespace {

// One pull of 8192 bytes holds 2048 frames of 16-bit stereo at 4 bytes a frame; it is also the
// mixer's buffer size unless Run is given another.
constexpr DWORD PullBytes = 8192;

// Its layout matches one interleaved left/right sample pair, so a pulled buffer is copied straight
// into a vector of these at 4 bytes a frame. The value-initialised frame {0, 0} is silence, and
// the defaulted == lets ASSERT_EQ compare frames.
struct TFrame {
  std::int16_t L = 0, R = 0;
  bool operator==(const TFrame&) const = default;
};

// Zero-initialises the structure before MakePcmFormat fills it, so fields that are not set are
// left at zero.
WAVEFORMATEX Pcm(WORD Bits, WORD Channels, DWORD Rate) {
  WAVEFORMATEX F{};
  MakePcmFormat(F, Bits, Channels, Rate);
  return F;
}

// Frame I of the test pattern: no two frames within 30000 alike, none silent.
TFrame PatternFrame(std::int64_t I) {
  const auto V = static_cast<std::int16_t>(1 + I % 30000);
  return {V, static_cast<std::int16_t>(-V)};
}

// Interleaves left then right, so a 16-bit stereo port serving this vector yields PatternFrame(I)
// as its frame I. The vector holds 2 * Frames samples.
std::vector<std::int16_t> PatternSamples(std::int64_t Frames) {
  std::vector<std::int16_t> S;
  for (std::int64_t I = 0; I < Frames; ++I) {
    S.push_back(PatternFrame(I).L);
    S.push_back(PatternFrame(I).R);
  }
  return S;
}

// Samples counts single samples, not frames: 200 samples are 100 stereo frames, or 200 frames of a
// mono format.
std::vector<std::int16_t> ConstantSamples(std::int64_t Samples, std::int16_t Value) {
  return std::vector<std::int16_t>(static_cast<std::size_t>(Samples), Value);
}

// A source (Output only) serving its samples from the start each time it opens, in the
// format given; MoreBuffers while data follows.
class TPortSource : public TLoggingNode {
 public:
  // The format is stored on the node so that the mixer can compare it with its own and convert
  // when they differ.
  TPortSource(TComponent* Owner, const WAVEFORMATEX& Format, std::vector<std::int16_t> Samples)
      : TLoggingNode(Owner, "Port", nullptr, false, true), samples_(std::move(Samples)) {
    SetWaveFormat(&Format);
  }
  // Counts the calls to Open, which shows whether a loop of the whole mix reopened the port or the
  // port wrapped without reopening.
  int Opens = 0;

  // Resetting the read position here is what makes every reopening serve the data from its first
  // sample.
  void Open() override {
    TLoggingNode::Open();
    pos_ = 0;
    ++Opens;
  }
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override {
    const std::size_t Size = samples_.size() * sizeof(std::int16_t);
    // Copies as much as fits. For example, 1000 frames are 4000 bytes: an 8192-byte buffer gets
    // 4000 bytes and MoreBuffers becomes false in that same call. An empty vector gives a count of
    // 0 and skips the copy.
    const std::size_t Count = std::min<std::size_t>(lpWaveHdr->dwBufferLength, Size - pos_);
    if (Count) std::memcpy(lpWaveHdr->lpData, reinterpret_cast<const char*>(samples_.data()) + pos_, Count);
    pos_ += Count;
    lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(Count);
    MoreBuffers = pos_ < Size;
  }

 protected:
  // Restarts the data without calling Open, so a port that loops by itself leaves Opens unchanged.
  void Rewind() { pos_ = 0; }

 private:
  std::vector<std::int16_t> samples_;
  std::size_t pos_ = 0;
};

// A port source that loops as the file sources do: when its data ends, a looping request
// starts it again from the beginning until the request's loop count is used up.
class TLoopingPortSource : public TPortSource {
 public:
  using TPortSource::TPortSource;
  // Only once the base call reports the data ended and the header asks for looping does this
  // rewind. The current buffer stays short, and the next call serves from the start. A LoopCount
  // of 0 loops endlessly. Otherwise each end decrements LoopsLeft: starting from 2, the wraps
  // leave 1 and then 0, and the third end drops it to -1 and stops, giving three passes.
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override {
    TPortSource::BufferLoad(lpWaveHdr, MoreBuffers);
    TMMBufferHeader& Header = *MMBufferHeaderOf(lpWaveHdr);
    if (MoreBuffers || !Header.Looping) return;
    if (Header.LoopCount > 0 && --Header.LoopsLeft < 0) return;
    Rewind();
    MoreBuffers = true;
    // Marks the wrap in the header so that whoever pulled this buffer can see the restart.
    Header.LoopRestarted = MMTrue;
  }
};

// The port events in the order they came: "open 0", "close 0", ...
struct TPortEvents {
  std::vector<std::string> Lines;
  // Replaces any OnOpenPort and OnClosePort handlers already set, so a test that later sets its
  // own OnClosePort must record the close line itself.
  void Attach(TMMWaveMixer& Mixer) {
    Mixer.OnOpenPort = [this](TObject*, int Index) { Lines.push_back("open " + std::to_string(Index)); };
    Mixer.OnClosePort = [this](TObject*, int Index) { Lines.push_back("close " + std::to_string(Index)); };
  }
};

// An owner with a mixer, opened and started as a driver would with BufferSize.
struct TMixRig {
  // Owner is declared before Mixer, so it already exists when Mixer's initialiser passes it to the
  // constructor.
  TComponentPtr<TComponent> Owner = MakeOwner();
  TMMWaveMixer* Mixer = new TMMWaveMixer(Owner.get());

  // The source is created under the rig's owner and goes straight onto port Index in the format
  // given.
  TPortSource* AddPort(int Index, const WAVEFORMATEX& Format, std::vector<std::int16_t> Samples) {
    auto* Source = new TPortSource(Owner.get(), Format, std::move(Samples));
    Mixer->SetPortInput(Index, Source);
    return Source;
  }
  // The buffer size is set before Open, and Start comes last.
  void Run(std::int32_t BufferSize = PullBytes) {
    Mixer->SetBufferSize(BufferSize);
    Mixer->Open();
    Mixer->Start();
  }
};

// Pulls as the wave output does: the loop fields go in and LoopsLeft comes back.
struct TPuller {
  explicit TPuller(DWORD Bytes) : Buffer(Bytes) {}
  TTestBuffer Buffer;
  // Looping and LoopCount are written into the header on every pull, while LoopsLeft is carried
  // from pull to pull. Whatever the mixer decrements therefore persists, as it would across an
  // output's buffers.
  bool Looping = false;
  std::int32_t LoopCount = 0;
  std::int32_t LoopsLeft = 0;
  // Counts the pulls whose header came back with LoopRestarted set.
  int Restarts = 0;

  // The frames of one pull; More as the mixer left it.
  std::vector<TFrame> Pull(TMMWaveMixer& Mixer, bool& More) {
    // Fills the buffer with a non-zero byte so that silence read back must have been written by
    // the mixer rather than left over.
    std::memset(Buffer.Data.data(), 0x5A, Buffer.Data.size());
    TMMBufferHeader& H = Buffer.Header;
    H.Looping = Looping ? MMTrue : 0;
    H.LoopCount = LoopCount;
    H.LoopsLeft = LoopsLeft;
    // Cleared on every pull so that a restart marked in an earlier pull is not counted twice.
    H.LoopRestarted = 0;
    PullInto(&Mixer, Buffer, More);
    LoopsLeft = H.LoopsLeft;
    if (H.LoopRestarted) ++Restarts;
    // Only whole 4-byte frames among the recorded bytes are kept; a trailing partial frame is
    // dropped.
    std::vector<TFrame> Frames(H.wh.dwBytesRecorded / 4);
    if (!Frames.empty()) std::memcpy(Frames.data(), Buffer.Data.data(), Frames.size() * 4);
    return Frames;
  }
  // Pulls until at least Frames frames came or the mix ended.
  std::vector<TFrame> Collect(TMMWaveMixer& Mixer, std::int64_t Frames) {
    std::vector<TFrame> All;
    bool More = true;
    // The last pull is taken whole, so the result can exceed Frames. The loop also stops early
    // when the mix ends, so callers check the size themselves.
    while (More && static_cast<std::int64_t>(All.size()) < Frames) {
      const std::vector<TFrame> Got = Pull(Mixer, More);
      All.insert(All.end(), Got.begin(), Got.end());
    }
    return All;
  }
};

// Checks the half-open range [From, To) clipped to the vector's size. An empty range, or one past
// the end, counts as silent, which is why the tests assert the output's length separately.
bool AllSilent(const std::vector<TFrame>& Frames, std::size_t From, std::size_t To) {
  for (std::size_t I = From; I < To && I < Frames.size(); ++I)
    if (!(Frames[I] == TFrame{})) return false;
  return true;
}

// --- A port's start on the time line ---------------------------------------------------

struct TStartCase {
  const char* Name;
  std::int64_t StartMs;
  DWORD PullBytes;
  // The frames of silence expected before the port starts: StartMs at 44100 Hz, so 2000 ms gives
  // 88200.
  std::int64_t SilentFrames;
};

class WaveMixerStart : public ::testing::TestWithParam<TStartCase> {};

TEST_P(WaveMixerStart, PortPlaysFromExactlyItsStartSample) {
  const TStartCase& C = GetParam();
  constexpr std::int64_t SourceFrames = 3000;
  TPortEvents Events;
  TMixRig Rig;
  Events.Attach(*Rig.Mixer);
  Rig.AddPort(2, Pcm(16, 2, 44100), PatternSamples(SourceFrames));
  Rig.Mixer->SetStartTime(2, C.StartMs);
  Rig.Run();
  TPuller Puller(C.PullBytes);
  // Asks for 5000 frames beyond the source's end, so the silence after it and the port's close are
  // both covered.
  const std::vector<TFrame> Out = Puller.Collect(*Rig.Mixer, C.SilentFrames + SourceFrames + 5000);

  ASSERT_GE(static_cast<std::int64_t>(Out.size()), C.SilentFrames + SourceFrames + 5000);
  EXPECT_TRUE(AllSilent(Out, 0, static_cast<std::size_t>(C.SilentFrames)));
  for (std::int64_t I = 0; I < SourceFrames; ++I)
    ASSERT_EQ(Out[static_cast<std::size_t>(C.SilentFrames + I)], PatternFrame(I)) << "source frame " << I;
  EXPECT_TRUE(AllSilent(Out, static_cast<std::size_t>(C.SilentFrames + SourceFrames), Out.size()));
  // A port that plays to its end is expected to report exactly one open and one close.
  EXPECT_EQ(Events.Lines, (std::vector<std::string>{"open 2", "close 2"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WaveMixerStart,
    ::testing::Values(TStartCase{"AtZero", 0, PullBytes, 0},
                      // 88200 frames are 43 pulls of 2048 frames and 136 more.
                      TStartCase{"InsideABuffer", 2000, PullBytes, 88200},
                      // 88200 frames are exactly 50 pulls of 1764 frames.
                      TStartCase{"OnABufferBoundary", 2000, 1764 * 4, 88200}),
    [](const ::testing::TestParamInfo<TStartCase>& I) { return std::string(I.param.Name); });

// --- End of the mix and looping --------------------------------------------------------

TEST(WaveMixer, EndTimeEndsTheMixAfterExactlyThatManyFrames) {
  // The 500000-frame source outlasts the end time, so only the end time can stop the mix.
  TMixRig Rig;
  Rig.AddPort(0, Pcm(16, 2, 44100), PatternSamples(500000));
  Rig.Mixer->SetEndTime(10000);
  Rig.Run();
  TPuller Puller(PullBytes);
  std::int64_t Frames = 0;
  bool More = true;
  while (More) Frames += static_cast<std::int64_t>(Puller.Pull(*Rig.Mixer, More).size());
  // 10000 ms at 44100 Hz is 441000 frames: 215 full pulls of 2048 frames (440320) and a last pull
  // of 680.
  EXPECT_EQ(Frames, 441000);
  // A pull after the end is expected to return no frames.
  EXPECT_TRUE(Puller.Pull(*Rig.Mixer, More).empty());
}

struct TLoopCase {
  const char* Name;
  // 0 asks for endless looping; a positive count is the number of extra passes.
  std::int32_t LoopCount;
  int Passes;        // passes pulled
  bool EndsByItself;  // the mix ends after the passes
};

class WaveMixerLoop : public ::testing::TestWithParam<TLoopCase> {};

TEST_P(WaveMixerLoop, WholeMixStartsAgainWithEveryPortReopened) {
  const TLoopCase& C = GetParam();
  // The 100 ms end time at 44100 Hz makes each pass 4410 frames: the 1000 source frames, then 3410
  // frames of silence.
  constexpr std::int64_t PassFrames = 4410;  // 100 ms
  constexpr std::int64_t SourceFrames = 1000;
  TMixRig Rig;
  TPortSource* Source = Rig.AddPort(0, Pcm(16, 2, 44100), PatternSamples(SourceFrames));
  Rig.Mixer->SetEndTime(100);
  Rig.Run();
  TPuller Puller(PullBytes);
  Puller.Looping = true;
  Puller.LoopCount = C.LoopCount;
  Puller.LoopsLeft = C.LoopCount;
  std::vector<TFrame> Out;
  bool More = true;
  // Pulls until one frame past the wanted passes, so the endless case must have started another
  // pass, while a counted loop must stop exactly at Passes * PassFrames.
  while (More && static_cast<std::int64_t>(Out.size()) < C.Passes * PassFrames + 1) {
    const std::vector<TFrame> Got = Puller.Pull(*Rig.Mixer, More);
    Out.insert(Out.end(), Got.begin(), Got.end());
  }
  if (C.EndsByItself) {
    EXPECT_FALSE(More);
    EXPECT_EQ(static_cast<std::int64_t>(Out.size()), C.Passes * PassFrames);
  } else {
    EXPECT_TRUE(More);
  }
  ASSERT_GE(static_cast<std::int64_t>(Out.size()), C.Passes * PassFrames);
  // With a count of 2, three passes take two restarts. Collecting one frame into a sixth endless
  // pass needs five restarts.
  EXPECT_EQ(Puller.Restarts, C.EndsByItself ? C.Passes - 1 : C.Passes);
  // Each pass of the whole mix reopens the port, so the source opens at least once per pass.
  EXPECT_GE(Source->Opens, C.Passes);
  for (int Pass = 0; Pass < C.Passes; ++Pass) {
    // The first frame of a pass; pass 2 starts at frame 8820.
    const std::size_t Base = static_cast<std::size_t>(Pass * PassFrames);
    for (std::int64_t I = 0; I < SourceFrames; ++I)
      ASSERT_EQ(Out[Base + static_cast<std::size_t>(I)], PatternFrame(I)) << "pass " << Pass << " frame " << I;
    EXPECT_TRUE(AllSilent(Out, Base + SourceFrames, Base + PassFrames)) << "pass " << Pass;
  }
}

// TwoMoreLoops plays three passes and ends; Endless is checked over five passes and must still
// want more.
INSTANTIATE_TEST_SUITE_P(Table, WaveMixerLoop,
                         ::testing::Values(TLoopCase{"Endless", 0, 5, false}, TLoopCase{"TwoMoreLoops", 2, 3, true}),
                         [](const ::testing::TestParamInfo<TLoopCase>& I) { return std::string(I.param.Name); });

// A port's own loop: its source hears the request and the loops left come back from pull
// to pull, while the mix itself goes on without restarting.
TEST(WaveMixer, APortLoopsByItselfAsOftenAsItsCountAsks) {
  constexpr std::int64_t SourceFrames = 1000;
  TMixRig Rig;
  auto* Source = new TLoopingPortSource(Rig.Owner.get(), Pcm(16, 2, 44100), PatternSamples(SourceFrames));
  Rig.Mixer->SetPortInput(0, Source);
  Rig.Mixer->SetPortLoop(0, true);
  Rig.Mixer->SetPortLoopCount(0, 2);
  Rig.Mixer->SetEndTime(100);
  Rig.Run();
  // A pull of 4000 bytes holds exactly one pass of the source, so the port's wraps fall on pull
  // boundaries.
  TPuller Puller(static_cast<DWORD>(SourceFrames * 4));
  // The 100 ms end time makes the mix exactly 4410 frames: three source passes (3000 frames), then
  // 1410 silent frames.
  const std::vector<TFrame> Out = Puller.Collect(*Rig.Mixer, 4410);
  ASSERT_EQ(Out.size(), 4410u);
  for (int Pass = 0; Pass < 3; ++Pass)
    for (std::int64_t I = 0; I < SourceFrames; ++I)
      ASSERT_EQ(Out[static_cast<std::size_t>(Pass * SourceFrames + I)], PatternFrame(I)) << "pass " << Pass << " frame " << I;
  EXPECT_TRUE(AllSilent(Out, 3 * SourceFrames, Out.size())) << "the port looped past its count";
  // The port wraps through Rewind without reopening, and the mix's own header never marks a
  // restart.
  EXPECT_EQ(Source->Opens, 1);
  EXPECT_EQ(Puller.Restarts, 0);
}

// --- Conversion -------------------------------------------------------------------------

TEST(WaveMixer, PortOfAnotherFormatIsConvertedToTheMixersWithItsWholeLength) {
  // One second of a constant level at 22.05 kHz mono: two seconds of frames at 44.1 kHz
  // stereo, the resampler's tail included.
  constexpr std::int64_t SourceFrames = 22050;
  // The level is checked to within 1%, that is 80.
  constexpr std::int16_t Level = 8000;
  TPortEvents Events;
  TMixRig Rig;
  Events.Attach(*Rig.Mixer);
  Rig.AddPort(1, Pcm(16, 1, 22050), ConstantSamples(SourceFrames, Level));
  Rig.Run();
  TPuller Puller(PullBytes);
  const std::vector<TFrame> Out = Puller.Collect(*Rig.Mixer, 2 * SourceFrames + 10000);

  // The index of the last non-silent frame. It is expected to be 44099, so the converted length is
  // exactly double the source's 22050 frames.
  std::int64_t Last = -1;
  for (std::size_t I = 0; I < Out.size(); ++I)
    if (!(Out[I] == TFrame{})) Last = static_cast<std::int64_t>(I);
  EXPECT_EQ(Last, 2 * SourceFrames - 1);
  // Skips 100 frames at each edge, where the converted level may ramp.
  for (std::int64_t I = 100; I < 2 * SourceFrames - 100; ++I) {
    const TFrame& F = Out[static_cast<std::size_t>(I)];
    ASSERT_NEAR(F.L, Level, Level / 100) << "frame " << I;
    // The mono source must reach both channels equally.
    ASSERT_EQ(F.L, F.R) << "frame " << I;
  }
  EXPECT_EQ(Events.Lines, (std::vector<std::string>{"open 1", "close 1"}));
}

TEST(WaveMixer, PortThatCannotBeConvertedReportsOpenAndCloseAndTheMixGoesOn) {
  WAVEFORMATEX Unknown = Pcm(16, 2, 44100);
  // Port 0 cannot be converted; port 3, in the mixer's format, must still play from frame 0, and
  // both ports report in port order.
  Unknown.wFormatTag = 0x7777;  // a tag no converter knows
  TPortEvents Events;
  TMixRig Rig;
  Events.Attach(*Rig.Mixer);
  Rig.AddPort(0, Unknown, PatternSamples(1000));
  Rig.AddPort(3, Pcm(16, 2, 44100), PatternSamples(1000));
  Rig.Run();
  TPuller Puller(PullBytes);
  const std::vector<TFrame> Out = Puller.Collect(*Rig.Mixer, 2048);
  for (std::int64_t I = 0; I < 1000; ++I) ASSERT_EQ(Out[static_cast<std::size_t>(I)], PatternFrame(I));
  EXPECT_EQ(Events.Lines, (std::vector<std::string>{"open 0", "close 0", "open 3", "close 3"}));
}

// A port whose source raises at its open, and one its due-handler holds closed: each reports
// its open and close on the pulling thread, says that its open failed (with what was raised),
// and the port beside them plays on; a port that opens again forgets the failure.
TEST(WaveMixer, APortThatCannotOpenReportsOpenAndCloseWithWhyAndTheMixGoesOn) {
  // Throws from Open while Fail is set. The test expects the mixer to keep the exception for
  // PortFailure and carry on.
  class TFailingSource : public TPortSource {
   public:
    using TPortSource::TPortSource;
    bool Fail = true;
    void Open() override {
      if (Fail) throw std::runtime_error("gone");
      TPortSource::Open();
    }
  };
  TPortEvents Events;
  TMixRig Rig;
  Events.Attach(*Rig.Mixer);
  auto* Raising = new TFailingSource(Rig.Owner.get(), Pcm(16, 2, 44100), PatternSamples(1000));
  Rig.Mixer->SetPortInput(0, Raising);
  Rig.AddPort(2, Pcm(16, 2, 44100), PatternSamples(1000));
  Rig.AddPort(3, Pcm(16, 2, 44100), PatternSamples(1000));
  bool HeldClosed = true;
  // Returns false only for port 2 while HeldClosed, which keeps that port from opening although it
  // is due.
  Rig.Mixer->OnPortDue = [&](TObject*, int Index) { return Index != 2 || !HeldClosed; };
  std::vector<std::string> Asked;
  // Replaces the handler Attach installed, so the close line is recorded here. The failure state
  // is read while the close is being reported.
  Rig.Mixer->OnClosePort = [&](TObject*, int Index) {
    Events.Lines.push_back("close " + std::to_string(Index));
    const std::exception_ptr Failure = Rig.Mixer->PortFailure(Index);
    std::string Why;
    if (Failure) try {
        std::rethrow_exception(Failure);
      } catch (const std::exception& E) {
        Why = E.what();
      }
    // Each entry is PortOpenFailed as 0 or 1, then the raised message if there is one. Port 0
    // gives "1 gone", port 2 held closed gives "1 " with no exception, and port 3 gives "0 ".
    Asked.push_back(std::to_string(Rig.Mixer->PortOpenFailed(Index)) + " " + Why);
  };
  Rig.Run();
  TPuller Puller(PullBytes);
  bool More = true;
  const std::vector<TFrame> Out = Puller.Pull(*Rig.Mixer, More);
  for (std::int64_t I = 0; I < 1000; ++I) ASSERT_EQ(Out[static_cast<std::size_t>(I)], PatternFrame(I));
  EXPECT_EQ(Events.Lines, (std::vector<std::string>{"open 0", "close 0", "open 2", "close 2", "open 3", "close 3"}));
  EXPECT_EQ(Asked, (std::vector<std::string>{"1 gone", "1 ", "0 "}));

  // Opened again, the ports play and say nothing failed.
  Raising->Fail = false;
  HeldClosed = false;
  Asked.clear();
  // Reopening ports 0 and 2 lets them play on the next pull, where both are expected to report no
  // failure.
  Rig.Mixer->SetPortClosed(0, false);
  Rig.Mixer->SetPortClosed(2, false);
  Puller.Pull(*Rig.Mixer, More);
  EXPECT_EQ(Asked, (std::vector<std::string>{"0 ", "0 "}));
  EXPECT_FALSE(Rig.Mixer->PortOpenFailed(0));
}

// --- Short ports and the play list's refill ----------------------------------------------

struct TShortCase {
  const char* Name;
  // 0 tests a source with no data at all; 100 frames end well inside the first pull.
  std::int64_t Frames;
};

class WaveMixerShortPort : public ::testing::TestWithParam<TShortCase> {};

TEST_P(WaveMixerShortPort, ReportsItsOpenAndClose) {
  TPortEvents Events;
  TMixRig Rig;
  Events.Attach(*Rig.Mixer);
  Rig.AddPort(0, Pcm(16, 2, 44100), PatternSamples(GetParam().Frames));
  Rig.Run();
  TPuller Puller(PullBytes);
  // Starts false so that the check below proves the mixer set it: with no end time, the mix goes
  // on after its only port closes.
  bool More = false;
  const std::vector<TFrame> Out = Puller.Pull(*Rig.Mixer, More);
  EXPECT_TRUE(More);
  EXPECT_EQ(Events.Lines, (std::vector<std::string>{"open 0", "close 0"}));
  for (std::int64_t I = 0; I < GetParam().Frames; ++I) ASSERT_EQ(Out[static_cast<std::size_t>(I)], PatternFrame(I));
  EXPECT_TRUE(AllSilent(Out, static_cast<std::size_t>(GetParam().Frames), Out.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, WaveMixerShortPort,
                         ::testing::Values(TShortCase{"Empty", 0}, TShortCase{"FitsInOnePull", 100}),
                         [](const ::testing::TestParamInfo<TShortCase>& I) { return std::string(I.param.Name); });

TEST(WaveMixer, ClosePortHandlerPutsThePortBackOnTheTimeLineFromThePullingThread) {
  constexpr std::int64_t SourceFrames = 1000;
  constexpr std::int64_t Again = 5000;
  int Closes = 0;
  TMixRig Rig;
  TMMWaveMixer& Mixer = *Rig.Mixer;
  // With sample time, SetStartTime(Index, 5000) places the port at frame 5000.
  Mixer.SetTimeFormat(TMMTimeFormats::tfSample);
  // On the first close only, moves the port to frame 5000 and reopens it from inside the handler;
  // the second close changes nothing, so the port plays twice.
  Mixer.OnClosePort = [&](TObject*, int Index) {
    if (++Closes > 1) return;
    Mixer.SetStartTime(Index, Again);
    Mixer.SetPortClosed(Index, false);
  };
  Rig.AddPort(1, Pcm(16, 2, 44100), PatternSamples(SourceFrames));
  Rig.Run();
  TPuller Puller(PullBytes);
  const std::vector<TFrame> Out = Puller.Collect(Mixer, Again + SourceFrames + 1000);
  for (std::int64_t I = 0; I < SourceFrames; ++I) {
    ASSERT_EQ(Out[static_cast<std::size_t>(I)], PatternFrame(I));
    ASSERT_EQ(Out[static_cast<std::size_t>(Again + I)], PatternFrame(I));
  }
  EXPECT_TRUE(AllSilent(Out, SourceFrames, Again));
  EXPECT_TRUE(AllSilent(Out, Again + SourceFrames, Out.size()));
  EXPECT_EQ(Closes, 2);
  // The start time set from the handler is still reported afterwards.
  EXPECT_EQ(Mixer.GetStartTime(1), Again);
}

// --- Gains -------------------------------------------------------------------------------

struct TGainCase {
  const char* Name;
  // 16384 is unity gain: 8192 halves the output, and 32768 doubles it.
  std::int32_t Volume;
  // -16384 is full left and 16384 full right. Panning only lowers the opposite side, so 8192
  // halves the left channel, and 40000 acts as 16384.
  std::int32_t Panning;
  int Ports;  // each plays the frame {InL, InR}
  std::int16_t InL, InR;
  std::int16_t OutL, OutR;
  bool Overflow;
};

class WaveMixerGain : public ::testing::TestWithParam<TGainCase> {};

TEST_P(WaveMixerGain, VolumePanningAndSaturation) {
  const TGainCase& C = GetParam();
  TMixRig Rig;
  Rig.Mixer->SetVolume(C.Volume);
  Rig.Mixer->SetPanning(C.Panning);
  std::vector<std::int16_t> Frames;
  for (int I = 0; I < 100; ++I) {
    Frames.push_back(C.InL);
    Frames.push_back(C.InR);
  }
  // Every port gets the same 100 constant frames, so the expected output is their sum after gains.
  for (int P = 0; P < C.Ports; ++P) Rig.AddPort(P, Pcm(16, 2, 44100), Frames);
  Rig.Run();
  TPuller Puller(PullBytes);
  bool More = false;
  const std::vector<TFrame> Out = Puller.Pull(*Rig.Mixer, More);
  EXPECT_EQ(Out[0], (TFrame{C.OutL, C.OutR}));
  EXPECT_EQ(Out[99], (TFrame{C.OutL, C.OutR}));
  EXPECT_EQ(Rig.Mixer->GetOverflow(), C.Overflow);
  // Rewinding the mix is expected to clear the overflow mark.
  Rig.Mixer->RewindMix();
  EXPECT_FALSE(Rig.Mixer->GetOverflow());
}

// Sums beyond 16 bits saturate: two ports of 30000 give 60000, stored as 32767, and two of -30000
// give -32768. Doubling 20000 gives 32767, while 100 doubles cleanly to 200.
INSTANTIATE_TEST_SUITE_P(
    Table, WaveMixerGain,
    ::testing::Values(TGainCase{"Unity", 16384, 0, 1, 1000, -1000, 1000, -1000, false},
                      TGainCase{"HalfVolume", 8192, 0, 1, 1000, -1000, 500, -500, false},
                      TGainCase{"FullLeftSilencesRight", 16384, -16384, 1, 1000, -1000, 1000, 0, false},
                      TGainCase{"FullRightSilencesLeft", 16384, 16384, 1, 1000, -1000, 0, -1000, false},
                      TGainCase{"HalfRight", 16384, 8192, 1, 1000, -1000, 500, -1000, false},
                      TGainCase{"PanningBeyondTheRangeIsClamped", 16384, 40000, 1, 1000, -1000, 0, -1000, false},
                      TGainCase{"TwoPortsSum", 16384, 0, 2, 1000, -1000, 2000, -2000, false},
                      TGainCase{"TwoLoudPortsSaturate", 16384, 0, 2, 30000, -30000, 32767, -32768, true},
                      TGainCase{"DoubleVolumeSaturates", 32768, 0, 1, 20000, 100, 32767, 200, true}),
    [](const ::testing::TestParamInfo<TGainCase>& I) { return std::string(I.param.Name); });

// The mark tells of clipping anywhere since the last rewind, not only in the last pull.
TEST(WaveMixer, TheOverflowMarkStaysUntilTheMixIsRewound) {
  TMixRig Rig;
  // Two ports of 100 frames, all samples at 30000, sum to 60000 and clip from the first frame.
  for (int P = 0; P < 2; ++P) Rig.AddPort(P, Pcm(16, 2, 44100), ConstantSamples(200, 30000));
  Rig.Mixer->SetEndTime(100);
  Rig.Run();
  // 400 bytes are 100 frames, so the first pull holds all the clipped frames and the second only
  // silence up to the 100 ms end.
  TPuller Puller(400);
  bool More = false;
  Puller.Pull(*Rig.Mixer, More);
  ASSERT_TRUE(Rig.Mixer->GetOverflow());
  const std::vector<TFrame> Quiet = Puller.Pull(*Rig.Mixer, More);
  ASSERT_TRUE(More);
  ASSERT_EQ(Quiet.size(), 100u);
  EXPECT_TRUE(AllSilent(Quiet, 0, Quiet.size()));
  EXPECT_TRUE(Rig.Mixer->GetOverflow()) << "a quiet pull forgot the clipping before it";
  Rig.Mixer->RewindMix();
  EXPECT_FALSE(Rig.Mixer->GetOverflow());
}

// --- Without ports, before start, and large pulls ------------------------------------------

TEST(WaveMixer, WithoutPortsOrBeforeStartItGivesSilenceForEver) {
  TMixRig Rig;
  Rig.Mixer->SetBufferSize(PullBytes);
  // Opened but not started: the pull must still be filled with silence.
  Rig.Mixer->Open();
  TPuller Puller(PullBytes);
  bool More = false;
  std::vector<TFrame> Out = Puller.Pull(*Rig.Mixer, More);
  EXPECT_TRUE(More);
  EXPECT_EQ(Out.size(), PullBytes / 4);
  EXPECT_TRUE(AllSilent(Out, 0, Out.size()));

  Rig.Mixer->Start();
  // Ten minutes of mix.
  for (int I = 0; I < 13000; ++I) {
    // 13000 pulls of 2048 frames are 26,624,000 frames, about 604 seconds at 44100 Hz.
    Out = Puller.Pull(*Rig.Mixer, More);
    ASSERT_TRUE(More) << "pull " << I;
    ASSERT_EQ(Out.size(), PullBytes / 4);
    ASSERT_TRUE(AllSilent(Out, 0, Out.size())) << "pull " << I;
  }
}

TEST(WaveMixer, AnOverLargePullIsCutToThePortBuffers) {
  TMixRig Rig;
  Rig.AddPort(0, Pcm(16, 2, 44100), PatternSamples(100000));
  // A mono 22050 Hz port of zeros needs conversion but adds nothing, so the output must equal port
  // 0's pattern.
  Rig.AddPort(1, Pcm(16, 1, 22050), ConstantSamples(100000, 0));
  Rig.Run();
  // A 1 MiB pull is expected to come back with only WorkBufferFloorA bytes filled.
  TPuller Puller(1 << 20);
  bool More = false;
  const std::vector<TFrame> Out = Puller.Pull(*Rig.Mixer, More);
  EXPECT_TRUE(More);
  ASSERT_EQ(Out.size(), static_cast<std::size_t>(WorkBufferFloorA / 4));
  for (std::size_t I = 0; I < Out.size(); ++I) ASSERT_EQ(Out[I], PatternFrame(static_cast<std::int64_t>(I)));
}

// --- Format ------------------------------------------------------------------------------

TEST(WaveMixer, AFormatGivenSetsOnlyTheRate) {
  TMixRig Rig;
  TMMWaveMixer& Mixer = *Rig.Mixer;
  const WAVEFORMATEX Mono8 = Pcm(8, 1, 22050);
  // Only the rate of the format given is taken; the mixer stays 16-bit stereo.
  Mixer.SetWaveFormat(&Mono8);
  const WAVEFORMATEX Expected = Pcm(16, 2, 22050);
  EXPECT_TRUE(SameFormat(Mixer.GetWaveFormat(), &Expected));
  EXPECT_EQ(Mixer.GetSampleRate(), 22050);

  WAVEFORMATEX Compressed = Pcm(16, 2, 44100);
  // A format tag other than PCM must raise EMMWaveMixerError and leave the current format
  // unchanged.
  Compressed.wFormatTag = 2;
  try {
    Mixer.SetWaveFormat(&Compressed);
    ADD_FAILURE() << "no error";
  } catch (const EMMWaveMixerError& E) {
    EXPECT_EQ(std::string(E.what()), "Invalid WaveFormat");
  }
  EXPECT_TRUE(SameFormat(Mixer.GetWaveFormat(), &Expected));

  // Rates are clamped into 8000..100000, and the clamped rate is written into the wave format too.
  Mixer.SetSampleRate(5000);
  EXPECT_EQ(Mixer.GetSampleRate(), 8000);
  EXPECT_EQ(Mixer.GetWaveFormat()->nSamplesPerSec, 8000u);
  Mixer.SetSampleRate(200000);
  EXPECT_EQ(Mixer.GetSampleRate(), 100000);
}

// --- Links -------------------------------------------------------------------------------

TEST(WaveMixer, PortsLinkThroughTheirOwnPropertiesAndLetGo) {
  TMixRig Rig;
  TMMWaveMixer& Mixer = *Rig.Mixer;
  // A null log, so these nodes record nothing.
  TChainLog* Log = nullptr;
  auto* A = new TFakeSource(Rig.Owner.get(), "A", Log);
  auto* B = new TFakeSource(Rig.Owner.get(), "B", Log);
  auto* Sink = new TLoggingNode(Rig.Owner.get(), "Sink", Log);
  Mixer.SetPortInput(0, A);
  Mixer.SetPortInput(1, B);
  EXPECT_EQ(A->GetOutput(), &Mixer);
  // Port index 0 is linked as "Input1": port names count from 1.
  EXPECT_EQ(A->GetOutputLinkName(), "Input1");
  EXPECT_EQ(Mixer.GetLinkProperty("Input2"), B);
  // Port names are property names, matched without regard to case like every link.
  EXPECT_EQ(Mixer.GetLinkProperty("INPUT2"), B);
  EXPECT_TRUE(Mixer.PublishesLink("output"));
  // Only numbered port names are properties, so a bare "Input" is not published.
  EXPECT_FALSE(Mixer.PublishesLink("Input"));

  // One node on two ports, or the mixer's own downstream on a port, would be a loop.
  Mixer.SetPortInput(2, A);
  EXPECT_EQ(Mixer.GetPortInput(2), nullptr);
  Mixer.SetOutput(Sink);
  auto* Tail = new TLoggingNode(Rig.Owner.get(), "Tail", Log);
  Sink->SetOutput(Tail);
  // Tail sits downstream of the mixer through Sink, so putting it on a port is refused.
  Mixer.SetPortInput(2, Tail);
  EXPECT_EQ(Mixer.GetPortInput(2), nullptr);

  // Emptying one port leaves the other's node free to relink.
  Mixer.SetPortInput(1, nullptr);
  EXPECT_EQ(B->GetOutput(), nullptr);
  auto* Other = new TLoggingNode(Rig.Owner.get(), "Other", Log);
  // Relinking A elsewhere takes it off port 0, and Other becomes A's output.
  A->SetOutput(Other);
  EXPECT_EQ(Mixer.GetPortInput(0), nullptr);
  EXPECT_EQ(Other->GetInput(), A);

  // A port node that goes away leaves its port.
  Mixer.SetPortInput(3, B);
  // Freeing B must clear port 3, so the mixer keeps no pointer to a freed node.
  B->Free();
  EXPECT_EQ(Mixer.GetPortInput(3), nullptr);
}

// --- Threads -----------------------------------------------------------------------------

// A source whose open waits for the main thread, as a file's open event does.
class TSynchronisingSource : public TPortSource {
 public:
  using TPortSource::TPortSource;
  // Atomic because they are set on the pulling thread and read on the main thread.
  std::atomic<bool> InOpen{false};
  std::atomic<bool> OpenEventRan{false};
  void Open() override {
    InOpen = true;
    // The test expects this lambda to run on the main thread while the pulling thread waits here.
    SyncWithDspThread([this] { OpenEventRan = true; });
    TPortSource::Open();
  }
};

class TMixPullThread : public TMMDSPThread {
 public:
  TMixPullThread(TMMWaveMixer* Mixer, int Pulls) : TMMDSPThread(Mixer), mixer_(Mixer), pulls_(Pulls) {}
  // Terminates and joins the thread if it is still running, so it cannot keep pulling from the
  // mixer after a failed test leaves early.
  ~TMixPullThread() override {
    Terminate();
    if (!GetFinished()) WaitFor();
  }

 protected:
  // Pulls a fixed number of buffers on the DSP thread and ignores their contents.
  void Run() override {
    TTestBuffer Buffer(PullBytes);
    bool More = false;
    for (int I = 0; I < pulls_; ++I) PullInto(mixer_, Buffer, More);
  }

 private:
  TMMWaveMixer* mixer_;
  int pulls_;
};

TEST(WaveMixer, MainThreadCallsServeTheQueueWhileAPortOpensOnThePullingThread) {
  TMixRig Rig;
  auto* Source = new TSynchronisingSource(Rig.Owner.get(), Pcm(16, 2, 44100), PatternSamples(1000));
  Rig.Mixer->SetPortInput(0, Source);
  Rig.Run();
  TMixPullThread Puller(Rig.Mixer, 4);
  Puller.Start();
  while (!Source->InOpen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The pulling thread holds the mixer's lock and waits for the main thread.
  Rig.Mixer->SetStartTime(1, 500);
  EXPECT_TRUE(Source->OpenEventRan);
  // Only port 1's start time was set, so port 0 still starts at 0.
  EXPECT_EQ(Rig.Mixer->GetStartTime(0), 0);
  Puller.WaitFor();
}

}  // namespace
