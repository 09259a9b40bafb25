// What the readers' look at a file whose state moved costs, beside the reads it sits between.
//
// MPEG: a 20 s 44.1 kHz stereo MP3 at 128 kbit/s read through TMMMpeg one frame's PCM (4608
// bytes) at a time, as the audio path pulls it. BM_MpegReadPlain reads the file left alone:
// the look after each read is one fstat. BM_MpegReadGrowingFile reads it while it grows by
// 128 bytes between two reads (as a file still being written, or tagged, does): each look
// finds the descriptor's state moved and runs the library's check of the stream
// (mpeg_CheckFile) before the read hands anything out.
//
// WAV: a 60 s 44.1 kHz 16-bit stereo file (10.6 MB). BM_WaveWholeRead opens it and reads all
// its data in 32 KB blocks, as a render does. BM_WaveReadHoldsAfterStateMoved is the check at
// the end of such a read (TMMWave::ReadHolds) once the file's state moved (a tag appended
// after its audio): it reads the header and every byte read again, through the descriptor.
// BM_WaveReadHoldsStateKept is the same check of the file left alone: one fstat.
//
// Counters: bytes_per_second of PCM read, or of data checked again. The MPEG library (doreze32.so)
// and the encoder library that makes the MP3 (lame_enc.so) are loaded from the program folder,
// the benchmark's own; the files go to a temporary folder.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/test_signal.h"
#include "engine/mm_types.h"
#include "media/mp3_encoder_lame.h"
#include "media/mpeg_file_library.h"
#include "media/mpeg_file_stream.h"
#include "media/wave_object.h"
#include "outside/include/mp3_encoder_api.h"

namespace {

constexpr DWORD kRate = 44100;
constexpr int kMp3Seconds = 20;
constexpr int kWaveSeconds = 60;
// One MPEG-1 frame of 16-bit stereo PCM.
constexpr std::int32_t kFrameBytes = 1152 * 4;
constexpr std::int64_t kWaveBlock = 32768;

TBenchFolder& Folder() {
  static TBenchFolder F("auralux-file-check-bench");
  return F;
}

void Append(const std::string& Name, std::size_t Bytes) {
  const std::vector<char> Tail(Bytes, 0);
  std::ofstream(Name, std::ios::binary | std::ios::app).write(Tail.data(), static_cast<std::streamsize>(Tail.size()));
}

// The test signal encoded at 128 kbit/s by the encoder library into Name; false when the
// library can't be loaded or refuses.
bool EncodeTestSignal(const std::string& Name) {
  if (!mmlame::LoadLameEncoder()) return false;
  TMMEncoderLibrary& Lib = mmlame::LameEncoder();
  BE_CONFIG Config{};
  Config.dwConfig = BE_CONFIG_MP3;
  Config.format.basic.dwSampleRate = kRate;
  Config.format.basic.byMode = BE_MP3_MODE_STEREO;
  Config.format.basic.wBitrate = 128;
  std::uint32_t ChunkValues = 0, OutBytes = 0;
  HBE_STREAM Stream = 0;
  if (Lib.beInitStream(&Config, &ChunkValues, &OutBytes, &Stream) != BE_ERR_SUCCESSFUL) return false;
  const std::vector<std::int16_t> Pcm = TestSignal(kRate, static_cast<std::size_t>(kRate) * kMp3Seconds);
  std::vector<std::uint8_t> Out(OutBytes);
  std::ofstream File(Name, std::ios::binary);
  bool Ok = true;
  for (std::size_t At = 0; Ok && At < Pcm.size(); At += ChunkValues) {
    const auto Values = static_cast<std::uint32_t>(std::min<std::size_t>(ChunkValues, Pcm.size() - At));
    std::uint32_t Got = 0;
    Ok = Lib.beEncodeChunk(Stream, Values, Pcm.data() + At, Out.data(), &Got) == BE_ERR_SUCCESSFUL;
    File.write(reinterpret_cast<const char*>(Out.data()), Got);
  }
  std::uint32_t Got = 0;
  Ok = Ok && Lib.beDeinitStream(Stream, Out.data(), &Got) == BE_ERR_SUCCESSFUL;
  File.write(reinterpret_cast<const char*>(Out.data()), Got);
  Lib.beCloseStream(Stream);
  return Ok && File.good();
}

// A fresh copy of the MP3 for one benchmark (the growing one lengthens its own); empty when
// the MP3 could not be made.
std::string Mp3Copy(const char* Name) {
  static const std::string Made = [] {
    const std::string Path = Folder().File("signal.mp3");
    return EncodeTestSignal(Path) ? Path : std::string();
  }();
  if (Made.empty()) return {};
  const std::string Copy = Folder().File(Name);
  std::filesystem::copy_file(Made, Copy, std::filesystem::copy_options::overwrite_existing);
  return Copy;
}

// Reads Name one frame at a time, from its start again whenever it ends; with Grow, Grow bytes
// are appended before each read, outside the time taken.
void ReadMpegFrames(benchmark::State& State, const char* Name, std::size_t Grow) {
  const std::string File = Mp3Copy(Name);
  if (File.empty()) {
    State.SkipWithError("the MP3 could not be made: lame_enc.so is not in the program folder");
    return;
  }
  if (!LoadMpegLibrary()) {
    State.SkipWithError("doreze32.so is not in the program folder");
    return;
  }
  TMMMpeg Mpeg;
  Mpeg.SetFileName(File);
  Mpeg.OpenFile();
  std::vector<std::uint8_t> Pcm(kFrameBytes);
  std::int64_t Bytes = 0;
  try {
    for (auto _ : State) {
      State.PauseTiming();
      if (Mpeg.Done()) Mpeg.ResetFile();
      if (Grow > 0) Append(File, Grow);
      State.ResumeTiming();
      const std::int32_t Got = Mpeg.ReadData(Pcm.data(), kFrameBytes);
      benchmark::DoNotOptimize(Pcm.data());
      Bytes += Got;
    }
  } catch (const std::exception& E) {
    State.SkipWithError(E.what());
  }
  Mpeg.CloseFile();
  State.SetBytesProcessed(Bytes);
}

void BM_MpegReadPlain(benchmark::State& State) { ReadMpegFrames(State, "plain.mp3", 0); }
BENCHMARK(BM_MpegReadPlain)->Unit(benchmark::kMicrosecond);

void BM_MpegReadGrowingFile(benchmark::State& State) { ReadMpegFrames(State, "growing.mp3", 128); }
BENCHMARK(BM_MpegReadGrowingFile)->Unit(benchmark::kMicrosecond);

// The WAV test signal, written once.
const std::string& WaveFile() {
  static const std::string Name = [] {
    const std::string Path = Folder().File("signal.wav");
    WriteTestSignalWav(Path, kRate, kWaveSeconds);
    return Path;
  }();
  return Name;
}

// Reads all the data of Wave, open at its start; the bytes read.
std::int64_t ReadWhole(TMMWave& Wave, std::vector<std::uint8_t>& Block) {
  std::int64_t Bytes = 0;
  while (Wave.GetBytesRemaining() > 0) {
    const std::int64_t Got = Wave.ReadData(Block.data(), kWaveBlock);
    if (Got <= 0) break;
    Bytes += Got;
  }
  return Bytes;
}

void BM_WaveWholeRead(benchmark::State& State) {
  TMMWave Wave;
  Wave.SetFileName(WaveFile());
  Wave.SetTimeFormat(TMMTimeFormats::tfByte);
  std::vector<std::uint8_t> Block(kWaveBlock);
  std::int64_t Bytes = 0;
  for (auto _ : State) {
    Wave.OpenFile();
    Bytes += ReadWhole(Wave, Block);
    Wave.CloseFile();
  }
  State.SetBytesProcessed(Bytes);
}
BENCHMARK(BM_WaveWholeRead)->Unit(benchmark::kMillisecond);

// The check after a whole read of a copy of the WAV file, whose state Moved moves first.
void CheckAfterWholeRead(benchmark::State& State, const char* Name, bool Moved) {
  const std::string File = Folder().File(Name);
  std::filesystem::copy_file(WaveFile(), File, std::filesystem::copy_options::overwrite_existing);
  TMMWave Wave;
  Wave.SetFileName(File);
  Wave.SetTimeFormat(TMMTimeFormats::tfByte);
  Wave.OpenFile();
  std::vector<std::uint8_t> Block(kWaveBlock);
  const std::int64_t Read = ReadWhole(Wave, Block);
  // A tag of 128 bytes after the audio: the data stands as it was read.
  if (Moved) Append(File, 128);
  if (!Wave.ReadHolds()) {
    State.SkipWithError("the file read no longer holds what was read");
    return;
  }
  for (auto _ : State) benchmark::DoNotOptimize(Wave.ReadHolds());
  Wave.CloseFile();
  if (Moved) State.SetBytesProcessed(Read * static_cast<std::int64_t>(State.iterations()));
}

void BM_WaveReadHoldsAfterStateMoved(benchmark::State& State) { CheckAfterWholeRead(State, "moved.wav", true); }
BENCHMARK(BM_WaveReadHoldsAfterStateMoved)->Unit(benchmark::kMillisecond);

void BM_WaveReadHoldsStateKept(benchmark::State& State) { CheckAfterWholeRead(State, "kept.wav", false); }
BENCHMARK(BM_WaveReadHoldsStateKept)->Unit(benchmark::kMicrosecond);

}  // namespace
