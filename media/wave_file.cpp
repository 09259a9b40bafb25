#include "media/wave_file.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <vector>

#include "engine/dsp_thread.h"
#include "engine/file_utils.h"
#include "engine/mm_errors.h"
#include "engine/pack_strings.h"
#include "engine/wave_format.h"
#include "media/pcm_time.h"
#include "media/wave_io.h"
#include "platform/vcl/exceptions.h"

namespace {

std::atomic<TMMCustomWaveFile::TFreeSpaceCheck> FreeSpaceCheck{&HasFreeDiskSpace};

// Room the disk must keep beyond the I/O buffer and the buffer being written.
constexpr std::int64_t DiskMargin = 10240;

std::string Upper(std::string S) {
  for (char& C : S) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return S;
}

// Whether data written in format B reads back as the same samples in format A: the same
// fixed fields, and for a tag other than PCM the same extra bytes.
bool SameDataFormat(const WAVEFORMATEX& A, const WAVEFORMATEX& B) {
  if (std::memcmp(&A, &B, offsetof(WAVEFORMATEX, cbSize)) != 0) return false;
  if (A.wFormatTag == WAVE_FORMAT_PCM) return true;
  const std::int32_t Size = WaveFormatSize(&A);
  return Size == WaveFormatSize(&B) && std::memcmp(&A, &B, static_cast<std::size_t>(Size)) == 0;
}

// " \"Name\"", and why its folder takes no new file when it is the folder that refuses
// (missing, not a folder, read-only).
std::string NameAndReason(const std::string& Name) {
  std::string Text = " \"" + Name + "\"";
  const std::size_t Slash = Name.rfind('/');
  const std::string Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Name.substr(0, Slash);
  if (::access(Folder.c_str(), W_OK | X_OK) != 0) Text += ": " + std::generic_category().message(errno);
  return Text;
}

}  // namespace

TMMCustomWaveFile::TFreeSpaceCheck TMMCustomWaveFile::SetFreeSpaceCheck(TFreeSpaceCheck Check) {
  return FreeSpaceCheck.exchange(Check ? Check : &HasFreeDiskSpace);
}

TMMCustomWaveFile::TMMCustomWaveFile(TComponent* AOwner)
    : TMMCustomFile(AOwner), wave_(std::make_unique<TMMWave>()) {
  observer_.OnNotify = [this](TMMObserver*, TObject*) { WaveChanged(); };
  wave_->Observers().Attach(&observer_);
}

void TMMCustomWaveFile::BeforeDestruction() {
  if (opened_) Close();
  wave_->Observers().Detach(&observer_);
  TMMCustomFile::BeforeDestruction();
}

void TMMCustomWaveFile::SetWave(const TMMWave* Value) { wave_->Assign(Value); }

// --- Class functions -----------------------------------------------------------------------

bool TMMCustomWaveFile::CanLoad(const std::string& FileName, TMMDecryptCallback, void*, BYTE) {
  const std::size_t Slash = FileName.find_last_of("/\\");
  const std::size_t Dot = FileName.rfind('.');
  if (Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash)) {
    if (Upper(GetMasks()).find(Upper(FileName.substr(Dot))) == std::string::npos) return false;
  }
  return IsWaveFile(FileName.c_str());
}

bool TMMCustomWaveFile::GetFileInfo(const std::string& FileName, TMMAudioFileInfo& Info, bool,
                                    TMMDecryptCallback, void*, BYTE) {
  TWaveIOInfo* Record = nullptr;
  if (ReadWaveFileInfo(Record, FileName.c_str()) != WIOERR_NOERROR) return false;
  Info = TMMAudioFileInfo{};
  Info.FileType = TMMAudioFileType::ftWave;
  const std::int64_t Ms = SamplesToMs64(Record->Format(), Record->SampleCount);
  Info.Length = static_cast<std::int32_t>(std::min<std::int64_t>(Ms, INT32_MAX));
  const std::size_t Slash = FileName.find_last_of("/\\");
  Info.Title = Slash == std::string::npos ? FileName : FileName.substr(Slash + 1);
  FreeWaveInfo(Record);
  return true;
}

std::string TMMCustomWaveFile::GetFilter() { return LoadPackString(TMMMessage::WaveFilesFilter); }

// --- File-class operations -----------------------------------------------------------------

std::int32_t TMMCustomWaveFile::GetBlockSize() const {
  const WAVEFORMATEX* F = GetWaveFormat();
  return F ? F->nBlockAlign : 0;
}

bool TMMCustomWaveFile::IsEmpty() const { return wave_->GetDataSamples() == 0; }

std::int64_t TMMCustomWaveFile::GetTime() const {
  return SamplesToMs64(wave_->GetWaveFormat(), wave_->GetDataSamples());
}

std::int64_t TMMCustomWaveFile::GetTimePosition() const {
  return SamplesToMs64(wave_->GetWaveFormat(), wave_->GetPositionSamples());
}

void TMMCustomWaveFile::SetTimePosition(std::int64_t Value) {
  wave_->SetPosition(wave_->SamplesToUnits(MsToSamples64(wave_->GetWaveFormat(), Value)));
}

// --- Chain ---------------------------------------------------------------------------------

void TMMCustomWaveFile::WaveChanged() {
  if (OnChange) OnChange(this);
  try {
    if (wave_->GetFileMustExist() || wave_->GetWaveFormat()) SetWaveFormat(wave_->GetWaveFormat());
  } catch (...) {
    if (OnChanged) OnChanged(this);
    throw;
  }
  if (OnChanged) OnChanged(this);
}

void TMMCustomWaveFile::SetWaveFormat(const WAVEFORMATEX* Format) {
  // Extensible PCM goes on as the PCM it is, so every node that takes PCM of its depth
  // takes it.
  if (Format && Format->wFormatTag != WAVE_FORMAT_PCM && IsPcmWaveFormat(Format)) {
    const std::vector<std::uint8_t> Plain = PlainPcmFormat(Format);
    TMMCustomFile::SetWaveFormat(reinterpret_cast<const WAVEFORMATEX*>(Plain.data()));
  } else {
    TMMCustomFile::SetWaveFormat(Format);
  }
  const WAVEFORMATEX* F = GetWaveFormat();
  fillByte_ = F && F->wFormatTag == WAVE_FORMAT_PCM && F->wBitsPerSample == 8 ? 128 : 0;
}

void TMMCustomWaveFile::Open() {
  TMMCustomFile::Open();
  if (opened_) return;
  if (TMMDSPComponent* In = GetInput()) {
    recording_ = true;
    SetWaveFormat(In->GetWaveFormat());
    const WAVEFORMATEX* F = GetWaveFormat();
    if (F && !wave_->GetFileName().empty()) {
      writeFailed_ = false;
      writeError_ = 0;
      // A missing file, and an empty one (a temporary reserved for this sink), are made new.
      const std::string Name = wave_->GetFileName();
      if (overwriteExisting_ || !MMIOFileExists(Name.c_str()) || GetFileSizeByName(Name) == 0) {
        try {
          wave_->CreateWaveFile(Name, F);
        } catch (const EMMWaveError& Error) {
          throw EMMWaveError(std::string(Error.what()) + NameAndReason(Name));
        }
      } else {
        // The file as it is now (a file that is no WAV is refused here); samples of another
        // format would be read as this file's, so it is left as it is.
        wave_->SetFileName(wave_->GetFileName());
        if (!wave_->GetWaveFormat() || !SameDataFormat(*wave_->GetWaveFormat(), *F))
          throw EMMWaveError(LoadPackString(TMMMessage::CannotOpenWaveFile));
        wave_->OpenFileForAppend();
      }
      opened_ = true;
    }
  } else {
    recording_ = false;
    if (!IsEmpty()) {
      wave_->OpenFile();
      startPosition_ = wave_->GetPosition();
      opened_ = true;
    }
  }
  if (opened_)
    SyncWithDspThread([this] {
      if (OnOpen) OnOpen(this);
    });
}

void TMMCustomWaveFile::Close() {
  if (opened_) {
    Stop();
    const WAVEFORMATEX* F = wave_->GetWaveFormat();
    if (recording_ && !writeFailed_ && F && F->wFormatTag == WAVE_FORMAT_PCM && !wave_->GetFileName().empty() &&
        wave_->GetDataSamples() == 0) {
      // A file is never left without data: one block of silence, at least 4 bytes.
      const std::int64_t Align = std::max<std::int64_t>(F->nBlockAlign, 1);
      std::vector<std::uint8_t> Silence(static_cast<std::size_t>((4 + Align - 1) / Align * Align), fillByte_);
      if (wave_->WriteData(Silence.data(), static_cast<std::int64_t>(Silence.size())) !=
          static_cast<std::int64_t>(Silence.size()))
        writeFailed_ = true;
    }
    if (wave_->CloseFile() != WIOERR_NOERROR && recording_) writeFailed_ = true;
    opened_ = false;
    SyncWithDspThread([this] {
      if (OnClose) OnClose(this);
    });
  }
  TMMCustomFile::Close();
}

void TMMCustomWaveFile::Start() {
  TMMCustomFile::Start();
  if (opened_ && !fileStarted_) {
    fileStarted_ = true;
    if (!recording_) wave_->SetPosition(startPosition_);
  }
}

void TMMCustomWaveFile::Stop() {
  if (opened_ && fileStarted_) fileStarted_ = false;
  TMMCustomFile::Stop();
}

void TMMCustomWaveFile::FailWrite(int Error) {
  writeFailed_ = true;
  // A write that failed without a reason from the system keeps none: the run says the
  // file could not be completed, not that the disk failed.
  writeError_ = Error;
  Close();
  if (!writeFailureShown_) throw EAbort("Error writing wave file");
  throw EMMWaveError("Error writing wave file");
}

void TMMCustomWaveFile::WriteBuffer(PWaveHdr lpWaveHdr) {
  if (!fileStarted_ || !GetEnabled() || !GetInput() || !opened_ || wave_->GetFileName().empty()) return;
  const std::int64_t Bytes = lpWaveHdr->dwBytesRecorded;
  if (Bytes <= 0) return;
  const std::int64_t Needed = wave_->GetIOBufferSize() + Bytes + DiskMargin;
  if (!FreeSpaceCheck.load()(wave_->GetFileName(), Needed)) FailWrite(ENOSPC);
  errno = 0;
  if (wave_->WriteData(lpWaveHdr->lpData, Bytes) != Bytes) FailWrite(errno);
}

void TMMCustomWaveFile::BufferReady(PWaveHdr lpWaveHdr) {
  WriteBuffer(lpWaveHdr);
  TMMCustomFile::BufferReady(lpWaveHdr);
}

void TMMCustomWaveFile::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  TMMCustomFile::BufferLoad(lpWaveHdr, MoreBuffers);
  if (GetInput()) {
    WriteBuffer(lpWaveHdr);
    return;
  }
  // A source that never opened (one without samples is never opened, so it can never
  // start) has nothing to give: its end comes at once, not an endless fill. One that is
  // open plays silence until it is started.
  if (!opened_) {
    lpWaveHdr->dwBytesRecorded = 0;
    return;
  }
  if (!fileStarted_ || !GetEnabled()) {
    std::memset(lpWaveHdr->lpData, fillByte_, lpWaveHdr->dwBufferLength);
    lpWaveHdr->dwBytesRecorded = lpWaveHdr->dwBufferLength;
    MoreBuffers = true;
    return;
  }
  if (IsEmpty()) {
    lpWaveHdr->dwBytesRecorded = 0;
    return;
  }
  const std::int64_t Got = std::max<std::int64_t>(wave_->ReadData(lpWaveHdr->lpData, lpWaveHdr->dwBufferLength), 0);
  lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(Got);
  if (Got == 0) return;
  if (wave_->GetBytesRemaining() > 0) {
    MoreBuffers = true;
    return;
  }
  TMMBufferHeader& Header = *MMBufferHeaderOf(lpWaveHdr);
  if (Header.Looping == 0) return;
  if (Header.LoopCount > 0 && --Header.LoopsLeft < 0) {
    Header.Looping = 0;
    return;
  }
  wave_->SetPosition(0);
  if (OnLooping) OnLooping(this);
  MoreBuffers = true;
  Header.LoopRestarted = MMTrue;
}

void RegisterWaveFileClass() { RegisterFileClass(FileClassOf<TMMWaveFile>(), 5); }
