// The wave mixer pulled as the output device pulls it: four ports mixed into 8192-byte
// buffers of 44.1 kHz 16-bit stereo, one port passing a conversion chain.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/dsp_component.h"
#include "engine/pcm.h"
#include "engine/wave_mixer.h"
#include "platform/vcl/component.h"

namespace {

constexpr DWORD PullBytes = 8192;

// A source that serves one second of a tone in its format over and over.
class TEndlessSource : public TMMDSPComponent {
 public:
  TEndlessSource(TComponent* Owner, const WAVEFORMATEX& Format) : TMMDSPComponent(Owner) {
    SetWaveFormat(&Format);
    const std::size_t Samples = std::size_t{Format.nSamplesPerSec} * Format.nChannels;
    if (Format.wBitsPerSample == 8) {
      for (std::size_t I = 0; I < Samples; ++I)
        data_.push_back(static_cast<std::uint8_t>(128 + std::lround(90 * std::sin(static_cast<double>(I) * 0.031))));
    } else {
      for (std::size_t I = 0; I < Samples; ++I) {
        const auto S = static_cast<std::int16_t>(std::lround(9000 * std::sin(static_cast<double>(I) * 0.031)));
        data_.push_back(static_cast<std::uint8_t>(S & 0xFF));
        data_.push_back(static_cast<std::uint8_t>((S >> 8) & 0xFF));
      }
    }
  }
  bool PublishesLink(std::string_view Name) const override { return Name == "Output"; }
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override {
    std::size_t Done = 0;
    while (Done < lpWaveHdr->dwBufferLength) {
      const std::size_t N = std::min<std::size_t>(lpWaveHdr->dwBufferLength - Done, data_.size() - pos_);
      std::memcpy(lpWaveHdr->lpData + Done, data_.data() + pos_, N);
      Done += N;
      pos_ = (pos_ + N) % data_.size();
    }
    lpWaveHdr->dwBytesRecorded = lpWaveHdr->dwBufferLength;
    MoreBuffers = true;
  }

 private:
  std::vector<std::uint8_t> data_;
  std::size_t pos_ = 0;
};

WAVEFORMATEX Pcm(WORD Bits, WORD Channels, DWORD Rate) {
  WAVEFORMATEX F{};
  MakePcmFormat(F, Bits, Channels, Rate);
  return F;
}

// Argument 0: the converted port is 44.1 kHz 8-bit stereo; 1: 22.05 kHz 16-bit mono,
// resampled.
void BM_WaveMixer4Ports(benchmark::State& State) {
  TComponentPtr<TComponent> Owner(new TComponent(nullptr));
  auto* Mixer = new TMMWaveMixer(Owner.get());
  const WAVEFORMATEX Converted = State.range(0) == 0 ? Pcm(8, 2, 44100) : Pcm(16, 1, 22050);
  for (int Port = 0; Port < 3; ++Port) Mixer->SetPortInput(Port, new TEndlessSource(Owner.get(), Pcm(16, 2, 44100)));
  Mixer->SetPortInput(3, new TEndlessSource(Owner.get(), Converted));
  Mixer->SetBufferSize(PullBytes);
  Mixer->Open();
  Mixer->Start();
  std::vector<char> Data(PullBytes);
  TMMBufferHeader Header{};
  std::int64_t Frames = 0;
  for (auto _ : State) {
    Header.wh.lpData = Data.data();
    Header.wh.dwBufferLength = PullBytes;
    Header.wh.dwBytesRecorded = 0;
    bool More = false;
    Mixer->BufferLoad(&Header.wh, More);
    Frames += Header.wh.dwBytesRecorded / 4;
    benchmark::DoNotOptimize(Data.data());
    benchmark::ClobberMemory();
  }
  State.SetLabel(State.range(0) == 0 ? "8-bit port" : "22.05 kHz mono port");
  // Seconds of mix made per second of processor time.
  State.counters["x_realtime"] = benchmark::Counter(static_cast<double>(Frames) / 44100.0, benchmark::Counter::kIsRate);
  Mixer->Close();
}
BENCHMARK(BM_WaveMixer4Ports)->Arg(0)->Arg(1);

}  // namespace
