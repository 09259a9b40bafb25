#pragma once
// The conversion behind one open stream, and the choice of it for a pair of formats.

#include <cstdint>
#include <memory>

#include "platform/win/types.h"

class AcmConverter {
 public:
  virtual ~AcmConverter() = default;

  // An upper bound of the bytes one Convert of SourceBytes writes, END's flush included.
  virtual std::uint64_t MaxOutputBytes(std::uint64_t SourceBytes) const = 0;
  // Drops the history: the next data starts a new signal.
  virtual void Reset() = 0;

  struct Result {
    std::uint32_t SourceUsed = 0;
    std::uint32_t DestUsed = 0;
  };
  // Converts whole source blocks while whole destination blocks fit; with End also the
  // rest of the source and the tail the conversion holds (see acmStreamConvert).
  virtual Result Convert(const BYTE* Source, std::uint32_t SourceLength, BYTE* Dest, std::uint32_t DestLength,
                         bool End) = 0;
};

// Whether one stream converts Source to Dest; both must already pass AcmFormatValid.
bool AcmCanConvert(const WAVEFORMATEX& Source, const WAVEFORMATEX& Dest);
// The converter for a pair AcmCanConvert accepts; NonRealTime picks the high-quality
// resampler. All buffers are made here, none during conversion.
std::unique_ptr<AcmConverter> CreateAcmConverter(const WAVEFORMATEX& Source, const WAVEFORMATEX& Dest,
                                                 bool NonRealTime);
