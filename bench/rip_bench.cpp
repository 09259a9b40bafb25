// Ripping a 5-minute track from a disc image: the CD reader pulled through the format
// converter (the default format: nothing to convert) into the WAV file sink, against a
// plain read of the same bytes from the image file. Counters: "x_realtime" is audio
// seconds copied per second; bytes_per_second the track's bytes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/mm_types.h"
#include "media/acm_converter.h"
#include "media/cd_reader.h"
#include "media/wave_file.h"
#include "tests/outside/cdda/disc_image.h"

namespace {

// CD audio runs at 75 frames per second, so 5 × 60 × 75 = 22500 frames.
constexpr std::int32_t TrackFrames = 5 * 60 * 75;
constexpr double TrackSeconds = 5 * 60;
constexpr std::int64_t TrackBytes = std::int64_t{TrackFrames} * CDDA_FRAME_BYTES;
// The 0.2 s figure comes from 44100 Hz × 4 bytes × 0.2 = 35280.
constexpr DWORD PullBytes = 35280;  // the ripper's trigger buffer: 0.2 s

// One image for the run: a 5-minute audio track, listed as the library's image drive.
struct TImage {
  TImage() {
    char Pattern[] = "/tmp/rip-bench-XXXXXX";
    // If mkdtemp fails, Folder stays empty, so no image is written and the destructor removes
    // nothing.
    if (mkdtemp(Pattern) == nullptr) return;
    Folder = Pattern;
    cddatest::DiscSpec Spec;
    Spec.Tracks = {{TrackFrames, true, "Five Minutes", "", "", false, true}};
    Image = cddatest::WriteDiscImage(Folder, "bench", Spec);
    // The in-memory Bin is emptied and its capacity released; the benchmarks read the written file
    // through BinPath instead.
    Image.Bin.clear();
    Image.Bin.shrink_to_fit();
    // The variable is set before any reader is created and overwrites an earlier value.
    setenv("AURALUX_CD_IMAGES", Image.CuePath.c_str(), 1);
  }
  ~TImage() {
    if (!Folder.empty()) std::filesystem::remove_all(Folder);
  }
  std::string Folder;
  cddatest::DiscImage Image;
};

TImage& BenchImage() {
  // The function-local static is built on the first call and shared by both benchmarks; its
  // destructor removes the folder at exit.
  static TImage Instance;
  return Instance;
}

void BM_RipImageTrack(benchmark::State& State) {
  TImage& I = BenchImage();
  TComponentPtr<TComponent> Owner(new TComponent(nullptr));
  auto* Reader = new TMMCDReader(Owner.get());
  // This picks the last listed device as the image drive.
  Reader->SetDeviceID(Reader->Devices().Count() - 1);
  // All components are owned by Owner, so returning early frees the reader.
  if (!Reader->ReadTOC()) {
    State.SkipWithError("the image can't be read");
    return;
  }
  auto* Converter = new TMMACMConverter(Owner.get());
  Converter->SetInput(Reader);
  auto* Sink = new TMMWaveFile(Owner.get());
  Sink->GetWave()->SetFileMustExist(false);
  Sink->GetWave()->SetFileName(I.Folder + "/track.wav");
  Sink->SetInput(Converter);
  std::vector<std::uint8_t> Data(sizeof(TMMBufferHeader) + PullBytes);
  auto* Header = reinterpret_cast<TMMBufferHeader*>(Data.data());
  for (auto _ : State) {
    // Each iteration starts again from track 0, opens and starts the chain from reader to sink,
    // then stops and closes it in reverse order.
    Reader->SetTrack(0);
    Reader->Open();
    Converter->Open();
    Sink->Open();
    Reader->Start();
    Converter->Start();
    Sink->Start();
    bool More = true;
    while (More) {
      *Header = {};
      Header->wh.lpData = reinterpret_cast<char*>(Header + 1);
      Header->wh.dwBufferLength = PullBytes;
      // More is cleared so that only the converter can keep the loop going; an empty pull also
      // ends it.
      More = false;
      Converter->BufferLoad(&Header->wh, More);
      if (Header->wh.dwBytesRecorded == 0) break;
      // The sink is given only the bytes filled, which matters for a short final pull.
      Header->wh.dwBufferLength = Header->wh.dwBytesRecorded;
      Sink->BufferReady(&Header->wh);
    }
    Sink->Stop();
    Converter->Stop();
    Reader->Stop();
    Sink->Close();
    Converter->Close();
    Reader->Close();
  }
  // The full TrackBytes is counted for each iteration, whatever the pulls actually returned.
  State.SetBytesProcessed(State.iterations() * TrackBytes);
  State.counters["x_realtime"] =
      benchmark::Counter(TrackSeconds * static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RipImageTrack)->Unit(benchmark::kMillisecond)->UseRealTime();

// This is the baseline: a plain fread of the image's data file in chunks of the same PullBytes,
// reopened each iteration.
void BM_ReadImageTrackPlain(benchmark::State& State) {
  TImage& I = BenchImage();
  std::vector<char> Buffer(PullBytes);
  for (auto _ : State) {
    std::FILE* File = std::fopen(I.Image.BinPath.c_str(), "rb");
    if (File == nullptr) {
      State.SkipWithError("the image's data file can't be opened");
      return;
    }
    std::int64_t Total = 0;
    // The loop ends when fread returns 0, at end of file or on an error.
    for (std::size_t N; (N = std::fread(Buffer.data(), 1, Buffer.size(), File)) > 0;) Total += static_cast<std::int64_t>(N);
    std::fclose(File);
    benchmark::DoNotOptimize(Total);
  }
  // Counting the same TrackBytes as the rip keeps the two benchmarks' rates directly comparable.
  State.SetBytesProcessed(State.iterations() * TrackBytes);
  State.counters["x_realtime"] =
      benchmark::Counter(TrackSeconds * static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadImageTrackPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
