#pragma once
// WAV fixtures for the file component tests, spelt out byte by byte, and helpers over
// 16-bit sample data.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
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

inline std::uint32_t Le32At(const Bytes& B, std::size_t At) {
  return B[At] | (B[At + 1] << 8) | (B[At + 2] << 16) | (static_cast<std::uint32_t>(B[At + 3]) << 24);
}

// Where the first chunk Id of a RIFF file's bytes lies: the offset of its body and the size
// its header states (Found false without one).
struct TChunkPlace {
  bool Found = false;
  std::size_t Body = 0;
  std::uint32_t Size = 0;
};

inline TChunkPlace FindChunk(const Bytes& File, const char* Id) {
  for (std::size_t P = 12; P + 8 <= File.size();) {
    const std::uint32_t Size = Le32At(File, P + 4);
    if (std::memcmp(&File[P], Id, 4) == 0) return {true, P + 8, Size};
    P += 8 + Size + (Size & 1);
  }
  return {};
}

// The body of the first chunk Id of a WAV file as it lies on disk, cut at the end of the
// file (empty when there is none).
inline Bytes ChunkOf(const std::string& Name, const char* Id) {
  const Bytes File = riffbytes::ReadFile(Name);
  const TChunkPlace Chunk = FindChunk(File, Id);
  if (!Chunk.Found) return {};
  const std::size_t End = std::min<std::size_t>(File.size(), Chunk.Body + Chunk.Size);
  return Bytes(File.begin() + static_cast<std::ptrdiff_t>(Chunk.Body), File.begin() + static_cast<std::ptrdiff_t>(End));
}

// The data chunk of a WAV file as it lies on disk (empty when there is none).
inline Bytes DataOf(const std::string& Name) { return ChunkOf(Name, "data"); }

// The size fields as a reader without repairs takes them: the RIFF chunk's, and the first
// data chunk's with the offset of its body (0 without one).
struct TSizeFields {
  std::uint32_t Riff = 0;
  std::uint32_t Data = 0;
  std::size_t DataOffset = 0;
};

// Another recording over the samples of the WAV file Name, written into the file as it is:
// the same name, file and length.
inline void RewriteSamplesInPlace(const std::string& Name) {
  Bytes File = riffbytes::ReadFile(Name);
  const TChunkPlace Data = FindChunk(File, "data");
  for (std::size_t I = Data.Body; I < std::min<std::size_t>(File.size(), Data.Body + Data.Size); ++I) File[I] ^= 0x5A;
  std::fstream Out(Name, std::ios::binary | std::ios::in | std::ios::out);
  Out.write(reinterpret_cast<const char*>(File.data()), static_cast<std::streamsize>(File.size()));
}

// The 16-bit PCM WAV file Name written again in place as 8-bit PCM of its channels and rate
// over the same bytes: the same name, file and size, its data read in another layout.
inline void RewriteAsEightBitInPlace(const std::string& Name) {
  Bytes File = riffbytes::ReadFile(Name);
  const TChunkPlace Fmt = FindChunk(File, "fmt ");
  const std::uint32_t Channels = File[Fmt.Body + 2] | (File[Fmt.Body + 3] << 8);
  const std::uint32_t ByteRate = Le32At(File, Fmt.Body + 4) * Channels;
  for (int I = 0; I < 4; ++I) File[Fmt.Body + 8 + I] = static_cast<std::uint8_t>(ByteRate >> (8 * I));
  File[Fmt.Body + 12] = static_cast<std::uint8_t>(Channels);
  File[Fmt.Body + 14] = 8;
  std::fstream Out(Name, std::ios::binary | std::ios::in | std::ios::out);
  Out.write(reinterpret_cast<const char*>(File.data()), static_cast<std::streamsize>(File.size()));
}

inline TSizeFields SizeFieldsOf(const std::string& Name) {
  const Bytes File = riffbytes::ReadFile(Name);
  TSizeFields Sizes;
  if (File.size() < 12) return Sizes;
  Sizes.Riff = Le32At(File, 4);
  const TChunkPlace Data = FindChunk(File, "data");
  Sizes.Data = Data.Size;
  Sizes.DataOffset = Data.Body;
  return Sizes;
}

}  // namespace wavefixture
