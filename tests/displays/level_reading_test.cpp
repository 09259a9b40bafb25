/*
 * Checks TMMLevelReading, which turns PCM blocks or single amplitudes into a count of lit spots, a
 * peak spot and a history of block peaks. Most tests build a reading and set its layout, scale,
 * gain, direction and format through setters. They then feed it through RefreshPcmData or
 * UpdateLevel and read back ShownLevel, PeakSpot, LastPeak or PeakHistory. Peak hold and fall run
 * on the shared tick timer, which the fixture switches to manual stepping so that Ticks alone
 * decides when a peak moves.
 */
#include "displays/level_reading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/pcm.h"
#include "engine/tick_timer.h"

namespace {

// A reading on the hand-stepped shared tick, 100 spots long.
struct LevelReading : ::testing::Test {
  void SetUp() override {
    SetTickTimerManual(true);
    R = std::make_unique<TMMLevelReading>(false);
    R->SetLayout(100);
  }
  void TearDown() override {
    // The reading is destroyed before automatic ticking resumes, so no free-running tick reaches
    // it after the test.
    R.reset();
    SetTickTimerManual(false);
  }
  // Each step fires the shared tick once; the peak tests count these steps against the peak delay
  // and speed.
  static void Ticks(int Count) {
    for (int i = 0; i < Count; ++i) StepTickTimer();
  }
  std::unique_ptr<TMMLevelReading> R;
};

// Interleaves Frames pairs of (Left, Right) samples; the byte length of the result is size() × 2,
// that is Frames × 4.
std::vector<std::int16_t> Stereo16(int Frames, std::int16_t Left, std::int16_t Right) {
  std::vector<std::int16_t> V;
  for (int i = 0; i < Frames; ++i) {
    V.push_back(Left);
    V.push_back(Right);
  }
  return V;
}

TEST_F(LevelReading, AmplitudesBecomeSpotsOnBothScales) {
  struct Case {
    bool LogAmp;
    std::int32_t Gain;
    TMMLevelDirection Direction;
    std::int32_t Amplitude;
    std::int32_t Spots;
  } Cases[] = {
      {true, 0, TMMLevelDirection::dirNormal, 16384, 83},   // -6.02 dB over 35 dB
      {false, 0, TMMLevelDirection::dirNormal, 16384, 49},  // above the -35 dB floor of 582.7
      {true, 0, TMMLevelDirection::dirNormal, 32767, 100},
      {true, 0, TMMLevelDirection::dirNormal, 500, 0},       // below the bottom of the bar
      {false, 8, TMMLevelDirection::dirNormal, 8192, 49},    // doubled to 16384
      {true, 0, TMMLevelDirection::dirSymetric, 16384, 41},  // the marker sits at half
      {true, -8, TMMLevelDirection::dirNormal, 32767, 0},    // no gain at all
  };
  // First case: 16384 is 20·log10(16384/32767) ≈ −6.02 dB, leaving 28.98 of the bar's 35 dB, and
  // 28.98/35 × 100 ≈ 82.8 rounds to 83. On the linear scale, (16384 − 582.7)/(32767 − 582.7) × 100
  // ≈ 49.1 gives 49.
  for (const Case& C : Cases) {
    // A fresh reading per case keeps one case's peak and level out of the next.
    TMMLevelReading M(true);
    M.SetLayout(100);
    M.SetLogAmp(C.LogAmp);
    M.SetGain(C.Gain);
    M.SetDirection(C.Direction);
    // The amplitude is fed negated, yet LastPeak must equal the positive value, so the reading
    // works on magnitudes.
    M.UpdateLevel(-C.Amplitude);
    EXPECT_EQ(M.ShownLevel(), C.Spots) << C.Amplitude << " log " << C.LogAmp << " gain " << C.Gain;
    EXPECT_EQ(M.LastPeak, C.Amplitude);
  }
}

TEST_F(LevelReading, TonesReadTheirLevelInDecibels) {
  // 35 dB over 70 spots: one spot is half a decibel.
  R->SetLayout(70);
  // With 70 spots each spot is 0.5 dB wide; for example −20 dB lies 15 dB above the floor and
  // should light 30 spots.
  R->SetBitLength(TMMBits::b16Bit);
  R->SetMode(TMMMode::mStereo);
  struct Case {
    double Db;
    bool Square;
  } Cases[] = {{0.0, true}, {-20.0, false}, {-6.0, false}, {-30.0, true}};
  for (const Case& C : Cases) {
    // Scales 16-bit full scale by the case's level: −6 dB gives 32767 × 0.501 ≈ 16423.
    const double Amp = 32767.0 * std::pow(10.0, C.Db / 20.0);
    std::vector<std::int16_t> Block;
    for (int f = 0; f < 400; ++f) {
      // 1 kHz at 44.1 kHz; the scan sees 63 frames, more than a period.
      const double Phase = 2.0 * std::numbers::pi * 1000.0 * f / 44100.0 + 0.3;
      // The square wave reaches the same peak as the sine of equal amplitude, so both must read
      // the same level.
      const double S = C.Square ? (std::sin(Phase) >= 0 ? Amp : -Amp) : Amp * std::sin(Phase);
      const auto V = static_cast<std::int16_t>(std::lround(S));
      Block.push_back(V);
      // The same sample goes to both channels, so left and right are identical.
      Block.push_back(V);
    }
    R->ResetData();
    // Block.size() counts int16 values, so × 2 gives bytes: 400 frames × 2 channels × 2 bytes =
    // 1600.
    R->RefreshPcmData(Block.data(), static_cast<std::int64_t>(Block.size() * 2), true);
    // Inverts the spot mapping: 0 spots is −35 dB and 70 spots is 0 dB.
    const double ShownDb = -35.0 + 35.0 * R->ShownLevel() / 70.0;
    // The tolerance is one spot's width; the 1e-9 absorbs floating-point rounding.
    EXPECT_NEAR(ShownDb, C.Db, 0.5 + 1e-9) << (C.Square ? "square " : "sine ") << C.Db;
  }
}

TEST_F(LevelReading, ScanTakesEachLayoutAndRemovesTheOffset) {
  struct Case {
    TMMBits Bits;
    TMMMode Mode;
    TMMChannel Channel;
    std::int32_t OffsetL, OffsetR;
    std::vector<std::uint8_t> Bytes;
    std::int32_t Peak;
  };
  // Packs each 16-bit value little-endian, low byte first.
  auto Words = [](std::initializer_list<std::int16_t> W) {
    std::vector<std::uint8_t> B;
    for (std::int16_t v : W) {
      B.push_back(static_cast<std::uint8_t>(v & 0xFF));
      B.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return B;
  };
  const Case Cases[] = {
      {TMMBits::b8Bit, TMMMode::mMono, TMMChannel::chRight, 0, 0, {128, 192, 64, 130}, 64 * 256},
      {TMMBits::b8Bit, TMMMode::mMono, TMMChannel::chBoth, 10, 0, {138, 148}, 10 * 256},
      {TMMBits::b8Bit, TMMMode::mStereo, TMMChannel::chBoth, 0, 0, {255, 128, 128, 128}, 63 * 256},  // 383 / 2 = 191
      {TMMBits::b8Bit, TMMMode::mStereo, TMMChannel::chRight, 0, 0, {255, 100}, 28 * 256},
      {TMMBits::b16Bit, TMMMode::mMono, TMMChannel::chBoth, -100, 0, Words({-1000, 900}), 1000},
      {TMMBits::b16Bit, TMMMode::mStereo, TMMChannel::chBoth, 0, 0, Words({-3, 0, 20000, -10000}), 5000},
      {TMMBits::b16Bit, TMMMode::mStereo, TMMChannel::chLeft, 0, 0, Words({-16384, 32000, 100, 0}), 16384},
      {TMMBits::b16Bit, TMMMode::mStereo, TMMChannel::chRight, 0, -50, Words({-16384, 32000, 100, -50}), 32050},
  };
  // Eight-bit samples are unsigned around 128 and scaled by 256: 192 and 64 both lie 64 from
  // centre, giving 64 × 256, and with a left offset of 10, 148 − 128 − 10 = 10. Both-channel
  // stereo averages first: (255 + 128)/2 = 191, which is 63 above centre.
  for (const Case& C : Cases) {
    TMMLevelReading M(true);
    M.SetBitLength(C.Bits);
    M.SetMode(C.Mode);
    M.SetChannel(C.Channel);
    // Offsets are subtracted before the peak is taken: −1000 − (−100) = −900 and 900 − (−100) =
    // 1000, while on the right 32000 − (−50) = 32050, past the 16-bit range.
    M.SetDCOffsetL(C.OffsetL);
    M.SetDCOffsetR(C.OffsetR);
    EXPECT_EQ(M.GetDCOffsetL(), C.OffsetL);
    // Each case uses a fresh reading, so its only block lands in PeakHistory[0].
    M.RefreshPcmData(C.Bytes.data(), static_cast<std::int64_t>(C.Bytes.size()), true);
    EXPECT_EQ(M.PeakHistory[0], C.Peak) << "case with " << C.Bytes.size() << " bytes, peak " << C.Peak;
  }
}

TEST_F(LevelReading, ScanReadsNoFurtherThanTheBlockItIsGiven) {
  // One channel of 16-bit stereo wants 945 frames; the block holds the 50 of one step, and
  // the loud frame just beyond must not be read (a heap overrun under the sanitizer).
  R->SetBitLength(TMMBits::b16Bit);
  R->SetMode(TMMMode::mStereo);
  R->SetChannel(TMMChannel::chLeft);
  // BytesPerRefresh is the feeder's step, here 50 frames of 4 bytes.
  const std::int32_t Step = R->BytesPerRefresh();
  ASSERT_EQ(Step, 200);
  // One frame more than the step, so a loud frame lies just beyond it.
  std::vector<std::int16_t> Buffer = Stereo16(51, 1000, 0);
  Buffer[100] = 30000;  // frame 50, left
  // Exact holds exactly the 100 words of one step on the heap, so any read past them leaves the
  // allocation.
  auto Exact = std::make_unique<std::int16_t[]>(100);
  std::copy(Buffer.begin(), Buffer.begin() + 100, Exact.get());
  // Each call fills the next PeakHistory entry, so the three calls land in entries 0, 1 and 2.
  R->RefreshPcmData(Exact.get(), Step, true);
  EXPECT_EQ(R->PeakHistory[0], 1000);
  // Given all 204 bytes, the scan reaches frame 50 and records its 30000.
  R->RefreshPcmData(Buffer.data(), static_cast<std::int64_t>(Buffer.size() * 2), true);
  EXPECT_EQ(R->PeakHistory[1], 30000);
  // Three bytes are less than one 4-byte frame, so nothing is scanned and the entry records 0.
  R->RefreshPcmData(Buffer.data(), 3, true);  // not one whole frame
  EXPECT_EQ(R->PeakHistory[2], 0);
}

TEST_F(LevelReading, OverflowFiresAtFullScaleOnly) {
  int Pcm = 0, Gain = 0;
  R->OnPcmOverflow = [&] { ++Pcm; };
  R->OnGainOverflow = [&] { ++Gain; };
  R->SetBitLength(TMMBits::b16Bit);
  // Only −32768 is at full scale; it fires OnPcmOverflow once and leaves OnGainOverflow alone.
  std::vector<std::int16_t> Loud{100, -32768};
  R->RefreshPcmData(Loud.data(), 4, true);
  EXPECT_EQ(Pcm, 1);
  EXPECT_EQ(Gain, 0);
  R->SetBitLength(TMMBits::b8Bit);
  std::uint8_t Top = 255;  // 127 * 256 = 32512
  // 32512 stays below full scale, so the count stays at 1.
  R->RefreshPcmData(&Top, 1, true);
  EXPECT_EQ(Pcm, 1);
  R->SetGain(8);
  EXPECT_EQ(R->GetGain(), 8);
  // Gain 8 doubles 20000 to 40000, past 32767, so the gain overflow fires and the bar is clamped
  // to its top.
  R->UpdateLevel(20000);
  EXPECT_EQ(Gain, 1);
  EXPECT_EQ(R->ShownLevel(), 100) << "shown as the full bar";
}

TEST_F(LevelReading, FirstBlockAloneIsStoredInEntryZero) {
  R->SetBitLength(TMMBits::b16Bit);
  const std::int32_t Step = R->BytesPerRefresh();
  // Each block is 63 mono 16-bit samples equal to the block number, so its peak is that number.
  for (std::int16_t Block = 1; Block <= 60; ++Block) {
    std::vector<std::int16_t> Data(63, Block);
    R->RefreshPcmData(Data.data(), 126, true);
    if (Block == 59) {
      EXPECT_EQ(R->PeakHistory[58], 59);
    }
  }
  // Blocks 1 to 59 fill entries 0 to 58; block 60 wraps to entry 1, not 0, so entry 0 keeps the
  // first block, entry 59 is never written and the position moves to 2.
  EXPECT_EQ(R->PeakHistory[0], 1);
  EXPECT_EQ(R->PeakHistory[1], 60);
  EXPECT_EQ(R->PeakHistoryPos, 2);
  EXPECT_EQ(R->PeakHistory[59], 0);
  // The 63-sample scan shows in GetSamples but leaves BytesPerRefresh alone; SetSamples(10)
  // changes it to 10 mono 16-bit samples × 2 bytes = 20.
  EXPECT_EQ(R->GetSamples(), 63);
  EXPECT_EQ(R->BytesPerRefresh(), Step) << "the scan length does not move the feeder's step";
  R->SetSamples(10);
  EXPECT_EQ(R->BytesPerRefresh(), 20);
}

TEST_F(LevelReading, SilenceOnAnEmptyBarOnlyRecordsTheLastPeak) {
  R->UpdateLevel(5000);
  EXPECT_EQ(R->LastPeak, 5000);
  R->ResetData();
  // UpdateLevel returns whether a repaint is due; a second zero on an empty bar changes nothing
  // and returns false, though LastPeak still becomes 0.
  R->UpdateLevel(0);
  EXPECT_FALSE(R->UpdateLevel(0));
  EXPECT_EQ(R->LastPeak, 0);
  EXPECT_EQ(R->ShownLevel(), 0);
  EXPECT_EQ(R->PeakSpot(), 0);
}

TEST_F(LevelReading, PeakHoldsThenVanishesOrFallsOnTheSharedTick) {
  ASSERT_TRUE(R->HasTick());
  // A full-scale reading puts the peak at spot 100; the zero reading after it empties the bar but
  // not the held peak.
  R->UpdateLevel(32767);
  ASSERT_EQ(R->PeakSpot(), 100);
  R->UpdateLevel(0);
  EXPECT_EQ(R->PeakSpot(), 100);
  Ticks(40);
  EXPECT_EQ(R->PeakSpot(), 100) << "held for 41 ticks with the default delay";
  // The 41st tick ends the hold; with the default speed the peak vanishes to 0 at once, and
  // PeakPending flags the repaint still owed.
  Ticks(1);
  EXPECT_EQ(R->PeakSpot(), 0);
  EXPECT_TRUE(R->PeakPending());
  EXPECT_TRUE(R->UpdateLevel(0)) << "the next reading repaints the vanished peak";
  EXPECT_FALSE(R->PeakPending());

  // With delay 2 and speed 3 the peak has fallen one spot by tick 5, stays at 99 through tick 7
  // and reaches 98 on tick 8.
  R->SetPeakDelay(2);
  R->SetPeakSpeed(3);
  R->UpdateLevel(32767);
  R->UpdateLevel(0);
  Ticks(5);
  EXPECT_EQ(R->PeakSpot(), 99);
  Ticks(2);
  EXPECT_EQ(R->PeakSpot(), 99);
  Ticks(1);
  EXPECT_EQ(R->PeakSpot(), 98) << "one spot every third tick";
}

TEST_F(LevelReading, TickPausesFollowEnabledAndPeaksWithoutPilingUp) {
  // With no peaks to show no peak spot is kept; after re-enabling with two peaks, one tick
  // clearing a zero-delay peak proves the tick runs again.
  R->SetNumPeaks(0);
  R->UpdateLevel(32767);
  EXPECT_EQ(R->PeakSpot(), 0) << "no peak without peaks to show";
  R->SetEnabled(false);
  R->SetNumPeaks(2);
  R->SetEnabled(true);
  R->SetPeakDelay(0);
  R->UpdateLevel(32767);
  ASSERT_EQ(R->PeakSpot(), 100);
  Ticks(1);
  EXPECT_EQ(R->PeakSpot(), 0) << "the tick runs again once enabled with peaks";
}

TEST_F(LevelReading, DecayModesSmoothTheReading) {
  R->SetLogAmp(false);
  R->SetSensitivy(-90);  // floor near 1, so spots follow the amplitude
  R->SetDecayMode(TMMDecayMode::dmUniform);
  R->SetDecay(3);  // four readings averaged
  // Uniform decay 3 averages the last four readings: (100 + 0 + 0 + 0)/4 = 25 spots; a fifth zero
  // pushes the 100 out, leaving 0.
  for (int v : {32767, 0, 0, 0}) R->UpdateLevel(v);
  EXPECT_EQ(R->ShownLevel(), 25);
  R->UpdateLevel(0);
  EXPECT_EQ(R->ShownLevel(), 0);

  R->SetDecayMode(TMMDecayMode::dmStepUp);  // fall factor 0.0001^(1/8) = 0.316
  R->UpdateLevel(32767);
  R->UpdateLevel(0);
  // A falling bar is scaled by the factor per reading: 100 × 0.316 ≈ 32.
  EXPECT_EQ(R->ShownLevel(), 32);
  R->UpdateLevel(16384);
  // 16384 is half of full scale over a floor near zero, so 50 spots, taken at once.
  EXPECT_EQ(R->ShownLevel(), 50) << "a louder reading is taken at once";

  R->SetDecayMode(TMMDecayMode::dmExponential);
  R->UpdateLevel(32767);
  // 68 is (1 − 0.316) × 100, rounded.
  EXPECT_EQ(R->ShownLevel(), 68);  // (1 - 0.316) of the step
}

TEST_F(LevelReading, ValueReadsBackThePercentageShown) {
  struct Case {
    bool LogAmp;
    std::int32_t Gain, Percent;
  } Cases[] = {{false, 0, 50}, {true, 0, 50}, {true, 8, 25}, {true, 0, 100}};
  R->SetSensitivy(-90);  // the linear floor then lies near zero
  // Each case feeds ValueToAmplitude(Percent) and expects GetValue to return Percent, exactly on
  // the linear scale and within 2 on the log scale.
  for (const Case& C : Cases) {
    R->ResetData();
    R->SetLogAmp(C.LogAmp);
    R->SetGain(C.Gain);
    R->UpdateLevel(TMMLevelReading::ValueToAmplitude(C.Percent));
    EXPECT_NEAR(R->GetValue(), C.Percent, C.LogAmp ? 2 : 0) << C.LogAmp << " " << C.Gain;
  }
  R->SetGain(-8);
  EXPECT_EQ(R->GetValue(), 0) << "no division by the zero gain";
}

TEST_F(LevelReading, WaveFormatSetsBitsAndMode) {
  WAVEFORMATEX F{};
  MakePcmFormat(F, 16, 2, 44100);
  R->SetChannel(TMMChannel::chLeft);
  // Bits and mode follow the format but the chosen channel is kept; the step becomes 200 bytes, 50
  // frames of 4 bytes.
  R->AssignWaveFormat(&F);
  EXPECT_EQ(R->GetBitLength(), TMMBits::b16Bit);
  EXPECT_EQ(R->GetMode(), TMMMode::mStereo);
  EXPECT_EQ(R->GetChannel(), TMMChannel::chLeft);
  EXPECT_EQ(R->BytesPerRefresh(), 200);
  WAVEFORMATEX Bad = F;
  Bad.wFormatTag = 2;
  WAVEFORMATEX Quad{};
  MakePcmFormat(Quad, 8, 4, 44100);
  // A non-PCM tag and a four-channel format both throw EMMLevelError with the same message.
  for (const WAVEFORMATEX* P : {&Bad, &Quad}) {
    try {
      R->AssignWaveFormat(P);
      ADD_FAILURE() << "accepted";
    } catch (const EMMLevelError& E) {
      EXPECT_STREQ(E.what(), "Invalid WaveFormat");
    }
  }
  // A null format throws too, and no failed assignment changes the 16-bit stereo setting.
  EXPECT_THROW(R->AssignWaveFormat(nullptr), EMMLevelError);
  EXPECT_EQ(R->GetBitLength(), TMMBits::b16Bit);
  EXPECT_EQ(R->GetMode(), TMMMode::mStereo);
}

}  // namespace
