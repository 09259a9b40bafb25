// The automatic correction: its step arithmetic on given levels, and the whole loop on the
// virtual cable, where pink noise shaped like a room's response comes in and the sliders
// move on the test's clock until the measured levels are as even as the step makes them.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "app/logic/auto_correct.h"
#include "app/windows/main_form.h"
#include "app/logic/stored_settings.h"
#include "app/support/program_fixture.h"
#include "engine/fft.h"
#include "engine/peak_detect.h"
#include "platform/forms/bitmap_slider.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/timer.h"
#include "platform/win/virtual/virtual_wave.h"

namespace {

using namespace apptest;
using Positions = std::array<int, kCorrectionBands>;

TEST(CorrectionStep, DecibelsBelowFullScale) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 99},    {-5, 99},  {1, 90},     {3276, 20}, {3277, 19},
      {16384, 6}, {32767, 0}, {32768, 0}, {65536, 0},  // at and above full scale: 0, not a stop
  };
  for (const auto& [magnitude, db] : cases) EXPECT_EQ(db, DecibelsBelowFullScale(magnitude)) << magnitude;
}

TEST(CorrectionStep, PositionsForBothModes) {
  struct Case {
    const char* What;
    std::vector<std::pair<int, std::int32_t>> Maximum;  // band -> running maximum; the rest Base
    std::int32_t Base;
    std::vector<std::pair<int, int>> Logarithmic;       // band -> position; the rest 0
    std::vector<std::pair<int, int>> Linear;
  };
  const Case cases[] = {
      // Sum -1290: the average -41 (truncated toward zero, not -42). Bands at -40 lie 1 dB
      // above it and stay at 0, where rounding down would cut them by 1.
      {"divisors by band, truncation toward zero",
       {{0, -47}, {10, -33}, {20, -61}, {25, -10}, {29, -40}, {30, -99}},
       -40,
       {{0, 1}, {10, -1}, {20, 3}, {25, -6}, {30, 4}},
       {{0, 1}, {10, -2}, {20, 5}, {25, -6}, {30, 4}}},
      {"a loud band is cut by 12 at most", {{12, 0}}, -90, {{12, -12}}, {{12, -12}}},
      {"a quiet band is raised by 12 at most", {{15, -99}}, -10, {{15, 12}}, {{15, 12}}},
      {"silence everywhere moves nothing", {}, -99, {}, {}},
  };
  auto expand = [](const std::vector<std::pair<int, int>>& Sparse) {
    Positions p{};
    for (const auto& [k, v] : Sparse) p[k] = v;
    return p;
  };
  for (const Case& c : cases) {
    for (const bool logarithmic : {true, false}) {
      TCorrectionLevels levels;
      levels.Maximum.fill(c.Base);
      for (const auto& [k, m] : c.Maximum) levels.Maximum[k] = m;
      // Nothing held: every band reads as silence, below each maximum.
      EXPECT_EQ(expand(logarithmic ? c.Logarithmic : c.Linear), CorrectionStep(levels, logarithmic))
          << c.What << (logarithmic ? " (Logarithmic)" : " (Linear)");
    }
  }
}

TEST(CorrectionStep, HeldLevelsBecomeDecibelsAndRaiseTheRunningMaxima) {
  TCorrectionLevels levels;
  // Band 3 heard at full scale, then quieter; band 20 at -20 dB.
  levels.Sample(3, 32768);
  levels.Sample(3, 5);
  levels.Sample(20, 3276);
  EXPECT_EQ(5, levels.Current[3]);
  EXPECT_EQ(32768, levels.Held[3]);

  TCorrectionLevels linear = levels;
  CorrectionStep(levels, true);
  EXPECT_EQ(-18, levels.Held[3]) << "Logarithmic counts the lowest nine bands 18 dB quieter";
  EXPECT_EQ(-18, levels.Maximum[3]);
  EXPECT_EQ(-117, levels.Held[0]) << "silence in a low band";
  EXPECT_EQ(-99, levels.Maximum[0]) << "the maxima never fall below where they start";
  EXPECT_EQ(-20, levels.Maximum[20]);
  EXPECT_EQ(-93, levels.Average) << "-2909 / 31, truncated toward zero";
  const Positions stepped = CorrectionStep(linear, false);
  EXPECT_EQ(0, linear.Maximum[3]) << "a band at full scale takes part in the step";
  EXPECT_EQ(-12, stepped[3]);

  // The next sample replaces the step's decibels; a quieter second leaves the maximum.
  levels.Sample(20, 32);
  EXPECT_EQ(32, levels.Held[20]);
  CorrectionStep(levels, true);
  EXPECT_EQ(-60, levels.Held[20]);
  EXPECT_EQ(-20, levels.Maximum[20]);

  levels.Reset();
  EXPECT_EQ(Positions{}, CorrectionStep(levels, true)) << "after a reset the maxima start again at -99";
}

TEST(CorrectionStep, OnlyABandAboveTheSilenceFloorIsHeard) {
  const std::pair<std::int32_t, bool> cases[] = {{0, false}, {10, false} /* -70.3 dB */, {12, true} /* -68.7 dB */,
                                                 {32768, true}};
  for (const auto& [magnitude, heard] : cases) {
    TCorrectionLevels levels;
    levels.Sample(7, magnitude);
    EXPECT_EQ(heard, levels.Heard()) << magnitude;
    CorrectionStep(levels, true);
    EXPECT_FALSE(levels.Heard()) << magnitude << ": a step uses up what was heard";
  }
}

// --- Tones on the correction's band levels -----------------------------------------------

TEST(AutoCorrect, EachToneOfATableCountsInItsOwnBandAndMovesThatSliderMost) {
  TProgramFolders folders;
  TProgramRun run;
  run.Start();
  TForm1* m = run.Main();
  // A detector measuring as the program's output detector does, fed tone by tone.
  auto* detector = new TMMPeakDetect(m);
  detector->SetFFTLength(m->PeakDetect->GetFFTLength());
  detector->SetWindow(m->PeakDetect->GetWindow());
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  detector->SetWaveFormat(&format);
  detector->OpenDetector();
  const auto& reach = m->CorrectionReach();

  std::vector<double> table{1760};
  for (int k = 0; k < kBandCount; ++k) {
    table.insert(table.end(), {static_cast<double>(m->BandCentre(k)), static_cast<double>(m->BandLower(k)),
                               static_cast<double>(m->BandUpper(k))});
    if (k + 1 < kBandCount) table.push_back(reach[k].Upper);
  }
  for (const double f : table) {
    if (f >= 22050) continue;
    std::vector<std::uint8_t> tone = Sine(f, 16384, 2 * static_cast<std::size_t>(detector->GetFFTLength()));
    detector->ResetPeaks();
    WAVEHDR header{};
    header.lpData = reinterpret_cast<char*>(tone.data());
    header.dwBufferLength = header.dwBytesRecorded = static_cast<DWORD>(tone.size());
    detector->BufferReady(&header);
    const auto levels =
        SampledBandLevels(reach, detector->GetBinWidth(), detector->GetFFTLength() / 2,
                          [detector](std::int32_t Bin) { return detector->GetBinPeak(Bin); });
    TCorrectionLevels correction;
    for (int k = 0; k < kBandCount; ++k) correction.Sample(k, levels[k]);
    const Positions step = CorrectionStep(correction, true);

    // The bands whose reach holds the tone: one, or both at the point where two meet.
    std::vector<int> holding;
    for (int k = 0; k < kBandCount; ++k)
      if (reach[k].Lower - 1e-6 <= f && f <= reach[k].Upper + 1e-6) holding.push_back(k);
    ASSERT_FALSE(holding.empty()) << f << " Hz";
    int loudest = holding.front();
    for (int k : holding)
      if (levels[k] > levels[loudest]) loudest = k;
    // -6 dBFS, less what the rectangular window loses between two bins (3.9 dB at most).
    EXPECT_LE(DecibelsBelowFullScale(levels[loudest]), 10) << f << " Hz in band " << loudest;
    for (int k = 0; k < kBandCount; ++k)
      if (std::abs(k - holding.front()) > 1 && std::abs(k - holding.back()) > 1) {
        EXPECT_GT(step[k], step[loudest]) << f << " Hz: slider " << k + 1 << " against " << loudest + 1;
      }
  }
}

// --- The loop on the virtual cable ----------------------------------------------------

constexpr int kRate = 44100;
// The noise repeats every kPeriod frames, so one period of the output measures each
// frequency's level exactly.
constexpr int kPeriod = 8192;

// The room: flat up to 1 kHz, then 6 dB per decade down.
double RoomGain(double Frequency) { return Frequency <= 1000 ? 1.0 : std::pow(Frequency / 1000, -6.0 / 20); }


// The level in dB of each slider band in the last period of the left channel: the mean
// power of the period's bins from the band's lower to its upper edge (at least the bin
// nearest its centre), counted as the correction counts it (18 dB less in the lowest nine
// bands when Logarithmic).
std::array<double, kBandCount> BandLevels(TForm1* m, const std::vector<std::int16_t>& Played, bool Logarithmic) {
  std::vector<float> data(2 * kPeriod);
  if (Played.size() < 2 * kPeriod) {
    ADD_FAILURE() << "less than a period";
    return {};
  }
  const std::size_t from = Played.size() / 2 - kPeriod;
  for (int n = 0; n < kPeriod; ++n) data[2 * n] = Played[2 * (from + n)];
  TFFTComplexPlan* plan = CreateComplexFft(13);
  RunComplexFft(plan, data.data(), 1);
  FreeComplexFft(plan);
  const double binWidth = static_cast<double>(kRate) / kPeriod;
  std::array<double, kBandCount> levels{};
  for (int k = 0; k < kBandCount; ++k) {
    int first = static_cast<int>(std::ceil(m->BandLower(k) / binWidth));
    int last = static_cast<int>(std::floor(m->BandUpper(k) / binWidth));
    if (last < first) first = last = static_cast<int>(std::lround(m->BandCentre(k) / binWidth));
    double power = 0;
    for (int b = first; b <= last; ++b) power += data[2 * b] * data[2 * b] + data[2 * b + 1] * data[2 * b + 1];
    levels[k] = 10 * std::log10(power / (last - first + 1)) - (Logarithmic && k < 9 ? 18 : 0);
  }
  return levels;
}

// How far the band levels lie from their mean: the root of the mean square, in dB.
double Spread(const std::array<double, kBandCount>& Levels) {
  const double mean = std::accumulate(Levels.begin(), Levels.end(), 0.0) / kBandCount;
  double sum = 0;
  for (double l : Levels) sum += (l - mean) * (l - mean);
  return std::sqrt(sum / kBandCount);
}

Positions SliderPositions(TForm1* m) {
  Positions p{};
  for (int k = 0; k < kBandCount; ++k) p[k] = m->Sliders[k]->GetPosition();
  return p;
}

// Real time on the cable for Seconds of the window's clock: each 150 ms tick of it moves
// the audio by half an output buffer (the detector sees a new buffer at every other
// sample), then fires the timers that are due.
void RunWithTimers(TProgramRun& Run, int Seconds) {
  for (int t = 0; t < Seconds * 1000; t += 150) {
    RunRealTime(Run, 1024);
    Run.Env().Advance(150);
  }
}

// The band levels of what is played now, the window's clock standing still: the last of
// two periods. Called a second after the sliders last moved, the road's latency (about
// 0.3 s) has passed, and it holds only what came through the equalizer's settings.
std::array<double, kBandCount> PlayedBandLevels(TProgramRun& Run) {
  return BandLevels(Run.Main(), RunRealTime(Run, 2 * kPeriod), true);
}

// The band levels of the noise as it comes in, which the flat equalizer passes unchanged
// (0.02 dB lower).
std::array<double, kBandCount> InputBandLevels(TForm1* m, const std::vector<double>& Noise) {
  const std::vector<std::uint8_t> bytes = Repeat(Noise, kPeriod);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return BandLevels(m, samples, true);
}

// A program whose input is the cable's capture side, the correction's box stored as AutoEq.
std::unique_ptr<TProgramRun> StartOnTheCable(bool AutoEq) {
  WriteMainInteger(storekey::DeviceIdIn, InputDevice(kVirtualCableOutput));
  WriteMainBool(storekey::AutoEq, AutoEq);
  return StartOnSilentOutput();
}

TEST(AutoCorrect, PinkNoiseThroughARoomComesOutAsEvenAsTheStepsMakeIt) {
  TProgramFolders folders;
  auto run = StartOnTheCable(false);
  TForm1* m = run->Main();
  // 3000 RMS leaves room for the boosts.
  const std::vector<double> noise = PinkNoisePeriod(kPeriod, RoomGain, 3000);
  VirtualWaveFeedInput(kVirtualCableOutput, Repeat(noise, 20 * kRate));
  run->Driver().ClickMenu("FullDuplex1");
  ASSERT_TRUE(m->TimScan->GetEnabled());
  ASSERT_EQ(0, m->rgLog->GetItemIndex()) << "Logarithmic";

  // Unchecked, the timers fire and nothing moves.
  RunWithTimers(*run, 1);
  EXPECT_EQ(Positions{}, SliderPositions(m));
  EXPECT_EQ(0, m->CorrectionLevels().Held[15]) << "nothing was sampled";
  EXPECT_EQ(-99, m->CorrectionLevels().Maximum[15]) << "nothing was stepped";
  const auto before = InputBandLevels(m, noise);

  run->Driver().SetChecked("cbAutoEQ", true);
  Positions last{};
  int steps = 0;
  for (; steps < 8; ++steps) {
    RunWithTimers(*run, 1);
    const Positions now = SliderPositions(m);
    if (steps > 0 && now == last) break;
    last = now;
  }
  EXPECT_LT(steps, 8) << "the sliders settle";
  std::printf("settled after %d steps\n", steps);
  EXPECT_NE(Positions{}, last) << "the sliders moved";
  for (int k = 0; k < kBandCount; ++k)
    EXPECT_EQ(std::to_string(last[k]), run->Driver().Caption("Labe" + std::to_string(k + 1))) << k;

  // Unchecked again: the sliders stay where the last step left them.
  run->Driver().SetChecked("cbAutoEQ", false);
  RunWithTimers(*run, 1);
  EXPECT_EQ(last, SliderPositions(m));
  const auto after = PlayedBandLevels(*run);

  std::printf("slider positions:");
  for (int p : last) std::printf(" %d", p);
  std::printf("\nband levels before and after (dB):\n");
  for (int k = 0; k < kBandCount; ++k) std::printf("  %2d %6.1f %6.1f\n", k + 1, before[k], after[k]);
  std::printf("spread of the band levels: %.2f dB before, %.2f dB after\n", Spread(before), Spread(after));
  // A step moves a band by (average - maximum) div d, d from 4 to 12: it takes back at most
  // a sixth of a band's distance from the average in most bands, and leaves a band within d
  // dB of it alone. So the output comes out more even, never flat: here the spread falls
  // from about 7.6 to 7.0 dB.
  EXPECT_LT(Spread(after), Spread(before) - 0.3);
  // Each band that moved lay on the other side of the mean: the loud ones were cut, the
  // quiet ones raised.
  const double mean = std::accumulate(before.begin(), before.end(), 0.0) / kBandCount;
  for (int k = 0; k < kBandCount; ++k) {
    if (last[k] > 0) {
      EXPECT_LT(before[k], mean) << "band " << k + 1 << " was raised";
    }
    if (last[k] < 0) {
      EXPECT_GT(before[k], mean) << "band " << k + 1 << " was cut";
    }
  }

  const QImage picture = GrabMainWindow(*run);
  ASSERT_FALSE(picture.isNull());
  ASSERT_TRUE(picture.save(QString::fromStdString(OutputFolder() + "/main-window-corrected.png")));

  // Another step mode starts from a flat equalizer.
  m->rgLog->SetItemIndex(1);
  EXPECT_EQ(Positions{}, SliderPositions(m));
}

TEST(AutoCorrect, OnSilenceTheSlidersStayWhereTheUserPutThem) {
  TProgramFolders folders;
  auto run = StartOnTheCable(true);
  TForm1* m = run->Main();
  VirtualWaveFeedInput(kVirtualCableOutput, std::vector<std::uint8_t>(4 * 4 * kRate, 0));
  run->Driver().ClickMenu("FullDuplex1");
  ASSERT_TRUE(m->TimScan->GetEnabled());
  ASSERT_TRUE(m->cbAutoEQ->GetChecked());
  run->Driver().Drag("s5", 6);
  RunWithTimers(*run, 2);
  EXPECT_EQ(6, m->Sliders[4]->GetPosition());
  EXPECT_EQ("6", run->Driver().Caption("Labe5"));
}

}  // namespace
