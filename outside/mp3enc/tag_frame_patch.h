#pragma once
// Writing a finished VBR/Info frame over the placeholder frame an encoder left at the start of
// its stream, in a raw MP3 file or in the data chunk of a WAV file.

#include <cstdint>
#include <vector>

#include "outside/include/mp3_encoder_api.h"

// Finds the first audio frame of the file: at the start of the data chunk when the file is
// RIFF/WAVE, else at the start of the file or right after an ID3v2 tag there. The frame is
// overwritten only when an MPEG layer-3 header is found there whose frame is as long as Frame,
// so a file that does not hold the stream where expected is left untouched
// (BE_ERR_INVALID_FORMAT); a file that cannot be opened or written gives
// BE_ERR_ENCODER_FAILURE.
BE_ERR PatchTagFrame(const char* FileName, const std::vector<uint8_t>& Frame);

// The length in bytes of the MPEG layer-3 frame whose 4-byte header is given, or 0 when the
// bytes are no valid layer-3 header.
uint32_t Layer3FrameLength(const uint8_t Header[4]);
