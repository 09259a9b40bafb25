// The exported mpeg_ functions. Handles index a process-wide table and are never reused, so a
// stale handle is refused rather than reaching freed memory.

#include <map>
#include <memory>
#include <mutex>

#include "outside/include/mpeg_decoder_api.h"
#include "outside/mpegdec/mpeg_decoder.h"

#define MPEG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A decoder plus the change callback and the user data that mpeg_SetFileName passes back to it.
struct Entry {
  MpegDecoder Decoder;
  MPEG_CHANGE_CALLBACK Callback = nullptr;
  void* UserData = nullptr;
};

class HandleTable {
 public:
  static HandleTable& Instance() {
    static HandleTable Table;
    return Table;
  }
  MPEG_HANDLE Add(std::shared_ptr<Entry> New) {
    std::lock_guard Guard(Lock_);
    // Next_ only increases; once it wraps to 0, no more handles are handed out, so a handle is
    // never reused.
    if (Next_ == 0) return 0;
    const MPEG_HANDLE Handle = Next_++;
    Entries_.emplace(Handle, std::move(New));
    return Handle;
  }
  // Returns a shared copy, so an entry stays alive for a call in progress even after mpeg_Done
  // removes it.
  std::shared_ptr<Entry> Find(MPEG_HANDLE Handle) {
    std::lock_guard Guard(Lock_);
    const auto It = Entries_.find(Handle);
    return It == Entries_.end() ? nullptr : It->second;
  }
  std::shared_ptr<Entry> Remove(MPEG_HANDLE Handle) {
    std::lock_guard Guard(Lock_);
    const auto It = Entries_.find(Handle);
    if (It == Entries_.end()) return nullptr;
    auto Found = std::move(It->second);
    Entries_.erase(It);
    return Found;
  }

 private:
  std::mutex Lock_;
  MPEG_HANDLE Next_ = 1;
  std::map<MPEG_HANDLE, std::shared_ptr<Entry>> Entries_;
};

// Runs Action on the handle's decoder under its lock; Unknown for a handle not in the table.
template <typename F>
int32_t WithDecoder(MPEG_HANDLE Handle, F Action, int32_t Unknown = MPEG_ERR_INVALID_HANDLE) {
  const auto Found = HandleTable::Instance().Find(Handle);
  if (!Found) return Unknown;
  // Every decoder call goes through the decoder's own lock, so calls on one handle run one at a
  // time, while different handles run in parallel.
  std::lock_guard Guard(Found->Decoder.Lock);
  return Action(Found->Decoder);
}

const char* ErrorText(int32_t Code) {
  // Negative codes, as the read functions return, map to the same text as their positive form; for
  // example, -5 and 5 give the same text.
  switch (Code < 0 ? -Code : Code) {
    case MPEG_ERR_NONE: return "No error";
    case MPEG_ERR_INVALID_HANDLE: return "Invalid decoder handle";
    case MPEG_ERR_BAD_PARAMETER: return "Invalid parameter";
    case MPEG_ERR_CANNOT_OPEN: return "Unable to open the file";
    case MPEG_ERR_NOT_MPEG: return "The file holds no MPEG audio stream";
    case MPEG_ERR_NO_FILE: return "No file loaded";
    case MPEG_ERR_NOT_OPEN: return "The file is not open";
    case MPEG_ERR_FILE_OPEN: return "Not allowed while the file is open";
    case MPEG_ERR_BAD_POSITION: return "Position beyond the end of the stream";
    case MPEG_ERR_DECODE: return "The stream cannot be decoded";
    case MPEG_ERR_NOT_SUPPORTED: return "Not supported";
    case MPEG_ERR_OUT_OF_MEMORY: return "Out of memory";
    case MPEG_ERR_CHANGED: return "The file no longer holds the stream it was read as";
    // An unknown code gives null, which mpeg_GetErrorText reports as a bad parameter.
    default: return nullptr;
  }
}

}  // namespace

MPEG_EXPORT int32_t mpeg_Version(void) { return MPEG_VERSION; }

MPEG_EXPORT MPEG_HANDLE mpeg_Init(int32_t* Value, MPEG_CHANGE_CALLBACK Callback, void* UserData) {
  static std::once_flag Initialised;
  // call_once runs library-wide initialisation once per process, even when several threads create
  // handles at the same time.
  std::call_once(Initialised, [] { mpg123_init(); });
  auto New = std::make_shared<Entry>();
  New->Callback = Callback;
  New->UserData = UserData;
  const MPEG_HANDLE Handle = HandleTable::Instance().Add(std::move(New));
  // A zero handle means the table has run out of handles, reported as out of memory. Value is
  // optional.
  if (Value != nullptr) *Value = Handle == 0 ? MPEG_ERR_OUT_OF_MEMORY : MPEG_ERR_NONE;
  return Handle;
}

MPEG_EXPORT int32_t mpeg_Done(MPEG_HANDLE* Handle) {
  if (Handle == nullptr) return MPEG_ERR_BAD_PARAMETER;
  // The entry is removed before clearing, so no new call can reach it. The lock then waits for any
  // call still running on it.
  const auto Found = HandleTable::Instance().Remove(*Handle);
  if (!Found) return MPEG_ERR_INVALID_HANDLE;
  {
    std::lock_guard Guard(Found->Decoder.Lock);
    Found->Decoder.Clear();
  }
  *Handle = 0;
  return MPEG_ERR_NONE;
}

MPEG_EXPORT int32_t mpeg_SetDecryptCallback(MPEG_HANDLE Handle, MPEG_DECRYPT_CALLBACK Callback,
                                            void*) {
  return WithDecoder(Handle, [&](MpegDecoder&) {
    // Only clearing the callback is accepted; the user data is ignored.
    return Callback == nullptr ? MPEG_ERR_NONE : MPEG_ERR_NOT_SUPPORTED;
  });
}

MPEG_EXPORT int32_t mpeg_SetDecryptMode(MPEG_HANDLE Handle, uint8_t Mode) {
  return WithDecoder(Handle, [&](MpegDecoder&) {
    return Mode == 0 ? MPEG_ERR_NONE : MPEG_ERR_NOT_SUPPORTED;
  });
}

MPEG_EXPORT int32_t mpeg_Clear(MPEG_HANDLE Handle) {
  return WithDecoder(Handle, [](MpegDecoder& D) {
    D.Clear();
    return MPEG_ERR_NONE;
  });
}

MPEG_EXPORT int32_t mpeg_SetTrailingHeader(MPEG_HANDLE Handle, int32_t Bytes) {
  return WithDecoder(Handle, [&](MpegDecoder& D) { return D.SetTrailingHeader(Bytes); });
}

MPEG_EXPORT int32_t mpeg_SetFileOffset(MPEG_HANDLE Handle, int32_t) {
  // Always unsupported for a known handle; an unknown handle still gives MPEG_ERR_INVALID_HANDLE.
  return WithDecoder(Handle, [](MpegDecoder&) { return MPEG_ERR_NOT_SUPPORTED; });
}

MPEG_EXPORT int32_t mpeg_SetExactPosition(MPEG_HANDLE Handle, int32_t On) {
  return WithDecoder(Handle, [&](MpegDecoder& D) {
    D.SetExact(On != 0);
    return MPEG_ERR_NONE;
  });
}

MPEG_EXPORT int32_t mpeg_SetFileName(MPEG_HANDLE Handle, const char* Name) {
  const auto Found = HandleTable::Instance().Find(Handle);
  if (!Found) return MPEG_ERR_INVALID_HANDLE;
  int32_t Code;
  {
    std::lock_guard Guard(Found->Decoder.Lock);
    Code = Found->Decoder.SetFileName(Name);
  }
  // Outside the lock: the callback reads the new file's information through this handle.
  if (Code == MPEG_ERR_NONE && Found->Callback != nullptr) Found->Callback(Handle, Found->UserData);
  return Code;
}

MPEG_EXPORT int32_t mpeg_GetFileName(MPEG_HANDLE Handle, char* Buffer, int32_t Size) {
  // The buffer is checked before the handle is looked up, so a bad buffer gives
  // MPEG_ERR_BAD_PARAMETER even for an unknown handle.
  if (Buffer == nullptr || Size <= 0) return MPEG_ERR_BAD_PARAMETER;
  return WithDecoder(Handle, [&](MpegDecoder& D) {
    const std::string& Name = D.FileName();
    // The name is cut to fit and always null-terminated. For example, "a.mp3" with Size 4 gives
    // "a.m", and Size 1 gives an empty string.
    const size_t Length = std::min(Name.size(), static_cast<size_t>(Size - 1));
    Name.copy(Buffer, Length);
    Buffer[Length] = 0;
    return MPEG_ERR_NONE;
  });
}

// An unknown handle has nothing loaded.
MPEG_EXPORT int32_t mpeg_GetEmpty(MPEG_HANDLE Handle) {
  return WithDecoder(Handle, [](MpegDecoder& D) { return D.Empty() ? 1 : 0; }, 1);
}

MPEG_EXPORT int32_t mpeg_GetFileInfo(MPEG_HANDLE Handle, MPEG_FILE_INFO* Info) {
  if (Info == nullptr) return MPEG_ERR_BAD_PARAMETER;
  return WithDecoder(Handle, [&](MpegDecoder& D) { return D.GetInfo(*Info); });
}

MPEG_EXPORT int32_t mpeg_SetChannelMode(MPEG_HANDLE Handle, int32_t Mode) {
  return WithDecoder(Handle, [&](MpegDecoder& D) { return D.SetChannelMode(Mode); });
}

MPEG_EXPORT int32_t mpeg_GetChannelMode(MPEG_HANDLE Handle, int32_t* Mode) {
  if (Mode == nullptr) return MPEG_ERR_BAD_PARAMETER;
  return WithDecoder(Handle, [&](MpegDecoder& D) {
    *Mode = D.ChannelMode();
    return MPEG_ERR_NONE;
  });
}

MPEG_EXPORT int32_t mpeg_SetPosition(MPEG_HANDLE Handle, int32_t Frame) {
  return WithDecoder(Handle, [&](MpegDecoder& D) { return D.SetPosition(Frame); });
}

// An unknown handle is at frame 0.
MPEG_EXPORT int32_t mpeg_GetPosition(MPEG_HANDLE Handle) {
  return WithDecoder(Handle, [](MpegDecoder& D) { return D.Position(); }, 0);
}

MPEG_EXPORT int32_t mpeg_OpenFile(MPEG_HANDLE Handle) {
  return WithDecoder(Handle, [](MpegDecoder& D) { return D.Open(); });
}

MPEG_EXPORT int32_t mpeg_OpenFileDescriptor(MPEG_HANDLE Handle, int32_t Fd) {
  // A negative descriptor is refused before the handle is looked up.
  if (Fd < 0) return MPEG_ERR_BAD_PARAMETER;
  return WithDecoder(Handle, [&](MpegDecoder& D) { return D.Open(Fd); });
}

MPEG_EXPORT int32_t mpeg_CheckFile(MPEG_HANDLE Handle) {
  return WithDecoder(Handle, [](MpegDecoder& D) { return D.Check(); });
}

MPEG_EXPORT int32_t mpeg_CheckRead(MPEG_HANDLE Handle) {
  return WithDecoder(Handle, [](MpegDecoder& D) { return D.CheckRead(); });
}

MPEG_EXPORT int32_t mpeg_CloseFile(MPEG_HANDLE Handle) {
  return WithDecoder(Handle, [](MpegDecoder& D) { return D.Close(); });
}

MPEG_EXPORT int32_t mpeg_ResetFile(MPEG_HANDLE Handle) {
  return WithDecoder(Handle, [](MpegDecoder& D) { return D.Reset(); });
}

MPEG_EXPORT int32_t mpeg_ReadDataBytes(MPEG_HANDLE Handle, void* Buffer, int32_t Count) {
  return WithDecoder(
      Handle, [&](MpegDecoder& D) { return D.Read(static_cast<uint8_t*>(Buffer), Count); }, -MPEG_ERR_INVALID_HANDLE);
}

MPEG_EXPORT int32_t mpeg_ReadDataBytesEx(MPEG_HANDLE, void*, int32_t, int32_t*) {
  // Always refused, whatever the handle.
  return -MPEG_ERR_NOT_SUPPORTED;
}

// Takes no lock: it must reach a read that holds it.
MPEG_EXPORT int32_t mpeg_AbortReadData(MPEG_HANDLE Handle) {
  // The table lookup still keeps the entry alive while Abort runs.
  const auto Found = HandleTable::Instance().Find(Handle);
  if (!Found) return MPEG_ERR_INVALID_HANDLE;
  Found->Decoder.Abort();
  return MPEG_ERR_NONE;
}

// An unknown handle has nothing more to read.
MPEG_EXPORT int32_t mpeg_GetDone(MPEG_HANDLE Handle) {
  return WithDecoder(Handle, [](MpegDecoder& D) { return D.Done() ? 1 : 0; }, 1);
}

MPEG_EXPORT int32_t mpeg_ScanFile(MPEG_HANDLE Handle, int32_t, int32_t, int32_t) {
  // The scan range and options are ignored; both scan entry points make the same call.
  return WithDecoder(Handle, [](MpegDecoder& D) { return D.Scan(); });
}

MPEG_EXPORT int32_t mpeg_ScanFileEx(MPEG_HANDLE Handle, int32_t, int32_t) {
  return WithDecoder(Handle, [](MpegDecoder& D) { return D.Scan(); });
}

// Would rewrite a user's file in a format nothing reads; refused.
MPEG_EXPORT int32_t mpeg_EncryptFile(MPEG_HANDLE Handle, const char*, int32_t, int32_t, int32_t) {
  return WithDecoder(Handle, [](MpegDecoder&) { return MPEG_ERR_NOT_SUPPORTED; });
}

MPEG_EXPORT int32_t mpeg_ReadID3Tag(MPEG_HANDLE Handle, uint8_t* Tag128) {
  // Returns 0 for a null buffer, an unknown handle or a failed read, and 1 when the tag was read.
  if (Tag128 == nullptr) return 0;
  return WithDecoder(Handle, [&](MpegDecoder& D) { return D.ReadId3v1(Tag128) ? 1 : 0; }, 0);
}

MPEG_EXPORT int32_t mpeg_GetErrorText(int32_t Code, char* Buffer, int32_t Size) {
  const char* Text = ErrorText(Code);
  // The code is checked before the buffer, so an unknown code gives MPEG_ERR_BAD_PARAMETER even
  // with a valid buffer.
  if (Text == nullptr || Buffer == nullptr || Size <= 0) return MPEG_ERR_BAD_PARAMETER;
  const std::string_view View(Text);
  // The text is truncated and terminated the same way as in mpeg_GetFileName.
  const size_t Length = std::min(View.size(), static_cast<size_t>(Size - 1));
  View.copy(Buffer, Length);
  Buffer[Length] = 0;
  return MPEG_ERR_NONE;
}
