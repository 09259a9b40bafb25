#pragma once
// The music stand-in of the benchmarks: two tones per channel under a little noise, so an
// encoder or an analyzer has real work in every band; 16-bit stereo, as samples or as a
// WAV file.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "engine/pcm.h"
#include "media/wave_object.h"

// Frames frames at Rate, the channels interleaved.
inline std::vector<std::int16_t> TestSignal(DWORD Rate, std::size_t Frames) {
  std::vector<std::int16_t> Pcm(Frames * 2);
  std::uint32_t Noise = 1;
  for (std::size_t I = 0; I < Frames; ++I) {
    const double T = static_cast<double>(I) / Rate;
    Noise = Noise * 1664525u + 1013904223u;
    const double N = (static_cast<double>(Noise >> 16) - 32768.0) / 16.0;
    Pcm[2 * I] = static_cast<std::int16_t>(6000 * std::sin(2 * std::numbers::pi * 220 * T) +
                                           3000 * std::sin(2 * std::numbers::pi * 3100 * T) + N);
    Pcm[2 * I + 1] = static_cast<std::int16_t>(6000 * std::sin(2 * std::numbers::pi * 330 * T) +
                                               2000 * std::sin(2 * std::numbers::pi * 9000 * T) - N);
  }
  return Pcm;
}

inline void WriteTestSignalWav(const std::string& Path, DWORD Rate, int Seconds) {
  const std::vector<std::int16_t> Pcm = TestSignal(Rate, static_cast<std::size_t>(Rate) * static_cast<std::size_t>(Seconds));
  WAVEFORMATEX Fmt{};
  MakePcmFormat(Fmt, 16, 2, Rate);
  TMMWave Wave;
  Wave.CreateWaveFile(Path, &Fmt);
  Wave.WriteData(Pcm.data(), static_cast<std::int64_t>(Pcm.size() * 2));
  Wave.CloseFile();
}
