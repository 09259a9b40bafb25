// Real-time resampling through a compression-manager stream, per source frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/acm/msacm.h"

namespace {

// Block align is 2 channels times 2 bytes, which is 4, and the average byte rate is Rate times 4;
// at 44100 that is 176400.
WAVEFORMATEX Pcm16Stereo(DWORD Rate) {
  WAVEFORMATEX F{};
  F.wFormatTag = WAVE_FORMAT_PCM;
  F.nChannels = 2;
  F.nSamplesPerSec = Rate;
  F.wBitsPerSample = 16;
  F.nBlockAlign = 4;
  F.nAvgBytesPerSec = Rate * 4;
  return F;
}

void BM_ResamplePCM16Stereo(benchmark::State& State) {
  // The frame counts 2048 and 8820 are passed in by the BENCHMARK line; 8820 frames is 0.2 s at
  // 44.1 kHz.
  const auto Frames = static_cast<DWORD>(State.range(0));
  const WAVEFORMATEX From = Pcm16Stereo(44100), To = Pcm16Stereo(48000);
  HACMSTREAM Stream = nullptr;
  // If the 44100 to 48000 stream can't be opened, the benchmark is skipped before any buffer is
  // built.
  if (acmStreamOpen(&Stream, nullptr, &From, &To, nullptr, 0, 0, 0) != MMSYSERR_NOERROR) {
    State.SkipWithError("stream refused");
    return;
  }
  std::vector<std::int16_t> Source(std::size_t{Frames} * 2);
  for (std::size_t I = 0; I < Source.size(); ++I)
    Source[I] = static_cast<std::int16_t>(12000 * std::sin(static_cast<double>(I / 2) * 0.0627));
  DWORD DestBytes = 0;
  // Dest is sized from the stream's own answer for Frames × 4 source bytes, and that size becomes
  // the header's destination length.
  acmStreamSize(Stream, Frames * 4, &DestBytes, ACM_STREAMSIZEF_SOURCE);
  std::vector<BYTE> Dest(DestBytes);
  ACMSTREAMHEADER Header{};
  Header.cbStruct = sizeof Header;
  Header.pbSrc = reinterpret_cast<BYTE*>(Source.data());
  Header.cbSrcLength = Frames * 4;
  Header.pbDst = Dest.data();
  Header.cbDstLength = DestBytes;
  // The header is prepared once and reused by every conversion, then unprepared before the stream
  // is closed.
  acmStreamPrepareHeader(Stream, &Header, 0);
  for (auto _ : State) {
    acmStreamConvert(Stream, &Header, ACM_STREAMCONVERTF_BLOCKALIGN);
    benchmark::DoNotOptimize(Header.cbDstLengthUsed);
    benchmark::ClobberMemory();
  }
  State.SetItemsProcessed(State.iterations() * Frames);
  acmStreamUnprepareHeader(Stream, &Header, 0);
  acmStreamClose(Stream, 0);
}
BENCHMARK(BM_ResamplePCM16Stereo)->Arg(2048)->Arg(8820);

}  // namespace
