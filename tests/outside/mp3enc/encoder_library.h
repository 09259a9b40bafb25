#pragma once
// The MP3 encoder library as its callers see it: loaded by path, its functions resolved by
// name, and helpers that read back what it wrote.

#include <cstdint>
#include <string>
#include <vector>

#include "outside/include/mp3_encoder_api.h"
#include "support/loaded_library.h"

namespace mp3test {

struct EncoderLibrary : testsupport::TLoadedLibrary {
  explicit EncoderLibrary(const char* Path) : TLoadedLibrary(Path) {}
  BEINITSTREAM InitStream = Function("beInitStream");
  BEENCODECHUNK EncodeChunk = Function("beEncodeChunk");
  BEDEINITSTREAM DeinitStream = Function("beDeinitStream");
  BECLOSESTREAM CloseStream = Function("beCloseStream");
  BEVERSION Version = Function("beVersion");
  BEWRITEVBRHEADER WriteVBRHeader = Function("beWriteVBRHeader");
  BEWRITEINFOTAG WriteInfoTag = Function("beWriteInfoTag");
};

// A zero-filled extended record as the LAME encoder component fills it.
BE_CONFIG ExtendedConfig(uint32_t Rate, int32_t Mode, uint32_t Kbps);
// A zero-filled basic record.
BE_CONFIG BasicConfig(uint32_t Rate, uint8_t Mode, uint16_t Kbps);

// Interleaved 16-bit sine frames.
std::vector<int16_t> Sine(uint32_t Rate, int Channels, double Seconds, double Hz = 1000.0);

// Encodes the PCM a chunk at a time, flushes, and leaves the stream open; the handle comes
// back through Stream. Every call must succeed.
std::vector<uint8_t> EncodeAll(const EncoderLibrary& Lib, BE_CONFIG Config,
                               const std::vector<int16_t>& Pcm, HBE_STREAM& Stream);

struct FrameInfo {
  size_t Offset;
  size_t Length;
  int Version;  // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
  uint32_t Rate;
  int Kbps;
  int ModeBits;  // 0 stereo, 1 joint, 2 dual, 3 mono
  bool Crc;
  bool Private;
  bool Copyright;
  bool Original;
};

// Walks the layer-3 frames from Offset to the end; a byte run that is not a chain of frames
// ending exactly at the end fails the calling test.
std::vector<FrameInfo> ParseFrames(const std::vector<uint8_t>& Bytes, size_t Offset = 0);

// "Xing" or "Info" when the frame carries a VBR/Info tag, with its frame count (or -1 when
// the tag has none); an empty name when the frame is audio.
struct TagInfo {
  std::string Name;
  int64_t Frames = -1;
};
TagInfo ReadTag(const std::vector<uint8_t>& Bytes, const FrameInfo& Frame);

std::vector<uint8_t> ReadFile(const std::string& Name);
void WriteFile(const std::string& Name, const std::vector<uint8_t>& Bytes);

}  // namespace mp3test
