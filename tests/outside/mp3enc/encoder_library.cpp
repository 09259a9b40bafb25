/*
 * Helpers for tests of an MP3 encoder library: they fill in a LAME-extended or basic
 * configuration, make a sine wave of interleaved 16-bit samples, push it through the library's
 * InitStream, EncodeChunk and DeinitStream while gathering the bytes, then walk those bytes as
 * MPEG layer III frames and read a Xing or Info tag from a parsed frame. Failures go through gtest
 * as non-fatal, so each helper still returns what it got.
 */
#include "outside/mp3enc/encoder_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

namespace mp3test {

BE_CONFIG ExtendedConfig(uint32_t Rate, int32_t Mode, uint32_t Kbps) {
  BE_CONFIG Config{};
  Config.dwConfig = BE_CONFIG_LAME;
  auto& Ext = Config.format.extended;
  Ext.dwStructVersion = 1;
  Ext.dwStructSize = sizeof(BE_CONFIG);
  Ext.dwSampleRate = Rate;
  Ext.nMode = Mode;
  Ext.dwBitrate = Kbps;
  // Only rate, mode and bitrate vary; the rest, such as a 320 kbps ceiling, MPEG-1 and quality 2,
  // is the same for every caller.
  Ext.dwMaxBitrate = 320;
  Ext.nPreset = LQP_NOPRESET;
  Ext.dwMpegVersion = 1;
  Ext.nVBRQuality = 5;
  Ext.nVbrMethod = VBR_METHOD_DEFAULT;
  Ext.nQuality = 2;
  return Config;
}

BE_CONFIG BasicConfig(uint32_t Rate, uint8_t Mode, uint16_t Kbps) {
  BE_CONFIG Config{};
  Config.dwConfig = BE_CONFIG_MP3;
  Config.format.basic.dwSampleRate = Rate;
  Config.format.basic.byMode = Mode;
  Config.format.basic.wBitrate = Kbps;
  return Config;
}

std::vector<int16_t> Sine(uint32_t Rate, int Channels, double Seconds, double Hz) {
  // Frames is truncated: 44100 Hz for 0.5 s gives 22050 frames, 44100 values in stereo.
  const size_t Frames = static_cast<size_t>(Rate * Seconds);
  std::vector<int16_t> Pcm(Frames * Channels);
  for (size_t I = 0; I < Frames; ++I) {
    const double Value = 12000.0 * std::sin(2.0 * std::numbers::pi * Hz * I / Rate);
    for (int C = 0; C < Channels; ++C)
      Pcm[I * Channels + C] = static_cast<int16_t>(C == 0 ? Value : Value / 2);
  }
  return Pcm;
}

std::vector<uint8_t> EncodeAll(const EncoderLibrary& Lib, BE_CONFIG Config,
                               const std::vector<int16_t>& Pcm, HBE_STREAM& Stream) {
  uint32_t Samples = 0;
  uint32_t BufferSize = 0;
  Stream = 0;
  EXPECT_EQ(Lib.InitStream(&Config, &Samples, &BufferSize, &Stream), BE_ERR_SUCCESSFUL);
  std::vector<uint8_t> Out;
  // Samples is the chunk size in int16 values; if InitStream gives none, nothing is encoded or
  // closed.
  if (Samples == 0) return Out;
  std::vector<uint8_t> Buffer(BufferSize);
  for (size_t Pos = 0; Pos < Pcm.size(); Pos += Samples) {
    // The last chunk takes what is left: 44100 values in chunks of 2304 make 19 full ones and one
    // of 324.
    const uint32_t Count = static_cast<uint32_t>(std::min<size_t>(Samples, Pcm.size() - Pos));
    uint32_t Written = 0;
    EXPECT_EQ(Lib.EncodeChunk(Stream, Count, Pcm.data() + Pos, Buffer.data(), &Written),
              BE_ERR_SUCCESSFUL);
    Out.insert(Out.end(), Buffer.begin(), Buffer.begin() + Written);
  }
  uint32_t Written = 0;
  EXPECT_EQ(Lib.DeinitStream(Stream, Buffer.data(), &Written), BE_ERR_SUCCESSFUL);
  Out.insert(Out.end(), Buffer.begin(), Buffer.begin() + Written);
  return Out;
}

std::vector<FrameInfo> ParseFrames(const std::vector<uint8_t>& Bytes, size_t Offset) {
  static const int Mpeg1Kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const int Mpeg2Kbps[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static const uint32_t Rates[] = {44100, 48000, 32000};
  std::vector<FrameInfo> Frames;
  while (Offset < Bytes.size()) {
    if (Offset + 4 > Bytes.size()) {
      ADD_FAILURE() << "a partial header at " << Offset;
      break;
    }
    const uint8_t* H = &Bytes[Offset];
    const int VersionBits = (H[1] >> 3) & 3;
    const int BitrateIndex = H[2] >> 4;
    const int RateIndex = (H[2] >> 2) & 3;
    // Checks the 11 sync bits, rejects version 01 (reserved), requires layer bits 01 (layer III),
    // and rejects the free and invalid bitrate indices and reserved rate index 3.
    if (H[0] != 0xFF || (H[1] & 0xE0) != 0xE0 || VersionBits == 1 || ((H[1] >> 1) & 3) != 1 ||
        BitrateIndex == 0 || BitrateIndex == 15 || RateIndex == 3) {
      ADD_FAILURE() << "no layer-3 frame header at " << Offset;
      break;
    }
    FrameInfo F{};
    F.Offset = Offset;
    // 25 marks MPEG 2.5, whose rates are a quarter of MPEG-1's.
    F.Version = VersionBits == 3 ? 1 : VersionBits == 2 ? 2 : 25;
    F.Rate = Rates[RateIndex] / (F.Version == 1 ? 1 : F.Version == 2 ? 2 : 4);
    F.Kbps = F.Version == 1 ? Mpeg1Kbps[BitrateIndex] : Mpeg2Kbps[BitrateIndex];
    F.ModeBits = H[3] >> 6;
    F.Crc = (H[1] & 1) == 0;
    F.Private = (H[2] & 1) != 0;
    F.Copyright = (H[3] & 8) != 0;
    F.Original = (H[3] & 4) != 0;
    // MPEG-1 at 128 kbps and 44100 Hz: 144 × 128000 / 44100 = 417, plus one byte when the padding
    // bit is set.
    F.Length = (F.Version == 1 ? 144 : 72) * F.Kbps * 1000 / F.Rate + ((H[2] >> 1) & 1);
    if (Offset + F.Length > Bytes.size()) {
      ADD_FAILURE() << "the frame at " << Offset << " runs past the end";
      break;
    }
    Frames.push_back(F);
    Offset += F.Length;
  }
  return Frames;
}

TagInfo ReadTag(const std::vector<uint8_t>& Bytes, const FrameInfo& Frame) {
  const bool Mono = Frame.ModeBits == 3;
  // Side information is 17 or 32 bytes for MPEG-1 mono or not, and 9 or 17 for the lower versions;
  // the tag follows it, after two CRC bytes if present.
  const size_t SideInfo = Frame.Version == 1 ? (Mono ? 17 : 32) : (Mono ? 9 : 17);
  const size_t At = Frame.Offset + 4 + (Frame.Crc ? 2 : 0) + SideInfo;
  TagInfo Tag;
  if (At + 12 > Frame.Offset + Frame.Length) return Tag;
  const std::string Name(Bytes.begin() + At, Bytes.begin() + At + 4);
  if (Name != "Xing" && Name != "Info") return Tag;
  Tag.Name = Name;
  // Bit 0 of the flags means a frame count follows, read big-endian from the next four bytes.
  if (Bytes[At + 7] & 1)
    Tag.Frames = int64_t(Bytes[At + 8]) << 24 | Bytes[At + 9] << 16 | Bytes[At + 10] << 8 |
                 Bytes[At + 11];
  return Tag;
}

std::vector<uint8_t> ReadFile(const std::string& Name) {
  std::ifstream In(Name, std::ios::binary);
  // A file that cannot be opened yields an empty vector.
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& Name, const std::vector<uint8_t>& Bytes) {
  std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

}  // namespace mp3test
