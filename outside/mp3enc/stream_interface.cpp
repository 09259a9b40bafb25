// The exported be* functions. Streams live in a process-wide table under handles that are
// never reused, so a stale or foreign handle is refused instead of reaching freed memory.
// Each stream has its own lock: two callers may encode two streams at once.

#include <lame/lame.h>

#include <cstdarg>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "outside/include/mp3_encoder_api.h"
#include "outside/mp3enc/lame_settings.h"
#include "outside/mp3enc/tag_frame_patch.h"

// Marks the be* entry points as exported with C linkage even when the library is built with hidden
// visibility.
#define BE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Reported through beVersion as the interface version, separate from the engine version.
constexpr uint8_t InterfaceMajor = 1;
constexpr uint8_t InterfaceMinor = 0;
// Closed streams whose tag frame is still wanted; callers that never write it back would
// otherwise make the list grow without end.
constexpr size_t KeptTagFrames = 16;

// Discards all LAME error, debug and message output for a stream.
void Silent(const char*, va_list) {}

// One encoder context plus the sizes and flags that beInitStream derives from it. Every access
// after creation holds Lock.
struct Stream {
  std::mutex Lock;
  // Owned by the stream and released in the destructor, so a stream that fails configuration frees
  // its context when it goes out of scope.
  lame_t Lame = nullptr;
  int Channels = 2;
  bool WritesTagFrame = false;
  // Set only after a successful flush; from then on, encoding and flushing are refused and the tag
  // frame becomes available.
  bool Flushed = false;
  // The most 16-bit values, counted over all channels, that one beEncodeChunk call accepts.
  uint32_t ChunkValues = 0;
  uint32_t BufferSize = 0;

  ~Stream() {
    if (Lame != nullptr) lame_close(Lame);
  }

  // The finished tag frame; empty when the stream reserved none or was not flushed.
  std::vector<uint8_t> TagFrame() const {
    if (!WritesTagFrame || !Flushed) return {};
    // The first call, with no buffer, asks for the frame size. The second call fills the frame,
    // and a size mismatch gives an empty frame.
    std::vector<uint8_t> Frame(lame_get_lametag_frame(Lame, nullptr, 0));
    if (Frame.empty()) return Frame;
    if (lame_get_lametag_frame(Lame, Frame.data(), Frame.size()) != Frame.size()) return {};
    return Frame;
  }
};

struct ClosedStream {
  HBE_STREAM Handle;
  std::vector<uint8_t> TagFrame;
};

// Holds the open streams by handle and a short list of closed streams' tag frames. A single mutex
// guards both.
class StreamTable {
 public:
  static StreamTable& Instance() {
    static StreamTable Table;
    return Table;
  }

  HBE_STREAM Add(std::shared_ptr<Stream> New) {
    std::lock_guard Guard(Lock_);
    // Next_ only ever increases, so a handle is never handed out twice. After 0xFFFFFFFF it wraps
    // to 0, and from then on every Add fails.
    if (Next_ == 0) return 0;  // all 2^32 - 1 handles handed out
    const HBE_STREAM Handle = Next_++;
    Open_.emplace(Handle, std::move(New));
    return Handle;
  }

  // Returns a shared copy, so a stream stays alive for a caller using it even if another thread
  // removes it meanwhile.
  std::shared_ptr<Stream> Find(HBE_STREAM Handle) {
    std::lock_guard Guard(Lock_);
    const auto It = Open_.find(Handle);
    return It == Open_.end() ? nullptr : It->second;
  }

  std::shared_ptr<Stream> Remove(HBE_STREAM Handle) {
    std::lock_guard Guard(Lock_);
    const auto It = Open_.find(Handle);
    if (It == Open_.end()) return nullptr;
    auto Found = std::move(It->second);
    Open_.erase(It);
    return Found;
  }

  void KeepClosed(HBE_STREAM Handle, std::vector<uint8_t> Frame) {
    std::lock_guard Guard(Lock_);
    Closed_.push_back({Handle, std::move(Frame)});
    // Once the list is full, the oldest entry is dropped; with a cap of 16, the 17th close loses
    // the first frame.
    if (Closed_.size() > KeptTagFrames) Closed_.pop_front();
  }

  // False when the handle was never closed here (or was dropped from the list).
  bool TakeClosed(HBE_STREAM Handle, std::vector<uint8_t>& Frame) {
    std::lock_guard Guard(Lock_);
    for (auto It = Closed_.begin(); It != Closed_.end(); ++It) {
      if (It->Handle != Handle) continue;
      // The entry is removed, so a second request for the same closed handle fails as an invalid
      // handle.
      Frame = std::move(It->TagFrame);
      Closed_.erase(It);
      return true;
    }
    return false;
  }

  bool LastClosed(HBE_STREAM& Handle) {
    std::lock_guard Guard(Lock_);
    if (Closed_.empty()) return false;
    // The newest entry is only peeked at; WriteTag's TakeClosed removes it later.
    Handle = Closed_.back().Handle;
    return true;
  }

 private:
  std::mutex Lock_;
  HBE_STREAM Next_ = 1;
  std::map<HBE_STREAM, std::shared_ptr<Stream>> Open_;
  std::deque<ClosedStream> Closed_;
};

BE_ERR WriteTag(HBE_STREAM Handle, const char* FileName) {
  if (FileName == nullptr) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  std::vector<uint8_t> Frame;
  // An open stream is asked first, so a flushed but not yet closed stream can also have its tag
  // written.
  if (auto Open = StreamTable::Instance().Find(Handle)) {
    std::lock_guard Guard(Open->Lock);
    Frame = Open->TagFrame();
  } else if (!StreamTable::Instance().TakeClosed(Handle, Frame)) {
    return BE_ERR_INVALID_HANDLE;
  }
  // No frame (none reserved, or not flushed) counts as success, and the file is not opened.
  if (Frame.empty()) return BE_ERR_SUCCESSFUL;
  return PatchTagFrame(FileName, Frame);
}

}  // namespace

BE_EXPORT BE_ERR beInitStream(BE_CONFIG* pbeConfig, uint32_t* dwSamples, uint32_t* dwBufferSize,
                              HBE_STREAM* phbeStream) {
  // Every output pointer is checked before any context is created.
  if (pbeConfig == nullptr || dwSamples == nullptr || dwBufferSize == nullptr ||
      phbeStream == nullptr)
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  auto New = std::make_shared<Stream>();
  New->Lame = lame_init();
  if (New->Lame == nullptr) return BE_ERR_NO_MORE_HANDLES;
  lame_set_errorf(New->Lame, Silent);
  lame_set_debugf(New->Lame, Silent);
  lame_set_msgf(New->Lame, Silent);
  EncoderSetup Setup;
  const BE_ERR Result = ConfigureEncoder(New->Lame, *pbeConfig, Setup);
  // On failure the new stream is dropped here, and its destructor closes the LAME context.
  if (Result != BE_ERR_SUCCESSFUL) return Result;
  New->Channels = Setup.Channels;
  New->WritesTagFrame = Setup.WritesTagFrame;
  const uint32_t FrameSize = static_cast<uint32_t>(lame_get_framesize(New->Lame));
  // Example: an MPEG-1 stereo stream with 1152 samples per frame takes 2304 values per chunk.
  New->ChunkValues = FrameSize * static_cast<uint32_t>(New->Channels);
  // The worst case for one chunk (and for the flush) by the encoder's own rule.
  New->BufferSize = (FrameSize * 5 + 3) / 4 + 7200;
  const uint32_t Samples = New->ChunkValues;
  const uint32_t BufferSize = New->BufferSize;
  // The sizes are copied out before New is moved into the table. The caller's outputs are written
  // only once a handle exists.
  const HBE_STREAM Handle = StreamTable::Instance().Add(std::move(New));
  if (Handle == 0) return BE_ERR_NO_MORE_HANDLES;
  *dwSamples = Samples;
  *dwBufferSize = BufferSize;
  *phbeStream = Handle;
  return BE_ERR_SUCCESSFUL;
}

BE_EXPORT BE_ERR beEncodeChunk(HBE_STREAM hbeStream, uint32_t nSamples, const int16_t* pSamples,
                               uint8_t* pOutput, uint32_t* pdwOutput) {
  const auto Found = StreamTable::Instance().Find(hbeStream);
  if (!Found) return BE_ERR_INVALID_HANDLE;
  std::lock_guard Guard(Found->Lock);
  // A flushed stream is refused as if its handle were unknown, though it stays in the table until
  // beCloseStream.
  if (Found->Flushed) return BE_ERR_INVALID_HANDLE;
  if (pdwOutput == nullptr || pOutput == nullptr || (nSamples > 0 && pSamples == nullptr))
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  // nSamples counts interleaved values, so the limit is ChunkValues, not a frame count.
  if (nSamples > Found->ChunkValues) return BE_ERR_BUFFER_TOO_SMALL;
  *pdwOutput = 0;
  // A trailing half frame of a stereo stream cannot be encoded and is dropped.
  const int Frames = static_cast<int>(nSamples) / Found->Channels;
  const int BufferSize = static_cast<int>(Found->BufferSize);
  // The interleaved call takes a non-const pointer, hence the const_cast. For mono, the same
  // buffer is passed as both the left and right input.
  const int Written =
      Found->Channels == 2
          ? lame_encode_buffer_interleaved(Found->Lame, const_cast<short*>(pSamples), Frames,
                                           pOutput, BufferSize)
          : lame_encode_buffer(Found->Lame, pSamples, pSamples, Frames, pOutput, BufferSize);
  // LAME's -1 means the output buffer was too small; any other negative code is reported as an
  // encoder failure.
  if (Written < 0) return Written == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_ENCODER_FAILURE;
  *pdwOutput = static_cast<uint32_t>(Written);
  return BE_ERR_SUCCESSFUL;
}

BE_EXPORT BE_ERR beDeinitStream(HBE_STREAM hbeStream, uint8_t* pOutput, uint32_t* pdwOutput) {
  const auto Found = StreamTable::Instance().Find(hbeStream);
  if (!Found) return BE_ERR_INVALID_HANDLE;
  std::lock_guard Guard(Found->Lock);
  if (Found->Flushed) return BE_ERR_INVALID_HANDLE;
  if (pOutput == nullptr || pdwOutput == nullptr) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  *pdwOutput = 0;
  // The flush writes into the same BufferSize that beInitStream reported for each chunk.
  const int Written = lame_encode_flush(Found->Lame, pOutput, static_cast<int>(Found->BufferSize));
  if (Written < 0) return Written == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_ENCODER_FAILURE;
  // Flushed is set only after a successful flush, so a failed flush may be tried again.
  Found->Flushed = true;
  *pdwOutput = static_cast<uint32_t>(Written);
  return BE_ERR_SUCCESSFUL;
}

BE_EXPORT BE_ERR beCloseStream(HBE_STREAM hbeStream) {
  // The stream leaves the table first, so no new call can find it. A call that already holds it
  // keeps it alive until that call returns.
  const auto Found = StreamTable::Instance().Remove(hbeStream);
  if (!Found) return BE_ERR_INVALID_HANDLE;
  std::vector<uint8_t> Frame;
  {
    std::lock_guard Guard(Found->Lock);
    // Callers write the tag after closing, so the frame must outlive the encoder context.
    Frame = Found->TagFrame();
  }
  // The closed stream is recorded even when its frame is empty, so a later tag request succeeds
  // without doing anything.
  StreamTable::Instance().KeepClosed(hbeStream, std::move(Frame));
  return BE_ERR_SUCCESSFUL;
}

BE_EXPORT void beVersion(BE_VERSION* pbeVersion) {
  if (pbeVersion == nullptr) return;
  lame_version_t Engine{};
  get_lame_version_numerical(&Engine);
  pbeVersion->byDLLMajorVersion = InterfaceMajor;
  pbeVersion->byDLLMinorVersion = InterfaceMinor;
  // The engine's major and minor numbers are narrowed to one byte each.
  pbeVersion->byMajorVersion = static_cast<uint8_t>(Engine.major);
  pbeVersion->byMinorVersion = static_cast<uint8_t>(Engine.minor);
}

BE_EXPORT BE_ERR beWriteVBRHeader(const char* lpszFileName) {
  HBE_STREAM Last = 0;
  // Targets the most recently closed stream still in the list. Each call removes it, so a repeat
  // targets the stream closed before it.
  if (!StreamTable::Instance().LastClosed(Last)) return BE_ERR_INVALID_HANDLE;
  return WriteTag(Last, lpszFileName);
}

BE_EXPORT BE_ERR beWriteInfoTag(HBE_STREAM hbeStream, const char* lpszFileName) {
  // Works for an open stream or a closed one that is still in the list.
  return WriteTag(hbeStream, lpszFileName);
}
