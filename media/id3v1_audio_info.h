#pragma once
// What is known about an MP3 file: its frame header and its ID3v1 tag.

#include <cstdint>

#include "media/id3v1_tag.h"
#include "media/mpeg_frame_header.h"

struct TAudioInfo {
  static constexpr std::int32_t ScanSize = 10240;
  TMpegFrameHdr FrameHdr;
  // Declared last so it goes first.
  TID3v1Tag Tag;
};
