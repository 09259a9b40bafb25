#include "engine/fft_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "engine/pcm.h"

namespace {

constexpr int kRate = 44100;
// A flat filter at 0 dB passes 10^(6/20) / 2 of the signal (-0.02 dB).
const double kFlatGain = std::pow(10.0, 6.0 / 20.0) / 2.0;

struct FilterPtr {
  PFftFilter F;
  explicit FilterPtr(PFftFilter Filter) : F(Filter) {}
  ~FilterPtr() { FreeFftFilter(F); }
  operator PFftFilter() const { return F; }
};

WAVEFORMATEX Format16(int Channels, int Rate = kRate) {
  WAVEFORMATEX Fmt{};
  MakePcmFormat(Fmt, 16, static_cast<WORD>(Channels), static_cast<DWORD>(Rate));
  return Fmt;
}

std::vector<std::int16_t> Sine(std::size_t Frames, int Channels, double FreqL, double FreqR, double Amp) {
  std::vector<std::int16_t> S(Frames * static_cast<std::size_t>(Channels));
  for (std::size_t I = 0; I < Frames; ++I) {
    for (int C = 0; C < Channels; ++C) {
      double F = C == 0 ? FreqL : FreqR;
      S[I * Channels + C] =
          static_cast<std::int16_t>(std::lround(Amp * std::sin(2.0 * std::numbers::pi * F * static_cast<double>(I) / kRate)));
    }
  }
  return S;
}

// Runs Samples through the filter in calls of the given byte sizes (cycled).
std::vector<std::int16_t> Filter(PFftFilter F, int Mode, std::vector<std::int16_t> Samples,
                              const std::vector<std::int64_t>& Chunks, bool* Clipped = nullptr) {
  auto* Bytes = reinterpret_cast<std::uint8_t*>(Samples.data());
  const std::int64_t Total = static_cast<std::int64_t>(Samples.size() * 2);
  std::int64_t Done = 0;
  bool AnyClip = false;
  for (std::size_t K = 0; Done < Total; ++K) {
    std::int64_t N = std::min(Chunks[K % Chunks.size()], Total - Done);
    AnyClip |= ProcessFftFilter(F, Mode, Bytes + Done, N);
    Done += N;
  }
  if (Clipped) *Clipped = AnyClip;
  return Samples;
}

// Amplitude of the tone at Freq in channel C of Y over frames [From, From + Len), with a
// Hann taper against leakage.
double ToneAmplitude(const std::vector<std::int16_t>& Y, int Channels, int C, double Freq, std::size_t From,
                     std::size_t Len) {
  std::complex<double> Sum = 0;
  double WSum = 0;
  for (std::size_t I = 0; I < Len; ++I) {
    double W = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(I) / static_cast<double>(Len));
    double A = -2.0 * std::numbers::pi * Freq * static_cast<double>(From + I) / kRate;
    Sum += W * Y[(From + I) * Channels + C] * std::complex<double>(std::cos(A), std::sin(A));
    WSum += W;
  }
  return 2.0 * std::abs(Sum) / WSum;
}

double Db(double Ratio) { return 20.0 * std::log10(Ratio); }

TEST(FftFilter, LengthIsThePowerOfTwoAtOrBelowTheRequestFrom8To1024) {
  const WAVEFORMATEX Fmt = Format16(2);
  struct Case {
    std::int32_t Asked, Runs;
  } Cases[] = {{2048, 1024}, {1024, 1024}, {1000, 512}, {300, 256}, {256, 256}, {8, 8}, {7, 8}, {0, 8}};
  for (const Case& C : Cases) {
    FilterPtr F(CreateFftFilter(&Fmt, C.Asked));
    EXPECT_EQ(GetFftFilterLength(F), C.Runs) << C.Asked;
  }
}

TEST(FftFilter, RefusesFormatsItCannotKeepStateFor) {
  const WAVEFORMATEX Quad = Format16(4);
  const WAVEFORMATEX NoRate = Format16(2, 0);
  EXPECT_EQ(CreateFftFilter(nullptr, 256), nullptr);
  EXPECT_EQ(CreateFftFilter(&Quad, 256), nullptr);
  EXPECT_EQ(CreateFftFilter(&NoRate, 256), nullptr);
  std::int16_t Data[4] = {1, 2, 3, 4};
  EXPECT_FALSE(ProcessFftFilter(nullptr, 0, Data, 8));
  EXPECT_EQ(Data[3], 4);
}

// A flat filter gives silence for N/2 frames, then the input scaled by -0.02 dB and
// delayed by exactly N/2 + N/4 frames, in every channel on its own.
TEST(FftFilter, FlatFilterPassesTheSignalWithAFixedDelay) {
  for (int Channels : {1, 2}) {
    for (std::int32_t Length : {8, 256, 1024}) {
      const WAVEFORMATEX Fmt = Format16(Channels);
      FilterPtr F(CreateFftFilter(&Fmt, Length));
      const std::size_t Frames = 6000;
      std::mt19937 Rng(7);
      std::uniform_int_distribution<int> U(-30000, 30000);
      std::vector<std::int16_t> In(Frames * Channels);
      for (auto& S : In) S = static_cast<std::int16_t>(U(Rng));
      std::vector<std::int16_t> Out = Filter(F, 0, In, {4096});
      const std::size_t Half = Length / 2;
      const std::size_t Delay = Half + Length / 4;
      for (std::size_t I = 0; I < Half * Channels; ++I) ASSERT_EQ(Out[I], 0) << I;
      for (std::size_t I = Delay; I < Frames; ++I) {
        for (int C = 0; C < Channels; ++C) {
          double Want = kFlatGain * In[(I - Delay) * Channels + C];
          ASSERT_NEAR(Out[I * Channels + C], Want, 1.01)
              << "channels " << Channels << " length " << Length << " frame " << I << " channel " << C;
        }
      }
    }
  }
}

// The stream does not depend on how it is cut: odd sizes, single bytes, huge calls.
TEST(FftFilter, OutputDoesNotDependOnCallSizes) {
  for (int Channels : {1, 2}) {
    const WAVEFORMATEX Fmt = Format16(Channels);
    std::mt19937 Rng(11);
    std::uniform_int_distribution<int> U(-20000, 20000);
    std::vector<std::int16_t> In(9000 * Channels);
    for (auto& S : In) S = static_cast<std::int16_t>(U(Rng));
    for (int Mode : {0, 2}) {
      FilterPtr Whole(CreateFftFilter(&Fmt, 512));
      SetFftFilterBand(Whole, 2000, 5000, 9.0f);
      const std::vector<std::int16_t> Want = Filter(Whole, Mode, In, {static_cast<std::int64_t>(In.size() * 2)});
      FilterPtr Cut(CreateFftFilter(&Fmt, 512));
      SetFftFilterBand(Cut, 2000, 5000, 9.0f);
      EXPECT_EQ(Filter(Cut, Mode, In, {1, 3, 1000, 7, 65537, 2, 333}), Want) << Channels << " mode " << Mode;
    }
  }
}

TEST(FftFilter, BandGainsShapeTheResponse) {
  struct Case {
    float Low, High, GainDb;
    double Tone, WantDb;
  } Cases[] = {
      {2000, 6000, 12.0f, 4000, 12.0},   // inside a boosted band
      {2000, 6000, 12.0f, 500, 0.0},     // far below it
      {2000, 6000, 12.0f, 12000, 0.0},   // far above it
      {2000, 6000, -12.0f, 4000, -12.0}, // inside a cut band
      {6000, 2000, -12.0f, 3000, -12.0}, // reversed edges are swapped
      {-500, 30000, -6.0f, 1000, -6.0},  // negative and past Nyquist: the whole range
      {30000, -1, -6.0f, 15000, -6.0},
  };
  const WAVEFORMATEX Fmt = Format16(1);
  for (const Case& C : Cases) {
    FilterPtr F(CreateFftFilter(&Fmt, 2048));
    SetFftFilterBand(F, C.Low, C.High, C.GainDb);
    std::vector<std::int16_t> Out = Filter(F, 0, Sine(20000, 1, C.Tone, 0, 3000), {8192});
    double Got = Db(ToneAmplitude(Out, 1, 0, C.Tone, 2048, 16384) / 3000.0);
    EXPECT_NEAR(Got, C.WantDb - 0.02, 0.15) << C.Low << ".." << C.High << " at " << C.Tone << " Hz";
  }
}

TEST(FftFilter, CallsWithoutAFiniteValueChangeNothing) {
  const float Nan = std::numeric_limits<float>::quiet_NaN();
  const float Inf = std::numeric_limits<float>::infinity();
  struct Case {
    float Low, High, GainDb;
  } Cases[] = {{0, 22050, Nan}, {0, 22050, Inf}, {Nan, 1000, -6}, {0, -Inf, -6}};
  const WAVEFORMATEX Fmt = Format16(1);
  for (const Case& C : Cases) {
    FilterPtr F(CreateFftFilter(&Fmt, 256));
    SetFftFilterBand(F, C.Low, C.High, C.GainDb);
    if (!std::isfinite(C.GainDb)) SetFftFilterBins(F, 0, 1000, C.GainDb);
    std::vector<std::int16_t> Out = Filter(F, 0, Sine(8000, 1, 1000, 0, 3000), {8192});
    EXPECT_NEAR(Db(ToneAmplitude(Out, 1, 0, 1000, 1024, 4096) / 3000.0), -0.02, 0.1);
  }
}

// Mode 2 filters the right channel only: the left samples come back exactly as given,
// also while the filter fills; the right ones as a filter in mode 0 gives them.
TEST(FftFilter, SingleChannelModesLeaveTheOtherChannelUntouched) {
  const WAVEFORMATEX Fmt = Format16(2);
  const std::vector<std::int16_t> In = Sine(5000, 2, 440, 3000, 8000);
  FilterPtr Both(CreateFftFilter(&Fmt, 256));
  SetFftFilterBand(Both, 1000, 8000, -9.0f);
  const std::vector<std::int16_t> Filtered = Filter(Both, 0, In, {1000});
  for (int Mode : {1, 2}) {
    FilterPtr F(CreateFftFilter(&Fmt, 256));
    SetFftFilterBand(F, 1000, 8000, -9.0f);
    const std::vector<std::int16_t> Out = Filter(F, Mode, In, {1000, 6});
    const std::size_t Kept = Mode == 1 ? 1 : 0;
    for (std::size_t I = 0; I < In.size(); I += 2) {
      ASSERT_EQ(Out[I + Kept], In[I + Kept]) << "mode " << Mode << " frame " << I / 2;
      ASSERT_EQ(Out[I + 1 - Kept], Filtered[I + 1 - Kept]) << "mode " << Mode << " frame " << I / 2;
    }
  }
  // Mono data has only the one channel, which every mode filters.
  const WAVEFORMATEX Mono = Format16(1);
  FilterPtr M0(CreateFftFilter(&Mono, 256));
  FilterPtr M2(CreateFftFilter(&Mono, 256));
  const std::vector<std::int16_t> MonoIn = Sine(3000, 1, 440, 0, 8000);
  EXPECT_EQ(Filter(M2, 2, MonoIn, {512}), Filter(M0, 0, MonoIn, {512}));
}

TEST(FftFilter, SaturatesAndReportsClipping) {
  const WAVEFORMATEX Fmt = Format16(2);
  for (float GainDb : {20.0f, 1000.0f}) {
    FilterPtr F(CreateFftFilter(&Fmt, 512));
    SetFftFilterBand(F, 0, 22050, GainDb);
    const std::vector<std::int16_t> In = Sine(4000, 2, 1000, 1000, 32000);
    bool Clipped = false;
    const std::vector<std::int16_t> Out = Filter(F, 0, In, {2048}, &Clipped);
    EXPECT_TRUE(Clipped) << GainDb;
    // Saturated, never wrapped: every output sample has the sign of its delayed input.
    const std::size_t Delay = 256 + 128;
    int Saturated = 0;
    for (std::size_t I = Delay; I < 4000; ++I) {
      std::int16_t X = In[(I - Delay) * 2];
      std::int16_t Y = Out[I * 2];
      if (std::abs(X) > 2000) {
        ASSERT_EQ(X > 0, Y > 0) << I;
      }
      Saturated += Y == 32767 || Y == -32768;
    }
    EXPECT_GT(Saturated, 1000) << GainDb;
  }
  // Quiet audio through a flat filter does not clip; clipping of the untouched channel
  // is not reported in a single-channel mode.
  FilterPtr Flat(CreateFftFilter(&Fmt, 512));
  bool Clipped = true;
  Filter(Flat, 0, Sine(4000, 2, 1000, 1000, 20000), {2048}, &Clipped);
  EXPECT_FALSE(Clipped);
  FilterPtr Left(CreateFftFilter(&Fmt, 512));
  SetFftFilterBand(Left, 0, 22050, 20.0f);
  Filter(Left, 1, Sine(4000, 2, 1000, 1000, 1000), {2048}, &Clipped);
  EXPECT_FALSE(Clipped);
}

TEST(FftFilter, ClearStartsTheStreamAfresh) {
  const WAVEFORMATEX Fmt = Format16(2);
  const std::vector<std::int16_t> In = Sine(3000, 2, 700, 900, 10000);
  FilterPtr Fresh(CreateFftFilter(&Fmt, 256));
  const std::vector<std::int16_t> Want = Filter(Fresh, 0, In, {1236});
  FilterPtr Used(CreateFftFilter(&Fmt, 256));
  Filter(Used, 0, Sine(777, 2, 300, 5000, 20000), {1000, 2});  // leaves a partial frame staged
  ClearFftFilter(Used);
  EXPECT_EQ(Filter(Used, 0, In, {1236}), Want);
}

// Band changes inside an update take effect together when it ends.
TEST(FftFilter, AnUpdateDesignsAtItsEnd) {
  const WAVEFORMATEX Fmt = Format16(1);
  FilterPtr F(CreateFftFilter(&Fmt, 1024));
  const std::vector<std::int16_t> In = Sine(12000, 1, 4000, 0, 3000);
  auto LevelDb = [&] {
    ClearFftFilter(F);
    return Db(ToneAmplitude(Filter(F, 0, In, {4096}), 1, 0, 4000, 2048, 8192) / 3000.0);
  };
  BeginFftFilterUpdate(F);
  SetFftFilterBand(F, 0, 22050, -6.0f);
  SetFftFilterBand(F, 2000, 8000, -12.0f);
  EXPECT_NEAR(LevelDb(), -0.02, 0.1) << "nothing designed yet";
  EndFftFilterUpdate(F);
  EXPECT_NEAR(LevelDb(), -12.02, 0.15);
  EndFftFilterUpdate(F);  // unmatched: nothing
  SetFftFilterBand(F, 2000, 8000, -3.0f);
  EXPECT_NEAR(LevelDb(), -3.02, 0.15);
}

TEST(FftFilter, WindowChangesTheResponseNearBandEdges) {
  // The window shapes the transition: a tone just outside a cut band sees more of the
  // cut with a wide-skirted window than with a narrow one.
  const WAVEFORMATEX Fmt = Format16(1);
  const double Tone = 3000 + 2.5 * kRate / 256.0;
  double Rect = 0, Hamming = 0;
  for (TMMFFTWindow W : {TMMFFTWindow::fwRectangular, TMMFFTWindow::fwHamming}) {
    FilterPtr F(CreateFftFilter(&Fmt, 256));
    SetFftFilterWindow(F, W);
    SetFftFilterBand(F, 0, 3000, -40.0f);
    std::vector<std::int16_t> Out = Filter(F, 0, Sine(12000, 1, Tone, 0, 10000), {4096});
    (W == TMMFFTWindow::fwRectangular ? Rect : Hamming) = Db(ToneAmplitude(Out, 1, 0, Tone, 1024, 8192) / 10000.0);
  }
  EXPECT_LT(Hamming, Rect - 0.5);
}

}  // namespace
