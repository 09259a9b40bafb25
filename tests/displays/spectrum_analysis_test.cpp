/*
 * Checks the spectrum analysis end to end: raw PCM blocks built from sine tones go in through
 * RefreshPcmData, and the tests read the per-bin Values, the bar records from CalcBars, and the
 * column-to-bin tables FirstBins and EndBins. The Probe subclass re-exports protected drawing-side
 * members so bars, peak hold and info mode can be driven without a widget. Every fixture switches
 * the shared tick timer to manual stepping, so peak marks fall only when a test calls
 * StepTickTimer. Parameterised suites cover tones, sample overflow, decay modes and level
 * calibration; the plain tests cover the frequency axis, setter limits, format handling, data
 * requests and peak timing.
 */
#include "displays/spectrum_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "engine/mm_errors.h"
#include "engine/pcm.h"
#include "engine/tick_timer.h"

namespace {

// Reaches the drawing-side operations of the analysis.
class Probe : public TMMSpectrumAnalysis {
 public:
  using TMMSpectrumAnalysis::Bars;
  using TMMSpectrumAnalysis::CalcBars;
  using TMMSpectrumAnalysis::HoldPeak;
  using TMMSpectrumAnalysis::LargestColumn;
  using TMMSpectrumAnalysis::LargestHeight;
  using TMMSpectrumAnalysis::SetDrawSize;
  using TMMSpectrumAnalysis::SetInfoMode;
};

// Field order matters: the tests build signals by aggregate initialisation, as in {16, 1, k, 0.5},
// which fills Bits, Channels, Bin and Amplitude in that order.
struct Signal {
  int Bits = 16;
  int Channels = 1;
  double Bin = 0;          // cycles per block of N frames on channel 0
  double Amplitude = 0;    // of full scale 32768 (8-bit: scaled to 128)
  double RightBin = -1;    // channel 1, when >= 0; otherwise channel 1 copies channel 0
  double RightAmplitude = 0;
};

// One block of N frames; channels beyond 1 repeat channel 1's signal.
std::vector<std::uint8_t> MakeBlock(const Signal& S, int N) {
  // Interleaved layout: frame i, channel c starts at byte (i * Channels + c) * BytesPerSample, so
  // 16-bit stereo frame 3, channel 1 starts at (6 + 1) * 2 = 14.
  const int BytesPerSample = S.Bits / 8;
  std::vector<std::uint8_t> Data(static_cast<std::size_t>(N) * S.Channels * BytesPerSample);
  for (int i = 0; i < N; ++i) {
    for (int c = 0; c < S.Channels; ++c) {
      // Only channels after the first can carry the second signal, and only when RightBin is set.
      // Otherwise every channel repeats channel 0's tone.
      const bool Own = c > 0 && S.RightBin >= 0;
      const double Bin = Own ? S.RightBin : S.Bin;
      const double Amp = Own ? S.RightAmplitude : S.Amplitude;
      const double v = Amp * std::sin(2 * std::numbers::pi * Bin * i / N);
      const std::size_t At = (static_cast<std::size_t>(i) * S.Channels + c) * BytesPerSample;
      if (S.Bits == 16) {
        // Clamping keeps a full-scale peak from wrapping: v = 1 gives 32768, which becomes 32767
        // rather than -32768.
        const auto w = static_cast<std::int16_t>(std::clamp(std::lround(v * 32768), -32768L, 32767L));
        std::memcpy(&Data[At], &w, 2);
      } else {
        // 8-bit PCM is unsigned around 128, so v = 0.5 stores 192 and silence stores 128.
        Data[At] = static_cast<std::uint8_t>(std::clamp(std::lround(128 + v * 128), 0L, 255L));
      }
    }
  }
  return Data;
}

// Builds a PCM format through MakePcmFormat, narrowing the plain ints to the WORD and DWORD fields
// it takes.
WAVEFORMATEX Format(int Bits, int Channels, int Rate) {
  WAVEFORMATEX F{};
  MakePcmFormat(F, static_cast<WORD>(Bits), static_cast<WORD>(Channels), static_cast<DWORD>(Rate));
  return F;
}

// Manual ticking stops peak marks from moving on their own during a test. TearDown switches the
// manual mode back off, so later suites see the timer run normally.
class SpectrumAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTickTimerManual(true); }
  void TearDown() override { SetTickTimerManual(false); }
};

// --- A pure tone peaks in the bar that shows its bin ---------------------------------

struct ToneCase {
  const char* Name;
  int Bits;
  int Channels;
  TMMChannel Channel;
  TMMFFTWindow Window;
  bool LogFreq;
  bool LogAmp;
  TMMDecayMode Decay;
  // FFT length in frames, which is also the block that MakeBlock produces.
  int N;
  int Width;
  double Bin;
  // In the single-channel cases this is -1, so any second channel copies the tone.
  double RightBin;  // a louder distractor on the other channel, or -1
};

class SpectrumToneTest : public SpectrumAnalysisTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(SpectrumToneTest, LoudestBarHoldsTheToneBin) {
  const ToneCase& C = GetParam();
  Probe S;
  S.SetDrawSize(C.Width, 100);
  S.SetFFTLength(C.N);
  const WAVEFORMATEX F = Format(C.Bits, C.Channels, 44100);
  S.AssignWaveFormat(&F);
  S.SetChannel(C.Channel);
  S.SetWindow(C.Window);
  S.SetLogFreq(C.LogFreq);
  S.SetLogAmp(C.LogAmp);
  S.SetDecayMode(C.Decay);
  // The selected channel carries the tone, the other one the louder distractor.
  Signal Sig{C.Bits, C.Channels, C.Bin, 0.5, C.RightBin, 0.9};
  // For chRight the two signals swap places: the 0.5 tone moves to channel 1 and the louder 0.9
  // distractor sits on channel 0, so the selected channel still carries the tone.
  if (C.Channel == TMMChannel::chRight) Sig = {C.Bits, C.Channels, C.RightBin, 0.9, C.Bin, 0.5};
  const auto Block = MakeBlock(Sig, C.N);
  // RefreshPcmData is fed exactly one block. For EightBitLeft that is 128 frames * 2 channels * 1
  // byte = 256 bytes.
  ASSERT_EQ(static_cast<std::int64_t>(Block.size()), S.BytesPerBlock());
  S.RefreshPcmData(Block.data(), static_cast<std::int64_t>(Block.size()));

  // Only the first N / 2 values are searched, which are the bins up to half the sample rate.
  const auto Loudest = std::max_element(S.Values.begin(), S.Values.begin() + C.N / 2);
  EXPECT_EQ(Loudest - S.Values.begin(), static_cast<int>(C.Bin));

  S.CalcBars();
  ASSERT_GT(S.LargestHeight(), 0);
  const int Column = S.LargestColumn();
  const int First = S.FirstBins()[Column];
  // EndBins is exclusive. When a column's end is not past its first bin, the column is treated as
  // holding its first bin alone, so the range check still has a bin to compare against.
  const int Last = std::max(S.EndBins()[Column] - 1, First);
  EXPECT_LE(First, C.Bin);
  EXPECT_GE(Last, C.Bin);
}

// Each case's Name becomes the test-name suffix through the lambda at the end.
INSTANTIATE_TEST_SUITE_P(
    Tones, SpectrumToneTest,
    ::testing::Values(
        ToneCase{"LinearHamming", 16, 1, TMMChannel::chBoth, TMMFFTWindow::fwHamming, false, false, TMMDecayMode::dmNone,
                 128, 150, 10, -1},
        ToneCase{"LinearRectNarrow", 16, 1, TMMChannel::chBoth, TMMFFTWindow::fwRectangular, false, false,
                 TMMDecayMode::dmNone, 256, 40, 77, -1},
        ToneCase{"LogAmpBlackman", 16, 1, TMMChannel::chBoth, TMMFFTWindow::fwBlackman, false, true,
                 TMMDecayMode::dmNone, 512, 200, 100, -1},
        ToneCase{"LogFreqHanning", 16, 1, TMMChannel::chBoth, TMMFFTWindow::fwHanning, true, false,
                 TMMDecayMode::dmNone, 1024, 120, 300, -1},
        ToneCase{"LogFreqLogAmpStepUp", 16, 1, TMMChannel::chBoth, TMMFFTWindow::fwBlackman, true, true,
                 TMMDecayMode::dmStepUp, 2048, 194, 40, -1},
        ToneCase{"EightBitLeft", 8, 2, TMMChannel::chLeft, TMMFFTWindow::fwHamming, false, false, TMMDecayMode::dmNone,
                 128, 100, 20, 40},
        ToneCase{"SixteenBitRight", 16, 2, TMMChannel::chRight, TMMFFTWindow::fwGaussian, false, true,
                 TMMDecayMode::dmNone, 256, 128, 90, 30},
        ToneCase{"FourChannelsLeft", 16, 4, TMMChannel::chLeft, TMMFFTWindow::fwWelch, false, false,
                 TMMDecayMode::dmNone, 256, 128, 12, 60}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// --- Loud data keeps its size: no 16-bit wrap, no 32-bit power or height overflow ----

TEST_F(SpectrumAnalysisTest, FullScaleDirectCurrentIsTheLoudestBinAndOverflowsTheBar) {
  Probe S;
  S.SetDrawSize(64, 50);
  const WAVEFORMATEX F = Format(16, 1, 11025);
  S.AssignWaveFormat(&F);
  S.SetWindow(TMMFFTWindow::fwRectangular);
  // Counts OnGainOverflow calls, expected at least once when a bar is pushed past the drawing
  // height.
  int GainOverflows = 0;
  S.OnGainOverflow = [&](TObject*) { ++GainOverflows; };
  // 128 samples of 32767 as one block of 256 bytes. A constant signal puts all of its energy into
  // bin 0.
  std::vector<std::int16_t> Block(128, 32767);
  S.RefreshPcmData(Block.data(), 256);
  // Bin 0 sums to 128 x 32766 (the rectangular window is 32767/32768), divided by 64: 65532,
  // beyond 16 bits and its power beyond 31.
  EXPECT_EQ(S.Values[0], 65532 * 16);
  S.CalcBars();
  // Twice the height, as a full-scale amplitude is 32768.
  EXPECT_NEAR(S.Bars()[0].Height.load(), 100, 1);
  EXPECT_GE(GainOverflows, 1);
}

TEST_F(SpectrumAnalysisTest, DifferencedToneNearNyquistKeepsItsPower) {
  Probe S;
  S.SetDrawSize(64, 50);
  const WAVEFORMATEX F = Format(16, 1, 11025);
  S.AssignWaveFormat(&F);
  S.SetWindow(TMMFFTWindow::fwRectangular);
  S.SetGain(TMMSpectrumGain::sg6db);
  const int N = 128, k = 62;
  // An amplitude of 32767/32768 makes the peak sample round to exactly 32767 instead of being
  // clamped.
  const auto Block = MakeBlock({16, 1, k, 32767.0 / 32768}, N);
  S.RefreshPcmData(Block.data(), static_cast<std::int64_t>(Block.size()));
  // The first difference multiplies a tone by 2 sin(pi k / N): about 65400 at bin 62.
  const double Expected = 32767 * 2 * std::sin(std::numbers::pi * k / N) * 16;
  // A 3% tolerance absorbs window leakage and rounding. Here 2 sin(pi 62 / 128) is about 1.998, so
  // the tone's power is nearly doubled.
  EXPECT_NEAR(S.Values[k], Expected, Expected * 0.03);
}

// --- Overflow of the samples themselves --------------------------------------------

struct OverflowCase {
  const char* Name;
  int Bits;
  int Channels;
  std::vector<int> Frame;  // one frame, repeated over the block
  bool Fires;
};

class SpectrumPcmOverflowTest : public SpectrumAnalysisTest, public ::testing::WithParamInterface<OverflowCase> {};

TEST_P(SpectrumPcmOverflowTest, TopOfTheRangeReports) {
  const OverflowCase& C = GetParam();
  TMMSpectrumAnalysis S;
  const WAVEFORMATEX F = Format(C.Bits, C.Channels, 22050);
  S.AssignWaveFormat(&F);
  S.SetLogAmp(true);
  int Fired = 0;
  S.OnPcmOverflow = [&](TObject*) { ++Fired; };
  // The block is sized from the analysis's own BytesPerBlock, so each case fills exactly one block
  // whatever its format.
  std::vector<std::uint8_t> Block(S.BytesPerBlock());
  const int Bytes = C.Bits / 8;
  // Steps one frame at a time. For 16-bit stereo the stride is 4 and channel c starts at byte 2c.
  for (std::size_t At = 0; At < Block.size(); At += Bytes * C.Channels) {
    for (int c = 0; c < C.Channels; ++c) {
      if (Bytes == 2) {
        const auto w = static_cast<std::int16_t>(C.Frame[c]);
        std::memcpy(&Block[At + 2 * c], &w, 2);
      } else {
        Block[At + c] = static_cast<std::uint8_t>(C.Frame[c]);
      }
    }
  }
  S.RefreshPcmData(Block.data(), static_cast<std::int64_t>(Block.size()));
  // Only whether the event fired is compared, not how often.
  EXPECT_EQ(Fired > 0, C.Fires);
  // Only the silence case also requires that every value stays zero.
  if (!C.Fires && C.Frame[0] == 0) {
    EXPECT_TRUE(std::all_of(S.Values.begin(), S.Values.end(), [](int v) { return v == 0; }));
  }
}

// Stereo cases rest on channel averaging: (32767 + 32765) / 2 = 32766 is expected to report, while
// (32767 + 32763) / 2 = 32765 is not.
INSTANTIATE_TEST_SUITE_P(
    Samples, SpectrumPcmOverflowTest,
    ::testing::Values(OverflowCase{"Silence", 16, 1, {0}, false}, OverflowCase{"Top16", 16, 1, {32767}, true},
                      OverflowCase{"BelowTop16", 16, 1, {32766}, false},
                      OverflowCase{"BothPairAverage32766", 16, 2, {32767, 32765}, true},
                      OverflowCase{"BothPairAverage32765", 16, 2, {32767, 32763}, false},
                      OverflowCase{"Top8", 8, 1, {255}, true}, OverflowCase{"BelowTop8", 8, 1, {254}, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// --- Decay modes -------------------------------------------------------------------

struct DecayCase {
  const char* Name;
  TMMDecayMode Mode;
  std::vector<double> Fractions;  // of the tone's plain value: tone frame, then silent frames
};

class SpectrumDecayTest : public SpectrumAnalysisTest, public ::testing::WithParamInterface<DecayCase> {};

TEST_P(SpectrumDecayTest, ValuesFallAfterTheTone) {
  const DecayCase& C = GetParam();
  TMMSpectrumAnalysis S;
  const WAVEFORMATEX F = Format(16, 1, 11025);
  S.AssignWaveFormat(&F);
  const auto Tone = MakeBlock({16, 1, 16, 0.5}, 128);
  const std::vector<std::uint8_t> Silence(Tone.size(), 0);
  S.RefreshPcmData(Tone.data(), static_cast<std::int64_t>(Tone.size()));
  // Reference value of the tone's bin, taken before any decay mode is set.
  const double Plain = S.Values[16];
  ASSERT_GT(Plain, 1000);

  // From here on, each refresh is one frame of the Fractions list: the tone frame first, then
  // silence.
  S.SetDecay(2);  // factor 0.1, averaging depth 2
  S.SetDecayMode(C.Mode);
  for (std::size_t f = 0; f < C.Fractions.size(); ++f) {
    const auto& Block = f == 0 ? Tone : Silence;
    S.RefreshPcmData(Block.data(), static_cast<std::int64_t>(Block.size()));
    EXPECT_NEAR(S.Values[16], Plain * C.Fractions[f], 1.0) << "frame " << f;
  }
}

// The expected fractions trace each mode. StepUp keeps the tone and then falls by 0.1 per silent
// frame. Exponential scales even the tone frame to 0.9. Uniform matches an average of the last two
// frames: (1 + 1) / 2, (1 + 0) / 2, then 0.
INSTANTIATE_TEST_SUITE_P(
    Modes, SpectrumDecayTest,
    ::testing::Values(DecayCase{"StepUp", TMMDecayMode::dmStepUp, {1, 0.1, 0.01, 0.001, 0.0001, 0}},
                      DecayCase{"Exponential", TMMDecayMode::dmExponential, {0.9, 0.09, 0.009}},
                      DecayCase{"Uniform", TMMDecayMode::dmUniform, {1, 0.5, 0, 0}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(SpectrumAnalysisTest, NewDecayRestartsTheUniformAverage) {
  TMMSpectrumAnalysis S;
  const WAVEFORMATEX F = Format(16, 1, 11025);
  S.AssignWaveFormat(&F);
  S.SetDecayMode(TMMDecayMode::dmUniform);
  S.SetDecay(6);  // depth 10
  const auto Tone = MakeBlock({16, 1, 16, 0.5}, 128);
  const std::vector<std::uint8_t> Silence(Tone.size(), 0);
  S.RefreshPcmData(Tone.data(), static_cast<std::int64_t>(Tone.size()));
  S.RefreshPcmData(Silence.data(), static_cast<std::int64_t>(Silence.size()));
  // With depth 10, one silent frame is not enough to clear the averaged tone.
  EXPECT_GT(S.Values[16], 0);
  // Changing the decay is expected to drop the averaging history, so a single silent frame then
  // yields zero.
  S.SetDecay(7);
  S.RefreshPcmData(Silence.data(), static_cast<std::int64_t>(Silence.size()));
  EXPECT_EQ(S.Values[16], 0);
}

// --- Amplitude calibration -----------------------------------------------------------

struct LevelCase {
  const char* Name;
  bool LogAmp;
  TMMSpectrumGain Gain;
  double Db;   // tone level below full scale
  int Height;  // expected bar height of 100, within a pixel
};

class SpectrumLevelTest : public SpectrumAnalysisTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(SpectrumLevelTest, ToneAtTheReferenceFrequencyFillsTheExpectedHeight) {
  const LevelCase& C = GetParam();
  Probe S;
  S.SetDrawSize(128, 100);
  S.SetFFTLength(256);
  const WAVEFORMATEX F = Format(16, 1, 11025);
  S.AssignWaveFormat(&F);
  S.SetWindow(TMMFFTWindow::fwRectangular);
  const int k = 8;
  // Puts the reference frequency on bin 8's frequency: 8 * 11025 / 256 is about 344.5, so 345. A
  // tone there is expected to show the same height whatever gain tilt is set.
  S.SetRefFreq(static_cast<int>(std::lround(k * 11025.0 / 256)));
  S.SetLogAmp(C.LogAmp);
  S.SetGain(C.Gain);
  // Converts the case's dB level to an amplitude: 6.0206 dB gives 0.5, 30 dB about 0.0316.
  const auto Block = MakeBlock({16, 1, k, std::pow(10.0, -C.Db / 20)}, 256);
  S.RefreshPcmData(Block.data(), static_cast<std::int64_t>(Block.size()));
  S.CalcBars();
  EXPECT_NEAR(S.LargestHeight(), C.Height, 1);
}

// With log amplitude, 30 dB below full scale is expected at half height. With linear amplitude,
// half amplitude gives half height.
INSTANTIATE_TEST_SUITE_P(Levels, SpectrumLevelTest,
                         ::testing::Values(LevelCase{"LogFull", true, TMMSpectrumGain::sgNone, 0, 100},
                                           LevelCase{"Log30", true, TMMSpectrumGain::sgNone, 30, 50},
                                           LevelCase{"Log6dbTilt", true, TMMSpectrumGain::sg6db, 30, 50},
                                           LevelCase{"Log12dbTilt", true, TMMSpectrumGain::sg12db, 30, 50},
                                           LevelCase{"LinFull", false, TMMSpectrumGain::sgNone, 0, 100},
                                           LevelCase{"LinHalf", false, TMMSpectrumGain::sgNone, 6.0206, 50},
                                           LevelCase{"Lin6dbTilt", false, TMMSpectrumGain::sg6db, 6.0206, 50}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A column of several bins shows its loudest bin, whichever of them it is.
TEST_F(SpectrumAnalysisTest, LogDecayBarDoesNotDependOnWhereItsLoudestBinSits) {
  // Builds a fresh analysis for each bin, so no decay or peak state carries over between the three
  // measurements.
  auto BarHeight = [](int Bin) {
    Probe S;
    S.SetDrawSize(32, 100);
    S.SetFFTLength(256);  // 128 bins: four per column
    const WAVEFORMATEX F = Format(16, 1, 11025);
    S.AssignWaveFormat(&F);
    S.SetLogAmp(true);
    S.SetDecayMode(TMMDecayMode::dmStepUp);
    const auto Block = MakeBlock({16, 1, static_cast<double>(Bin), 0.25}, 256);
    S.RefreshPcmData(Block.data(), static_cast<std::int64_t>(Block.size()));
    S.CalcBars();
    // Column 10 of 32 starts at bin 10 * 4 = 40, so bins 40 to 43 all fall in that column.
    EXPECT_EQ(S.FirstBins()[10], 40);
    return S.Bars()[10].Height.load();
  };
  const int First = BarHeight(40);
  EXPECT_GT(First, 10);
  // Bins 41 and 43 lie in the same column as bin 40, so the bar's height must not change, within
  // one pixel.
  EXPECT_NEAR(BarHeight(41), First, 1);
  EXPECT_NEAR(BarHeight(43), First, 1);
}

// --- Frequency axis ------------------------------------------------------------------

TEST_F(SpectrumAnalysisTest, LinearAxisSpansTheBinsFromZero) {
  Probe S;
  S.SetDrawSize(50, 40);
  S.SetFFTLength(256);
  const auto First = S.FirstBins();
  EXPECT_EQ(First[0], 0);
  // Linear mapping of column i to bin floor(i / 50 * 128 + 0.01). Column 49 gives floor(125.44 +
  // 0.01) = 125.
  EXPECT_EQ(First[49], static_cast<int>(std::floor(49.0 / 50 * 128 + 0.01)));
  // Every bin of the block is in exactly one column's range.
  std::vector<int> Seen(128, 0);
  for (int i = 0; i < 50; ++i) {
    // A column whose end is not past its first bin counts its first bin, matching the check in the
    // tone test.
    const int Last = std::max(S.EndBins()[i], First[i] + 1);
    for (int b = First[i]; b < Last; ++b) ++Seen[b];
  }
  EXPECT_TRUE(std::all_of(Seen.begin(), Seen.end(), [](int n) { return n == 1; }));
}

// Twenty columns but only eight bins from a 16-frame block, so neighbouring columns sharing a bin
// are expected to merge into one bar.
TEST_F(SpectrumAnalysisTest, WideDisplayOfAShortBlockMergesColumnsIntoBars) {
  Probe S;
  S.SetDrawSize(20, 40);
  S.SetFFTLength(16);
  S.CalcBars();
  std::vector<int> StartBins;
  int Covered = 0;
  for (const auto& Bar : S.Bars()) {
    // A Start of -1 ends the used part of the bar list.
    if (Bar.Start.load() == -1) break;
    // Bars must cover the columns contiguously: each bar starts where the previous one ended.
    EXPECT_EQ(Bar.Start.load(), Covered);
    EXPECT_GT(Bar.End.load(), Bar.Start.load());
    Covered = Bar.End.load();
    StartBins.push_back(S.FirstBins()[Bar.Start.load()]);
  }
  EXPECT_EQ(Covered, 20);
  EXPECT_EQ(StartBins, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(SpectrumAnalysisTest, OwnerAxisIsKeptInsideTheBins) {
  Probe S;
  // The owner's callback returns bins far out of range (i * 1000 and 99999). The analysis is
  // expected to clamp them into -1 to 63 and ends to at most 64.
  S.OnGetXScale = [](TObject*, std::span<std::int32_t> First, std::span<std::int32_t> Last) {
    for (std::size_t i = 0; i < First.size(); ++i) {
      First[i] = static_cast<std::int32_t>(i * 1000);
      Last[i] = 99999;
    }
  };
  S.SetDrawSize(10, 40);
  for (int i = 0; i < 10; ++i) {
    EXPECT_GE(S.FirstBins()[i], -1);
    EXPECT_LT(S.FirstBins()[i], 64);
    EXPECT_LE(S.EndBins()[i], 64);
  }
  S.CalcBars();  // reads only inside Values (checked by the sanitizers)
}

// --- Properties and the format -------------------------------------------------------

TEST_F(SpectrumAnalysisTest, SettersClampOrIgnoreAsDocumented) {
  TMMSpectrumAnalysis S;
  struct Case {
    // Member-function pointers let one table pair every setter with its getter.
    void (TMMSpectrumAnalysis::*Set)(std::int32_t);
    std::int32_t (TMMSpectrumAnalysis::*Get)() const;
    std::int32_t Value;
    std::int32_t Expected;
  };
  // FFT lengths are expected to land on a power of two between 8 and 4096: 1000 gives 512, 5000
  // gives 4096 and 3 gives 8.
  const Case Cases[] = {
      {&TMMSpectrumAnalysis::SetFFTLength, &TMMSpectrumAnalysis::GetFFTLength, 1000, 512},
      {&TMMSpectrumAnalysis::SetFFTLength, &TMMSpectrumAnalysis::GetFFTLength, 5000, 4096},
      {&TMMSpectrumAnalysis::SetFFTLength, &TMMSpectrumAnalysis::GetFFTLength, 3, 8},
      {&TMMSpectrumAnalysis::SetFrequencyScale, &TMMSpectrumAnalysis::GetFrequencyScale, 5, 4},
      {&TMMSpectrumAnalysis::SetFrequencyScale, &TMMSpectrumAnalysis::GetFrequencyScale, 0, 1},
      {&TMMSpectrumAnalysis::SetFrequencyScale, &TMMSpectrumAnalysis::GetFrequencyScale, 17, 16},
      {&TMMSpectrumAnalysis::SetVerticalScale, &TMMSpectrumAnalysis::GetVerticalScale, 600, 500},
      {&TMMSpectrumAnalysis::SetVerticalScale, &TMMSpectrumAnalysis::GetVerticalScale, 37, 37},
      {&TMMSpectrumAnalysis::SetDecay, &TMMSpectrumAnalysis::GetDecay, 0, 1},
      {&TMMSpectrumAnalysis::SetSampleRate, &TMMSpectrumAnalysis::GetSampleRate, 200000, 100000},
      {&TMMSpectrumAnalysis::SetRefFreq, &TMMSpectrumAnalysis::GetRefFreq, 0, 1},
      {&TMMSpectrumAnalysis::SetNumPeaks, &TMMSpectrumAnalysis::GetNumPeaks, 6, 1},
      {&TMMSpectrumAnalysis::SetPeakDelay, &TMMSpectrumAnalysis::GetPeakDelay, 51, 20},
      {&TMMSpectrumAnalysis::SetPeakSpeed, &TMMSpectrumAnalysis::GetPeakSpeed, -1, 0},
  };
  for (const Case& C : Cases) {
    (S.*C.Set)(C.Value);
    EXPECT_EQ((S.*C.Get)(), C.Expected) << "value " << C.Value;
  }
}

TEST_F(SpectrumAnalysisTest, FormatSetsRateBitsAndChannels) {
  TMMSpectrumAnalysis S;
  S.SetFFTLength(2048);
  const WAVEFORMATEX Stereo = Format(16, 2, 44100);
  S.AssignWaveFormat(&Stereo);
  EXPECT_EQ(S.GetSampleRate(), 44100);
  EXPECT_EQ(S.GetBitLength(), TMMBits::b16Bit);
  EXPECT_EQ(S.GetMode(), TMMMode::mStereo);
  // 2048 frames * 2 channels * 2 bytes = 8192 bytes per block.
  EXPECT_EQ(S.BytesPerBlock(), 8192);

  // A low rate the format check takes labels the axis for that rate.
  const WAVEFORMATEX Low = Format(8, 1, 6000);
  S.AssignWaveFormat(&Low);
  EXPECT_EQ(S.GetSampleRate(), 6000);
  // The FFT length is kept across formats: 2048 frames * 1 channel * 1 byte = 2048.
  EXPECT_EQ(S.BytesPerBlock(), 2048);

  WAVEFORMATEX Wide = Format(16, 2, 44100);
  Wide.wBitsPerSample = 24;
  // Unsupported sample sizes throw EMMSpectrumError. The later checks confirm that the previous
  // format's rate and bit length survive the failed call.
  try {
    S.AssignWaveFormat(&Wide);
    FAIL() << "24-bit data accepted";
  } catch (const EMMSpectrumError& E) {
    EXPECT_STREQ(E.what(), "Invalid WaveFormat");
  }
  EXPECT_EQ(S.GetSampleRate(), 6000);
  EXPECT_EQ(S.GetBitLength(), TMMBits::b8Bit);
}

TEST_F(SpectrumAnalysisTest, ResetAsksForDataAndTakesTheAnswer) {
  TMMSpectrumAnalysis S;
  const WAVEFORMATEX F = Format(16, 1, 11025);
  S.AssignWaveFormat(&F);
  const auto Tone = MakeBlock({16, 1, 16, 0.5}, 128);
  int Asked = 0;
  // The handler feeds a block from inside ResetData, which shows the request is made synchronously
  // during the reset.
  S.OnNeedData = [&](TObject*) {
    ++Asked;
    S.RefreshPcmData(Tone.data(), static_cast<std::int64_t>(Tone.size()));
  };
  S.ResetData();
  EXPECT_EQ(Asked, 1);
  EXPECT_GT(S.Values[16], 0);

  // Short blocks and a disabled display are not analysed.
  S.OnNeedData = nullptr;
  // The reset with no handler clears Values, so the zero checks below tell whether the following
  // blocks were analysed.
  S.ResetData();
  // One byte short of a full block is not analysed.
  S.RefreshPcmData(Tone.data(), static_cast<std::int64_t>(Tone.size()) - 1);
  EXPECT_EQ(S.Values[16], 0);
  S.SetEnabled(false);
  S.RefreshPcmData(Tone.data(), static_cast<std::int64_t>(Tone.size()));
  EXPECT_EQ(S.Values[16], 0);
}

// --- Peak hold on the shared tick -----------------------------------------------------

class SpectrumPeakTest : public SpectrumAnalysisTest {
 protected:
  // A display with one peak held at 30.
  void HoldOnePeak(Probe& S) {
    // CalcBars must run after the draw size is set, so that bar 0 exists before a peak is held on
    // it.
    S.SetDrawSize(16, 60);
    S.CalcBars();
    S.HoldPeak(S.Bars()[0], 30);
  }
  static int PeakAfter(Probe& S, int Ticks) {
    // Each StepTickTimer call is one tick of the shared timer that ages the held peaks.
    for (int i = 0; i < Ticks; ++i) StepTickTimer();
    return S.Bars()[0].Peak.load();
  }
};

TEST_F(SpectrumPeakTest, MarkDropsOnTheTickAfterTheHold) {
  Probe S;
  HoldOnePeak(S);  // PeakDelay 20: held for 41 ticks
  EXPECT_EQ(PeakAfter(S, 40), 30);
  // The 41st tick ends the hold, and the mark drops straight to zero.
  EXPECT_EQ(PeakAfter(S, 1), 0);
}

TEST_F(SpectrumPeakTest, PeakSpeedKeepsTheMark) {
  Probe S;
  S.SetPeakSpeed(3);
  HoldOnePeak(S);
  // With a peak speed of 3, the mark is expected to stay put even after 60 ticks.
  EXPECT_EQ(PeakAfter(S, 60), 30);
}

TEST_F(SpectrumPeakTest, NoPeaksOrReadOutPauseTheTick) {
  Probe S;
  S.SetNumPeaks(0);
  HoldOnePeak(S);
  // With no peaks, ticks do not age the mark.
  EXPECT_EQ(PeakAfter(S, 60), 30);
  S.SetNumPeaks(1);
  HoldOnePeak(S);
  S.SetInfoMode(true);
  // The read-out mode also pauses the tick.
  EXPECT_EQ(PeakAfter(S, 60), 30);
  S.SetInfoMode(false);
  // After the read-out ends, the full 41-tick hold runs again before the mark drops.
  EXPECT_EQ(PeakAfter(S, 41), 0);
}

TEST_F(SpectrumPeakTest, PeaksSwitchedOffAndOnWhileDisabledStillTick) {
  Probe S;
  // Switching peaks off and on while the display is disabled must still leave the tick running
  // once it is enabled again.
  S.SetEnabled(false);
  S.SetNumPeaks(0);
  S.SetNumPeaks(1);
  S.SetEnabled(true);
  HoldOnePeak(S);
  EXPECT_EQ(PeakAfter(S, 41), 0);
}

}  // namespace
