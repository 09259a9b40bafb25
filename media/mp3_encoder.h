#pragma once
// What the two MP3 encoder sinks share: the binding of an encoder library with the be*
// stream interface, the MPEG layer-3 wave format record of the WAV wrapper, and the sink
// itself, which cuts the 16-bit PCM pushed into it into the library's chunks and writes
// the encoded bytes raw (an ".mp3" byte stream) or into a WAV file.
//
// A sink that cannot write (the disk lacks the room for the block plus 10240 bytes, or
// refuses a write) closes itself, marks GetWriteFailed and raises "Unable to write file"
// from the BufferReady, Stop or Close that failed, or that came first after a write of
// the worker failed (Close also when the file could not be completed), so the driver's
// error path sees it and no truncated file is reported as done. Close is safe to call
// again from inside itself.
//
// Threads: BufferReady runs on the pushing driver's thread; Open, Start, Stop and Close
// come through the driver's propagation on the main thread (Close also on the pushing
// thread, after a failed write). The chain keeps these calls from overlapping. The
// encoding runs beside them on the sink's own worker (TMMEncoderThread, started by Open,
// joined by Close), so the driver pulls its next buffer while the last one is encoded:
// - BufferReady copies the PCM into a ring of chunks made at Open (nothing is allocated
//   after it) and hands every full chunk to the worker; when all chunks are taken it
//   waits until the worker has freed a batch of them (RefillChunks), and the worker wakes
//   it only then, not for every chunk it finishes: a pusher much faster than the library
//   would otherwise cost a wake-up of each thread per chunk.
// - The worker encodes the chunks in the order they came, writes them and hands the
//   encoded bytes on (EncodedBytes), all on its own thread.
// - Stop waits until the worker has encoded every queued chunk, then encodes the rest and
//   flushes the stream on the calling thread; nothing is encoded after it has returned.
// - What fails on the worker (a refused write, the library, a handler of the encoded
//   bytes) is kept, the chunks after it are dropped, and the next BufferReady, Stop or
//   Close raises it on its own thread; a refused write then closes the sink there.
// - A wait of the main thread for the worker serves the main queue, so a handler on the
//   worker that synchronises with the main thread cannot deadlock with it. Handlers on
//   the worker must not call the chain's operations, which belong to the main thread.
// Library loading is serialised by the binding.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dsp_component.h"
#include "engine/dsp_thread.h"
#include "media/wave_object.h"
#include "outside/include/mp3_encoder_api.h"
#include "platform/win/sync.h"
#include "platform/win/types.h"

constexpr WORD WAVE_FORMAT_MPEGLAYER3_TAG = 0x0055;

#pragma pack(push, 1)
// The format record of MPEG layer-3 data in a WAV file.
struct TMMMP3WaveFormat {
  WAVEFORMATEX wfx;
  WORD wID;
  DWORD fdwFlags;
  WORD nBlockSize;
  WORD nFramesPerBlock;
  WORD nCodecDelay;
};
#pragma pack(pop)
static_assert(sizeof(TMMMP3WaveFormat) == 30);
static_assert(offsetof(TMMMP3WaveFormat, fdwFlags) == 20);
static_assert(offsetof(TMMMP3WaveFormat, nCodecDelay) == 28);

// One encoder library, loaded by its Windows name through LoadLibrary on first use and
// kept until Unload. Any thread.
class TMMEncoderLibrary {
 public:
  // The interface version a library must report through beVersion: older ones lose the
  // finished tag frame at beCloseStream, which the sinks write after closing the stream.
  static constexpr std::uint8_t MinInterfaceMajor = 1;

  // WithTagFunctions: also resolve the optional beWriteVBRHeader and beWriteInfoTag.
  TMMEncoderLibrary(std::string Name, bool WithTagFunctions);
  TMMEncoderLibrary(const TMMEncoderLibrary&) = delete;
  TMMEncoderLibrary& operator=(const TMMEncoderLibrary&) = delete;

  // True when loaded. A library that is missing, lacks one of the five required entries
  // or reports an older interface is let go again and gives false; the next call tries
  // again.
  bool Load();
  // Frees the library when it was loaded.
  void Unload();
  const std::string& GetName() const { return name_; }

  BEINITSTREAM beInitStream = nullptr;
  BEENCODECHUNK beEncodeChunk = nullptr;
  BEDEINITSTREAM beDeinitStream = nullptr;
  BECLOSESTREAM beCloseStream = nullptr;
  BEVERSION beVersion = nullptr;
  BEWRITEVBRHEADER beWriteVBRHeader = nullptr;
  BEWRITEINFOTAG beWriteInfoTag = nullptr;

 private:
  void Clear();

  std::mutex lock_;
  std::string name_;
  bool withTagFunctions_;
  HMODULE module_ = nullptr;
};

class TMMEncoderThread;

// What the sink writes: the MP3 data in a WAV file, or the bare byte stream.
enum class TMMMP3FileType { ftWAV, ftRAW };

class TMMCustomMP3Encoder : public TMMDSPComponent {
 public:
  explicit TMMCustomMP3Encoder(TComponent* AOwner);
  ~TMMCustomMP3Encoder() override;
  std::string ClassName() const override { return "TMMCustomMP3Encoder"; }

  bool PublishesLink(std::string_view Name) const override { return IsLinkName(Name, TMMLinks::Input); }

  const std::string& GetFileName() const { return fileName_; }
  // A different name while open raises "Change to property while device was open".
  void SetFileName(const std::string& Value);
  bool IsOpened() const { return opened_; }
  // Default ftRAW. Refused while open ("Change to property while device was open").
  TMMMP3FileType GetFileType() const { return wavOutput_ ? TMMMP3FileType::ftWAV : TMMMP3FileType::ftRAW; }
  void SetFileType(TMMMP3FileType Value);
  // Flags of the stream's frame headers; they take effect at the next Open.
  bool GetCopyright() const { return copyright_; }
  void SetCopyright(bool Value) { copyright_ = Value; }
  bool GetPrivat() const { return privat_; }
  void SetPrivat(bool Value) { privat_ = Value; }
  bool GetCRC() const { return crc_; }
  void SetCRC(bool Value) { crc_ = Value; }
  bool GetOriginal() const { return original_; }
  void SetOriginal(bool Value) { original_ = Value; }
  // Since the last Open: a write failed or the file could not be completed.
  bool GetWriteFailed() const { return writeFailed_; }
  // Why a write failed, as an errno value (ENOSPC when the disk lacked the room); 0 when
  // none failed or the file's completion did.
  int GetWriteError() const { return writeError_.load(); }

  // Why the sink can't encode input of Format, in plain words ("three channels: only mono
  // and stereo can be encoded"); empty when it can: mono or stereo 16-bit PCM (extensible
  // too); the Blade sink narrows the rates.
  virtual std::string FormatRefusal(const WAVEFORMATEX& Format) const;

  void Open() override;
  void Close() override;
  void Start() override;
  void Stop() override;
  void BufferReady(PWaveHdr lpWaveHdr) override;

  // Whether the disk holding FileName has Bytes free for the caller. Tests put a fake in
  // place; the result is the one in use before.
  using TFreeSpaceCheck = bool (*)(const std::string& FileName, std::int64_t Bytes);
  static TFreeSpaceCheck SetFreeSpaceCheck(TFreeSpaceCheck Check);

 protected:
  void BeforeDestruction() override;

  virtual TMMEncoderLibrary& Library() const = 0;
  virtual std::string LoadFailureText() const = 0;
  // The Blade sink does nothing without a file.
  virtual bool NeedsFileName() const { return false; }
  virtual void FillConfig(BE_CONFIG& Config, const WAVEFORMATEX& Format) const = 0;
  virtual TMMMP3WaveFormat CreateMP3WaveFormat(const WAVEFORMATEX& Format) const = 0;
  // Encoded bytes after they went to the file (or when there is no file).
  virtual void EncodedBytes(std::uint8_t* Data, std::uint32_t Count);
  // After the stream closed, with the file complete; false when the tag could not be
  // written.
  virtual bool FinishFile(HBE_STREAM Stream);
  // Cuts one pushed buffer into chunks for the worker; false when nothing was done with
  // it. Raises first what failed on the worker since the last call.
  bool EncodeBuffer(PWaveHdr lpWaveHdr);
  std::uint32_t GetOutputBufferSize() const { return outputBufferSize_; }

 private:
  friend class TMMEncoderThread;
  // Chunks in the ring between the pushing thread and the worker: about 1.7 s of 44.1 kHz
  // stereo audio, so a pusher held up for a moment (by the chain's other threads) does not
  // leave the worker without work.
  static constexpr std::uint32_t RingChunks = 64;
  // How many chunks a pusher that found the ring full waits to see freed before it goes on.
  static constexpr std::uint32_t RefillChunks = RingChunks / 4;

  void OpenStream(const WAVEFORMATEX& Format);
  void CreateOutput(const WAVEFORMATEX& Format);
  void CloseOutput();
  bool WriteOutput(const std::uint8_t* Data, std::uint32_t Count);
  // The WAV wrapper's average rate as the stream really ran: what a reader derives the
  // length from. Once the wrapper is closed.
  void FinishWrapperRate();
  // The wrapper's fact chunk := the sample frames of the stream in its data chunk, which
  // starts at Data in the file whose first bytes are Head.
  void WriteWrapperFrames(int Fd, const std::uint8_t* Head, std::size_t Data, std::int64_t FrameSamples);
  // Keeps the first reason a write failed.
  void NoteWriteError(int Error);
  // Encodes and hands on the bytes; false when they could not be written.
  bool EncodeChunk(const std::uint8_t* Pcm, std::uint32_t Samples);
  bool Emit(std::uint32_t Count);
  // Closes the sink, marks the failure and raises.
  [[noreturn]] void FailWrite();
  void ReleaseStream();

  void StartWorker();
  void EndWorker();
  std::uint8_t* Chunk(std::uint32_t Index) { return chunks_.data() + static_cast<std::size_t>(Index) * chunkBytes_; }
  // Hands the filled chunk to the worker and moves on to the next one.
  void QueueChunk();
  // Returns once at most Queued chunks wait for the worker or are being encoded: the
  // number that do then.
  std::uint32_t WaitForQueue(std::uint32_t Queued);
  // On the worker: encodes every queued chunk in order.
  void EncodeQueued();
  // On the caller's thread: raises what failed on the worker (a refused write through
  // FailWrite, once).
  void RaiseWorkerFailure();

  bool copyright_ = false;
  bool privat_ = false;
  bool crc_ = false;
  bool original_ = false;
  int fd_ = -1;
  std::unique_ptr<TMMWave> wave_;
  // The format record the WAV wrapper was created with.
  TMMMP3WaveFormat wrapper_{};
  std::string fileName_;
  bool wavOutput_ = false;
  bool opened_ = false;
  bool encoding_ = false;
  bool flushed_ = false;
  bool closing_ = false;
  bool writeFailed_ = false;
  // Set by the thread whose write failed (the worker or the caller).
  std::atomic<int> writeError_{0};
  // PCM bytes taken and encoded bytes written since Open, for the wrapper's rate.
  std::int64_t pcmBytes_ = 0;
  std::int64_t streamBytes_ = 0;
  std::uint32_t samplesPerChunk_ = 0;
  std::uint32_t chunkBytes_ = 0;
  // RingChunks chunks. The pushing thread fills fillChunk_ (waiting_ bytes so far), the
  // worker encodes from encodeChunk_; the ones between are queued.
  std::vector<std::uint8_t> chunks_;
  std::uint32_t fillChunk_ = 0;
  // Chunks from fillChunk_ on that the pushing thread has seen free (the worker may have
  // freed more since); it waits for the worker only when none is left.
  std::uint32_t freeChunks_ = 0;
  std::uint32_t encodeChunk_ = 0;
  // The worker's output buffer; the calling thread uses it only once the queue is empty.
  std::uint32_t outputBufferSize_ = 0;
  std::vector<std::uint8_t> output_;
  std::uint32_t waiting_ = 0;
  HBE_STREAM stream_ = 0;

  // Guards the three fields below it.
  TCriticalSection queueLock_;
  // Full chunks handed to the worker and not yet done with.
  std::uint32_t queued_ = 0;
  // The worker signals chunkDoneEvent_ once queued_ is down to this: the mark a waiting
  // thread asked for, or 0 (the queue drained) while none waits.
  std::uint32_t wakeAt_ = 0;
  // A write the worker made was refused; it writes nothing more until the next Open.
  bool workerWriteFailed_ = false;
  // Anything else that failed on the worker, until raised; the worker skips chunks
  // meanwhile.
  std::exception_ptr workerFailure_;
  TSyncEvent workEvent_{false, false};
  TSyncEvent chunkDoneEvent_{false, false};
  TSyncEvent terminateEvent_{false, false};
  // Declared after the events it waits on, so it is joined before they go.
  std::unique_ptr<TMMEncoderThread> worker_;
};

// The sink's worker: encodes the queued chunks each time the work event is signalled.
class TMMEncoderThread : public TMMDSPThread {
 public:
  explicit TMMEncoderThread(TMMCustomMP3Encoder* Encoder);
  ~TMMEncoderThread() override;

 protected:
  void Run() override;

 private:
  TMMCustomMP3Encoder* encoder_;
};
