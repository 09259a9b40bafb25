#include "media/wave_object.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/file_utils.h"
#include "engine/mm_errors.h"
#include "engine/pack_strings.h"
#include "engine/wave_format.h"
#include "media/custom_file.h"
#include "media/file_refusal.h"
#include "media/pcm_time.h"
#include "platform/vcl/property.h"

namespace {

[[noreturn]] void RaiseWave(TMMMessage Message) { throw EMMWaveError(LoadPackString(Message)); }

}  // namespace

TMMWave::TMMWave() : playList_(std::make_unique<TMMCutList>()) {}

TMMWave::~TMMWave() { Clear(); }

// --- Properties ----------------------------------------------------------------------------

void TMMWave::SetTimeFormat(TMMTimeFormats Value) {
  if (StoreChanged(timeFormat_, Value)) BuildPlayList();
}

void TMMWave::SetIOBufferSize(std::int32_t Value) {
  Value = std::max<std::int32_t>(Value, 8192);
  if (!StoreChanged(ioBufferSize_, Value)) return;
  if (open_ && info_ && SetWaveIOBuffer(info_, ioBufferSize_) != WIOERR_NOERROR) RaiseWave(TMMMessage::NoFileBuffer);
}

const WAVEFORMATEX* TMMWave::GetWaveFormat() const { return info_ ? info_->Format() : nullptr; }

WORD TMMWave::GetBitLength() const {
  const WAVEFORMATEX* F = GetWaveFormat();
  return F ? F->wBitsPerSample : 0;
}

TMMMode TMMWave::GetMode() const {
  const WAVEFORMATEX* F = GetWaveFormat();
  if (F && F->nChannels == 2) return TMMMode::mStereo;
  if (F && F->nChannels > 2) return TMMMode::mMultiChannel;
  return TMMMode::mMono;
}

WORD TMMWave::GetFormatTag() const {
  const WAVEFORMATEX* F = GetWaveFormat();
  return F ? F->wFormatTag : 0;
}

std::string TMMWave::GetFormatString() const { return FormatTagName(GetWaveFormat()); }

std::int32_t TMMWave::GetSampleRate() const {
  const WAVEFORMATEX* F = GetWaveFormat();
  return F ? static_cast<std::int32_t>(F->nSamplesPerSec) : 11025;
}

std::int64_t TMMWave::GetFileSize() const { return info_ ? info_->FileSize : 0; }

std::int64_t TMMWave::GetDataSize() const { return info_ ? SamplesToUnits(rangeEnd_ - rangeStart_) : 0; }

// --- Units ---------------------------------------------------------------------------------

std::int64_t TMMWave::SamplesToBytes(std::int64_t Samples) const {
  const WAVEFORMATEX* F = GetWaveFormat();
  return F ? WaveSamplesToBytes64(F, Samples) : 0;
}

std::int64_t TMMWave::BytesToSamples(std::int64_t Bytes) const {
  const WAVEFORMATEX* F = GetWaveFormat();
  return F ? WaveBytesToSamples64(F, Bytes) : 0;
}

std::int64_t TMMWave::SamplesToUnits(std::int64_t Samples) const {
  const WAVEFORMATEX* F = GetWaveFormat();
  if (!F) return 0;
  switch (timeFormat_) {
    case TMMTimeFormats::tfMillisecond: return SamplesToMs64(F, Samples);
    case TMMTimeFormats::tfByte: return SamplesToBytes(Samples);
    case TMMTimeFormats::tfSample: break;
  }
  return Samples;
}

std::int64_t TMMWave::UnitsToSamples(std::int64_t Units) const {
  const WAVEFORMATEX* F = GetWaveFormat();
  if (!F) return 0;
  switch (timeFormat_) {
    case TMMTimeFormats::tfMillisecond: return MsToSamples64(F, Units);
    case TMMTimeFormats::tfByte: return BytesToSamples(Units);
    case TMMTimeFormats::tfSample: break;
  }
  return Units;
}

// --- Play list -----------------------------------------------------------------------------

void TMMWave::SetCutList(TMMCutList* List) {
  cutList_ = List;
  BuildPlayList();
}

void TMMWave::BuildPlayList() {
  if (!GetWaveFormat()) {
    playList_->Clear();
    return;
  }
  auto Item = [this](std::int64_t Start, std::int64_t Length) {
    TMMCutRegion R;
    R.Start = Start;
    R.StartBytes = SamplesToBytes(Start);
    R.Length = Length;
    R.LengthBytes = SamplesToBytes(Length);
    return R;
  };
  std::int64_t A = rangeStart_;
  const std::int64_t B = rangeEnd_;
  if (!cutList_ || cutList_->GetCount() == 0) {
    // The list of one region is updated in place: writers rebuild it after every buffer.
    if (playList_->GetCount() == 1) {
      playList_->SetRegion(0, Item(A, B - A));
    } else {
      playList_->Clear();
      playList_->Add(Item(A, B - A));
    }
    return;
  }
  playList_->Clear();
  const std::int32_t N = cutList_->GetCount();
  std::int32_t I = 0;
  while (I < N) {
    const TMMCutRegion& C = cutList_->GetRegion(I);
    if (C.Start + C.Length >= A) break;
    ++I;
  }
  if (I < N) {
    const TMMCutRegion& C = cutList_->GetRegion(I);
    if (A >= C.Start && A < C.Start + C.Length) A = C.Start + C.Length;
  }
  for (; I <= N; ++I) {
    if (I < N && cutList_->GetRegion(I).Start < B) {
      const TMMCutRegion& C = cutList_->GetRegion(I);
      if (C.Start - A > 0) playList_->Add(Item(A, C.Start - A));
      A = std::max(A, C.Start + C.Length);
    } else {
      if (B - A > 0) playList_->Add(Item(A, B - A));
      break;
    }
  }
  if (playList_->GetCount() == 0) playList_->Add(Item(A, 0));
}

std::int64_t TMMWave::PlayListSamples() const {
  std::int64_t Sum = 0;
  for (std::int32_t I = 0; I < playList_->GetCount(); ++I) Sum += playList_->GetRegion(I).Length;
  return Sum;
}

// --- Position and data ---------------------------------------------------------------------

std::int64_t TMMWave::GetPosition() const { return info_ ? SamplesToUnits(position_) : -1; }

void TMMWave::SetPosition(std::int64_t Units) {
  if (info_) SeekSamples(UnitsToSamples(Units));
}

void TMMWave::SeekSamples(std::int64_t Samples) {
  position_ = std::max<std::int64_t>(Samples, 0);
  if (!open_) return;
  const std::int64_t Total = PlayListSamples();
  const std::int64_t P = std::min(position_, Total);
  position_ = P;
  playListBytes_ = SamplesToBytes(Total);
  bytesRemaining_ = playListBytes_ - SamplesToBytes(P);
  currentRegion_ = -1;
  regionBytesLeft_ = 0;
  std::int32_t Taken = -1;
  std::int64_t Sum = 0;
  do {
    if (Taken + 1 >= playList_->GetCount()) RaiseSeekError();
    ++Taken;
    Sum += playList_->GetRegion(Taken).Length;
  } while (Sum < P);
  const TMMCutRegion& R = playList_->GetRegion(Taken);
  const std::int64_t FileSample = R.Start + R.Length - (Sum - P);
  // A changed file is not read again, its header included: every read raises the change.
  if (!changedWhileRead_ && SeekWaveData(info_, FileSample) != WIOERR_NOERROR &&
      SeekWaveData(info_, FileSample) != WIOERR_NOERROR) {
    // A seek reads the data chunk's header again: a file rewritten in another layout
    // fails there, and that is what the user must be told.
    CheckReadFile();
    RaiseSeekError();
  }
  regionBytesLeft_ = SamplesToBytes(Sum - P);
  currentRegion_ = Taken;
}

std::int64_t TMMWave::ReadRawData(void* Buffer, std::int64_t Count) { return ReadWaveData(info_, Buffer, Count); }

void TMMWave::RaiseSeekError() {
  throw EMMWaveError(FileRefusalText(fileName_, LoadPackString(TMMMessage::ErrorSeeking)));
}

void TMMWave::CheckReadFile() {
  if (changedWhileRead_) throw EMMFileChanged(fileName_);
  if (!info_ || !info_->Handle || info_->OpenMode != RIFF_FILE || diskState_ == TFileState{}) return;
  if (!look_.Changed(mmioFileState(info_->Handle), [this] { return HeldLayoutHolds(); })) return;
  changedWhileRead_ = true;
  throw EMMFileChanged(fileName_);
}

bool TMMWave::LayoutHolds(const TWaveIOInfo* Now) const {
  return Now->FormatBytes == info_->FormatBytes && Now->DataOffset == info_->DataOffset &&
         Now->DataSize >= SamplesToBytes(info_->StartSample + rangeEnd_);
}

bool TMMWave::HeldLayoutHolds() {
  return ReadWaveLayoutAgain(layoutLook_) == WIOERR_NOERROR && LayoutHolds(&layoutLook_);
}

bool TMMWave::ReadHolds() {
  if (!open_) return readHeldAtClose_;
  if (changedWhileRead_) return false;
  if (!info_ || !info_->Handle || info_->OpenMode != RIFF_FILE || diskState_ == TFileState{}) return true;
  if (mmioFileState(info_->Handle) == diskState_) return true;
  // Read again through the look's own handle, which reads the file the reads read: its header
  // still in the layout the data was read in, and the data as it was read.
  HMMIO Look = layoutLook_.Handle;
  if (!Look) return true;
  if (!HeldLayoutHolds() || mmioReadAnew(Look) != MMSYSERR_NOERROR) return false;
  return digest_.Holds(
      [Look](std::int64_t At, void* Into, std::size_t Count) -> std::int64_t {
        if (mmioSeek(Look, At, MMIO_SEEK_SET) != At) return -1;
        return mmioRead(Look, Into, static_cast<std::int64_t>(Count));
      },
      digestRoom_.data(), digestRoom_.size());
}

std::int64_t TMMWave::ReadData(void* Buffer, std::int64_t Count) {
  if (!info_ || bytesRemaining_ <= 0 || Count <= 0) return -1;
  if (changedWhileRead_) throw EMMFileChanged(fileName_);
  auto* Out = static_cast<std::uint8_t*>(Buffer);
  std::int64_t Want = std::min(Count, bytesRemaining_);
  std::int64_t Got = 0;
  while (Want > 0) {
    if (regionBytesLeft_ <= 0) {
      if (currentRegion_ + 1 >= playList_->GetCount()) {
        bytesRemaining_ = 0;
        break;
      }
      ++currentRegion_;
      const TMMCutRegion& R = playList_->GetRegion(currentRegion_);
      if (SeekWaveData(info_, R.Start) != WIOERR_NOERROR) break;
      regionBytesLeft_ = R.LengthBytes;
      continue;
    }
    const std::int64_t At = mmioSeek(info_->Handle, 0, MMIO_SEEK_CUR);
    const std::int64_t N = ReadRawData(Out + Got, std::min(Want, regionBytesLeft_));
    if (N <= 0) break;
    if (At >= 0) digest_.Add(At, Out + Got, static_cast<std::size_t>(N));
    Got += N;
    Want -= N;
    regionBytesLeft_ -= N;
  }
  // Once per call, after the reads: a change that landed before any of them shows in the
  // descriptor now, so nothing read from the changed file leaves here. (Per buffer refill
  // of the mmio layer would leave the bytes already buffered to play on for a while, and
  // that layer knows nothing of the state the file was loaded in.)
  CheckReadFile();
  if (Got == 0) {
    // The file gave out before the play list: one short buffer of silence ends the data.
    const WAVEFORMATEX* F = GetWaveFormat();
    const int Silence = F && F->wFormatTag == WAVE_FORMAT_PCM && F->wBitsPerSample == 8 ? 128 : 0;
    const std::int64_t K = std::min<std::int64_t>(4, Count);
    std::memset(Out, Silence, static_cast<std::size_t>(K));
    bytesRemaining_ = 0;
    regionBytesLeft_ = 0;
    position_ = PlayListSamples();
    return K;
  }
  bytesRemaining_ = std::max<std::int64_t>(bytesRemaining_ - Got, 0);
  position_ = BytesToSamples(playListBytes_ - bytesRemaining_);
  return Got;
}

std::int64_t TMMWave::WriteData(const void* Data, std::int64_t Count) {
  if (!info_) return -1;
  const std::int64_t N = WriteWaveData(info_, Data, Count);
  if (N > 0) {
    rangeEnd_ = info_->EndSample - info_->StartSample;
    position_ = info_->Position;
    BuildPlayList();
  }
  return N;
}

// --- Files ---------------------------------------------------------------------------------

void TMMWave::RecordDiskState() { diskState_ = FileStateOf(fileName_); }

void TMMWave::OpenFile() {
  if (!info_) return;
  // The layout in hand was read from the file as it was then: a file rewritten, replaced, cut
  // or deleted since would be read in another file's layout. It is refused by name; setting
  // the name again reads it afresh.
  const bool Loaded = info_->Handle == nullptr && info_->OpenMode == RIFF_FILE && !fileName_.empty();
  if (ReopenWaveFile(info_) != WIOERR_NOERROR) {
    // A file gone, or replaced by one that reads as no wave at all.
    const std::string Reason = Loaded ? FileChangeReason(fileName_, diskState_) : std::string();
    if (!Reason.empty()) throw EMMWaveError(FileRefusalText(fileName_, Reason));
    RaiseWave(TMMMessage::CannotOpenWaveFile);
  }
  if (Loaded) {
    // The reads look at the header again through a handle of their own, made here.
    if (!OpenWaveLayoutLook(layoutLook_, info_->Handle)) {
      FinishWaveFile(info_);
      RaiseWave(TMMMessage::CannotOpenWaveFile);
    }
    // What is read is what the descriptor leads to: it must still hold the layout in hand,
    // whatever happened to the name before the open.
    look_.SetBaseline(diskState_);
    if (look_.Changed(mmioFileState(info_->Handle), [this] { return HeldLayoutHolds(); })) {
      CloseWaveLayoutLook(layoutLook_);
      FinishWaveFile(info_);
      throw EMMWaveError(FileRefusalText(fileName_, kChangedAfterLoadReason));
    }
  }
  if (SetWaveIOBuffer(info_, ioBufferSize_) != WIOERR_NOERROR) RaiseWave(TMMMessage::NoFileBuffer);
  BuildPlayList();
  digest_.Restart();
  // Room to read the data again in at the close, made here and not on the thread that closes.
  digestRoom_.resize(kDigestRoomBytes);
  readHeldAtClose_ = true;
  open_ = true;
  SeekSamples(position_);
}

int TMMWave::CloseFile() {
  int Result = WIOERR_NOERROR;
  if (open_) readHeldAtClose_ = ReadHolds();
  if (info_) {
    // Written, or made by this wave and not completed yet: the file on disk is what this wave
    // made it, and its state the one to open it in again.
    const bool Written =
        info_->Handle != nullptr && ((info_->DataChunk.dwFlags | info_->RiffChunk.dwFlags) & MMIO_DIRTY) != 0;
    Result = FinishWaveFile(info_);
    if (Written) {
      rangeEnd_ = info_->EndSample - info_->StartSample;
      RecordDiskState();
    }
  }
  CloseWaveLayoutLook(layoutLook_);
  open_ = false;
  changedWhileRead_ = false;
  position_ = 0;
  bytesRemaining_ = 0;
  currentRegion_ = -1;
  regionBytesLeft_ = 0;
  return Result;
}

void TMMWave::OpenFileForAppend() {
  if (!info_ || !info_->DataCanGrow) RaiseWave(TMMMessage::CannotOpenWaveFile);
  OpenFile();
  const std::int64_t End = info_->DataOffset + info_->DataSize;
  if (mmioSeek(info_->Handle, End, MMIO_SEEK_SET) != End) RaiseWave(TMMMessage::ErrorSeeking);
  position_ = rangeEnd_ - rangeStart_;
  bytesRemaining_ = 0;
}

void TMMWave::SetFileName(const std::string& Value) {
  if (Value.empty()) {
    ClearAndNotify();
    return;
  }
  std::string Full;
  if (!mmioParseName(Value.c_str(), Full)) Full = Value;
  if (info_ && Full == fileName_ && FileStateOf(Full) == diskState_) return;
  // An empty file with FileMustExist off is a file reserved for writing (a temporary
  // beside a target): it holds no wave yet, as a missing one does not.
  const bool Exists = MMIOFileExists(Full.c_str()) && (fileMustExist_ || GetFileSizeByName(Full) != 0);
  TWaveIOInfo* Info = nullptr;
  // Taken before the file is read: a change while it is read shows as a change later.
  const TFileState Before = FileStateOf(Full);
  if (Exists && ReadWaveFileInfo(Info, Full.c_str()) == WIOERR_NOERROR) {
    Clear();
    info_ = Info;
    rangeStart_ = 0;
    rangeEnd_ = Info->EndSample - Info->StartSample;
    position_ = Info->Position;
    bytesRemaining_ = Info->BytesRemaining;
    fileName_ = Full;
    diskState_ = Before;
    BuildPlayList();
    DoChange();
    return;
  }
  // A name that is there but no readable file says why; one that reads but is no wave
  // file, or is missing where it must exist, gets the wave's own text. Each names the file.
  if (Exists || NameIsOnDisk(Full)) {
    const std::string Reason = UnreadableFileReason(Full);
    if (!Reason.empty()) throw EMMWaveError(FileRefusalText(Full, Reason));
    if (Exists) throw EMMWaveError(FileRefusalText(Full, LoadPackString(TMMMessage::InvalidWaveFile)));
  }
  if (fileMustExist_) throw EMMWaveError(FileRefusalText(Full, LoadPackString(TMMMessage::ErrorReadingWave)));
  Clear();
  fileName_ = Full;
  DoChange();
}

void TMMWave::CreateWaveFile(const std::string& Name, const WAVEFORMATEX* Format) {
  if (Name.empty() || !Format) return;
  std::string Full;
  if (!mmioParseName(Name.c_str(), Full)) RaiseWave(TMMMessage::CannotCreateWaveFile);
  if (MMIOFileExists(Full.c_str())) MMIODeleteFile(Full.c_str());
  TWaveIOInfo* Info = nullptr;
  if (CreateWaveInfo(Info, Format) != WIOERR_NOERROR) RaiseWave(TMMMessage::CannotCreateWaveFile);
  if (WaveIOCreateFile(Info, Full.c_str()) != WIOERR_NOERROR) {
    FreeWaveInfo(Info);
    RaiseWave(TMMMessage::CannotCreateWaveFile);
  }
  AttachInfo(Info);
  open_ = true;
  playListBytes_ = 0;
  if (SetWaveIOBuffer(info_, ioBufferSize_) != WIOERR_NOERROR) RaiseWave(TMMMessage::NoFileBuffer);
}

void TMMWave::AssignFormat(const WAVEFORMATEX* Format) {
  TWaveIOInfo* Info = nullptr;
  if (CreateWaveInfo(Info, Format) != WIOERR_NOERROR) return;
  try {
    AttachInfo(Info);
  } catch (...) {
    if (info_ != Info) FreeWaveInfo(Info);
    throw;
  }
}

void TMMWave::AttachInfo(TWaveIOInfo* Info) {
  if (Info == info_) return;
  Clear();
  info_ = Info;
  fileName_ = Info->FileName;
  rangeStart_ = 0;
  rangeEnd_ = Info->EndSample - Info->StartSample;
  position_ = Info->Position;
  bytesRemaining_ = Info->BytesRemaining;
  BuildPlayList();
  DoChange();
}

void TMMWave::Clear() {
  CloseFile();
  fileName_.clear();
  if (info_) FreeWaveInfo(info_);
  info_ = nullptr;
  playList_->Clear();
  rangeStart_ = rangeEnd_ = position_ = bytesRemaining_ = playListBytes_ = 0;
  diskState_ = {};
}

void TMMWave::ClearAndNotify() {
  const bool Had = !fileName_.empty() || info_ != nullptr;
  Clear();
  if (Had) DoChange();
}

void TMMWave::Assign(const TPersistent* Source) {
  if (!Source) {
    ClearAndNotify();
    cutList_ = nullptr;
    return;
  }
  const auto* Src = dynamic_cast<const TMMWave*>(Source);
  if (!Src) {
    TMMObject::Assign(Source);
    return;
  }
  if (Src == this) return;
  Clear();
  fileMustExist_ = Src->fileMustExist_;
  updating_ = true;
  changedWhileUpdating_ = false;
  try {
    if (!Src->fileName_.empty())
      SetFileName(Src->fileName_);
    else if (Src->GetWaveFormat())
      AssignFormat(Src->GetWaveFormat());
    else
      DoChange();
    timeFormat_ = Src->timeFormat_;
    if (info_) {
      rangeStart_ = Src->rangeStart_;
      rangeEnd_ = Src->rangeEnd_;
      position_ = Src->position_;
    }
    ioBufferSize_ = Src->ioBufferSize_;
    cutList_ = Src->cutList_;
    BuildPlayList();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
  if (changedWhileUpdating_) DoChange();
}

void TMMWave::DoChange() {
  if (updating_) {
    changedWhileUpdating_ = true;
    return;
  }
  TMMObject::DoChange();
  observers_.Notify(this);
}
