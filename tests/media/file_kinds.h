#pragma once
// Every kind of file a user may hand a road that reads one, made by the test itself: WAV
// files of each PCM depth, float, extensible PCM and extensible float, three channels,
// A-law, mu-law and IMA ADPCM, files without samples or without a data chunk, format
// chunks too short for their tags, data cut short; and the names that are no readable file: a
// folder, a pipe, a link to nothing and a file nobody may read. Each kind comes with the
// PCM a reference decoder gives for it (written out here from the formats' definitions).

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "media/riff_bytes.h"

namespace filekinds {

using riffbytes::Bytes;

// The audio a reference decoder gives: samples of Bits bits (8 unsigned, else signed) and
// Channels channels, little-endian as in a WAV file; PCM (Tag 1), or the samples of
// another tag as they are where they pass undecoded.
struct TReference {
  std::uint16_t Tag = 1;
  std::uint16_t Bits = 16;
  std::uint16_t Channels = 1;
  std::uint32_t Rate = 8000;
  Bytes Pcm;
};

struct TFileKind {
  const char* Name;
  // Makes the file at Path; false when the kind can't be made here (a file nobody may
  // read, when the test runs as root).
  std::function<bool(const std::string& Path)> Make;
  // What a reference decoder gives; empty Pcm for a kind that holds no audio.
  TReference Reference;
};

inline Bytes Wav(const Bytes& Fmt, const Bytes& Data, const Bytes& Before = {}) {
  return riffbytes::Riff("WAVE", riffbytes::Cat({riffbytes::Chunk("fmt ", Fmt), Before, riffbytes::Chunk("data", Data)}));
}

inline bool WriteBytes(const std::string& Path, const Bytes& B) {
  riffbytes::WriteFile(Path, B);
  return true;
}

// A ramp of Frames frames of a 16-bit signed signal, each channel offset, never silent.
inline std::vector<std::int32_t> Signal(std::size_t Frames, int Channels) {
  std::vector<std::int32_t> S;
  for (std::size_t F = 0; F < Frames; ++F)
    for (int C = 0; C < Channels; ++C) S.push_back(static_cast<std::int32_t>((F * 97 + C * 1000) % 20000) - 10000);
  return S;
}

// The signal as PCM of Bits bits: the 16-bit values scaled to the depth.
inline Bytes PcmOf(const std::vector<std::int32_t>& S, int Bits) {
  Bytes B;
  for (std::int32_t V : S) {
    if (Bits == 8) {
      B.push_back(static_cast<std::uint8_t>((V >> 8) + 128));
      continue;
    }
    const std::int64_t Wide = static_cast<std::int64_t>(V) << (Bits - 16);
    for (int I = 0; I < Bits / 8; ++I) B.push_back(static_cast<std::uint8_t>(Wide >> (8 * I)));
  }
  return B;
}

inline Bytes FloatOf(const std::vector<std::int32_t>& S) {
  Bytes B;
  for (std::int32_t V : S) {
    const float F = static_cast<float>(V) / 32768.0f;
    std::uint32_t U;
    std::memcpy(&U, &F, 4);
    riffbytes::Put32(B, U);
  }
  return B;
}

inline riffbytes::Format FormatOf(std::uint16_t Tag, std::uint16_t Bits, std::uint16_t Channels, std::uint32_t Rate) {
  const auto Align = static_cast<std::uint16_t>(Bits / 8 * Channels);
  return {Tag, Channels, Rate, Rate * Align, Align, Bits};
}

// The extra bytes of an extensible format: valid bits, channel mask, sub-format GUID.
inline Bytes ExtensibleExtra(std::uint16_t ValidBits, std::uint16_t SubFormat) {
  Bytes E;
  riffbytes::Put16(E, ValidBits);
  riffbytes::Put32(E, 3);
  riffbytes::Put16(E, SubFormat);
  for (std::uint8_t B : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
    E.push_back(B);
  return E;
}

// G.711 A-law and mu-law, from their definitions.
inline std::int16_t ALawToLinear(std::uint8_t Code) {
  Code ^= 0x55;
  const int Exponent = (Code >> 4) & 7;
  const int Mantissa = Code & 15;
  int Value = Exponent == 0 ? (Mantissa << 4) + 8 : ((Mantissa << 4) + 0x108) << (Exponent - 1);
  return static_cast<std::int16_t>((Code & 0x80) ? Value : -Value);
}
inline std::int16_t MuLawToLinear(std::uint8_t Code) {
  Code = static_cast<std::uint8_t>(~Code);
  const int Exponent = (Code >> 4) & 7;
  const int Mantissa = Code & 15;
  const int Value = (((Mantissa << 3) + 0x84) << Exponent) - 0x84;
  return static_cast<std::int16_t>((Code & 0x80) ? -Value : Value);
}

inline Bytes Codes(std::size_t Count) {
  Bytes B;
  for (std::size_t I = 0; I < Count; ++I) B.push_back(static_cast<std::uint8_t>(I * 37 + 11));
  return B;
}

inline Bytes Decoded16(const Bytes& Codes, std::int16_t (*Decode)(std::uint8_t)) {
  Bytes B;
  for (std::uint8_t C : Codes) riffbytes::Put16(B, static_cast<std::uint16_t>(Decode(C)));
  return B;
}

// IMA ADPCM mono, blocks of 256 bytes holding 505 samples: a header (first sample 0, step
// index 0) and nibbles of 0, which decode to silence.
inline Bytes ImaFmt() {
  riffbytes::Format F{0x11, 1, 8000, 8000 * 256 / 505, 256, 4};
  Bytes Extra;
  riffbytes::Put16(Extra, 505);
  return riffbytes::FmtBody(F, &Extra);
}

constexpr std::size_t kFrames = 4000;

inline std::vector<TFileKind> Kinds() {
  const std::vector<std::int32_t> Mono = Signal(kFrames, 1);
  const std::vector<std::int32_t> Stereo = Signal(kFrames, 2);
  const std::vector<std::int32_t> Three = Signal(kFrames, 3);
  const Bytes ALaw = Codes(kFrames);
  auto Plain = [](const riffbytes::Format& F, const Bytes& Data, const Bytes& Before = {}) {
    return [=](const std::string& Path) { return WriteBytes(Path, Wav(riffbytes::FmtBody(F), Data, Before)); };
  };
  auto WithExtra = [](const riffbytes::Format& F, const Bytes& Extra, const Bytes& Data, int CbSize = -1) {
    return [=](const std::string& Path) {
      const Bytes Cut(Extra.begin(), Extra.begin() + (CbSize < 0 ? Extra.size() : static_cast<std::size_t>(CbSize)));
      return WriteBytes(Path, Wav(riffbytes::FmtBody(F, &Cut), Data));
    };
  };
  Bytes Fact;
  riffbytes::Put32(Fact, kFrames);
  const Bytes FactChunk = riffbytes::Chunk("fact", Fact);
  const Bytes Pcm16 = PcmOf(Stereo, 16);
  return {
      {"8-bit", Plain(FormatOf(1, 8, 1, 8000), PcmOf(Mono, 8)), {1, 8, 1, 8000, PcmOf(Mono, 8)}},
      {"16-bit", Plain(FormatOf(1, 16, 2, 44100), Pcm16), {1, 16, 2, 44100, Pcm16}},
      {"24-bit", Plain(FormatOf(1, 24, 1, 44100), PcmOf(Mono, 24)), {1, 24, 1, 44100, PcmOf(Mono, 24)}},
      {"32-bit", Plain(FormatOf(1, 32, 1, 44100), PcmOf(Mono, 32)), {1, 32, 1, 44100, PcmOf(Mono, 32)}},
      {"float", Plain(FormatOf(3, 32, 1, 44100), FloatOf(Mono), FactChunk), {3, 32, 1, 44100, FloatOf(Mono)}},
      {"extensible 16-bit",
       WithExtra(FormatOf(0xFFFE, 16, 2, 44100), ExtensibleExtra(16, 1), Pcm16),
       {1, 16, 2, 44100, Pcm16}},
      {"extensible float",
       WithExtra(FormatOf(0xFFFE, 32, 1, 44100), ExtensibleExtra(32, 3), FloatOf(Mono)),
       {0xFFFE, 32, 1, 44100, FloatOf(Mono)}},
      {"three channels", Plain(FormatOf(1, 16, 3, 44100), PcmOf(Three, 16)), {1, 16, 3, 44100, PcmOf(Three, 16)}},
      {"A-law", Plain(FormatOf(6, 8, 1, 8000), ALaw, FactChunk), {1, 16, 1, 8000, Decoded16(ALaw, ALawToLinear)}},
      {"mu-law", Plain(FormatOf(7, 8, 1, 8000), ALaw, FactChunk), {1, 16, 1, 8000, Decoded16(ALaw, MuLawToLinear)}},
      {"IMA ADPCM",
       [](const std::string& Path) {
         Bytes Data(512, 0);
         return WriteBytes(Path, Wav(ImaFmt(), Data));
       },
       {1, 16, 1, 8000, Bytes(2 * 505 * 2, 0)}},
      {"no samples", Plain(FormatOf(1, 16, 2, 44100), {}), {}},
      {"A-law without samples", Plain(FormatOf(6, 8, 1, 8000), {}, FactChunk), {}},
      {"no data chunk",
       [](const std::string& Path) {
         return WriteBytes(Path, riffbytes::Riff("WAVE", riffbytes::Chunk("fmt ", riffbytes::FmtBody(FormatOf(1, 16, 2, 44100)))));
       },
       {}},
      {"extensible fmt without its extra bytes",
       WithExtra(FormatOf(0xFFFE, 16, 2, 44100), ExtensibleExtra(16, 1), Pcm16, 0), {}},
      {"extensible fmt cut after two extra bytes",
       WithExtra(FormatOf(0xFFFE, 16, 2, 44100), ExtensibleExtra(16, 1), Pcm16, 2), {}},
      {"IMA ADPCM fmt without its extra bytes",
       [](const std::string& Path) {
         Bytes Fmt = ImaFmt();
         Fmt.resize(16);
         return WriteBytes(Path, Wav(Fmt, Bytes(512, 0)));
       },
       {}},
      {"data cut short",
       [Pcm16](const std::string& Path) {
         Bytes File = Wav(riffbytes::FmtBody(FormatOf(1, 16, 2, 44100)), Pcm16);
         // The data chunk claims twice what the file holds.
         File[40] = static_cast<std::uint8_t>(Pcm16.size() * 2);
         File[41] = static_cast<std::uint8_t>((Pcm16.size() * 2) >> 8);
         File[42] = static_cast<std::uint8_t>((Pcm16.size() * 2) >> 16);
         return WriteBytes(Path, File);
       },
       {1, 16, 2, 44100, Pcm16}},
      {"folder", [](const std::string& Path) { return std::filesystem::create_directory(Path); }, {}},
      {"pipe", [](const std::string& Path) { return ::mkfifo(Path.c_str(), 0644) == 0; }, {}},
      {"link to nothing",
       [](const std::string& Path) { return ::symlink((Path + ".gone").c_str(), Path.c_str()) == 0; }, {}},
      {"unreadable",
       [Pcm16](const std::string& Path) {
         // Root reads every file: the cell has nothing to show then.
         if (::geteuid() == 0) return false;
         WriteBytes(Path, Wav(riffbytes::FmtBody(FormatOf(1, 16, 2, 44100)), Pcm16));
         return ::chmod(Path.c_str(), 0) == 0;
       },
       {}},
  };
}

}  // namespace filekinds
