/*
 * Turns a chosen range of CD sectors into 16-bit stereo 44100 Hz PCM for a pull-driven chain, and
 * also offers drive control that works outside streaming. The constructor loads and starts the CD
 * library, then lists its devices both in the reader and in the process-wide lock table.
 * SetDeviceID, then SetRange or SetTrack, pick what to read. Open sizes the buffer and opens the
 * device for reading; Start locks the tray and, in burst or sync mode, primes the library's copy;
 * BufferLoad and Read pull blocks through ReadBytes, which carries leftover bytes between calls.
 * Stop and Close undo these steps in reverse order.
 */
#include "media/cd_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/pack_strings.h"
#include "engine/pcm.h"
#include "media/cd_reader_library.h"

namespace {

// The largest block a read may ask for: the options offer 1 to 50 sectors, and a damaged
// setting must neither stall the reader (0) nor claim gigabytes.
constexpr std::int32_t MaxBlockCount = 50;
// The read buffer keeps room for the subchannel bytes some drives add to a sector.
constexpr std::int32_t BufferBytesPerFrame = 2368;

// The "/G" flag the library's Init gets: set by the program's start-up from its command
// line, it stays set for every reader made later.
std::atomic<bool> gFlagG{false};

}  // namespace

// Readers built before this call keep the value their constructor read.
void SetCDReaderFlagG() { gFlagG = true; }

// --- Companions ----------------------------------------------------------------------------

bool TMMCDTrackList::GetTrack(int Index, CDDA_TOC_ENTRY& Entry) const {
  // Index 100 and above is refused even when Count claims more entries.
  if (Index < 0 || Index >= toc_.Count || Index >= 100) return false;
  std::memcpy(&Entry, &toc_.Entries[Index], sizeof Entry);
  return true;
}

void TMMCDTrackList::Clear() { std::memset(&toc_, 0, sizeof toc_); }

int TMMCDTextInfo::Count() const {
  int N = 0;
  while (N < CDDA_CDTEXT_BLOCKS && blocks_[N] != nullptr) ++N;
  return N;
}

bool TMMCDTextInfo::GetBlock(int Index, CDDA_CDTEXT_BLOCK& Block) const {
  if (Index < 0 || Index >= Count()) return false;
  std::memcpy(&Block, blocks_[Index], sizeof Block);
  return true;
}

const CDDA_CDTEXT_BLOCK* TMMCDTextInfo::Block(int Index) const {
  return Index >= 0 && Index < Count() ? blocks_[Index] : nullptr;
}

int TMMCDDrives::Lock(char Letter) {
  std::lock_guard<std::mutex> Guard(lock_);
  for (auto& [L, Count] : drives_) {
    // The pre-increment returns the new count, so the first reader to lock a drive sees 1;
    // LockMedia locks the tray only on that call.
    if (L == Letter) return ++Count;
  }
  return -1;
}

int TMMCDDrives::Unlock(char Letter) {
  std::lock_guard<std::mutex> Guard(lock_);
  for (auto& [L, Count] : drives_) {
    // A count already at 0 stays at 0 and reports -1, so an extra unlock never goes negative and
    // never reaches the library.
    if (L == Letter) return Count > 0 ? --Count : -1;
  }
  return -1;
}

void TMMCDDrives::AddDrive(char Letter) {
  std::lock_guard<std::mutex> Guard(lock_);
  // Letters outside D..Z are not recorded, so Lock and Unlock return -1 for them.
  if (Letter < 'D' || Letter > 'Z') return;
  for (auto& Entry : drives_) {
    if (Entry.first == Letter) return;
  }
  // Several readers report the same drives; the check above keeps one shared count per letter,
  // starting at 0.
  drives_.emplace_back(Letter, 0);
}

TMMCDDrives& CDDrives() {
  static TMMCDDrives Instance;
  return Instance;
}

// --- Reader --------------------------------------------------------------------------------

TMMCDReader::TMMCDReader(TComponent* AOwner) : TMMDSPComponent(AOwner) {
  MakePcmFormat(format_, 16, 2, 44100);
  // Without the library no call below can work, so the constructor throws and no reader is made.
  if (!LoadCddaLibrary()) throw EMMCDDAError(LoadPackString(TMMMessage::UnableToLoad) + " DURURU32.DLL");
  SetWaveFormat(&format_);
  std::int32_t Value = InitValue;
  flagG_ = gFlagG.load() ? 1 : 0;
  const TCddaLibrary& L = CddaLibrary();
  // Init reports its status through Value. A failure is stored rather than thrown, so properties
  // still work and each drive operation raises it later.
  handle_ = L.Init(&Value, &flagG_);
  startupError_ = Value;
  speeds_.AddObject("Default", CDDA_SPEED_DEFAULT);
  const std::int32_t Count = L.GetNumDevices(handle_);
  for (std::int32_t I = 0; I < Count; ++I) {
    char Name[256] = {};
    char Letter = 0;
    // A device whose name or letter can't be read is left out of the list.
    if (L.GetDeviceName(handle_, I, Name, sizeof Name) != 0 || L.GetDriveLetter(handle_, I, &Letter) != 0) continue;
    Name[sizeof Name - 1] = '\0';
    TMMCDDeviceInfo Info;
    Info.Name = Name;
    Info.DriveLetter = Letter;
    devices_.Add(Info);
    CDDrives().AddDrive(Letter);
  }
}

void TMMCDReader::BeforeDestruction() {
  if (open_) {
    try {
      Close();
    } catch (const std::exception&) {
      // A drive that fails while the reader goes away must not stop the destruction.
    }
  }
  TMMDSPComponent::BeforeDestruction();
}

TMMCDReader::~TMMCDReader() {
  // Only this reader's share of the shared count is released; the tray is unlocked only if no
  // other reader still holds it.
  if (mediaLocked_) {
    try {
      LockMedia(false);
    } catch (const std::exception&) {
      // A drive gone with its tray locked can't be unlocked any more; the reader goes all
      // the same, and a destructor has no one to tell.
    }
  }
  FreeCDText();
  // CD-Text is freed before Done because FreeCDText passes the handle to the library.
  if (handle_ != 0) CddaLibrary().Done(&handle_);
}

std::string TMMCDReader::GetErrorText(std::int32_t Code) const { return CddaErrorText(Code); }

void TMMCDReader::RaiseStartupError() const {
  if (startupError_ != 0) throw EMMCDDAError(GetErrorText(startupError_));
}

void TMMCDReader::Check(std::int32_t Code) const {
  if (Code != 0) throw EMMCDDAError(GetErrorText(Code));
}

void TMMCDReader::RefuseWhileOpen() const {
  if (open_) throw EMMCDDAError(LoadPackString(TMMMessage::ChangedWhileOpen));
}

void TMMCDReader::FreeCDText() {
  CddaLibrary().FreeCDText(handle_, cdText_.Pointers());
}

void TMMCDReader::SetCopyMode(TMMCDCopyMode Value) {
  RefuseWhileOpen();
  RaiseStartupError();
  copyMode_ = Value;
}

void TMMCDReader::SetDeviceID(TMMDeviceId Value) {
  RefuseWhileOpen();
  if (Value == deviceId_) return;
  RaiseStartupError();
  // Any negative id becomes CDDA_NO_DEVICE; for it the library's return code is ignored and no
  // device type is set.
  if (Value < 0) Value = CDDA_NO_DEVICE;
  const TCddaLibrary& L = CddaLibrary();
  const std::int32_t Code = L.SetDeviceID(handle_, Value);
  if (Value != CDDA_NO_DEVICE) {
    Check(Code);
    // Ids beyond the listed devices fall back to automatic type detection.
    const TCDDeviceType Type = Value < devices_.Count() ? devices_[Value].DeviceType : TCDDeviceType::dtAUTO;
    Check(L.SetDeviceType(handle_, static_cast<std::int32_t>(Type), 0));
  }
  // Everything read from the previous drive is discarded, so the TOC, CD-Text and speed list must
  // be read again for the new one.
  FreeCDText();
  tracks_.Clear();
  tocValid_ = false;
  speeds_.Clear();
  speeds_.AddObject("Default", CDDA_SPEED_DEFAULT);
  deviceId_ = Value;
}

std::string TMMCDReader::GetDeviceName() const {
  if (deviceId_ < 0 || deviceId_ >= devices_.Count()) return LoadPackString(TMMMessage::InvalidDeviceID);
  return devices_[deviceId_].Name;
}

std::string TMMCDReader::GetDriveLetter() const {
  if (deviceId_ < 0 || deviceId_ >= devices_.Count()) return LoadPackString(TMMMessage::InvalidDeviceID);
  return std::string(1, devices_[deviceId_].DriveLetter);
}

TCDDeviceType TMMCDReader::GetDeviceType() const {
  if (deviceId_ < 0 || deviceId_ >= devices_.Count()) return TCDDeviceType::dtAUTO;
  return devices_[deviceId_].DeviceType;
}

void TMMCDReader::SetDeviceType(TCDDeviceType Value) {
  Check(CddaLibrary().SetDeviceType(handle_, static_cast<std::int32_t>(Value), 0));
  if (deviceId_ >= 0 && deviceId_ < devices_.Count()) devices_[deviceId_].DeviceType = Value;
}

// For example, 40000 is stored as 32768 and -5 as 0; ReadBlock applies the value to both channels.
void TMMCDReader::SetCopyVolume(std::int32_t Value) { copyVolume_ = std::clamp(Value, 0, 32768); }

void TMMCDReader::SetIgnoreSpeed(bool Value) {
  RefuseWhileOpen();
  ignoreSpeed_ = Value;
}

int TMMCDReader::IndexOfDrive(char Letter) const {
  for (int I = 0; I < devices_.Count(); ++I) {
    if (devices_[I].DriveLetter == Letter) return I;
  }
  return -1;
}

bool TMMCDReader::SetSpeed(std::int32_t KBps) {
  RaiseStartupError();
  RefuseWhileOpen();
  // -1 (from the settings) stands for the drive's default, as $FFFF does.
  if (KBps < 0) KBps = CDDA_SPEED_DEFAULT;
  speed_ = KBps;
  // speed_ is stored even when the drive refuses it, and Open sends it again unless ignoreSpeed_
  // is set.
  return CddaLibrary().SetSpeed(handle_, KBps) == 0;
}

bool TMMCDReader::DeviceReady() { return DeviceReadyCode() == 0; }

std::int32_t TMMCDReader::DeviceReadyCode() {
  RaiseStartupError();
  return CddaLibrary().GetDeviceReady(handle_);
}

void TMMCDReader::LockMedia(bool Lock) {
  RaiseStartupError();
  // Without a valid device the letter is 0, which the drive table doesn't know, so neither branch
  // below reaches the library.
  const char Letter = deviceId_ >= 0 && deviceId_ < devices_.Count() ? devices_[deviceId_].DriveLetter : 0;
  if (Lock) {
    // Only the step from 0 to 1 locks the tray and only the step back to 0 unlocks it, so readers
    // sharing a drive don't release each other's lock.
    if (CDDrives().Lock(Letter) == 1) Check(CddaLibrary().LockMedia(handle_, 1));
  } else {
    if (CDDrives().Unlock(Letter) == 0) Check(CddaLibrary().LockMedia(handle_, 0));
  }
  mediaLocked_ = Lock;
}

void TMMCDReader::StopAudio() { Check(CddaLibrary().StopAudio(handle_)); }

bool TMMCDReader::ReadTOC() {
  tracks_.Clear();
  // A failed read or a missing disc leaves the list cleared, with TrackCount 0.
  tocValid_ = DeviceReady() && CddaLibrary().ReadTOC(handle_, &tracks_.Toc()) == 0;
  if (!tocValid_) tracks_.Clear();
  return tocValid_;
}

bool TMMCDReader::ReadCDText() {
  if (!DeviceReady()) return false;
  FreeCDText();
  // A successful read that yields no blocks still returns false.
  return CddaLibrary().ReadCDText(handle_, cdText_.Pointers()) == 0 && cdText_.Count() > 0;
}

void TMMCDReader::SetRange(std::uint32_t StartMSF, std::uint32_t LengthMSF) {
  RefuseWhileOpen();
  // Subtracting the lead-in makes frames count from the first track's start; a start equal to the
  // lead-in gives frame 0.
  const std::int32_t Start = MsfToFrames(StartMSF) - CDDA_LEAD_IN_FRAMES;
  startFrame_ = Start;
  // endFrame_ is exclusive: ReadBytes stops when currentFrame_ reaches it.
  endFrame_ = Start + MsfToFrames(LengthMSF);
  currentFrame_ = Start;
  seekStartFrame_ = Start;
}

void TMMCDReader::SetTrack(int Index) {
  CDDA_TOC_ENTRY Entry{};
  if (!tracks_.GetTrack(Index, Entry)) throw EMMCDDAError("Invalid track index");
  SetRange(Entry.Start, Entry.Length);
}

void TMMCDReader::SeekFrame(std::int32_t Frame) {
  // Only normal mode may jump while open, because Start primed burst and sync copies with a fixed
  // start and count.
  if (open_ && copyMode_ != TMMCDCopyMode::cmNormal) throw EMMCDDAError(LoadPackString(TMMMessage::ChangedWhileOpen));
  currentFrame_ = Frame;
  seekStartFrame_ = Frame;
  aborted_ = false;
  // Leftover bytes from the old position are dropped, so the next read begins at the new frame.
  if (started_) residueSize_ = 0;
}

void TMMCDReader::AbortReading() {
  // exchange makes the library abort only once, even if several threads call; ReadBlock then drops
  // the failed read.
  if (open_ && started_ && !aborted_.exchange(true)) CddaLibrary().AbortReading(handle_);
}

// --- Chain ---------------------------------------------------------------------------------

void TMMCDReader::SetWaveFormat(const WAVEFORMATEX* Format) {
  // Only the reader's own record, nullptr or the current format gets through, so the output stays
  // 16-bit stereo 44100 Hz.
  if (Format != nullptr && Format != &format_ && Format != GetWaveFormat())
    throw EMMCDDAError("It's not allowed to change the WaveFormat");
  TMMDSPComponent::SetWaveFormat(Format);
}

void TMMCDReader::Open() {
  TMMDSPComponent::Open();
  if (open_) return;
  RaiseStartupError();
  StopAudio();
  std::int32_t Blocks = std::clamp(blockCount_, 1, MaxBlockCount);
  // For example, a block count of 20 becomes 10 in sync mode, while 13 stays 13.
  if (Blocks > 13 && copyMode_ == TMMCDCopyMode::cmSync) Blocks /= 2;
  effectiveBlockCount_ = Blocks;
  // ReadBytes uses only Count*CDDA_FRAME_BYTES of each block's room.
  buffer_.assign(static_cast<std::size_t>(Blocks) * BufferBytesPerFrame, 0);
  residueSize_ = 0;
  residueOffset_ = 0;
  currentFrame_ = seekStartFrame_;
  aborted_ = false;
  const TCddaLibrary& L = CddaLibrary();
  // A control session opened by OpenDevice is closed first, ignoring the result; Close reopens it
  // once reading ends.
  L.CloseDevice(handle_);
  Check(L.OpenDevice(handle_, CDDA_OPEN_READ));
  // The result is ignored: a drive that refuses a speed still reads at its own speed.
  L.SetSpeed(handle_, ignoreSpeed_ ? CDDA_SPEED_DEFAULT : speed_);
  open_ = true;
}

void TMMCDReader::Start() {
  if (open_ && !started_) {
    residueSize_ = 0;
    residueOffset_ = 0;
    currentFrame_ = seekStartFrame_;
    aborted_ = false;
    LockMedia(true);
    const TCddaLibrary& L = CddaLibrary();
    std::int32_t Code = 0;
    // Burst and sync copies get the whole remaining range up front, while normal mode passes each
    // block's start in ReadBlock.
    const std::int32_t Count = endFrame_ - seekStartFrame_;
    if (copyMode_ == TMMCDCopyMode::cmBurst)
      Code = L.InitBurstCopy(handle_, effectiveBlockCount_, seekStartFrame_, Count);
    else if (copyMode_ == TMMCDCopyMode::cmSync)
      Code = L.InitSyncCopy(handle_, effectiveBlockCount_, seekStartFrame_, Count);
    if (Code != 0) {
      // The lock taken above must not outlive a start that failed.
      LockMedia(false);
      Check(Code);
    }
    // started_ is set only after success; on failure Check throws with it still false.
    started_ = true;
  }
  TMMDSPComponent::Start();
}

void TMMCDReader::Stop() {
  if (open_ && started_) {
    // Clearing started_ first makes a concurrent failing ReadBlock drop its block rather than
    // throw.
    started_ = false;
    LockMedia(false);
    const TCddaLibrary& L = CddaLibrary();
    if (copyMode_ == TMMCDCopyMode::cmBurst) Check(L.DoneBurstCopy(handle_));
    if (copyMode_ == TMMCDCopyMode::cmSync) Check(L.DoneSyncCopy(handle_));
  }
  TMMDSPComponent::Stop();
}

void TMMCDReader::Close() {
  if (open_) {
    // A reader closed while it streams gives back its lock and the library's copy first.
    if (started_) Stop();
    open_ = false;
    buffer_.clear();
    // Frees the buffer's memory rather than keeping its capacity until the next Open.
    buffer_.shrink_to_fit();
    const TCddaLibrary& L = CddaLibrary();
    Check(L.CloseDevice(handle_));
    // A control session that was open before reading is restored.
    if (controlOpen_) Check(L.OpenDevice(handle_, CDDA_OPEN_CONTROL));
  }
  TMMDSPComponent::Close();
}

void TMMCDReader::Reset() {
  // Only the carried bytes are dropped; currentFrame_ stays where it is, so reading resumes at the
  // next unread block.
  if (open_ && started_) residueSize_ = 0;
  TMMDSPComponent::Reset();
}

bool TMMCDReader::ReadBlock(std::int32_t StartFrame, std::uint8_t* Buffer, std::int32_t Count) {
  const TCddaLibrary& L = CddaLibrary();
  std::int32_t Code = 0;
  switch (copyMode_) {
    // Burst and sync reads ignore StartFrame: the library follows the sequence set up in Start.
    case TMMCDCopyMode::cmBurst: Code = L.ReadAudioBurst(handle_, Buffer); break;
    case TMMCDCopyMode::cmSync: Code = L.ReadAudioSync(handle_, Buffer); break;
    case TMMCDCopyMode::cmNormal: Code = L.ReadAudio(handle_, Buffer, StartFrame, Count); break;
  }
  if (Code != 0) {
    // After an abort or a stop the block is dropped: its bytes are not audio.
    if (!started_ || aborted_) return false;
    Check(Code);
  }
  // Volume is applied in place to the Count*CDDA_FRAME_BYTES audio bytes of the block.
  ApplyPcmVolume(&format_, Buffer, static_cast<std::int64_t>(Count) * CDDA_FRAME_BYTES, copyVolume_, copyVolume_);
  return true;
}

std::int32_t TMMCDReader::ReadBytes(std::uint8_t* Buffer, std::int32_t Wanted) {
  if (!open_ || !started_ || Wanted <= 0) return 0;
  std::int32_t Done = 0;
  if (residueSize_ > 0) {
    const std::int32_t N = std::min(residueSize_, Wanted);
    std::memcpy(Buffer, buffer_.data() + residueOffset_, static_cast<std::size_t>(N));
    residueOffset_ += N;
    residueSize_ -= N;
    Done += N;
  }
  while (Done < Wanted && started_ && !aborted_ && currentFrame_ < endFrame_) {
    // The last block shrinks to fit the range: with 3 frames left and 10 per block, only 3 frames
    // are read.
    const std::int32_t Count = std::min(endFrame_ - currentFrame_, effectiveBlockCount_);
    const std::int32_t BlockBytes = Count * CDDA_FRAME_BYTES;
    const std::int32_t Want = Wanted - Done;
    // A partial request reads into buffer_ and keeps the unused tail as residue. For example,
    // wanting 1000 bytes of a larger block copies 1000 and leaves the rest at offset 1000 for the
    // next call.
    if (Want < BlockBytes) {
      if (!ReadBlock(currentFrame_, buffer_.data(), Count)) break;
      std::memcpy(Buffer + Done, buffer_.data(), static_cast<std::size_t>(Want));
      residueOffset_ = Want;
      residueSize_ = BlockBytes - Want;
      Done += Want;
    } else {
      // Full blocks go straight into the caller's buffer, with no extra copy.
      if (!ReadBlock(currentFrame_, Buffer + Done, Count)) break;
      Done += BlockBytes;
    }
    currentFrame_ += Count;
  }
  return Done;
}

std::int32_t TMMCDReader::Read(void* Buffer, std::int32_t Bytes) {
  if (!open_) return 0;
  // The two events bracket every pull, even one that returns 0.
  if (OnDataRead) OnDataRead(this);
  const std::int32_t Result = ReadBytes(static_cast<std::uint8_t*>(Buffer), Bytes);
  if (OnDataReadEnd) OnDataReadEnd(this);
  return Result;
}

void TMMCDReader::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (enabled_) {
    lpWaveHdr->dwBytesRecorded =
        static_cast<DWORD>(Read(lpWaveHdr->lpData, static_cast<std::int32_t>(lpWaveHdr->dwBufferLength)));
    // More buffers are reported while frames remain or residue is pending.
    MoreBuffers = currentFrame_ < endFrame_ || residueSize_ > 0;
  } else {
    // A disabled reader hands out full buffers of silence without touching the drive, and its
    // stream never ends.
    std::memset(lpWaveHdr->lpData, 0, lpWaveHdr->dwBufferLength);
    lpWaveHdr->dwBytesRecorded = lpWaveHdr->dwBufferLength;
    MoreBuffers = true;
  }
}

// --- Drive control -------------------------------------------------------------------------

void TMMCDReader::OpenDevice() {
  RaiseStartupError();
  Check(CddaLibrary().OpenDevice(handle_, CDDA_OPEN_CONTROL));
  controlOpen_ = true;
}

void TMMCDReader::CloseDevice() {
  Check(CddaLibrary().CloseDevice(handle_));
  controlOpen_ = false;
}

std::uint8_t TMMCDReader::GetDeviceStatus() {
  RaiseStartupError();
  switch (CddaLibrary().GetDeviceStatus(handle_)) {
    case CDDA_STATUS_STOPPED: return 1;
    case CDDA_STATUS_PLAYING: return 2;
    case CDDA_STATUS_SEEKING: return 3;
    case CDDA_STATUS_PAUSED: return 4;
    case CDDA_STATUS_OPEN: return 5;
    default: return 0;
  }
}

void TMMCDReader::LoadMedia(bool Load) {
  RaiseStartupError();
  Check(CddaLibrary().LoadMedia(handle_, Load ? 1 : 0));
}

std::uint32_t TMMCDReader::GetPosition() {
  RaiseStartupError();
  const std::int32_t Position = CddaLibrary().GetPosition(handle_);
  // A negative library result becomes position 0.
  return Position < 0 ? 0 : static_cast<std::uint32_t>(Position);
}

std::int32_t TMMCDReader::GetCurrentTrack() {
  RaiseStartupError();
  const std::int32_t Track = CddaLibrary().GetCurrentTrack(handle_);
  // A negative result reports track 1.
  return Track < 0 ? 1 : Track;
}

void TMMCDReader::PlayAudio(std::uint32_t Start, std::uint32_t Length) {
  RaiseStartupError();
  Check(CddaLibrary().PlayAudio(handle_, Start, Length));
}

bool TMMCDReader::ISRCSupported() {
  RaiseStartupError();
  CDDA_DEVICE_CAPS Caps{};
  return CddaLibrary().GetDeviceCaps(handle_, &Caps) == 0 && (Caps.Flags5 & CDDA_CAPS_ISRC) != 0;
}

void TMMCDReader::DetectSpeeds() {
  // Skipped while the component is loading, so restoring its properties doesn't probe the drive.
  if (GetComponentState() & csLoading) return;
  RaiseStartupError();
  // The probe leaves the drive at the last speed it tried, but the speed a reading asks for
  // stays the one that was chosen: the list still shows that choice.
  struct TRestore {
    std::int32_t& Speed;
    const std::int32_t Chosen;
    ~TRestore() { Speed = Chosen; }
  } Restore{speed_, speed_};
  speeds_.Clear();
  speeds_.AddObject("Default", CDDA_SPEED_DEFAULT);
  const TCddaLibrary& L = CddaLibrary();
  CDDA_DEVICE_CAPS Caps{};
  // With ignoreSpeed_ set, or without the drive's caps, only Default is listed.
  if (ignoreSpeed_ || L.GetDeviceCaps(handle_, &Caps) != 0) return;
  const std::int32_t Max = Caps.MaxReadSpeed;
  std::int32_t Step = 1;
  std::int32_t Speed = 176;
  std::int32_t Greatest = 0;
  while (Speed <= Max) {
    // SetSpeed also stores each probe value in speed_; the TRestore guard puts the chosen speed
    // back on every exit, a throw included.
    if (SetSpeed(Speed) && L.GetDeviceCaps(handle_, &Caps) == 0) {
      const std::int32_t Current = Caps.CurrentReadSpeed;
      // A speed is listed only when the drive's reported speed grows, so requests the drive rounds
      // to one speed add a single entry.
      if (Current > Greatest) {
        Greatest = Current;
        char Text[32];
        // Integer division by 176, the single-speed KB/s figure, gives the multiple: 1411 shows as
        // " 8.00 X".
        std::snprintf(Text, sizeof Text, "%2d.00 X", Current / 176);
        speeds_.AddObject(Text, Current);
      }
    }
    // Steps run 1, 2, 3, 4, 6, 8, 10 and so on: by one up to 4, then by two.
    Step += Step < 4 ? 1 : 2;
    // Step times 176.4 gives KB/s; for example, step 6 gives 1058.4, rounded to 1058.
    Speed = static_cast<std::int32_t>(std::nearbyint(Step * 176400.0 / 1000.0));
  }
}

std::string TMMCDReader::ReadISRC(std::int32_t Track) {
  RaiseStartupError();
  // Without a valid TOC, or for a track outside 1..TrackCount, an empty string comes back instead
  // of an error.
  if (!tocValid_ || Track < 1 || Track > tracks_.TrackCount()) return {};
  CDDA_ISRC Isrc{};
  if (CddaLibrary().ReadISRC(handle_, Track, &Isrc) != 0) return {};
  // strnlen bounds the string, so a code that fills the field without a terminator ends at the
  // field's size.
  return std::string(Isrc.Isrc, strnlen(Isrc.Isrc, sizeof Isrc.Isrc));
}

std::int32_t TMMCDReader::GetDiscID() const {
  const std::int32_t Count = std::min(tracks_.TrackCount(), 100);
  if (Count <= 0) return 0;
  std::int64_t Sum = 0;
  CDDA_TOC_ENTRY E{};
  for (int I = 0; I < Count; ++I) {
    tracks_.GetTrack(I, E);
    if (E.Kind != CDDA_TRACK_AUDIO) continue;
    const std::uint32_t Start = E.Start;
    // The packed start's low byte weighs most: a start of 0x00020100 adds 0*65536 + 1*256 + 2 =
    // 258.
    Sum += static_cast<std::int64_t>(Start & 0xFF) * 65536 + static_cast<std::int64_t>((Start >> 8) & 0xFF) * 256 +
           ((Start >> 16) & 0xFF);
  }
  // For three or fewer entries, the last entry's start and length in frames, plus 1, are added as
  // well.
  if (Count <= 3) {
    tracks_.GetTrack(Count - 1, E);
    Sum += MsfToFrames(E.Start) + MsfToFrames(E.Length) + 1;
  }
  return static_cast<std::int32_t>(Sum);
}
