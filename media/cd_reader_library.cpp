/*
 * Binds the CD digital-audio library's functions once per process. A single function-local binding
 * holds the loaded flag, a mutex and the table of function pointers, which ResolveAll fills by
 * export name. LoadCddaLibrary checks the flag, then checks it again under the lock, so concurrent
 * first callers bind only once. CddaLibrary and CddaErrorText read the table afterwards.
 * CddaLibrary returns the table whether it is bound or not, so callers need a true result from
 * LoadCddaLibrary first.
 */
#include "media/cd_reader_library.h"

#include <atomic>
#include <mutex>

#include "media/library_binding.h"

namespace {

// Sessions of readers may outlive static destruction order: the module stays mapped
// until the process ends.
using TBinding = TLibraryBinding<TCddaLibrary>;

// The binding is a function-local static, built on the first call, so it exists before any caller
// in another translation unit uses it, whatever the order of static initialisation.
TBinding& Binding() {
  static TBinding Instance;
  return Instance;
}

bool ResolveAll(HMODULE M, TCddaLibrary& F) {
  // The && chain stops at the first name Resolve reports false for, and the names after it are not
  // attempted.
  return Resolve(M, "cdda_Version", F.Version) && Resolve(M, "cdda_Init", F.Init) &&
         Resolve(M, "cdda_Done", F.Done) && Resolve(M, "cdda_GetNumDevices", F.GetNumDevices) &&
         Resolve(M, "cdda_SetDeviceID", F.SetDeviceID) && Resolve(M, "cdda_SetDeviceType", F.SetDeviceType) &&
         Resolve(M, "cdda_GetDeviceName", F.GetDeviceName) &&
         Resolve(M, "cdda_GetDriveLetter", F.GetDriveLetter) && Resolve(M, "cdda_OpenDevice", F.OpenDevice) &&
         Resolve(M, "cdda_CloseDevice", F.CloseDevice) && Resolve(M, "cdda_GetDeviceReady", F.GetDeviceReady) &&
         Resolve(M, "cdda_GetDeviceStatus", F.GetDeviceStatus) &&
         Resolve(M, "cdda_GetDeviceCaps", F.GetDeviceCaps) && Resolve(M, "cdda_ReadTOC", F.ReadTOC) &&
         Resolve(M, "cdda_ReadCDText", F.ReadCDText) && Resolve(M, "cdda_FreeCDText", F.FreeCDText) &&
         Resolve(M, "cdda_ReadISRC", F.ReadISRC) && Resolve(M, "cdda_ReadUPC", F.ReadUPC) &&
         Resolve(M, "cdda_SetSpeed", F.SetSpeed) && Resolve(M, "cdda_LockMedia", F.LockMedia) &&
         Resolve(M, "cdda_LoadMedia", F.LoadMedia) && Resolve(M, "cdda_GetPosition", F.GetPosition) &&
         Resolve(M, "cdda_GetCurrentTrack", F.GetCurrentTrack) && Resolve(M, "cdda_PlayAudio", F.PlayAudio) &&
         Resolve(M, "cdda_StopAudio", F.StopAudio) && Resolve(M, "cdda_PauseAudio", F.PauseAudio) &&
         Resolve(M, "cdda_ResumeAudio", F.ResumeAudio) && Resolve(M, "cdda_AbortReading", F.AbortReading) &&
         Resolve(M, "cdda_ReadAudio", F.ReadAudio) && Resolve(M, "cdda_InitBurstCopy", F.InitBurstCopy) &&
         Resolve(M, "cdda_DoneBurstCopy", F.DoneBurstCopy) &&
         Resolve(M, "cdda_ReadAudioBurst", F.ReadAudioBurst) &&
         Resolve(M, "cdda_InitSyncCopy", F.InitSyncCopy) && Resolve(M, "cdda_DoneSyncCopy", F.DoneSyncCopy) &&
         Resolve(M, "cdda_ReadAudioSync", F.ReadAudioSync) && Resolve(M, "cdda_GetErrorText", F.GetErrorText);
}

}  // namespace

bool LoadCddaLibrary() {
  TBinding& B = Binding();
  // Once the library is bound, this check returns without taking the lock.
  if (B.Loaded) return true;
  std::lock_guard<std::mutex> Guard(B.Lock);
  // The flag is checked again under the lock because another thread may have bound the library
  // while this one waited, and this one must not bind a second time.
  if (B.Loaded) return true;
  const TLibraryBindResult Result = B.Bind("DURURU32.DLL", ResolveAll, CDDA_VERSION_MIN);
  if (Result == TLibraryBindResult::Missing) TellLibraryFailure(CddaLoadErrorText);
  if (Result == TLibraryBindResult::Refused) TellLibraryFailure(CddaVersionErrorText);
  // Any result other than Missing or Refused reports nothing, and only Bound answers true.
  return Result == TLibraryBindResult::Bound;
}

const TCddaLibrary& CddaLibrary() { return Binding().Functions; }

std::string CddaErrorText(int Code) {
  // The stored GetErrorText pointer is used only after a successful bind; without one the text is
  // empty rather than looked up.
  return Binding().Loaded ? LibraryErrorText(CddaLibrary().GetErrorText, Code) : std::string();
}
