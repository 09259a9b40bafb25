// The cdda_ functions: sessions, device selection, the disc's description, drive control
// (real for drives, emulated for images) and the three ways of reading audio.

#define DO_NOT_WANT_PARANOIA_COMPATIBILITY
#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
#include <cdio/mmc_hl_cmds.h>
#include <cdio/mmc_ll_cmds.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "outside/cdda/device_table.h"
#include "outside/cdda/disc.h"
#include "outside/include/cdda_api.h"

#define CDDA_EXPORT extern "C" __attribute__((visibility("default")))

namespace cdda {
namespace {

// Which copy, if any, the session is running: Burst reads sectors straight from the disc, Sync
// reads them through the paranoia verifier, and None means the ReadAudioBurst and ReadAudioSync
// calls answer CDDA_ERR_NO_COPY.
enum class CopyKind { None, Burst, Sync };

// Paranoia's view of a disc, over the disc's own libcdio handle.
struct Verifier {
  cdrom_drive_t* Drive = nullptr;
  cdrom_paranoia_t* Paranoia = nullptr;
  // Paranoia is freed before the drive it reads from. The drive is closed without freeing its
  // libcdio handle, because that handle belongs to the Disc and stays open after the copy ends.
  ~Verifier() {
    if (Paranoia != nullptr) cdio_paranoia_free(Paranoia);
    if (Drive != nullptr) cdio_cddap_close_no_free_cdio(Drive);
  }
};

// Per-handle state. Every field except Abort is read and written only under Lock. Abort is atomic
// because cdda_AbortReading and cdda_Done set it without the lock while a read holds it.
struct Session {
  std::mutex Lock;
  std::atomic<bool> Abort{false};
  std::vector<Device> Devices;
  int Selected = CDDA_NO_DEVICE;
  // The open disc of the selected device, or null until Media opens it. DropMedia ends any copy
  // and gives back the media lock before resetting it.
  std::unique_ptr<Disc> Media;
  // Used only for images: the image generation seen when Media was opened, so that a swapped image
  // is noticed and reopened.
  uint64_t MediaGeneration = 0;
  int OpenMode = -1; // -1 closed, else CDDA_OPEN_
  CopyKind Copy = CopyKind::None;
  int32_t CopyBlocks = 0;
  // The copy range is half-open: CopyNext is the next frame to read, and CopyEnd is one past the
  // last.
  int32_t CopyNext = 0;
  int32_t CopyEnd = 0;
  // Present only while a Sync copy runs; EndCopy resets it together with Copy.
  std::unique_ptr<Verifier> Sync;

  // Null when Selected is outside the device list, as it is after deselecting. Callers check for
  // null before using the device.
  const Device* Selection() const {
    return Selected >= 0 && Selected < static_cast<int>(Devices.size()) ? &Devices[Selected]
                                                                       : nullptr;
  }
  bool IsImage() const { return Selection() != nullptr && Selection()->ImageIndex >= 0; }
  std::string LockKey() const {
    const Device* D = Selection();
    if (D == nullptr) return {};
    // Images are keyed by index with a prefix and drives by their path, so one key names one
    // medium across all sessions that select it.
    return D->ImageIndex >= 0 ? "image:" + std::to_string(D->ImageIndex) : D->Path;
  }
};

std::mutex gSessionsLock;
std::map<CDDA_HANDLE, std::shared_ptr<Session>> gSessions;
// Handles start at 1 and only grow under gSessionsLock. The 0 that cdda_Done writes back therefore
// never names a live session.
CDDA_HANDLE gNextHandle = 1;

// Returns a shared owner, so a session erased by cdda_Done stays alive until every call already
// using it has returned.
std::shared_ptr<Session> Find(CDDA_HANDLE Handle) {
  std::lock_guard<std::mutex> Guard(gSessionsLock);
  auto It = gSessions.find(Handle);
  return It == gSessions.end() ? nullptr : It->second;
}

void QuietLog(cdio_log_level_t, const char*) {}

// Resetting Sync runs the Verifier destructor, which frees paranoia's state over the disc.
void EndCopy(Session& S) {
  S.Copy = CopyKind::None;
  S.Sync.reset();
}

// Gives back a media lock this session took; a drive must never stay locked after us.
void ReleaseLock(Session& S) {
  const Device* D = S.Selection();
  // The drive is told to allow removal only when ReleaseDriveLock returns true for this session's
  // key and pointer. It also needs a drive rather than an image, and an open disc to send the
  // command through.
  if (D == nullptr || !ReleaseDriveLock(S.LockKey(), &S)) return;
  if (D->ImageIndex < 0 && S.Media != nullptr) {
    mmc_prevent_allow_medium_removal(S.Media->Cdio(), false, false, 0);
  }
}

// Order matters: the copy and the lock go first, because both need the disc that the last step
// closes.
void DropMedia(Session& S) {
  EndCopy(S);
  ReleaseLock(S);
  S.Media.reset();
}

// The selected disc, opened on first use and again after the disc changed.
int32_t Media(Session& S, Disc** Result = nullptr) {
  // Every path that hands out a Disc goes through here. A stale disc is dropped, and that also
  // ends a running copy, so callers must recheck the copy afterwards.
  const Device* D = S.Selection();
  if (D == nullptr) return CDDA_ERR_NO_DEVICE;
  if (D->ImageIndex >= 0) {
    const uint64_t Generation = ImageGeneration(*D);
    // A different generation means the image behind this index was replaced since the disc was
    // opened.
    if (S.Media != nullptr && Generation != S.MediaGeneration) DropMedia(S);
    if (emulation::TrayOpen(D->ImageIndex)) {
      DropMedia(S);
      return CDDA_ERR_NOT_READY;
    }
    if (S.Media == nullptr) {
      const int32_t Code = Disc::Open(ImagePath(*D), true, S.Media);
      if (Code != CDDA_ERR_NONE) return Code;
      S.MediaGeneration = Generation;
    }
  } else {
    // Only a change answer of exactly 1 drops the disc; other answers keep it.
    if (S.Media != nullptr && cdio_get_media_changed(S.Media->Cdio()) == 1) DropMedia(S);
    if (S.Media == nullptr) {
      const int32_t Code = Disc::Open(D->Path, false, S.Media);
      if (Code != CDDA_ERR_NONE) return Code;
    }
  }
  if (Result != nullptr) *Result = S.Media.get();
  return CDDA_ERR_NONE;
}

// Folds libcdio's driver results into this library's codes: unsupported and not permitted both
// become NOT_SUPPORTED, and every unlisted failure becomes DRIVE.
int32_t DriveCode(driver_return_code_t Code) {
  switch (Code) {
    case DRIVER_OP_SUCCESS: return CDDA_ERR_NONE;
    case DRIVER_OP_UNSUPPORTED:
    case DRIVER_OP_NOT_PERMITTED: return CDDA_ERR_NOT_SUPPORTED;
    case DRIVER_OP_NO_DRIVER: return CDDA_ERR_CANNOT_OPEN;
    default: return CDDA_ERR_DRIVE;
  }
}

// Minutes are in the low byte, seconds in the next and frames in the third, at 75 frames per
// second. For example 0x00030201 is 1 minute, 2 seconds and 3 frames, which is 1*4500 + 2*75 + 3 =
// 4653 frames.
int32_t FramesOfMsf(uint32_t Msf) {
  return static_cast<int32_t>((Msf & 0xFF) * 4500 + ((Msf >> 8) & 0xFF) * 75 +
                              ((Msf >> 16) & 0xFF));
}

// The callback gets no context pointer, so failure is reported through a per-thread flag. Each
// thread reading its own session then sees only its own result.
thread_local bool tVerifierFailed = false;
void VerifierCallback(long, paranoia_cb_mode_t Mode) {
  if (Mode == PARANOIA_CB_READERR || Mode == PARANOIA_CB_SKIP) tVerifierFailed = true;
}

// A failed validation returns before EndCopy and leaves any running copy untouched. A failed
// verifier set-up returns after EndCopy, so no copy runs afterwards; the half-built Verifier frees
// itself on return.
int32_t InitCopy(CDDA_HANDLE Handle, CopyKind Kind, int32_t Blocks, int32_t Start,
                 int32_t Count) {
  auto S = Find(Handle);
  if (S == nullptr) return CDDA_ERR_INVALID_HANDLE;
  std::lock_guard<std::mutex> Guard(S->Lock);
  if (S->OpenMode != CDDA_OPEN_READ) return CDDA_ERR_NOT_OPEN;
  if (Blocks < 1 || Blocks > CDDA_MAX_BLOCK_FRAMES) return CDDA_ERR_BAD_PARAMETER;
  Disc* D = nullptr;
  if (int32_t Code = Media(*S, &D)) return Code;
  if (int32_t Code = D->CheckAudioRange(Start, Count)) return Code;
  EndCopy(*S);
  // A stale abort from an earlier read would otherwise stop the first block of the new copy.
  S->Abort = false;
  if (Kind == CopyKind::Sync) {
    auto V = std::make_unique<Verifier>();
    V->Drive = cdio_cddap_identify_cdio(D->Cdio(), CDDA_MESSAGE_FORGETIT, nullptr);
    if (V->Drive == nullptr || cdio_cddap_open(V->Drive) != 0) return CDDA_ERR_CANNOT_OPEN;
    // The samples are little-endian on every disc we read; no guessing from their content.
    V->Drive->bigendianp = 0;
    V->Paranoia = cdio_paranoia_init(V->Drive);
    if (V->Paranoia == nullptr) return CDDA_ERR_OUT_OF_MEMORY;
    // Full checking with the never-skip bit cleared lets paranoia give up on a sector after its
    // retries. VerifierCallback turns that skip into a read error instead of silently passing on
    // patched data.
    cdio_paranoia_modeset(V->Paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
    // The verifier reads sequentially from here; ReadVerified never passes a position of its own.
    cdio_paranoia_seek(V->Paranoia, Start, SEEK_SET);
    S->Sync = std::move(V);
  }
  S->Copy = Kind;
  S->CopyBlocks = Blocks;
  S->CopyNext = Start;
  S->CopyEnd = Start + Count;
  return CDDA_ERR_NONE;
}

int32_t DoneCopy(CDDA_HANDLE Handle, CopyKind Kind) {
  auto S = Find(Handle);
  if (S == nullptr) return CDDA_ERR_INVALID_HANDLE;
  std::lock_guard<std::mutex> Guard(S->Lock);
  if (S->Copy != Kind) return CDDA_ERR_NO_COPY;
  EndCopy(*S);
  return CDDA_ERR_NONE;
}

int32_t ReadVerified(Session& S, uint8_t* Buffer, int32_t Start, int32_t Count) {
  const int32_t Delay = S.IsImage() ? TestReadDelay() : 0;
  for (int32_t I = 0; I < Count; ++I) {
    // exchange clears the flag while reading it, so one abort stops exactly one read.
    if (S.Abort.exchange(false)) return CDDA_ERR_ABORTED;
    if (TestFailsRead(Start + I, 1)) return CDDA_ERR_READ;
    if (Delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(Delay));
    tVerifierFailed = false;
    // Passing 3 caps paranoia's retries for this sector; the flag is cleared just before so it
    // reflects only this sector.
    const int16_t* Sector = cdio_paranoia_read_limited(S.Sync->Paranoia, VerifierCallback, 3);
    if (Sector == nullptr || tVerifierFailed) return CDDA_ERR_READ;
    std::memcpy(Buffer + static_cast<size_t>(I) * CDDA_FRAME_BYTES, Sector, CDDA_FRAME_BYTES);
  }
  return CDDA_ERR_NONE;
}

// Each call delivers up to CopyBlocks frames and advances the range. For example, Blocks 10 with
// Start 100 and Count 25 reads frames 100–109, then 110–119, then 120–124, after which the next
// call answers END_OF_RANGE.
int32_t ReadBlock(CDDA_HANDLE Handle, CopyKind Kind, void* Buffer) {
  auto S = Find(Handle);
  if (S == nullptr) return CDDA_ERR_INVALID_HANDLE;
  std::lock_guard<std::mutex> Guard(S->Lock);
  if (Buffer == nullptr) return CDDA_ERR_BAD_PARAMETER;
  if (S->Copy != Kind) return CDDA_ERR_NO_COPY;
  // An exhausted range is reported before touching the disc, so a finished copy does not reopen a
  // changed disc.
  if (S->CopyNext >= S->CopyEnd) return CDDA_ERR_END_OF_RANGE;
  Disc* D = nullptr;
  if (int32_t Code = Media(*S, &D)) return Code;
  if (S->Copy != Kind) return CDDA_ERR_NO_COPY; // the disc changed under the copy
  const int32_t Count = std::min(S->CopyBlocks, S->CopyEnd - S->CopyNext);
  uint8_t* Target = static_cast<uint8_t*>(Buffer);
  const int32_t Code = Kind == CopyKind::Sync ? ReadVerified(*S, Target, S->CopyNext, Count)
                                              : D->ReadSectors(Target, S->CopyNext, Count, S->Abort);
  if (Code != CDDA_ERR_NONE) {
    // The verifier's position is lost after a failure: start it again at the failed block,
    // so that a caller who retries gets the same block.
    if (Kind == CopyKind::Sync) cdio_paranoia_seek(S->Sync->Paranoia, S->CopyNext, SEEK_SET);
    return Code;
  }
  // The range only moves on success, so a failed block is read again by the next call.
  S->CopyNext += Count;
  return CDDA_ERR_NONE;
}

// Unknown codes give null, which cdda_GetErrorText answers with BAD_PARAMETER.
const char* ErrorText(int32_t Code) {
  switch (Code) {
    case CDDA_ERR_NONE: return "No error";
    case CDDA_ERR_INVALID_HANDLE: return "Invalid CD library handle";
    case CDDA_ERR_BAD_INIT: return "The CD library was started with a wrong key";
    case CDDA_ERR_NO_DEVICE: return "No CD device selected";
    case CDDA_ERR_NOT_READY: return "No disc in the drive, or the drive is not ready";
    case CDDA_ERR_CANNOT_OPEN: return "Unable to open the CD device";
    case CDDA_ERR_BAD_IMAGE: return "The disc image is damaged";
    case CDDA_ERR_BAD_PARAMETER: return "Invalid parameter";
    case CDDA_ERR_NOT_AUDIO: return "Not an audio track";
    case CDDA_ERR_READ: return "Error reading the disc";
    case CDDA_ERR_ABORTED: return "Reading aborted";
    case CDDA_ERR_NOT_OPEN: return "The CD device is not open for reading";
    case CDDA_ERR_NO_COPY: return "No copy is running";
    case CDDA_ERR_END_OF_RANGE: return "The end of the copy range was reached";
    case CDDA_ERR_NOT_SUPPORTED: return "The drive does not support this";
    case CDDA_ERR_DRIVE: return "The drive refused the command";
    case CDDA_ERR_OUT_OF_MEMORY: return "Out of memory";
    case CDDA_ERR_NO_ISRC: return "No ISRC or catalogue number on the disc";
    default: return nullptr;
  }
}

}  // namespace
}  // namespace cdda

using namespace cdda;

// Declares S and Guard in the caller's scope, so the session's lock is held until that function
// returns. Only one statement-level use fits per function.
#define SESSION(Handle)                                \
  auto S = Find(Handle);                               \
  if (S == nullptr) return CDDA_ERR_INVALID_HANDLE;    \
  std::lock_guard<std::mutex> Guard(S->Lock)

CDDA_EXPORT int32_t cdda_Version(void) { return CDDA_VERSION; }

// A handle is returned whatever the key. The key's verdict is written back through Value, which is
// read as the key on entry. Flag is not used.
CDDA_EXPORT CDDA_HANDLE cdda_Init(int32_t* Value, uint8_t* Flag) {
  static std::once_flag Once;
  // libcdio's log handler is process-wide, so it is silenced once for all sessions.
  std::call_once(Once, [] { cdio_log_set_handler(QuietLog); });
  (void)Flag;
  auto S = std::make_shared<Session>();
  S->Devices = ListDevices();
  std::lock_guard<std::mutex> Guard(gSessionsLock);
  const CDDA_HANDLE Handle = gNextHandle++;
  gSessions[Handle] = S;
  if (Value != nullptr) *Value = *Value == CDDA_INIT_KEY ? CDDA_ERR_NONE : CDDA_ERR_BAD_INIT;
  return Handle;
}

// The session leaves the map first, so no new call can find it. Abort then stops a read in
// progress, which lets this call take the lock and close the disc and media lock.
CDDA_EXPORT int32_t cdda_Done(CDDA_HANDLE* Handle) {
  if (Handle == nullptr) return CDDA_ERR_INVALID_HANDLE;
  std::shared_ptr<Session> S;
  {
    std::lock_guard<std::mutex> Guard(gSessionsLock);
    auto It = gSessions.find(*Handle);
    if (It == gSessions.end()) return CDDA_ERR_INVALID_HANDLE;
    S = It->second;
    gSessions.erase(It);
  }
  S->Abort = true;
  std::lock_guard<std::mutex> Guard(S->Lock);
  DropMedia(*S);
  *Handle = 0;
  return CDDA_ERR_NONE;
}

CDDA_EXPORT int32_t cdda_GetNumDevices(CDDA_HANDLE Handle) {
  auto S = Find(Handle);
  return S == nullptr ? 0 : static_cast<int32_t>(S->Devices.size());
}

// Any change of selection, including to the same index, closes the disc and the open mode.
// Deselecting with CDDA_NO_DEVICE succeeds but still answers NO_DEVICE.
CDDA_EXPORT int32_t cdda_SetDeviceID(CDDA_HANDLE Handle, int32_t Index) {
  SESSION(Handle);
  if (Index != CDDA_NO_DEVICE && (Index < 0 || Index >= static_cast<int32_t>(S->Devices.size()))) {
    return CDDA_ERR_NO_DEVICE;
  }
  DropMedia(*S);
  S->OpenMode = -1;
  S->Selected = Index;
  return Index == CDDA_NO_DEVICE ? CDDA_ERR_NO_DEVICE : CDDA_ERR_NONE;
}

CDDA_EXPORT int32_t cdda_SetDeviceType(CDDA_HANDLE Handle, int32_t DeviceType, int32_t) {
  SESSION(Handle);
  // Only checks the range of the type; nothing is stored and the third argument is ignored.
  return DeviceType >= 0 && DeviceType <= 24 ? CDDA_ERR_NONE : CDDA_ERR_BAD_PARAMETER;
}

CDDA_EXPORT int32_t cdda_GetDeviceName(CDDA_HANDLE Handle, int32_t Index, char* Buffer,
                                       int32_t Size) {
  SESSION(Handle);
  if (Buffer == nullptr || Size < 1) return CDDA_ERR_BAD_PARAMETER;
  if (Index < 0 || Index >= static_cast<int32_t>(S->Devices.size())) return CDDA_ERR_NO_DEVICE;
  const std::string& Name = S->Devices[Index].Name;
  // The name is cut to Size-1 bytes and always terminated. For example, Size 4 with a longer name
  // gives its first three characters.
  const size_t N = std::min(Name.size(), static_cast<size_t>(Size - 1));
  std::memcpy(Buffer, Name.data(), N);
  Buffer[N] = '\0';
  return CDDA_ERR_NONE;
}

CDDA_EXPORT int32_t cdda_GetDriveLetter(CDDA_HANDLE Handle, int32_t Index, char* Letter) {
  SESSION(Handle);
  if (Letter == nullptr) return CDDA_ERR_BAD_PARAMETER;
  if (Index < 0 || Index >= static_cast<int32_t>(S->Devices.size())) return CDDA_ERR_NO_DEVICE;
  *Letter = S->Devices[Index].Letter;
  return CDDA_ERR_NONE;
}

// Control mode needs only a selected device. Read mode also needs a readable disc now, and
// OpenMode changes only when that succeeds.
CDDA_EXPORT int32_t cdda_OpenDevice(CDDA_HANDLE Handle, int32_t Mode) {
  SESSION(Handle);
  if (Mode != CDDA_OPEN_CONTROL && Mode != CDDA_OPEN_READ) return CDDA_ERR_BAD_PARAMETER;
  if (S->Selection() == nullptr) return CDDA_ERR_NO_DEVICE;
  EndCopy(*S);
  S->Abort = false;
  if (Mode == CDDA_OPEN_READ) {
    if (int32_t Code = Media(*S)) return Code;
  }
  S->OpenMode = Mode;
  return CDDA_ERR_NONE;
}

// Ends the copy and gives back the media lock but keeps the disc open. A later open or query
// reuses it unless the disc changed.
CDDA_EXPORT int32_t cdda_CloseDevice(CDDA_HANDLE Handle) {
  SESSION(Handle);
  EndCopy(*S);
  ReleaseLock(*S);
  S->Abort = false;
  S->OpenMode = -1;
  return CDDA_ERR_NONE;
}

CDDA_EXPORT int32_t cdda_GetDeviceReady(CDDA_HANDLE Handle) {
  SESSION(Handle);
  return Media(*S);
}

// Images answer from the emulated tray and player. Drives without a readable disc are probed
// through a short-lived separate handle, so an open tray can be told apart from one that is merely
// not ready.
CDDA_EXPORT int32_t cdda_GetDeviceStatus(CDDA_HANDLE Handle) {
  SESSION(Handle);
  const Device* D = S->Selection();
  if (D == nullptr) return CDDA_STATUS_NOT_READY;
  if (D->ImageIndex >= 0) {
    if (emulation::TrayOpen(D->ImageIndex)) return CDDA_STATUS_OPEN;
    bool Paused = false;
    if (emulation::PlayPosition(D->ImageIndex, &Paused) >= 0) {
      return Paused ? CDDA_STATUS_PAUSED : CDDA_STATUS_PLAYING;
    }
    return Media(*S) == CDDA_ERR_NONE ? CDDA_STATUS_STOPPED : CDDA_STATUS_NOT_READY;
  }
  if (Media(*S) != CDDA_ERR_NONE) {
    CdIo_t* Probe = OpenDrive(D->Path);
    if (Probe == nullptr) return CDDA_STATUS_NOT_READY;
    const int Tray = mmc_get_tray_status(Probe);
    cdio_destroy(Probe);
    return Tray == 1 ? CDDA_STATUS_OPEN : CDDA_STATUS_NOT_READY;
  }
  cdio_subchannel_t Sub{};
  if (cdio_audio_read_subchannel(S->Media->Cdio(), &Sub) == DRIVER_OP_SUCCESS) {
    if (Sub.audio_status == CDIO_MMC_READ_SUB_ST_PLAY) return CDDA_STATUS_PLAYING;
    if (Sub.audio_status == CDIO_MMC_READ_SUB_ST_PAUSED) return CDDA_STATUS_PAUSED;
  }
  return CDDA_STATUS_STOPPED;
}

// The record is zeroed first, so fields an image does not set read as 0.
CDDA_EXPORT int32_t cdda_GetDeviceCaps(CDDA_HANDLE Handle, CDDA_DEVICE_CAPS* Caps) {
  SESSION(Handle);
  if (Caps == nullptr) return CDDA_ERR_BAD_PARAMETER;
  std::memset(Caps, 0, sizeof *Caps);
  const Device* D = S->Selection();
  if (D == nullptr) return CDDA_ERR_NO_DEVICE;
  if (D->ImageIndex >= 0) {
    Caps->Page[0] = CDIO_MMC_CAPABILITIES_PAGE;
    // The page length byte counts the bytes after the two-byte page header.
    Caps->Page[1] = sizeof *Caps - 2;
    Caps->Flags5 = CDDA_CAPS_ISRC;
    Caps->MaxReadSpeed = emulation::kMaxReadSpeed;
    Caps->CurrentReadSpeed = static_cast<uint16_t>(emulation::Speed(D->ImageIndex));
    return CDDA_ERR_NONE;
  }
  if (int32_t Code = Media(*S)) return Code;
  // Mode sense (10) answers with an 8-byte header and any block descriptors before the page.
  uint8_t Answer[8 + 64 + sizeof(CDDA_DEVICE_CAPS)] = {};
  const driver_return_code_t Result =
      mmc_mode_sense_10(S->Media->Cdio(), Answer, sizeof Answer, CDIO_MMC_CAPABILITIES_PAGE);
  if (Result != DRIVER_OP_SUCCESS) return DriveCode(Result);
  // The block-descriptor length is capped at 64 to stay inside Answer. With a length of 8 the page
  // starts at offset 16.
  const size_t Page = 8 + std::min<size_t>(64, static_cast<size_t>(Answer[6] << 8 | Answer[7]));
  std::memcpy(Caps, Answer + Page, sizeof *Caps);
  // The drive sends the speeds big-endian; the record holds them in the machine's order.
  Caps->MaxReadSpeed = static_cast<uint16_t>(Answer[Page + 8] << 8 | Answer[Page + 9]);
  Caps->CurrentReadSpeed = static_cast<uint16_t>(Answer[Page + 14] << 8 | Answer[Page + 15]);
  return CDDA_ERR_NONE;
}

CDDA_EXPORT int32_t cdda_ReadTOC(CDDA_HANDLE Handle, CDDA_TOC* Toc) {
  SESSION(Handle);
  if (Toc == nullptr) return CDDA_ERR_BAD_PARAMETER;
  std::memset(Toc, 0, sizeof *Toc);
  Disc* D = nullptr;
  if (int32_t Code = Media(*S, &D)) return Code;
  D->ReadToc(*Toc);
  return CDDA_ERR_NONE;
}

// Fills up to CDDA_CDTEXT_BLOCKS pointers that the caller owns and gives back with
// cdda_FreeCDText. Unused slots stay null, and blocks beyond the array are freed with the list.
CDDA_EXPORT int32_t cdda_ReadCDText(CDDA_HANDLE Handle, CDDA_CDTEXT_BLOCK** Blocks) {
  SESSION(Handle);
  if (Blocks == nullptr) return CDDA_ERR_BAD_PARAMETER;
  std::fill(Blocks, Blocks + CDDA_CDTEXT_BLOCKS, nullptr);
  Disc* D = nullptr;
  if (int32_t Code = Media(*S, &D)) return Code;
  try {
    auto List = D->ReadCdText();
    for (size_t I = 0; I < List.size() && I < CDDA_CDTEXT_BLOCKS; ++I) Blocks[I] = List[I].release();
  } catch (const std::bad_alloc&) {
    // Leaves the array all null on failure, whatever was handed out.
    for (int I = 0; I < CDDA_CDTEXT_BLOCKS; ++I) {
      delete Blocks[I];
      Blocks[I] = nullptr;
    }
    return CDDA_ERR_OUT_OF_MEMORY;
  }
  return CDDA_ERR_NONE;
}

// Does not lock the session; the handle is only checked to exist. Null slots are skipped by
// delete, so a partly filled array is fine.
CDDA_EXPORT int32_t cdda_FreeCDText(CDDA_HANDLE Handle, CDDA_CDTEXT_BLOCK** Blocks) {
  if (Find(Handle) == nullptr) return CDDA_ERR_INVALID_HANDLE;
  if (Blocks == nullptr) return CDDA_ERR_BAD_PARAMETER;
  for (int I = 0; I < CDDA_CDTEXT_BLOCKS; ++I) {
    delete Blocks[I];
    Blocks[I] = nullptr;
  }
  return CDDA_ERR_NONE;
}

CDDA_EXPORT int32_t cdda_ReadISRC(CDDA_HANDLE Handle, int32_t Track, CDDA_ISRC* Isrc) {
  SESSION(Handle);
  if (Isrc == nullptr) return CDDA_ERR_BAD_PARAMETER;
  std::memset(Isrc, 0, sizeof *Isrc);
  Disc* D = nullptr;
  if (int32_t Code = Media(*S, &D)) return Code;
  return D->ReadIsrc(Track, *Isrc);
}

CDDA_EXPORT int32_t cdda_ReadUPC(CDDA_HANDLE Handle, CDDA_UPC* Upc) {
  SESSION(Handle);
  if (Upc == nullptr) return CDDA_ERR_BAD_PARAMETER;
  std::memset(Upc, 0, sizeof *Upc);
  Disc* D = nullptr;
  if (int32_t Code = Media(*S, &D)) return Code;
  return D->ReadUpc(*Upc);
}

CDDA_EXPORT int32_t cdda_SetSpeed(CDDA_HANDLE Handle, int32_t KBps) {
  SESSION(Handle);
  const Device* D = S->Selection();
  if (D == nullptr) return CDDA_ERR_NO_DEVICE;
  // The speed must fit in 16 bits. Images only record it, while drives receive it as a set-speed
  // command.
  if (KBps < 1 || (KBps > 0xFFFF)) return CDDA_ERR_BAD_PARAMETER;
  if (D->ImageIndex >= 0) {
    emulation::SetSpeed(D->ImageIndex, KBps);
    return CDDA_ERR_NONE;
  }
  if (int32_t Code = Media(*S)) return Code;
  return DriveCode(mmc_set_speed(S->Media->Cdio(), KBps, 0));
}

CDDA_EXPORT int32_t cdda_LockMedia(CDDA_HANDLE Handle, int32_t Lock) {
  SESSION(Handle);
  const Device* D = S->Selection();
  if (D == nullptr) return CDDA_ERR_NO_DEVICE;
  const bool On = Lock != 0;
  const std::string Key = S->LockKey();
  // Asking for the state the key already has does nothing and sends no command.
  if (On == DriveLocked(Key)) return CDDA_ERR_NONE;
  if (D->ImageIndex < 0) {
    if (int32_t Code = Media(*S)) return Code;
    const driver_return_code_t Result =
        mmc_prevent_allow_medium_removal(S->Media->Cdio(), false, On, 0);
    if (Result != DRIVER_OP_SUCCESS) return DriveCode(Result);
  }
  // Images are locked only in bookkeeping. Unlocking passes no session, unlike ReleaseLock, which
  // passes this one.
  if (On)
    TakeDriveLock(Key, S.get());
  else
    ReleaseDriveLock(Key, nullptr);
  return CDDA_ERR_NONE;
}

// Drives get the tray command through their own short-lived handle after the session's disc is
// closed. Images drop the disc only when the tray opens.
CDDA_EXPORT int32_t cdda_LoadMedia(CDDA_HANDLE Handle, int32_t Load) {
  SESSION(Handle);
  const Device* D = S->Selection();
  if (D == nullptr) return CDDA_ERR_NO_DEVICE;
  if (D->ImageIndex >= 0) {
    if (!emulation::SetTray(D->ImageIndex, Load == 0)) return CDDA_ERR_DRIVE;
    if (Load == 0) DropMedia(*S);
    return CDDA_ERR_NONE;
  }
  DropMedia(*S);
  CdIo_t* Cdio = OpenDrive(D->Path);
  if (Cdio == nullptr) return CDDA_ERR_CANNOT_OPEN;
  const driver_return_code_t Result = Load != 0 ? mmc_close_tray(Cdio) : mmc_eject_media(Cdio);
  cdio_destroy(Cdio);
  return DriveCode(Result);
}

// Answers the absolute position as packed MSF, counting the lead-in, or -1 when nothing plays or
// the device cannot be asked.
CDDA_EXPORT int32_t cdda_GetPosition(CDDA_HANDLE Handle) {
  SESSION(Handle);
  const Device* D = S->Selection();
  if (D == nullptr) return -1;
  if (D->ImageIndex >= 0) {
    const int32_t At = emulation::PlayPosition(D->ImageIndex, nullptr);
    return At < 0 ? -1 : static_cast<int32_t>(PackMsf(At + CDDA_LEAD_IN_FRAMES));
  }
  if (Media(*S) != CDDA_ERR_NONE) return -1;
  cdio_subchannel_t Sub{};
  if (cdio_audio_read_subchannel(S->Media->Cdio(), &Sub) != DRIVER_OP_SUCCESS) return -1;
  if (Sub.audio_status != CDIO_MMC_READ_SUB_ST_PLAY &&
      Sub.audio_status != CDIO_MMC_READ_SUB_ST_PAUSED) {
    return -1;
  }
  return static_cast<int32_t>(PackMsf(cdio_msf_to_lsn(&Sub.abs_addr) + CDDA_LEAD_IN_FRAMES));
}

CDDA_EXPORT int32_t cdda_GetCurrentTrack(CDDA_HANDLE Handle) {
  SESSION(Handle);
  const Device* D = S->Selection();
  if (D == nullptr) return -1;
  if (D->ImageIndex >= 0) {
    const int32_t At = emulation::PlayPosition(D->ImageIndex, nullptr);
    Disc* Media_ = nullptr;
    if (At < 0 || Media(*S, &Media_) != CDDA_ERR_NONE) return -1;
    // TrackAt counts from 0 and the answer counts from 1, with -1 when the position lies in no
    // track.
    const int Index = Media_->TrackAt(At);
    return Index < 0 ? -1 : Index + 1;
  }
  if (Media(*S) != CDDA_ERR_NONE) return -1;
  cdio_subchannel_t Sub{};
  if (cdio_audio_read_subchannel(S->Media->Cdio(), &Sub) != DRIVER_OP_SUCCESS) return -1;
  if (Sub.audio_status != CDIO_MMC_READ_SUB_ST_PLAY &&
      Sub.audio_status != CDIO_MMC_READ_SUB_ST_PAUSED) {
    return -1;
  }
  return Sub.track;
}

CDDA_EXPORT int32_t cdda_PlayAudio(CDDA_HANDLE Handle, uint32_t Start, uint32_t Length) {
  SESSION(Handle);
  Disc* D = nullptr;
  if (int32_t Code = Media(*S, &D)) return Code;
  // Both values must fit in three bytes. Seconds above 59 or frames above 74 in Start are refused,
  // while Length's fields are not limited beyond their byte.
  if ((Start >> 24) != 0 || (Length >> 24) != 0 || ((Start >> 8) & 0xFF) > 59 ||
      ((Start >> 16) & 0xFF) > 74) {
    return CDDA_ERR_BAD_PARAMETER;
  }
  // Start counts from the disc's very beginning and the disc's frame numbers start after the
  // lead-in. For example, 00:02:00 with a two-second lead-in gives frame 0.
  const int32_t First = FramesOfMsf(Start) - CDDA_LEAD_IN_FRAMES;
  const int32_t Count = FramesOfMsf(Length);
  if (int32_t Code = D->CheckAudioRange(First, Count)) return Code;
  if (Count == 0) return CDDA_ERR_BAD_PARAMETER;
  if (D->Image()) {
    emulation::Play(S->Selection()->ImageIndex, First, First + Count);
    return CDDA_ERR_NONE;
  }
  msf_t From{}, To{};
  cdio_lsn_to_msf(First, &From);
  // The end handed to the drive is one past the last frame played, matching the half-open range
  // the image player gets.
  cdio_lsn_to_msf(First + Count, &To);
  return DriveCode(cdio_audio_play_msf(D->Cdio(), &From, &To));
}

CDDA_EXPORT int32_t cdda_StopAudio(CDDA_HANDLE Handle) {
  SESSION(Handle);
  const Device* D = S->Selection();
  // Stopping with nothing selected succeeds. Drives are stopped only if a disc is already open,
  // since Media is not called here.
  if (D == nullptr) return CDDA_ERR_NONE;
  if (D->ImageIndex >= 0) {
    emulation::Stop(D->ImageIndex);
    return CDDA_ERR_NONE;
  }
  // A drive that plays nothing may answer a stop with a sense error: that is not a failure.
  if (S->Media != nullptr) cdio_audio_stop(S->Media->Cdio());
  return CDDA_ERR_NONE;
}

namespace {

// Pauses or resumes the play of the session's device; the session's lock is held.
int32_t PauseAudio(Session& S, bool Paused) {
  const Device* D = S.Selection();
  if (D == nullptr) return CDDA_ERR_NO_DEVICE;
  if (D->ImageIndex >= 0) {
    emulation::Pause(D->ImageIndex, Paused);
    return CDDA_ERR_NONE;
  }
  if (int32_t Code = Media(S)) return Code;
  return DriveCode(Paused ? cdio_audio_pause(S.Media->Cdio()) : cdio_audio_resume(S.Media->Cdio()));
}

}  // namespace

CDDA_EXPORT int32_t cdda_PauseAudio(CDDA_HANDLE Handle) {
  SESSION(Handle);
  return PauseAudio(*S, true);
}

CDDA_EXPORT int32_t cdda_ResumeAudio(CDDA_HANDLE Handle) {
  SESSION(Handle);
  return PauseAudio(*S, false);
}

CDDA_EXPORT int32_t cdda_AbortReading(CDDA_HANDLE Handle) {
  // Without the session's lock: a read holds it while this call must reach it.
  auto S = Find(Handle);
  if (S == nullptr) return CDDA_ERR_INVALID_HANDLE;
  // The flag stays set until a read consumes it or an open or copy start clears it. An abort sent
  // while idle therefore stops the next read.
  S->Abort = true;
  return CDDA_ERR_NONE;
}

// One-shot read outside any copy. Buffer must hold Count*CDDA_FRAME_BYTES bytes, and the device
// must be open for reading.
CDDA_EXPORT int32_t cdda_ReadAudio(CDDA_HANDLE Handle, void* Buffer, int32_t Start,
                                   int32_t Count) {
  SESSION(Handle);
  if (Buffer == nullptr || Count < 1 || Count > CDDA_MAX_BLOCK_FRAMES) {
    return CDDA_ERR_BAD_PARAMETER;
  }
  if (S->OpenMode != CDDA_OPEN_READ) return CDDA_ERR_NOT_OPEN;
  Disc* D = nullptr;
  if (int32_t Code = Media(*S, &D)) return Code;
  if (int32_t Code = D->CheckAudioRange(Start, Count)) return Code;
  return D->ReadSectors(static_cast<uint8_t*>(Buffer), Start, Count, S->Abort);
}

// The Burst and Sync entry points share one copy slot per session. Starting either ends whatever
// copy was running.
CDDA_EXPORT int32_t cdda_InitBurstCopy(CDDA_HANDLE Handle, int32_t Blocks, int32_t Start,
                                       int32_t Count) {
  return InitCopy(Handle, CopyKind::Burst, Blocks, Start, Count);
}

CDDA_EXPORT int32_t cdda_DoneBurstCopy(CDDA_HANDLE Handle) {
  return DoneCopy(Handle, CopyKind::Burst);
}

CDDA_EXPORT int32_t cdda_ReadAudioBurst(CDDA_HANDLE Handle, void* Buffer) {
  return ReadBlock(Handle, CopyKind::Burst, Buffer);
}

CDDA_EXPORT int32_t cdda_InitSyncCopy(CDDA_HANDLE Handle, int32_t Blocks, int32_t Start,
                                      int32_t Count) {
  return InitCopy(Handle, CopyKind::Sync, Blocks, Start, Count);
}

CDDA_EXPORT int32_t cdda_DoneSyncCopy(CDDA_HANDLE Handle) {
  return DoneCopy(Handle, CopyKind::Sync);
}

CDDA_EXPORT int32_t cdda_ReadAudioSync(CDDA_HANDLE Handle, void* Buffer) {
  return ReadBlock(Handle, CopyKind::Sync, Buffer);
}

CDDA_EXPORT int32_t cdda_GetErrorText(int32_t Code, char* Buffer, int32_t Size) {
  const char* Text = ErrorText(Code);
  if (Text == nullptr || Buffer == nullptr || Size < 1) return CDDA_ERR_BAD_PARAMETER;
  // Like cdda_GetDeviceName, the text is cut to Size-1 bytes and terminated. For example, Size 5
  // gives "No e".
  const size_t N = std::min(std::strlen(Text), static_cast<size_t>(Size - 1));
  std::memcpy(Buffer, Text, N);
  Buffer[N] = '\0';
  return CDDA_ERR_NONE;
}

// Sets the image path behind an emulated device index; only negative indexes are refused.
CDDA_EXPORT int32_t cdda_TestSetImage(int32_t Index, const char* Path) {
  if (Index < 0) return CDDA_ERR_BAD_PARAMETER;
  SetImage(Index, Path == nullptr ? std::string() : std::string(Path));
  return CDDA_ERR_NONE;
}

// Test hook: registers the frame that both read paths report as failing.
CDDA_EXPORT int32_t cdda_TestFailRead(int32_t Frame) {
  SetTestFailFrame(Frame);
  return CDDA_ERR_NONE;
}

// Test hook: only images apply this per-frame delay during verified reads.
CDDA_EXPORT int32_t cdda_TestSetReadDelay(int32_t Microseconds) {
  SetTestReadDelay(Microseconds);
  return CDDA_ERR_NONE;
}
