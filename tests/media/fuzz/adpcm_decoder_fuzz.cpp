// libFuzzer entry for the ADPCM decoders: the first bytes choose a Microsoft ADPCM format
// (channels, block size, samples per block, coefficients) and the output bits, the rest is
// decoded by it and by the four step-index decoders, into buffers of exactly the size the
// decoders are given, so that the sanitizer sees any write beyond them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/adpcm_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 8) return 0;
  ADPCMWAVEFORMAT Source{};
  Source.wfx.wFormatTag = WAVE_FORMAT_ADPCM;
  Source.wfx.nChannels = static_cast<WORD>(1 + Data[0] % 4);
  Source.wfx.nSamplesPerSec = 22050;
  Source.wfx.wBitsPerSample = Data[1] % 8 == 0 ? 3 : 4;
  Source.wfx.nBlockAlign = static_cast<WORD>(Data[2] | (Data[3] << 8));
  Source.wfx.cbSize = 32;
  Source.wSamplesPerBlock = static_cast<WORD>(Data[4] | (Data[5] << 8));
  Source.wNumCoef = 7;
  std::memcpy(Source.aCoef, MsAdpcmCoefficients, sizeof Source.aCoef);
  if (Data[6] % 16 == 0) Source.aCoef[Data[6] / 16 % 7].iCoef1 = static_cast<std::int16_t>(Data[7] << 8);
  const WORD Bits = Data[1] % 2 == 0 ? 8 : 16;
  const std::uint8_t* Input = Data + 8;
  const std::int64_t InputBytes = static_cast<std::int64_t>(Size) - 8;
  const std::vector<std::uint8_t> Exact(Input, Input + InputBytes);

  if (IsMsAdpcmFormat(&Source.wfx)) {
    WAVEFORMATEX Dest{};
    if (SuggestMsAdpcmFormat(&Source.wfx, Dest, Bits, 0, 0)) {
      const std::int64_t Block = MsAdpcmBlockOutputBytes(&Source.wfx, &Dest);
      const std::int64_t Capacity = (InputBytes / Source.wfx.nBlockAlign + 1) * Block - Data[7] % 3;
      std::vector<std::uint8_t> Output(static_cast<std::size_t>(std::max<std::int64_t>(Capacity, 0)));
      DecodeMsAdpcm(&Source.wfx, &Dest, Exact.data(), InputBytes, Output.data(),
                    static_cast<std::int64_t>(Output.size()));
    }
  }
  std::vector<std::int16_t> Samples(static_cast<std::size_t>(InputBytes) * 2);
  TADPCMState State;
  DecodeStepIndexMonoA(State, InputBytes, Samples.data(), Exact.data());
  DecodeStepIndexStereoA(State, InputBytes, Samples.data(), Exact.data());
  DecodeStepIndexMonoB(State, InputBytes, Samples.data(), Exact.data());
  DecodeStepIndexStereoB(State, InputBytes, Samples.data(), Exact.data());
  return 0;
}
