#pragma once
// The format tags this compression manager serves: their names, which formats of each
// are well formed, and the standard formats offered for each. The names are this layer's
// own, spelled as the wave format helpers spell the same tags.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/win/types.h"

struct AcmTagInfo {
  WORD Tag;
  const char* Name;
  // The bits per sample of the tag's formats; 0 for PCM, which has 8 and 16.
  WORD Bits;
  // Bytes of the largest format record of the tag.
  DWORD FormatSize;
  // ACMDRIVERDETAILS_SUPPORTF_CODEC or _CONVERTER.
  DWORD Support;
};

// PCM first, then the codecs.
std::span<const AcmTagInfo> AcmTags();
const AcmTagInfo* FindAcmTag(WORD Tag);

// 18 plus cbSize (18 for PCM, whose cbSize means nothing).
std::uint32_t AcmFormatSize(const WAVEFORMATEX& Format);

// A format of a served tag whose fields hold together: 1 or 2 channels, a rate of
// 1000..384000, the tag's bits and block layout (PCM: 8 or 16 bits, nBlockAlign =
// channels * bytes; codecs: their extra bytes present and a block geometry that fits).
// The byte rate is not checked: files often get it wrong and nothing here depends on it.
// The caller guarantees the record holds AcmFormatSize bytes.
bool AcmFormatValid(const WAVEFORMATEX& Format);

// The standard format of Tag with the given rate and channels (and, for PCM, bits) in
// Out; false when Tag is not served or the values make no valid format.
bool AcmStandardFormat(WORD Tag, DWORD Rate, WORD Channels, WORD Bits, std::vector<BYTE>& Out);

// The standard formats of a tag, in enumeration order (rate, bits, then channels).
std::vector<std::vector<BYTE>> AcmStandardFormats(WORD Tag);

// "44.100 kHz, 16 Bit, Stereo": the bits are the byte rate's (byte rate * 8 / rate /
// channels), as the wave format helpers write them.
std::string AcmDescribeFormat(const WAVEFORMATEX& Format);

// The samples per channel in one block of a codec format (1 for PCM, A-law and mu-law).
std::uint32_t AcmSamplesPerBlock(const WAVEFORMATEX& Format);
