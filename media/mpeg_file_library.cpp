/*
 * Loads the decoder library once per process under a mutex, resolves its entry points into one
 * shared function table, and hands out decoder handles whose live count keeps the library from
 * being freed. LoadMpegLibrary must return true before MpegLibrary, MpegInitHandle or the probes
 * use the table, and FreeMpegLibrary undoes the load only when no handle is counted. The probes
 * settle a RIFF WAVE file by its format tag. They ask the library about any other file through a
 * TProbeHandle that lives for one call.
 */
#include "media/mpeg_file_library.h"

#include <atomic>
#include <filesystem>
#include <mutex>

#include "media/library_binding.h"
#include "media/wave_io.h"

namespace {

// The process-wide binding: FailureShown and Handles sit beside the module, lock, Loaded flag and
// function table it inherits.
struct TBinding : TLibraryBinding<TMpegLibrary> {
  // Set once a load failure has been shown, so later failed loads return false silently;
  // FreeMpegLibrary clears it.
  bool FailureShown = false;
  // Decoder handles made through MpegInitHandle and not yet ended; atomic because handles come and
  // go on any thread while FreeMpegLibrary reads it under the lock.
  std::atomic<int> Handles{0};

  // Runs at static destruction; the module is left loaded while any handle still counts.
  ~TBinding() {
    if (Loaded && Handles == 0) FreeLibrary(Module);
  }
};

// A function-local static is made on first use, so no caller depends on the order in which statics
// are initialised.
TBinding& Binding() {
  static TBinding Instance;
  return Instance;
}

bool ResolveAll(HMODULE Module, TMpegLibrary& F) {
  // In the order of the library's interface; && stops at the first one missing.
  return Resolve(Module, "mpeg_Version", F.Version) && Resolve(Module, "mpeg_Init", F.Init) &&
         Resolve(Module, "mpeg_Done", F.Done) &&
         Resolve(Module, "mpeg_SetDecryptCallback", F.SetDecryptCallback) &&
         Resolve(Module, "mpeg_SetDecryptMode", F.SetDecryptMode) && Resolve(Module, "mpeg_Clear", F.Clear) &&
         Resolve(Module, "mpeg_SetTrailingHeader", F.SetTrailingHeader) &&
         Resolve(Module, "mpeg_SetFileOffset", F.SetFileOffset) &&
         Resolve(Module, "mpeg_SetExactPosition", F.SetExactPosition) &&
         Resolve(Module, "mpeg_SetFileName", F.SetFileName) &&
         Resolve(Module, "mpeg_GetFileName", F.GetFileName) && Resolve(Module, "mpeg_GetEmpty", F.GetEmpty) &&
         Resolve(Module, "mpeg_GetFileInfo", F.GetFileInfo) &&
         Resolve(Module, "mpeg_SetChannelMode", F.SetChannelMode) &&
         Resolve(Module, "mpeg_GetChannelMode", F.GetChannelMode) &&
         Resolve(Module, "mpeg_SetPosition", F.SetPosition) &&
         Resolve(Module, "mpeg_GetPosition", F.GetPosition) && Resolve(Module, "mpeg_OpenFile", F.OpenFile) &&
         Resolve(Module, "mpeg_OpenFileDescriptor", F.OpenFileDescriptor) &&
         Resolve(Module, "mpeg_CheckFile", F.CheckFile) && Resolve(Module, "mpeg_CheckRead", F.CheckRead) &&
         Resolve(Module, "mpeg_CloseFile", F.CloseFile) && Resolve(Module, "mpeg_ResetFile", F.ResetFile) &&
         Resolve(Module, "mpeg_ReadDataBytes", F.ReadDataBytes) &&
         Resolve(Module, "mpeg_ReadDataBytesEx", F.ReadDataBytesEx) &&
         Resolve(Module, "mpeg_AbortReadData", F.AbortReadData) && Resolve(Module, "mpeg_GetDone", F.GetDone) &&
         Resolve(Module, "mpeg_ScanFile", F.ScanFile) && Resolve(Module, "mpeg_ScanFileEx", F.ScanFileEx) &&
         Resolve(Module, "mpeg_EncryptFile", F.EncryptFile) && Resolve(Module, "mpeg_ReadID3Tag", F.ReadID3Tag) &&
         Resolve(Module, "mpeg_GetErrorText", F.GetErrorText);
}

// True, False, or "not RIFF WAVE" (-1): a WAV file is MPEG by its format tag alone.
int RiffWaveIsMpeg(const std::string& FileName) {
  TWaveIOInfo* Record = nullptr;
  // Any read error or a missing record gives -1, so the caller falls back to the library's probe.
  if (ReadWaveFileInfo(Record, FileName.c_str()) != WIOERR_NOERROR || Record == nullptr) return -1;
  const WAVEFORMATEX* F = Record->Format();
  // A record without a format counts as not MPEG (0), not as unreadable.
  const bool Mpeg = F && (F->wFormatTag == 0x50 || F->wFormatTag == 0x55);
  FreeWaveInfo(Record);
  return Mpeg ? 1 : 0;
}

bool NamesExistingFile(const std::string& FileName) {
  std::error_code Ec;
  // The error_code overload does not throw: an empty name, a missing path, an error or a directory
  // all give false.
  return !FileName.empty() && std::filesystem::is_regular_file(FileName, Ec);
}

// A short-lived handle with the file named; ended when it goes out of scope.
class TProbeHandle {
 public:
  // Needs the library bound, so callers run LoadMpegLibrary first. Each failed step returns early
  // with Named false, and a handle already made is still ended by the destructor.
  TProbeHandle(const std::string& FileName, TMMDecryptCallback DecryptCallback, void* DecryptData,
               BYTE DecryptMode) {
    const TMpegLibrary& L = MpegLibrary();
    std::int32_t Value = MpegInitDesignValue;
    handle_ = MpegInitHandle(Value, nullptr, nullptr);
    if (handle_ == 0 || Value != MPEG_ERR_NONE) return;
    // The decrypt settings go in before the name, since naming the file is when the library reads
    // its stream.
    if (DecryptCallback != nullptr) {
      if (L.SetDecryptCallback(handle_, reinterpret_cast<MPEG_DECRYPT_CALLBACK>(DecryptCallback), DecryptData) !=
              MPEG_ERR_NONE ||
          L.SetDecryptMode(handle_, DecryptMode) != MPEG_ERR_NONE)
        return;
    }
    // Named only when the library accepts the name and reports a stream (GetEmpty 0).
    named_ = L.SetFileName(handle_, FileName.c_str()) == MPEG_ERR_NONE && L.GetEmpty(handle_) == 0;
  }
  // MpegDoneHandle ignores a zero handle, so a failed init ends nothing.
  ~TProbeHandle() { MpegDoneHandle(handle_); }
  TProbeHandle(const TProbeHandle&) = delete;
  TProbeHandle& operator=(const TProbeHandle&) = delete;

  MPEG_HANDLE Handle() const { return handle_; }
  bool Named() const { return named_; }

 private:
  MPEG_HANDLE handle_ = 0;
  bool named_ = false;
};

}  // namespace

bool LoadMpegLibrary() {
  TBinding& B = Binding();
  // The unlocked test is the fast path; the second test under the lock keeps two threads from
  // binding at once.
  if (B.Loaded) return true;
  const char* Failure = nullptr;
  {
    std::lock_guard<std::mutex> Guard(B.Lock);
    if (B.Loaded) return true;
    const TLibraryBindResult Result = B.Bind("DOREZE32.DLL", ResolveAll, MPEG_VERSION_MIN);
    if (Result == TLibraryBindResult::Bound) return true;
    // Missing means the module could not be loaded; any other failure (too old, or a name
    // ResolveAll did not find) gets the version text.
    Failure = Result == TLibraryBindResult::Missing ? MpegLoadErrorText : MpegVersionErrorText;
    // Told once until the library is freed again; later failures stay silent.
    if (B.FailureShown) return false;
    B.FailureShown = true;
  }
  // Outside the binding's lock: the box may run a nested event loop that uses the library.
  TellLibraryFailure(Failure);
  return false;
}

const TMpegLibrary& MpegLibrary() { return Binding().Functions; }

bool FreeMpegLibrary() {
  TBinding& B = Binding();
  std::lock_guard<std::mutex> Guard(B.Lock);
  // A live handle still calls into the module, so freeing is refused and the binding stays as it
  // is.
  if (B.Handles > 0) return false;
  if (B.Loaded) {
    B.Loaded = false;
    // Zeroed so no pointer into the freed module stays in the table.
    B.Functions = TMpegLibrary{};
    FreeLibrary(B.Module);
    B.Module = nullptr;
  }
  // Cleared even when nothing was loaded, so the next failed load is shown again.
  B.FailureShown = false;
  return true;
}

MPEG_HANDLE MpegInitHandle(std::int32_t& Value, MPEG_CHANGE_CALLBACK Callback, void* UserData) {
  TBinding& B = Binding();
  // Counted before Init runs, so FreeMpegLibrary refuses while the handle is being made; a failed
  // Init gives the count back.
  ++B.Handles;
  const MPEG_HANDLE Handle = B.Functions.Init(&Value, Callback, UserData);
  if (Handle == 0) --B.Handles;
  return Handle;
}

void MpegDoneHandle(MPEG_HANDLE& Handle) {
  if (Handle == 0) return;
  // Done takes the handle by address; zeroing the variable afterwards makes a second call a no-op,
  // so the count drops only once.
  Binding().Functions.Done(&Handle);
  Handle = 0;
  --Binding().Handles;
}

std::string MpegErrorText(std::int32_t Code) {
  // Unbound, no call goes into the table and the text is empty.
  return Binding().Loaded ? LibraryErrorText(MpegLibrary().GetErrorText, Code) : std::string();
}

// No decrypt callback, so the probe handle gets no decrypt settings.
bool IsMpegFile(const std::string& FileName) { return MpegProbe(FileName, nullptr, nullptr, 0); }

bool MpegProbe(const std::string& FileName, TMMDecryptCallback DecryptCallback, void* DecryptData,
               BYTE DecryptMode) {
  if (!LoadMpegLibrary() || !NamesExistingFile(FileName)) return false;
  // A RIFF WAVE file is decided here without a decoder handle; -1 (not readable as WAVE) goes on
  // to the library's probe.
  const int Riff = RiffWaveIsMpeg(FileName);
  if (Riff >= 0) return Riff == 1;
  // The temporary handle ends at the end of this statement, after Named has been read.
  return TProbeHandle(FileName, DecryptCallback, DecryptData, DecryptMode).Named();
}

bool GetMpegFileInfo(const std::string& FileName, MPEG_FILE_INFO& Info, bool Scan,
                     TMMDecryptCallback DecryptCallback, void* DecryptData, BYTE DecryptMode) {
  if (!LoadMpegLibrary() || !NamesExistingFile(FileName)) return false;
  // Only a WAVE file with a non-MPEG tag is rejected here; a WAVE file with an MPEG tag and every
  // other file go to the library.
  if (RiffWaveIsMpeg(FileName) == 0) return false;
  const TMpegLibrary& L = MpegLibrary();
  TProbeHandle Probe(FileName, DecryptCallback, DecryptData, DecryptMode);
  // The file must open for the info to count; it is closed again before the info is read from the
  // handle.
  if (!Probe.Named() || L.OpenFile(Probe.Handle()) != MPEG_ERR_NONE) return false;
  L.CloseFile(Probe.Handle());
  bool Result = L.GetFileInfo(Probe.Handle(), &Info) == MPEG_ERR_NONE;
  // The library scans in memory and keeps no scan file beside the user's file.
  if (Result && Scan && Info.BitRate == 0) {
    // The scan's own code is not checked; success comes from the second GetFileInfo.
    L.ScanFile(Probe.Handle(), 1, 0, 0);
    Result = L.GetFileInfo(Probe.Handle(), &Info) == MPEG_ERR_NONE;
  }
  return Result;
}
