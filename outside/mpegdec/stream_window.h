#pragma once
// Where the MPEG audio of a file lies, and what its first frame says.

#include <cstdint>
#include <string>
#include <vector>

struct MpegFrameHeader {
  int Version = 0;  // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
  int Layer = 0;
  int Kbps = 0;
  int Rate = 0;
  int Mode = 0;  // the header's mode bits: 0 stereo, 1 joint, 2 dual, 3 single
  int Length = 0;
  int SamplesPerFrame = 0;
  bool Crc = false;
};

// False for bytes that are no MPEG audio frame header (free format included).
bool ParseFrameHeader(const uint8_t Bytes[4], MpegFrameHeader& Header);

struct StreamWindow {
  int64_t Start = 0;  // the first frame
  int64_t End = 0;    // one past the last audio byte
  MpegFrameHeader First;
  // The first frame is a Xing/Info/VBRI frame (not audio); these come from it.
  bool Tagged = false;
  int64_t TaggedFrames = -1;
  // Frames within the first stretch of the stream differ in bit rate.
  bool VariableBitRate = false;
  bool HasId3v1 = false;
  uint8_t Id3v1[128] = {};
};

enum class WindowResult { Found, CannotOpen, NotMpeg };

// Finds the audio of the file: in a RIFF/WAVE file the data chunk (clamped to the file)
// when the format tag is 0x50 or 0x55; otherwise the file after an ID3v2 tag and before
// an ID3v1 tag and TrailingBytes. The first frame is the first place where three frames
// follow each other with one version, layer and rate, so junk or a stray sync word is
// not taken for audio.
// With FirstBefore (0 or more), a first frame is looked for only up to that offset, and only
// the bytes its run needs are read: a look at the stream's header region.
WindowResult FindStreamWindow(const std::string& FileName, int64_t TrailingBytes,
                              StreamWindow& Window, int64_t FirstBefore = -1);
// The most bytes a search looks through.
constexpr int64_t kStreamSearchBytes = 256 * 1024 + 8192;
// The same for the file an open descriptor reads (the descriptor stays open), looked through
// in Search: one with room for kStreamSearchBytes makes the search allocate nothing.
WindowResult FindStreamWindow(int Fd, int64_t TrailingBytes, StreamWindow& Window, std::vector<uint8_t>& Search,
                              int64_t FirstBefore = -1);
