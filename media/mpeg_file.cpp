/*
 * Wraps an owned TMMMpeg decoder as a chain source and as a registered file class. The decoder's
 * change event keeps the component's wave format current. Open opens the decoder's file and
 * records its position, and Start seeks back to that position once per start. BufferLoad pulls
 * decoded PCM into each buffer and restarts the file for loops. Close stops first, so a closed
 * file is never left marked as started.
 */
#include "media/mpeg_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

std::string Upper(std::string S) {
  // The cast keeps toupper away from negative char values.
  for (char& C : S) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return S;
}

}  // namespace

TMMMPEGFile::TMMMPEGFile(TComponent* AOwner) : TMMCustomFile(AOwner), mpeg_(std::make_unique<TMMMpeg>()) {
  // Runs on every decoder change and copies the new format in before Changed notifies listeners.
  mpeg_->OnChange = [this](TObject*) {
    SetWaveFormat(mpeg_->WaveFormat());
    Changed();
  };
}

void TMMMPEGFile::BeforeDestruction() {
  if (fileOpen_) Close();
  TMMCustomFile::BeforeDestruction();
}

bool TMMMPEGFile::CanLoad(const std::string& FileName, TMMDecryptCallback DecryptCallback, void* DecryptData,
                          BYTE DecryptMode) {
  const std::size_t Slash = FileName.find_last_of("/\\");
  const std::size_t Dot = FileName.rfind('.');
  // Only a dot after the last separator starts an extension. "a.b/c" has none and goes straight to
  // probing, while "x.wav" is refused without opening the file.
  if (Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash)) {
    // The comparison ignores case, so ".Mp3" is found in the mask list.
    if (Upper(GetMasks()).find(Upper(FileName.substr(Dot))) == std::string::npos) return false;
  }
  return MpegProbe(FileName, DecryptCallback, DecryptData, DecryptMode);
}

bool TMMMPEGFile::GetFileInfo(const std::string& FileName, TMMAudioFileInfo& Info, bool Scan,
                              TMMDecryptCallback DecryptCallback, void* DecryptData, BYTE DecryptMode) {
  MPEG_FILE_INFO Stream{};
  if (!GetMpegFileInfo(FileName, Stream, Scan, DecryptCallback, DecryptData, DecryptMode)) return false;
  Info.FileType = TMMAudioFileType::ftMpeg;
  Info.Length = Stream.Length;
  Info.Layer = Stream.Layer;
  Info.BitRate = Stream.BitRate;
  Info.MsPerFrame = Stream.FrameDuration;
  // Tag fields are mapped only when the block starts with the ID3v1 marker "TAG".
  if (std::memcmp(Stream.ID3Tag, "TAG", 3) == 0) MapMpegID3Tag(Stream.ID3Tag, Info);
  return true;
}

void TMMMPEGFile::SetFilePosition(std::int64_t Value) {
  // The decoder takes a 32-bit frame position: -5 becomes 0, and anything above INT32_MAX becomes
  // INT32_MAX.
  mpeg_->SetPosition(static_cast<std::int32_t>(std::clamp<std::int64_t>(Value, 0, INT32_MAX)));
}

void TMMMPEGFile::SetDecryptCallback(TMMDecryptCallback Callback, void* Data) {
  mpeg_->SetDecryptCallback(Callback, Data);
}

void TMMMPEGFile::SetDecryptMode(BYTE Mode) { mpeg_->SetDecryptMode(Mode); }

void TMMMPEGFile::Assign(const TPersistent* Source) {
  if (Source == nullptr) {
    mpeg_->Assign(nullptr);
    return;
  }
  if (const auto* Other = dynamic_cast<const TMMMPEGFile*>(Source)) {
    mpeg_->Assign(Other->mpeg_.get());
    return;
  }
  TMMCustomFile::Assign(Source);
}

// --- Chain ---------------------------------------------------------------------------------

void TMMMPEGFile::Open() {
  TMMCustomFile::Open();
  // A second Open leaves the decoder file and the saved position as they are.
  if (fileOpen_) return;
  mpeg_->OpenFile();
  fileOpen_ = mpeg_->IsFileOpen();
  savedPosition_ = mpeg_->GetPosition();
}

void TMMMPEGFile::Start() {
  TMMCustomFile::Start();
  // Only the first Start after Open seeks, to the position the decoder had when it was opened.
  if (fileOpen_ && !started_) {
    started_ = true;
    SetFilePosition(savedPosition_);
  }
}

void TMMMPEGFile::Stop() {
  if (fileOpen_ && started_) started_ = false;
  TMMCustomFile::Stop();
}

void TMMMPEGFile::Close() {
  if (fileOpen_) {
    // Stopping first makes started_ false before the decoder file closes.
    Stop();
    fileOpen_ = false;
    mpeg_->CloseFile();
  }
  TMMCustomFile::Close();
}

void TMMMPEGFile::LoadBuffer(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (mpeg_->Empty()) {
    lpWaveHdr->dwBytesRecorded = 0;
    return;
  }
  // While stopped or disabled, the chain keeps running on silence.
  if (!started_ || !GetEnabled()) {
    std::memset(lpWaveHdr->lpData, 0, lpWaveHdr->dwBufferLength);
    lpWaveHdr->dwBytesRecorded = lpWaveHdr->dwBufferLength;
    MoreBuffers = true;
    return;
  }
  // Clamped because ReadData takes a signed 32-bit count.
  const auto Wanted = static_cast<std::int32_t>(std::min<DWORD>(lpWaveHdr->dwBufferLength, INT32_MAX));
  const std::int32_t Got = mpeg_->ReadData(lpWaveHdr->lpData, Wanted);
  lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(std::max(Got, 0));
  // When nothing is read or an error is returned, MoreBuffers stays as the caller set it.
  if (Got <= 0) return;
  if (!mpeg_->Done()) {
    MoreBuffers = true;
    return;
  }
  TMMBufferHeader& Header = *MMBufferHeaderOf(lpWaveHdr);
  if (Header.Looping == 0) return;
  // LoopCount 0 loops forever. Otherwise LoopsLeft drops at each end: with LoopCount 2 and
  // LoopsLeft 2, the file restarts at 1 and at 0 and stops on reaching -1.
  if (Header.LoopCount > 0) --Header.LoopsLeft;
  if (Header.LoopCount != 0 && Header.LoopsLeft < 0) return;
  mpeg_->ResetFile();
  MoreBuffers = true;
  Header.LoopRestarted = MMTrue;
}

void TMMMPEGFile::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  try {
    LoadBuffer(lpWaveHdr, MoreBuffers);
  } catch (...) {
    bool Handled = false;
    if (OnError) OnError(this, Handled);
    if (!Handled) throw;
    // A buffer shorter than 4 bytes gets only its own length of silence.
    const DWORD Bytes = std::min<DWORD>(4, lpWaveHdr->dwBufferLength);
    std::memset(lpWaveHdr->lpData, 0, Bytes);
    lpWaveHdr->dwBytesRecorded = Bytes;
  }
}

void RegisterMpegFileClass() { RegisterFileClass(FileClassOf<TMMMPEGFile>(), 1); }
