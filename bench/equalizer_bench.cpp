// The equalizer's signal path on 44.1 kHz 16-bit stereo in 8192-byte buffers; items are
// sample frames, so items_per_second / 44100 is the multiple of real time. The argument
// is the FFT length asked for (256 is the equalizer's default, 2048 the main window's).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "engine/equalizer.h"
#include "engine/fft_filter.h"
#include "engine/pcm.h"
#include "platform/vcl/component.h"

namespace {

constexpr int kRate = 44100;
constexpr std::size_t kBufferBytes = 8192;
constexpr std::size_t kFrames = kBufferBytes / 4;

std::vector<std::int16_t> Music() {
  std::vector<std::int16_t> S(kFrames * 2);
  for (std::size_t I = 0; I < kFrames; ++I) {
    double T = static_cast<double>(I) / kRate;
    S[2 * I] = static_cast<std::int16_t>(6000 * std::sin(2 * std::numbers::pi * 220 * T) + 3000 * std::sin(2 * std::numbers::pi * 3100 * T));
    S[2 * I + 1] = static_cast<std::int16_t>(6000 * std::sin(2 * std::numbers::pi * 330 * T) + 2000 * std::sin(2 * std::numbers::pi * 9000 * T));
  }
  return S;
}

// A gain per third-octave band, as a user's curve would set them.
float BandGain(int Band) { return static_cast<float>((Band * 7) % 25 - 12); }

void BM_FFTFilter16Stereo(benchmark::State& State) {
  WAVEFORMATEX Fmt{};
  MakePcmFormat(Fmt, 16, 2, kRate);
  PFftFilter Filter = CreateFftFilter(&Fmt, static_cast<std::int32_t>(State.range(0)));
  for (int B = 0; B < 31; ++B) {
    double Centre = 1000.0 * std::pow(2.0, (B - 17) / 3.0);
    SetFftFilterBand(Filter, static_cast<float>(Centre * 0.891), static_cast<float>(Centre * 1.122), BandGain(B));
  }
  const std::vector<std::int16_t> Input = Music();
  std::vector<std::int16_t> Buffer = Input;
  for (auto _ : State) {
    // Fresh input each time, so repeated boosts do not pile up into clipping.
    std::memcpy(Buffer.data(), Input.data(), kBufferBytes);
    benchmark::DoNotOptimize(ProcessFftFilter(Filter, 0, Buffer.data(), kBufferBytes));
  }
  State.SetItemsProcessed(State.iterations() * static_cast<std::int64_t>(kFrames));
  FreeFftFilter(Filter);
}
BENCHMARK(BM_FFTFilter16Stereo)->Arg(256)->Arg(1024);

void BM_Equalizer31Band16Stereo(benchmark::State& State) {
  TComponentPtr<TComponent> Owner(new TComponent(nullptr));
  auto* Eq = new TMMEqualizer(Owner.get());
  Eq->SetFFTLength(static_cast<std::int32_t>(State.range(0)));
  WAVEFORMATEX Fmt{};
  MakePcmFormat(Fmt, 16, 2, kRate);
  Eq->SetWaveFormat(&Fmt);
  for (int B = 0; B < 31; ++B) {
    double Centre = 1000.0 * std::pow(2.0, (B - 17) / 3.0);
    Eq->GetFilters()->Add(
        new TMMEQFilter(static_cast<float>(Centre * 0.891), static_cast<float>(Centre * 1.122), BandGain(B)));
  }
  Eq->Open();
  Eq->Start();
  const std::vector<std::int16_t> Input = Music();
  std::vector<std::int16_t> Data = Input;
  WAVEHDR Header{};
  Header.lpData = reinterpret_cast<char*>(Data.data());
  Header.dwBufferLength = kBufferBytes;
  for (auto _ : State) {
    std::memcpy(Data.data(), Input.data(), kBufferBytes);
    Header.dwBytesRecorded = kBufferBytes;
    Eq->BufferReady(&Header);
    benchmark::DoNotOptimize(Data.data());
  }
  State.SetItemsProcessed(State.iterations() * static_cast<std::int64_t>(kFrames));
  Eq->Close();
}
BENCHMARK(BM_Equalizer31Band16Stereo)->Arg(256)->Arg(2048);

}  // namespace
