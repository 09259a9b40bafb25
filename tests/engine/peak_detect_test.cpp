/*
 * Tests TMMPeakDetect, a chain component that passes audio on while computing per-bin spectrum
 * magnitudes in blocks of the FFT length, and optionally the per-channel sample peaks of the last
 * buffer. TRig wires a detector to a capture sink, sets the length, window and format, then opens
 * and starts it; Push wraps bytes in a TTestBuffer and feeds them to BufferReady. Tones are placed
 * exactly on bin centres, so the expected magnitudes equal amplitude times the window's coherent
 * gain. Other tests cover setter limits, bin geometry, format refusal, open/close gating, pulling
 * from a source, and settings changed from a second thread.
 */
#include "engine/peak_detect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/mm_errors.h"

namespace {

using namespace chaintest;

constexpr int kRate = 44100;

// Passes the frame size Channels * Bits / 8 as the third argument and then sets the bit depth;
// 16-bit stereo gives 4.
WAVEFORMATEX Format(WORD Bits, WORD Channels, DWORD Rate = kRate) {
  WAVEFORMATEX F = PcmFormat(Channels, Rate, static_cast<WORD>(Channels * Bits / 8));
  F.wBitsPerSample = Bits;
  return F;
}

// A detector opened and started on Fmt, pushing into a capture sink.
struct TRig {
  // D and Sink are created with Owner as their owner and are not deleted on their own.
  TComponentPtr<TComponent> Owner = MakeOwner();
  TMMPeakDetect* D = new TMMPeakDetect(Owner.get());
  TCaptureSink* Sink = new TCaptureSink(Owner.get(), "Sink", nullptr);

  // The format is set before Open, because Open without a format leaves the detector inactive.
  TRig(const WAVEFORMATEX& Fmt, std::int32_t FFTLength, TMMFFTWindow Window = TMMFFTWindow::fwRectangular) {
    D->SetOutput(Sink);
    D->SetFFTLength(FFTLength);
    D->SetWindow(Window);
    D->SetWaveFormat(&Fmt);
    D->Open();
    D->Start();
  }
  void Push(const void* Data, std::size_t Bytes) {
    TTestBuffer Buffer(Bytes);
    std::memcpy(Buffer.Data.data(), Data, Bytes);
    // dwBytesRecorded marks how many bytes of the buffer hold audio.
    Buffer.Header.wh.dwBytesRecorded = static_cast<DWORD>(Bytes);
    D->BufferReady(Buffer.Hdr());
  }
  template <class T>
  void Push(const std::vector<T>& Samples) {
    Push(Samples.data(), Samples.size() * sizeof(T));
  }
};

// Bin whole cycles fit in N samples, so within an N-sample block a rectangular window puts all of
// the tone in that bin.
double SineAt(int Bin, int N, std::size_t I) {
  return std::sin(2.0 * std::numbers::pi * Bin * static_cast<double>(I) / N);
}

// Frames of Channels channels: channel 0 a tone at bin BinA, channel 1 one at bin BinB,
// others silent. 8-bit samples are centred on 128.
template <class T>
std::vector<T> TwoTones(std::size_t Frames, int Channels, int N, int BinA, int BinB, double Amp) {
  const double Centre = sizeof(T) == 1 ? 128.0 : 0.0;
  std::vector<T> S(Frames * Channels, static_cast<T>(Centre));
  for (std::size_t I = 0; I < Frames; ++I) {
    S[I * Channels] = static_cast<T>(std::lround(Centre + Amp * SineAt(BinA, N, I)));
    if (Channels > 1) S[I * Channels + 1] = static_cast<T>(std::lround(Centre + Amp * SineAt(BinB, N, I)));
  }
  return S;
}

// The defaults are length 128, enabled, peaks on, Hamming window and both channels. A set length
// is limited to 8..32768 and rounded down to a power of two: 1000 becomes 512, and 5 and -7 become
// 8.
TEST(PeakDetect, FFTLengthIsLimitedAndRoundedDown) {
  TComponentPtr<TComponent> Owner = MakeOwner();
  auto* D = new TMMPeakDetect(Owner.get());
  EXPECT_EQ(D->GetFFTLength(), 128);
  EXPECT_TRUE(D->GetEnabled());
  EXPECT_TRUE(D->GetDetectPeaks());
  EXPECT_EQ(D->GetWindow(), TMMFFTWindow::fwHamming);
  EXPECT_EQ(D->GetChannel(), TMMChannel::chBoth);
  struct Case {
    std::int32_t Set, Want;
  } Cases[] = {{1000, 512}, {5, 8}, {100000, 32768}, {8192, 8192}, {-7, 8}};
  for (const Case& C : Cases) {
    D->SetFFTLength(C.Set);
    EXPECT_EQ(D->GetFFTLength(), C.Want) << C.Set;
  }
}

// Bin width is rate divided by length: 44100 / 8192 = 5.3833 Hz. 1000 Hz is bin 185.8, truncated
// to 185. Bins stop at length / 2 = 4096. Without a format the width is 0 and every frequency maps
// to bin 0.
TEST(PeakDetect, BinGeometryFollowsRateAndLength) {
  TComponentPtr<TComponent> Owner = MakeOwner();
  auto* D = new TMMPeakDetect(Owner.get());
  D->SetFFTLength(8192);
  EXPECT_EQ(D->GetBinWidth(), 0.0f) << "no format";
  EXPECT_EQ(D->FrequencyToBin(1000), 0);
  const WAVEFORMATEX Fmt = Format(16, 2);
  D->SetWaveFormat(&Fmt);
  EXPECT_NEAR(D->GetBinWidth(), 5.3833, 1e-4);
  EXPECT_EQ(D->FrequencyToBin(1000), 185);
  EXPECT_EQ(D->FrequencyToBin(30000), 4096);
  EXPECT_EQ(D->FrequencyToBin(1e30f), 4096);
  EXPECT_EQ(D->GetBinPeak(4096), 0);
  EXPECT_EQ(D->GetBinPeak(-1), 0);
}

struct TToneCase {
  WORD Bits;
  WORD Channels;
  TMMChannel Channel;
  TMMFFTWindow Window;
  double Gain;  // the window's coherent gain
};

class PeakDetectTones : public ::testing::TestWithParam<TToneCase> {};

// Tones centred on bins 10 (channel 0) and 25 (channel 1) show as their amplitude times
// the window's coherent gain, on the 16-bit scale; chBoth analyses the mean of the two.
TEST_P(PeakDetectTones, BinCentredTonesShowAtTheirBinWithTheirAmplitude) {
  const TToneCase& C = GetParam();
  const int N = 256;
  const WAVEFORMATEX Fmt = Format(C.Bits, C.Channels);
  TRig Rig(Fmt, N, C.Window);
  Rig.D->SetChannel(C.Channel);
  // 8-bit tones are scaled by 256 on the way in.
  const double Amp = C.Bits == 8 ? 60.0 : 8000.0;
  const double Scale = C.Bits == 8 ? 256.0 : 1.0;
  if (C.Bits == 8)
    Rig.Push(TwoTones<std::uint8_t>(N, C.Channels, N, 10, 25, Amp));
  else
    Rig.Push(TwoTones<std::int16_t>(N, C.Channels, N, 10, 25, Amp));

  // Channel 0 carries the bin-10 tone. chRight moves the expected tone to bin 25, and chBoth
  // averages the two channels, so each tone shows at half height. In mono there is no second tone.
  double WantA = Amp * Scale * C.Gain, WantB = 0;
  if (C.Channels >= 2) {
    if (C.Channel == TMMChannel::chRight) std::swap(WantA, WantB);
    if (C.Channel == TMMChannel::chBoth) WantA = WantB = WantA / 2;
  }
  // The tolerance is 1% of the expected peak plus 3 counts.
  EXPECT_NEAR(Rig.D->GetBinPeak(10), WantA, 0.01 * WantA + 3);
  EXPECT_NEAR(Rig.D->GetBinPeak(25), WantB, 0.01 * WantA + 3);
  // Far from both tones every window has let almost nothing through.
  EXPECT_LT(Rig.D->GetBinPeak(70), 0.02 * Amp * Scale + 3);
}

// The four-channel row checks that chRight still reads channel 1 when there are more channels.
INSTANTIATE_TEST_SUITE_P(
    Formats, PeakDetectTones,
    ::testing::Values(TToneCase{16, 1, TMMChannel::chBoth, TMMFFTWindow::fwRectangular, 1.0},
                      TToneCase{16, 2, TMMChannel::chLeft, TMMFFTWindow::fwRectangular, 1.0},
                      TToneCase{16, 2, TMMChannel::chRight, TMMFFTWindow::fwHanning, 0.5},
                      TToneCase{16, 2, TMMChannel::chBoth, TMMFFTWindow::fwHamming, 0.54},
                      TToneCase{16, 4, TMMChannel::chRight, TMMFFTWindow::fwBlackman, 0.42},
                      TToneCase{8, 1, TMMChannel::chBoth, TMMFFTWindow::fwRectangular, 1.0},
                      TToneCase{8, 2, TMMChannel::chLeft, TMMFFTWindow::fwHanning, 0.5},
                      TToneCase{8, 2, TMMChannel::chBoth, TMMFFTWindow::fwRectangular, 1.0}));

// A buffer shorter than a block is one block padded with silence: 512 frames of a
// constant followed by 7680 silent frames give the padded block's spectrum.
TEST(PeakDetect, ShortBufferIsPaddedWithSilence) {
  TRig Rig(Format(16, 2), 8192);
  Rig.Push(std::vector<std::int16_t>(1024, 8000));  // 2048 bytes
  // Each sample windowed by 32767/32768 and truncated: 7999.
  EXPECT_EQ(Rig.D->GetBinPeak(0), 512 * 7999 / 4096);
  // |sum of e^(-2 pi i n / 8192), n < 512| = sin(pi/16) / sin(pi/8192).
  EXPECT_NEAR(Rig.D->GetBinPeak(1), std::sin(std::numbers::pi / 16) / std::sin(std::numbers::pi / 8192) * 7999 / 4096,
              1.5);
  // Over the 512 frames, bin 16 completes exactly one cycle, so its sum cancels.
  EXPECT_LE(Rig.D->GetBinPeak(16), 1) << "a null of the 512-frame block";

  // 8-bit padding is 128, the 8-bit silence.
  TRig Eight(Format(8, 1), 256);
  Eight.Push(std::vector<std::uint8_t>(100, 178));
  // 178 is 50 above 128. Scaled and windowed it becomes 50 * 32767 / 128 = 12799, and 100 such
  // samples over 128 give 9999.
  EXPECT_EQ(Eight.D->GetBinPeak(0), 100 * (50 * 32767 / 128) / 128);
}

// Peaks are magnitudes, so -32768 reads 32768. They come from the last buffer only, and switching
// detection off makes them read 0.
TEST(PeakDetect, PeaksAreThoseOfTheLastBufferUnlessSwitchedOff) {
  TRig Rig(Format(16, 2), 64);
  Rig.Push(std::vector<std::int16_t>{100, 12345, -32768, 0, 5, -3, 0, 0});
  EXPECT_EQ(Rig.D->GetLeftPeak(), 32768);
  EXPECT_EQ(Rig.D->GetRightPeak(), 12345);
  Rig.Push(std::vector<std::int16_t>{-7, 9});
  EXPECT_EQ(Rig.D->GetLeftPeak(), 7);
  EXPECT_EQ(Rig.D->GetRightPeak(), 9);
  Rig.D->SetDetectPeaks(false);
  Rig.Push(std::vector<std::int16_t>{-7000, 9000});
  EXPECT_EQ(Rig.D->GetLeftPeak(), 0);
  EXPECT_EQ(Rig.D->GetRightPeak(), 0);
}

// Every result describes the last analysed buffer alone; a disabled detector passes the
// audio and keeps its results.
TEST(PeakDetect, ResultsDescribeTheLastBufferAndDisablingFreezesThem) {
  TRig Rig(Format(16, 2), 256);
  // 1024 frames make four 256-frame blocks.
  const auto Loud = TwoTones<std::int16_t>(1024, 2, 256, 10, 25, 10000);
  Rig.Push(Loud);
  EXPECT_GT(Rig.D->GetBinPeak(10), 4000);  // the mean of the two channels: about 5000
  Rig.Push(std::vector<std::int16_t>(512, 0));
  // The silent buffer replaces the earlier results rather than adding to them.
  EXPECT_EQ(Rig.D->GetBinPeak(10), 0);
  EXPECT_EQ(Rig.D->GetLeftPeak(), 0);

  Rig.D->SetEnabled(false);
  Rig.Sink->Captured.clear();
  Rig.Push(Loud);
  EXPECT_EQ(Rig.D->GetBinPeak(10), 0);
  // Captured holds bytes, so its size is twice the sample count.
  ASSERT_EQ(Rig.Sink->Captured.size(), Loud.size() * 2);
  EXPECT_EQ(std::memcmp(Rig.Sink->Captured.data(), Loud.data(), Loud.size() * 2), 0);
}

// The handler runs once per bin per block, 32 bins at length 64. The 150 frames make three blocks,
// so it runs 96 times. GetBinPeak must equal the largest value the handler saw for each bin, which
// makes it the maximum over the blocks of one buffer.
TEST(PeakDetect, OnPeakReadyReportsEveryBinOfEveryBlock) {
  TRig Rig(Format(16, 1), 64);
  std::vector<std::int32_t> Max(32, 0);
  int Calls = 0;
  Rig.D->OnPeakReady = [&](TObject* Sender, std::int32_t Index, std::int32_t Value) {
    EXPECT_EQ(Sender, Rig.D);
    ASSERT_TRUE(Index >= 0 && Index < 32);
    Max[Index] = std::max(Max[Index], Value);
    ++Calls;
  };
  std::vector<std::int16_t> S = TwoTones<std::int16_t>(150, 1, 64, 3, 0, 5000);  // blocks of 64, 64, 22 + padding
  // The middle block is replaced by a louder bin-7 tone, so bins 3 and 7 peak in different blocks.
  for (std::size_t I = 64; I < 128; ++I) S[I] = static_cast<std::int16_t>(9000 * SineAt(7, 64, I));
  Rig.Push(S);
  EXPECT_EQ(Calls, 3 * 32);
  for (int I = 0; I < 32; ++I) EXPECT_EQ(Max[I], Rig.D->GetBinPeak(I)) << I;
  EXPECT_NEAR(Rig.D->GetBinPeak(7), 9000, 100);
  EXPECT_NEAR(Rig.D->GetBinPeak(3), 5000, 100);
}

TEST(PeakDetect, UnsupportedFormatIsRefusedAndTheOldOneKept) {
  TComponentPtr<TComponent> Owner = MakeOwner();
  auto* D = new TMMPeakDetect(Owner.get());
  const WAVEFORMATEX Good = Format(16, 2);
  D->SetWaveFormat(&Good);
  // A rejected format throws EMMPeakError carrying the stored text, and the earlier 16-bit stereo
  // format stays in force.
  for (WAVEFORMATEX Bad : {Format(24, 2), Format(16, 3), Format(16, 2, 2000)}) {
    try {
      D->SetWaveFormat(&Bad);
      ADD_FAILURE() << "taken";
    } catch (const EMMPeakError& E) {
      EXPECT_STREQ(E.what(), "Invalid WaveFormat");
    }
    ASSERT_NE(D->GetWaveFormat(), nullptr);
    EXPECT_EQ(D->GetWaveFormat()->wBitsPerSample, 16);
    EXPECT_EQ(D->GetWaveFormat()->nChannels, 2);
  }
  // 8-bit audio is silent at 128.
  const WAVEFORMATEX Eight = Format(8, 1);
  D->SetWaveFormat(&Eight);
  EXPECT_EQ(D->GetLeftPeak(), 128);
  EXPECT_EQ(D->GetRightPeak(), 128);
}

TEST(PeakDetect, AnalysesOnlyBetweenOpenAndClose) {
  TComponentPtr<TComponent> Owner = MakeOwner();
  auto* D = new TMMPeakDetect(Owner.get());
  D->SetFFTLength(64);
  D->Open();  // no format: stays inactive
  EXPECT_FALSE(D->GetActive());
  D->Close();
  const WAVEFORMATEX Fmt = Format(16, 1);
  D->SetWaveFormat(&Fmt);
  std::vector<std::int16_t> S(64, 1000);
  TTestBuffer Buffer(128);
  std::memcpy(Buffer.Data.data(), S.data(), 128);
  Buffer.Header.wh.dwBytesRecorded = 128;
  D->BufferReady(Buffer.Hdr());
  // A buffer that arrives before a successful Open is not analysed.
  EXPECT_EQ(D->GetBinPeak(0), 0) << "not open";
  D->Open();
  D->Start();
  D->BufferReady(Buffer.Hdr());
  EXPECT_GT(D->GetBinPeak(0), 1000);
  D->Close();
  D->BufferReady(Buffer.Hdr());
  D->Stop();
  D->Open();
  D->Start();
  // Bins analysed before Close are cleared by the Start that follows the next Open.
  EXPECT_EQ(D->GetBinPeak(0), 0) << "the first start after opening resets";
}

// Four-channel frames are 8 bytes: the largest block (32768 frames) fits, and channels 0
// and 1 serve as left and right. A block alignment of 0 in the format does not matter.
TEST(PeakDetect, FourChannelsAtTheLargestLengthAndAZeroBlockAlignment) {
  const int N = 32768;
  TRig Rig(Format(16, 4), N);
  Rig.D->SetChannel(TMMChannel::chRight);
  // 1000 extra frames form a second, padded block. Channel 1 carries bin 900, and the channel-0
  // tone at bin 300 must stay out.
  const auto S = TwoTones<std::int16_t>(N + 1000, 4, N, 300, 900, 7000);
  Rig.Push(S);
  EXPECT_NEAR(Rig.D->GetBinPeak(900), 7000, 80);
  EXPECT_LT(Rig.D->GetBinPeak(300), 100);

  WAVEFORMATEX NoAlign = Format(16, 2);
  // The block alignment is set to 0 after the format is built.
  NoAlign.nBlockAlign = 0;
  TRig Zero(NoAlign, 256);
  Zero.Push(TwoTones<std::int16_t>(256, 2, 256, 10, 10, 4000));
  EXPECT_NEAR(Zero.D->GetBinPeak(10), 4000, 50);
}

TEST(PeakDetect, PulledBuffersAreAnalysedAfterThePull) {
  TComponentPtr<TComponent> Owner = MakeOwner();
  const auto S = TwoTones<std::int16_t>(256, 2, 256, 10, 40, 6000);
  std::vector<std::uint8_t> Bytes(S.size() * 2);
  std::memcpy(Bytes.data(), S.data(), Bytes.size());
  // The source serves Bytes to whoever pulls from it.
  auto* Source = new TFakeSource(Owner.get(), "Source", nullptr, Bytes);
  auto* D = new TMMPeakDetect(Owner.get());
  D->SetFFTLength(256);
  D->SetWindow(TMMFFTWindow::fwRectangular);
  D->SetChannel(TMMChannel::chRight);
  D->SetInput(Source);
  const WAVEFORMATEX Fmt = Format(16, 2);
  Source->SetWaveFormat(&Fmt);
  D->Open();
  D->Start();
  TTestBuffer Buffer(Bytes.size());
  bool More = false;
  // The buffer must come back holding the source bytes unchanged, with the analysis of channel 1
  // already done.
  ASSERT_TRUE(PullInto(D, Buffer, More));
  EXPECT_NEAR(D->GetBinPeak(40), 6000, 60);
  EXPECT_EQ(Buffer.Data, Bytes);
}

// Settings that replace the plan and window table change while another thread analyses.
TEST(PeakDetect, SettingsChangeSafelyWhileAnotherThreadAnalyses) {
  // Hanning at 1024 is the starting state that the loop below keeps replacing.
  TRig Rig(Format(16, 2), 1024, TMMFFTWindow::fwHanning);
  Rig.D->SetOutput(nullptr);
  std::atomic<bool> Stop{false};
  std::atomic<int> Buffers{0};
  std::thread Analyser([&] {
    const auto S = TwoTones<std::int16_t>(4096, 2, 1024, 10, 20, 8000);
    while (!Stop) {
      Rig.Push(S);
      ++Buffers;
    }
  });
  int OutOfRange = 0;
  for (int I = 0; I < 300; ++I) {
    // Lengths run through 8 to 32768, window values 0 to 6 and channel values 0 to 2, while the
    // other thread keeps pushing. Each bin peak read meanwhile must stay within 0..32768.
    Rig.D->SetFFTLength(8 << (I % 13));
    Rig.D->SetWindow(static_cast<TMMFFTWindow>(I % 7));
    Rig.D->SetChannel(static_cast<TMMChannel>(I % 3));
    const std::int32_t Peak = Rig.D->GetBinPeak(I % 100);
    OutOfRange += Peak < 0 || Peak > 32768;
  }
  while (Buffers < 20) std::this_thread::yield();
  Stop = true;
  Analyser.join();
  EXPECT_EQ(OutOfRange, 0);
  // The detector settles on the last settings and analyses with them.
  Rig.D->SetFFTLength(1024);
  Rig.D->SetWindow(TMMFFTWindow::fwRectangular);
  Rig.D->SetChannel(TMMChannel::chRight);
  // ResetPeaks clears the bins before the final buffer is analysed with the last settings.
  Rig.D->ResetPeaks();
  Rig.Push(TwoTones<std::int16_t>(1024, 2, 1024, 10, 20, 8000));
  EXPECT_NEAR(Rig.D->GetBinPeak(20), 8000, 80);
  EXPECT_LT(Rig.D->GetBinPeak(10), 80);
}

}  // namespace
