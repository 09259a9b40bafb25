#include "media/mp3_encoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "engine/clock.h"
#include "engine/file_utils.h"
#include "engine/pack_strings.h"
#include "media/file_refusal.h"
#include "media/library_binding.h"
#include "media/wave_io.h"
#include "platform/vcl/exceptions.h"
#include "platform/win/messages.h"

namespace {

std::atomic<TMMCustomMP3Encoder::TFreeSpaceCheck> FreeSpaceCheck{&HasFreeDiskSpace};

// Room the disk must keep beyond the block being written.
constexpr std::int64_t DiskMargin = 10240;

// Where the bodies of the "fmt " and "data" chunks of a WAV file start, from its first
// bytes; 0 for one not found there.
struct WrapperLayout {
  std::size_t Fmt = 0;
  std::size_t Data = 0;
};

WrapperLayout FindWrapperChunks(const std::uint8_t* Head, std::size_t Size) {
  WrapperLayout Layout;
  if (Size < 12 || std::memcmp(Head, "RIFF", 4) != 0 || std::memcmp(Head + 8, "WAVE", 4) != 0) return Layout;
  for (std::size_t At = 12; At + 8 <= Size;) {
    std::uint32_t Length = 0;
    std::memcpy(&Length, Head + At + 4, 4);
    if (std::memcmp(Head + At, "fmt ", 4) == 0) Layout.Fmt = At + 8;
    if (std::memcmp(Head + At, "data", 4) == 0) {
      Layout.Data = At + 8;
      break;
    }
    At += 8 + std::size_t{Length} + (Length & 1);
  }
  return Layout;
}

// The bit rate in kbit/s of the layer III frame whose header is at Frame, or 0.
std::uint32_t Layer3Kbps(const std::uint8_t* Frame) {
  static constexpr std::uint16_t Mpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static constexpr std::uint16_t Mpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  if (Frame[0] != 0xFF || (Frame[1] & 0xE0) != 0xE0 || (Frame[1] & 0x06) != 0x02) return 0;
  const unsigned Version = (Frame[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  if (Version == 1) return 0;
  return (Version == 3 ? Mpeg1 : Mpeg2)[Frame[2] >> 4];
}

// The length in bytes of the layer III frame whose header is at Frame, or 0.
std::int64_t Layer3FrameBytes(const std::uint8_t* Frame) {
  static constexpr std::uint32_t Mpeg1Rates[3] = {44100, 48000, 32000};
  const std::uint32_t Kbps = Layer3Kbps(Frame);
  const unsigned RateIndex = (Frame[2] >> 2) & 3;
  if (Kbps == 0 || RateIndex == 3) return 0;
  const unsigned Version = (Frame[1] >> 3) & 3;
  const std::uint32_t Rate = Mpeg1Rates[RateIndex] >> (Version == 3 ? 0 : Version == 2 ? 1 : 2);
  const std::int64_t Padding = (Frame[2] >> 1) & 1;
  return (Version == 3 ? 144000 : 72000) * std::int64_t{Kbps} / Rate + Padding;
}

// How many whole layer III frames follow one another in the file from At up to End.
std::int64_t CountLayer3Frames(int Fd, std::int64_t At, std::int64_t End) {
  std::int64_t Count = 0;
  std::uint8_t Header[4];
  while (At + 4 <= End && ::pread(Fd, Header, 4, static_cast<off_t>(At)) == 4) {
    const std::int64_t Bytes = Layer3FrameBytes(Header);
    if (Bytes <= 0 || At + Bytes > End) break;
    ++Count;
    At += Bytes;
  }
  return Count;
}

}  // namespace

// --- Library binding -------------------------------------------------------------------------

TMMEncoderLibrary::TMMEncoderLibrary(std::string Name, bool WithTagFunctions)
    : name_(std::move(Name)), withTagFunctions_(WithTagFunctions) {}

void TMMEncoderLibrary::Clear() {
  beInitStream = nullptr;
  beEncodeChunk = nullptr;
  beDeinitStream = nullptr;
  beCloseStream = nullptr;
  beVersion = nullptr;
  beWriteVBRHeader = nullptr;
  beWriteInfoTag = nullptr;
}

bool TMMEncoderLibrary::Load() {
  std::lock_guard<std::mutex> Guard(lock_);
  if (module_) return true;
  HMODULE Module = LoadLibrary(name_);
  if (!Module) return false;
  // A library without one of the required entries would be called through a null pointer.
  bool Complete = Resolve(Module, "beInitStream", beInitStream) && Resolve(Module, "beEncodeChunk", beEncodeChunk) &&
                  Resolve(Module, "beDeinitStream", beDeinitStream) &&
                  Resolve(Module, "beCloseStream", beCloseStream) && Resolve(Module, "beVersion", beVersion);
  if (Complete) {
    BE_VERSION Version{};
    beVersion(&Version);
    Complete = Version.byDLLMajorVersion >= MinInterfaceMajor;
  }
  if (!Complete) {
    Clear();
    FreeLibrary(Module);
    return false;
  }
  if (withTagFunctions_) {
    Resolve(Module, "beWriteVBRHeader", beWriteVBRHeader);
    Resolve(Module, "beWriteInfoTag", beWriteInfoTag);
  }
  module_ = Module;
  return true;
}

void TMMEncoderLibrary::Unload() {
  std::lock_guard<std::mutex> Guard(lock_);
  if (!module_) return;
  Clear();
  FreeLibrary(module_);
  module_ = nullptr;
}

// --- The worker ------------------------------------------------------------------------------

TMMEncoderThread::TMMEncoderThread(TMMCustomMP3Encoder* Encoder) : TMMDSPThread(Encoder), encoder_(Encoder) {}

TMMEncoderThread::~TMMEncoderThread() {
  // Run uses the sink's events: the thread must be gone before this object is.
  EndAndWait(encoder_->terminateEvent_);
}

void TMMEncoderThread::Run() {
  TMMCustomMP3Encoder& E = *encoder_;
  while (!Terminated()) {
    const DWORD Which = WaitForMultipleEvents({&E.terminateEvent_, &E.workEvent_}, false, INFINITE);
    if (Which == WAIT_OBJECT_0 || Terminated()) break;
    if (Which == WAIT_OBJECT_0 + 1) E.EncodeQueued();
  }
}

// --- Sink ------------------------------------------------------------------------------------

TMMCustomMP3Encoder::TFreeSpaceCheck TMMCustomMP3Encoder::SetFreeSpaceCheck(TFreeSpaceCheck Check) {
  return FreeSpaceCheck.exchange(Check ? Check : &HasFreeDiskSpace);
}

TMMCustomMP3Encoder::TMMCustomMP3Encoder(TComponent* AOwner)
    : TMMDSPComponent(AOwner), wave_(std::make_unique<TMMWave>()) {
  SetAcceptsInput(true);
}

TMMCustomMP3Encoder::~TMMCustomMP3Encoder() = default;

void TMMCustomMP3Encoder::BeforeDestruction() {
  try {
    Close();
  } catch (...) {
    // Freeing completes; the failure goes on to the application's handler.
    TMMDSPComponent::BeforeDestruction();
    throw;
  }
  TMMDSPComponent::BeforeDestruction();
}

void TMMCustomMP3Encoder::SetFileName(const std::string& Value) {
  if (Value == fileName_) return;
  if (opened_) throw Exception(LoadPackString(TMMMessage::ChangedWhileOpen));
  fileName_ = Value;
}

void TMMCustomMP3Encoder::SetFileType(TMMMP3FileType Value) {
  const bool Wav = Value == TMMMP3FileType::ftWAV;
  if (Wav == wavOutput_) return;
  if (opened_) throw Exception(LoadPackString(TMMMessage::ChangedWhileOpen));
  wavOutput_ = Wav;
}

std::string TMMCustomMP3Encoder::FormatRefusal(const WAVEFORMATEX& Format) const {
  if (!IsPcmWaveFormat(&Format) || Format.wBitsPerSample != 16)
    return SampleKindInWords(Format) + ": only 16-bit PCM files can be encoded";
  // Any other count of channels would be read as stereo frames and scrambled.
  if (Format.nChannels != 1 && Format.nChannels != 2)
    return ChannelsInWords(Format.nChannels) + ": only mono and stereo can be encoded";
  return {};
}

void TMMCustomMP3Encoder::Open() {
  TMMDSPComponent::Open();
  const WAVEFORMATEX* Format = GetWaveFormat();
  if (opened_ || !Format || !GetInput()) return;
  if (NeedsFileName() && fileName_.empty()) return;
  try {
    OpenStream(*Format);
  } catch (...) {
    // A sink that could not open is closed as a node too.
    TMMDSPComponent::Close();
    throw;
  }
}

void TMMCustomMP3Encoder::OpenStream(const WAVEFORMATEX& Format) {
  TMMEncoderLibrary& Lib = Library();
  if (!Lib.Load()) throw Exception(LoadFailureText());
  if (!FormatRefusal(Format).empty()) throw Exception("Unsupported Input Format");

  BE_CONFIG Config{};
  FillConfig(Config, Format);
  writeFailed_ = false;
  writeError_ = 0;
  pcmBytes_ = 0;
  streamBytes_ = 0;
  // The worker first: a sink that cannot have one leaves no file behind.
  StartWorker();
  try {
    if (!fileName_.empty()) {
      std::remove(fileName_.c_str());
      CreateOutput(Format);
    }
    std::uint32_t Samples = 0;
    std::uint32_t BufferSize = 0;
    HBE_STREAM Stream = 0;
    if (Lib.beInitStream(&Config, &Samples, &BufferSize, &Stream) != BE_ERR_SUCCESSFUL || Samples == 0) {
      // Leave no empty file behind for a stream that never started.
      CloseOutput();
      std::remove(fileName_.c_str());
      throw Exception("Unable to initialize stream");
    }
    stream_ = Stream;
    samplesPerChunk_ = Samples;
    chunkBytes_ = Samples * 2;
    outputBufferSize_ = BufferSize;
    output_.assign(BufferSize, 0);
    chunks_.assign(static_cast<std::size_t>(RingChunks) * chunkBytes_, 0);
  } catch (...) {
    EndWorker();
    throw;
  }
  waiting_ = 0;
  flushed_ = false;
  encoding_ = false;
  opened_ = true;
}

void TMMCustomMP3Encoder::CreateOutput(const WAVEFORMATEX& Format) {
  if (!wavOutput_) {
    fd_ = ::open(fileName_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw Exception("Unable to create file");
    return;
  }
  wrapper_ = CreateMP3WaveFormat(Format);
  try {
    wave_->CreateWaveFile(fileName_, &wrapper_.wfx);
  } catch (const std::exception&) {
    throw Exception("Unable to create file");
  }
}

void TMMCustomMP3Encoder::CloseOutput() {
  if (fd_ >= 0) {
    if (::close(fd_) != 0) writeFailed_ = true;
    fd_ = -1;
  }
  if (!wave_->IsOpen()) return;
  if (wave_->CloseFile() != 0) {
    writeFailed_ = true;
    return;
  }
  FinishWrapperRate();
}

void TMMCustomMP3Encoder::FinishWrapperRate() {
  const WAVEFORMATEX* Format = GetWaveFormat();
  if (writeFailed_ || !Format || Format->nChannels == 0 || pcmBytes_ <= 0 || streamBytes_ <= 0) return;
  const int Fd = ::open(fileName_.c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0) {
    writeFailed_ = true;
    return;
  }
  std::uint8_t Head[512];
  const ssize_t Got = ::pread(Fd, Head, sizeof Head, 0);
  const WrapperLayout Layout = FindWrapperChunks(Head, Got > 0 ? static_cast<std::size_t>(Got) : 0);
  // A CBR stream runs at the bit rate of its frames, which the library may have lowered
  // to what the MPEG version allows; a VBR one at what it averaged over the input.
  std::int64_t Average = 0;
  if (wrapper_.fdwFlags != 0 && Layout.Data + 4 <= static_cast<std::size_t>(Got))
    Average = std::int64_t{Layer3Kbps(Head + Layout.Data)} * 1000 / 8;
  if (Average == 0) {
    const std::int64_t Frames = pcmBytes_ / (2 * std::int64_t{Format->nChannels});
    if (Frames > 0) Average = (streamBytes_ * Format->nSamplesPerSec + Frames / 2) / Frames;
  }
  const std::int64_t FrameSamples = Format->nSamplesPerSec >= 32000 ? 1152 : 576;
  if (Layout.Fmt != 0 && Average > 0 && Average <= UINT32_MAX) {
    wrapper_.wfx.nAvgBytesPerSec = static_cast<DWORD>(Average);
    wrapper_.nBlockSize = static_cast<WORD>(FrameSamples * Average / std::max<DWORD>(Format->nSamplesPerSec, 1));
    std::uint8_t Fields[4];
    std::memcpy(Fields, &wrapper_.wfx.nAvgBytesPerSec, 4);
    if (::pwrite(Fd, Fields, 4, static_cast<off_t>(Layout.Fmt + offsetof(WAVEFORMATEX, nAvgBytesPerSec))) != 4)
      writeFailed_ = true;
    std::memcpy(Fields, &wrapper_.nBlockSize, 2);
    if (::pwrite(Fd, Fields, 2, static_cast<off_t>(Layout.Fmt + offsetof(TMMMP3WaveFormat, nBlockSize))) != 2)
      writeFailed_ = true;
  }
  if (Layout.Data != 0 && Layout.Data <= static_cast<std::size_t>(Got)) WriteWrapperFrames(Fd, Head, Layout.Data, FrameSamples);
  if (::close(Fd) != 0) writeFailed_ = true;
}

void TMMCustomMP3Encoder::WriteWrapperFrames(int Fd, const std::uint8_t* Head, std::size_t Data,
                                             std::int64_t FrameSamples) {
  // The completion counted the frames from the bit rate asked at the creation; the fact
  // chunk after the data states those the stream holds.
  std::uint32_t DataBytes = 0;
  std::memcpy(&DataBytes, Head + Data - 4, 4);
  const std::int64_t DataEnd = static_cast<std::int64_t>(Data) + DataBytes;
  const std::int64_t FactAt = DataEnd + (DataBytes & 1);
  std::uint8_t Fact[8];
  if (::pread(Fd, Fact, sizeof Fact, static_cast<off_t>(FactAt)) != sizeof Fact || std::memcmp(Fact, "fact", 4) != 0)
    return;
  const std::int64_t Frames = CountLayer3Frames(Fd, static_cast<std::int64_t>(Data), DataEnd) * FrameSamples;
  const auto Value = static_cast<std::uint32_t>(std::min<std::int64_t>(Frames, UINT32_MAX));
  std::uint8_t Field[4];
  std::memcpy(Field, &Value, 4);
  if (::pwrite(Fd, Field, 4, static_cast<off_t>(FactAt + 8)) != 4) writeFailed_ = true;
}

void TMMCustomMP3Encoder::Start() {
  TMMDSPComponent::Start();
  if (opened_ && !encoding_) {
    encoding_ = true;
    waiting_ = 0;
  }
}

bool TMMCustomMP3Encoder::WriteOutput(const std::uint8_t* Data, std::uint32_t Count) {
  if (fileName_.empty()) return true;
  if (!FreeSpaceCheck.load()(fileName_, static_cast<std::int64_t>(Count) + DiskMargin)) {
    NoteWriteError(ENOSPC);
    return false;
  }
  streamBytes_ += Count;
  if (wavOutput_) {
    errno = 0;
    if (wave_->WriteData(Data, Count) == static_cast<std::int64_t>(Count)) return true;
    NoteWriteError(errno);
    return false;
  }
  std::uint32_t Done = 0;
  while (Done < Count) {
    const ssize_t N = ::write(fd_, Data + Done, Count - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      NoteWriteError(N < 0 ? errno : ENOSPC);
      return false;
    }
    Done += static_cast<std::uint32_t>(N);
  }
  return true;
}

void TMMCustomMP3Encoder::NoteWriteError(int Error) {
  int None = 0;
  writeError_.compare_exchange_strong(None, Error != 0 ? Error : EIO);
}

void TMMCustomMP3Encoder::EncodedBytes(std::uint8_t*, std::uint32_t) {}

bool TMMCustomMP3Encoder::Emit(std::uint32_t Count) {
  const bool Written = Count == 0 || WriteOutput(output_.data(), Count);
  if (Count > 0) EncodedBytes(output_.data(), Count);
  return Written;
}

bool TMMCustomMP3Encoder::EncodeChunk(const std::uint8_t* Pcm, std::uint32_t Samples) {
  std::uint32_t Count = 0;
  if (Library().beEncodeChunk(stream_, Samples, reinterpret_cast<const std::int16_t*>(Pcm), output_.data(),
                              &Count) != BE_ERR_SUCCESSFUL ||
      Count > outputBufferSize_)
    throw Exception("Unable to encode data");
  return Emit(Count);
}

bool TMMCustomMP3Encoder::EncodeBuffer(PWaveHdr lpWaveHdr) {
  if (!encoding_ || !GetInput() || (NeedsFileName() && fileName_.empty())) return false;
  RaiseWorkerFailure();
  std::uint32_t Left = lpWaveHdr->dwBytesRecorded;
  if (Left == 0) return false;
  pcmBytes_ += Left;
  const auto* Data = reinterpret_cast<const std::uint8_t*>(lpWaveHdr->lpData);
  while (Left > 0) {
    // A chunk is started only once the worker is done with it. The PCM is copied: the
    // library wants aligned 16-bit samples, a pushed buffer may start at any byte, and
    // the driver reuses its buffer as soon as this returns.
    if (waiting_ == 0 && freeChunks_ == 0) freeChunks_ = RingChunks - WaitForQueue(RingChunks - RefillChunks);
    const std::uint32_t Take = std::min(chunkBytes_ - waiting_, Left);
    std::memcpy(Chunk(fillChunk_) + waiting_, Data, Take);
    waiting_ += Take;
    Data += Take;
    Left -= Take;
    if (waiting_ == chunkBytes_) {
      waiting_ = 0;
      --freeChunks_;
      QueueChunk();
    }
  }
  return true;
}

void TMMCustomMP3Encoder::StartWorker() {
  queued_ = 0;
  wakeAt_ = 0;
  fillChunk_ = 0;
  freeChunks_ = RingChunks;
  encodeChunk_ = 0;
  workerWriteFailed_ = false;
  workerFailure_ = nullptr;
  workEvent_.ResetEvent();
  chunkDoneEvent_.ResetEvent();
  terminateEvent_.ResetEvent();
  worker_ = StartDspThread<TMMEncoderThread>(this);
  if (!worker_) throw Exception(LoadPackString(TMMMessage::CouldNotCreateThread));
}

void TMMCustomMP3Encoder::EndWorker() {
  // The thread's destructor ends and joins it; on the main thread the wait serves the
  // main queue.
  std::unique_ptr<TMMEncoderThread> Worker = std::move(worker_);
  Worker.reset();
}

void TMMCustomMP3Encoder::QueueChunk() {
  {
    std::lock_guard<TCriticalSection> Guard(queueLock_);
    ++queued_;
  }
  fillChunk_ = (fillChunk_ + 1) % RingChunks;
  workEvent_.SetEvent();
}

std::uint32_t TMMCustomMP3Encoder::WaitForQueue(std::uint32_t Queued) {
  for (;;) {
    {
      std::lock_guard<TCriticalSection> Guard(queueLock_);
      if (queued_ <= Queued) {
        wakeAt_ = 0;
        return queued_;
      }
      wakeAt_ = Queued;
    }
    // On the main thread the rounds serve its queue: a handler on the worker may be
    // waiting for a call to run there. Any other thread sleeps until the worker, which
    // signals once the queue is down to the mark asked for, wakes it: rounds of a short
    // time-out would wake it about as often as the worker finishes a chunk.
    if (IsMainThread())
      WaitRound(&chunkDoneEvent_);
    else
      chunkDoneEvent_.WaitFor(INFINITE);
  }
}

void TMMCustomMP3Encoder::EncodeQueued() {
  for (;;) {
    bool Skip = false;
    {
      std::lock_guard<TCriticalSection> Guard(queueLock_);
      if (queued_ == 0) return;
      Skip = workerWriteFailed_ || workerFailure_;
    }
    bool Written = true;
    bool Wake = false;
    std::exception_ptr Failure;
    if (!Skip) {
      try {
        Written = EncodeChunk(Chunk(encodeChunk_), samplesPerChunk_);
      } catch (...) {
        Failure = std::current_exception();
      }
    }
    {
      std::lock_guard<TCriticalSection> Guard(queueLock_);
      if (!Written) workerWriteFailed_ = true;
      // The worker keeps no share: the exception ends on the thread that raises it again.
      if (Failure) workerFailure_ = std::move(Failure);
      encodeChunk_ = (encodeChunk_ + 1) % RingChunks;
      --queued_;
      Wake = queued_ <= wakeAt_;
    }
    if (Wake) chunkDoneEvent_.SetEvent();
  }
}

void TMMCustomMP3Encoder::RaiseWorkerFailure() {
  bool WriteFailed = false;
  std::exception_ptr Failure;
  {
    std::lock_guard<TCriticalSection> Guard(queueLock_);
    WriteFailed = workerWriteFailed_;
    Failure = std::exchange(workerFailure_, nullptr);
  }
  // FailWrite marks the sink failed, so the refused write is raised once.
  if (WriteFailed && !writeFailed_) FailWrite();
  if (Failure) std::rethrow_exception(Failure);
}

void TMMCustomMP3Encoder::BufferReady(PWaveHdr lpWaveHdr) { EncodeBuffer(lpWaveHdr); }

void TMMCustomMP3Encoder::Stop() {
  if (opened_ && encoding_) {
    encoding_ = false;
    // The queued chunks go first, and what failed with them is raised here.
    WaitForQueue(0);
    RaiseWorkerFailure();
    if (!flushed_) {
      if (waiting_ > 0) {
        const std::uint32_t Samples = waiting_ / 2;
        waiting_ = 0;
        if (!EncodeChunk(Chunk(fillChunk_), Samples)) FailWrite();
      }
      // The stream finishes once; a later run on it is refused by the library.
      flushed_ = true;
      std::uint32_t Count = 0;
      if (Library().beDeinitStream(stream_, output_.data(), &Count) != BE_ERR_SUCCESSFUL ||
          Count > outputBufferSize_)
        throw Exception("Unable to deinitialize stream");
      if (!Emit(Count)) FailWrite();
    }
  }
  TMMDSPComponent::Stop();
}

bool TMMCustomMP3Encoder::FinishFile(HBE_STREAM) { return true; }

void TMMCustomMP3Encoder::ReleaseStream() {
  if (stream_ == 0) return;
  const HBE_STREAM Stream = stream_;
  stream_ = 0;
  Library().beCloseStream(Stream);
  if (!writeFailed_ && !FinishFile(Stream)) writeFailed_ = true;
}

void TMMCustomMP3Encoder::Close() {
  std::exception_ptr Failure;
  if (opened_ && !closing_) {
    closing_ = true;
    const bool FailedBefore = writeFailed_;
    try {
      Stop();
    } catch (...) {
      Failure = std::current_exception();
    }
    // Stop emptied the queue; the worker goes before the file and the stream it used.
    EndWorker();
    CloseOutput();
    ReleaseStream();
    output_ = {};
    chunks_ = {};
    waiting_ = 0;
    opened_ = false;
    encoding_ = false;
    closing_ = false;
    // A file that could not be completed (the last buffered bytes, the header, the tag) is
    // reported like a failed write.
    if (writeFailed_ && !FailedBefore && !Failure) Failure = std::make_exception_ptr(Exception("Unable to write file"));
  }
  TMMDSPComponent::Close();
  if (Failure) std::rethrow_exception(Failure);
}

void TMMCustomMP3Encoder::FailWrite() {
  writeFailed_ = true;
  if (!closing_) {
    try {
      Close();
    } catch (...) {
      // The write failure is what gets reported.
    }
  }
  throw Exception("Unable to write file");
}
