/*
 * Converts between stored 8- or 16-bit PCM and 16-bit samples, and between mono and stereo, on
 * arrays the caller sizes.
 */
#include "platform/acm/pcm_samples.h"

#include <algorithm>
#include <bit>
#include <cstring>

// 16-bit samples are copied as they lie in the files: little-endian.
static_assert(std::endian::native == std::endian::little);

void ReadPcmSamples(const BYTE* Source, WORD Bits, std::uint32_t Samples, std::int16_t* Out) {
  if (Bits == 8) {
    for (std::uint32_t I = 0; I < Samples; ++I) Out[I] = static_cast<std::int16_t>((Source[I] - 128) * 256);
  } else {
    std::memcpy(Out, Source, std::size_t{Samples} * 2);
  }
}

void WritePcmSamples(const std::int16_t* Samples, std::uint32_t Count, WORD Bits, BYTE* Dest) {
  if (Bits == 8) {
    for (std::uint32_t I = 0; I < Count; ++I)
      Dest[I] = static_cast<BYTE>(std::clamp((Samples[I] + 128) >> 8, -128, 127) + 128);
  } else {
    std::memcpy(Dest, Samples, std::size_t{Count} * 2);
  }
}

void MapChannels(const std::int16_t* In, WORD InChannels, std::uint32_t Frames, std::int16_t* Out,
                 WORD OutChannels) {
  if (InChannels == OutChannels) {
    std::memcpy(Out, In, std::size_t{Frames} * InChannels * 2);
  } else if (InChannels == 1) {
    for (std::uint32_t I = 0; I < Frames; ++I) Out[2 * I] = Out[2 * I + 1] = In[I];
  } else {
    // This branch takes two channels to one, and the shift rounds toward minus infinity: -3 and -4
    // give -4.
    for (std::uint32_t I = 0; I < Frames; ++I) Out[I] = static_cast<std::int16_t>((In[2 * I] + In[2 * I + 1]) >> 1);
  }
}
