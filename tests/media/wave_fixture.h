#pragma once
// WAV fixtures for the file component tests, spelt out byte by byte, and helpers over
// 16-bit sample data.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/riff_bytes.h"

namespace wavefixture {

using riffbytes::Bytes;

// A canonical WAV file of Format holding Data.
inline void WriteWav(const std::string& Name, const riffbytes::Format& Format, const Bytes& Data) {
  using namespace riffbytes;
  WriteFile(Name, Riff("WAVE", Cat({Chunk("fmt ", FmtBody(Format)), Chunk("data", Data)})));
}

inline Bytes Samples16(const std::vector<std::int16_t>& Values) {
  Bytes B(Values.size() * 2);
  std::memcpy(B.data(), Values.data(), B.size());
  return B;
}

inline std::vector<std::int16_t> AsSamples16(const Bytes& B) {
  std::vector<std::int16_t> V(B.size() / 2);
  std::memcpy(V.data(), B.data(), V.size() * 2);
  return V;
}

// Frames of 16-bit stereo, both channels Value.
inline Bytes ConstantStereo16(std::size_t Frames, std::int16_t Value) {
  return Samples16(std::vector<std::int16_t>(Frames * 2, Value));
}

// 16-bit mono whose sample i is i (a ramp that tells where each sample came from).
inline Bytes RampMono16(std::size_t Count) {
  std::vector<std::int16_t> V(Count);
  for (std::size_t I = 0; I < Count; ++I) V[I] = static_cast<std::int16_t>(I);
  return Samples16(V);
}

// The data chunk of a WAV file as it lies on disk (empty when there is none).
inline Bytes DataOf(const std::string& Name) {
  const Bytes File = riffbytes::ReadFile(Name);
  for (std::size_t P = 12; P + 8 <= File.size();) {
    const std::uint32_t Size = File[P + 4] | (File[P + 5] << 8) | (File[P + 6] << 16) | (File[P + 7] << 24);
    if (std::memcmp(&File[P], "data", 4) == 0) {
      const std::size_t End = std::min<std::size_t>(File.size(), P + 8 + Size);
      return Bytes(File.begin() + static_cast<std::ptrdiff_t>(P + 8), File.begin() + static_cast<std::ptrdiff_t>(End));
    }
    P += 8 + Size + (Size & 1);
  }
  return {};
}

// The size fields as a reader without repairs takes them: the RIFF chunk's, and the first
// data chunk's with the offset of its body (0 without one).
struct TSizeFields {
  std::uint32_t Riff = 0;
  std::uint32_t Data = 0;
  std::size_t DataOffset = 0;
};

inline TSizeFields SizeFieldsOf(const std::string& Name) {
  const Bytes File = riffbytes::ReadFile(Name);
  auto Field = [&](std::size_t At) {
    return static_cast<std::uint32_t>(File[At] | (File[At + 1] << 8) | (File[At + 2] << 16) | (File[At + 3] << 24));
  };
  TSizeFields Sizes;
  if (File.size() < 12) return Sizes;
  Sizes.Riff = Field(4);
  for (std::size_t P = 12; P + 8 <= File.size();) {
    const std::uint32_t Size = Field(P + 4);
    if (std::memcmp(&File[P], "data", 4) == 0) {
      Sizes.Data = Size;
      Sizes.DataOffset = P + 8;
      break;
    }
    P += 8 + Size + (Size & 1);
  }
  return Sizes;
}

}  // namespace wavefixture
