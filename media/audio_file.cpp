/*
 * Opens an audio file by name through the registered file classes, links it ahead of the owned
 * ADPCM and PCM converters, and shapes the PCM pulled through this component with a fade list. All
 * state is shared between the pulling thread and the main thread under lock_. While deferFormat_
 * is set, InputFormatChanged drops formats, and ForwardFormat later offers the converter's result
 * once the lock is free. SetFileName detaches and frees the old file, then opens the new one.
 * Start fixes playStart_ and builds the fades. BufferLoad pulls through the base, applies the
 * fades, and decides end, loop and the closing buffer. Stop and Reset give back a FadeOut's saved
 * fade-out.
 */
#include "media/audio_file.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine/mm_errors.h"
#include "engine/wave_format.h"
#include "media/file_refusal.h"
#include "media/pcm_time.h"
#include "platform/win/byte_order.h"

namespace {

using TLock = std::lock_guard<TMMCriticalSection>;

// The length of the short ramps that keep a stream from clicking: up at every start, and down
// from the last frame delivered when a change of the file ends the stream.
constexpr std::int64_t kRampMs = 1;

// Two nulls are equal and one null is not; otherwise the whole WaveFormatSize is compared byte for
// byte, so the extra bytes after the base structure count too.
bool SameFormat(const WAVEFORMATEX* A, const WAVEFORMATEX* B) {
  if (!A || !B) return A == B;
  const std::int32_t Size = WaveFormatSize(A);
  return Size == WaveFormatSize(B) && std::memcmp(A, B, static_cast<std::size_t>(Size)) == 0;
}

// Sets Flag for the scope.
class TFlagScope {
 public:
  // The old value is kept and put back, not cleared, so a scope opened while an outer one holds
  // the flag (the lock is recursive) leaves it set for the outer one.
  explicit TFlagScope(bool& Flag) : flag_(Flag), old_(Flag) { flag_ = true; }
  ~TFlagScope() { flag_ = old_; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
  bool old_;
};

}  // namespace

// Example: Volume 16384, Pan 16384 gives Left 16384 * 16384 / 32768 = 8192 and Right 16384; Pan
// -32768 gives Right 0; Pan 0 takes the else branch and leaves both at Volume.
void PanGains(std::int32_t Volume, std::int32_t Pan, std::int32_t& Left, std::int32_t& Right) {
  Left = Right = Volume;
  if (Pan > 0)
    Left = static_cast<std::int32_t>(static_cast<std::int64_t>(Volume) * (32768 - Pan) / 32768);
  else
    Right = static_cast<std::int32_t>(static_cast<std::int64_t>(Volume) * (32768 + Pan) / 32768);
}

TMMCustomAudioFile::TMMCustomAudioFile(TComponent* AOwner)
    : TMMBaseAudioFile(AOwner), fadeList_(std::make_unique<TMMFadeList>()) {
  // Both converters are created with this component as their owner.
  pcm_ = new TMMPCMConverter(this);
  adpcm_ = new TMMADPCMConverter(this);
  // No one else may link an input here: the flag is set only while the converter links.
  SetAcceptsInput(true);
  pcm_->SetOutput(this);
  SetAcceptsInput(false);
  // The converters form a fixed pair; only the ADPCM converter's input is linked and unlinked as
  // files come and go.
  adpcm_->SetOutput(pcm_);
  // What the converter makes of 8-bit PCM when it widens it; it widens only while its
  // automatic choice is off (WidenEightBit).
  pcm_->SetBitLength(TMMBits::b16Bit);
  pcm_->SetRequired({TMMRequiredParam::rpBits});
}

// Close marks the stream ended before the file is detached under the lock and freed, and the base
// runs last.
void TMMCustomAudioFile::BeforeDestruction() {
  Close();
  TMMCustomFile* Old = DetachInnerFile();
  FreeInnerFile(Old);
  TMMBaseAudioFile::BeforeDestruction();
}

// --- File ----------------------------------------------------------------------------------

std::string TMMCustomAudioFile::GetFileName() const {
  TLock Guard(lock_);
  return inner_ ? inner_->GetFileName() : std::string();
}

std::string TMMCustomAudioFile::GetFilter() const {
  std::string Filter;
  GetAudioFileFilter(true, Filter);
  return Filter;
}

TMMAudioFileType TMMCustomAudioFile::GetFileType() const {
  TLock Guard(lock_);
  // ftNone both without a file and for an inner file that reports itself empty.
  return inner_ && !inner_->IsEmpty() ? innerClass_->FileType() : TMMAudioFileType::ftNone;
}

bool TMMCustomAudioFile::IsEmpty() const {
  TLock Guard(lock_);
  return !inner_ || inner_->IsEmpty();
}

std::int32_t TMMCustomAudioFile::GetBlockSize() const {
  TLock Guard(lock_);
  return inner_ && !inner_->IsEmpty() ? inner_->GetBlockSize() : 0;
}

void TMMCustomAudioFile::SetEnabled(bool Value) {
  TLock Guard(lock_);
  enabled_ = Value;
  // enabled_ is kept so that a file opened later starts with the same setting.
  if (inner_) inner_->SetEnabled(Value);
}

std::int32_t TMMCustomAudioFile::GetMpegTrailingHeader() const {
  TLock Guard(lock_);
  return inner_ && innerClass_->FileType() == TMMAudioFileType::ftMpeg ? inner_->GetTrailingHeader() : 0;
}

void TMMCustomAudioFile::SetMpegTrailingHeader(std::int32_t Value) {
  TLock Guard(lock_);
  if (inner_ && innerClass_->FileType() == TMMAudioFileType::ftMpeg) inner_->SetTrailingHeader(Value);
}

std::int64_t TMMCustomAudioFile::GetLength() const {
  TLock Guard(lock_);
  return length_;
}

const WAVEFORMATEX* TMMCustomAudioFile::GetDecodedFormat() const {
  TLock Guard(lock_);
  if (!inner_) return nullptr;
  // When widened, the ADPCM converter's output is still the 8-bit format, while Format() is what
  // reached this component after widening.
  return widened_ ? adpcm_->GetWaveFormat() : Format();
}

bool TMMCustomAudioFile::ChangedSinceLoad() const {
  const std::string Name = GetFileName();
  // The state is compared with the one taken when the name was set, so any change in between
  // counts, even one made before the file was read.
  return !Name.empty() && FileStateOf(Name) != loadedState_;
}

bool TMMCustomAudioFile::ReadHolds() const {
  TLock Guard(lock_);
  return !inner_ || inner_->ReadHolds();
}

bool TMMCustomAudioFile::TakeFileChange() {
  TLock Guard(lock_);
  // Reads and clears in one step under the lock, so each change is reported once.
  return std::exchange(fileChanged_, false);
}

TMMCustomFile* TMMCustomAudioFile::DetachInnerFile() {
  TLock Guard(lock_);
  TFlagScope Defer(deferFormat_);
  fileChanged_ = false;
  TMMCustomFile* Old = inner_;
  if (Old) {
    adpcm_->SetInputLink(nullptr, {});
    Old->SetOutputLink(nullptr, {});
    adpcm_->InputFormatChanged(nullptr);
  }
  // Widening had switched automatic conversion off; it is switched on again before the next file.
  if (widened_) pcm_->SetAutoConvert(true);
  widened_ = false;
  inner_ = nullptr;
  innerClass_ = nullptr;
  bytesDelivered_ = 0;
  fadeInLength_ = fadeOutLength_ = 0;
  fadeOutStart_ = 0;
  length_ = 0;
  return Old;
}

void TMMCustomAudioFile::FreeInnerFile(TMMCustomFile* File) {
  if (!File) return;
  // Cleared first so the file's teardown cannot call OnChange on this component.
  File->OnChanged = nullptr;
  // The file is out of the chain: no pull reaches it any more.
  File->SetFileName("");
  File->Free();
}

void TMMCustomAudioFile::ForwardFormat() {
  // Nothing is offered downstream while this component is being destroyed.
  if (HasState(csDestroying)) return;
  const WAVEFORMATEX* F = pcm_->GetWaveFormat();
  if (!SameFormat(F, GetWaveFormat())) SetWaveFormat(F);
}

void TMMCustomAudioFile::CloseAudioFile() {
  // DetachInnerFile takes the lock, while freeing and forwarding run outside it.
  FreeInnerFile(DetachInnerFile());
  ForwardFormat();
}

void TMMCustomAudioFile::SetFileName(const std::string& Value) {
  if (HasState(csDestroying)) return;
  // The old file goes even when the new name fails, so a failed name leaves the component empty.
  FreeInnerFile(DetachInnerFile());
  // Taken before any class reads the file: a change while it is read shows later.
  loadedState_ = FileStateOf(Value);
  try {
    // A name on the disk that is no readable file is refused before anything opens it: a
    // pipe would keep the opening waiting, a folder or a device would be probed in vain.
    if (NameIsOnDisk(Value)) {
      // An empty reason means the file may be read.
      if (const std::string Reason = UnreadableFileReason(Value); !Reason.empty())
        throw EMMAudioError(FileRefusalText(Value, Reason));
    }
    // A name that does not exist skips opening; only the now empty format is forwarded.
    if (AudioFileExists(Value)) {
      bool Opened = false;
      // Classes are asked in their registered order; an error from TryOpenFileClass passes on
      // without asking the next class.
      for (const TMMFileClass* Class : RegisteredFileClasses()) {
        if (!Class->CanLoad(Value, decryptCallback_, decryptData_, decryptMode_)) continue;
        TryOpenFileClass(Class, Value);
        Opened = true;
        break;
      }
      if (!Opened) throw EMMAudioError(FileRefusalText(Value, "This is not a valid Audiofile"));
    }
    // Forwarding may throw when a component downstream refuses the format; the catch below then
    // closes the file.
    ForwardFormat();
  } catch (...) {
    // A file whose format the chain behind refused is not left open under its name:
    // nothing of it would be played right, and the name set again must meet the refusal
    // again.
    FreeInnerFile(DetachInnerFile());
    ForwardFormat();
    throw;
  }
}

void TMMCustomAudioFile::TryOpenFileClass(const TMMFileClass* Class, const std::string& Name) {
  // The file is created with this component as its owner.
  TMMCustomFile* File = Class->Create(this);
  try {
    File->SetEnabled(enabled_);
    // The file's change events reach OnChange with this component as the sender.
    File->OnChanged = [this](TObject*) {
      if (OnChange) OnChange(this);
    };
    // Only MPEG files get the decrypt settings.
    if (Class->FileType() == TMMAudioFileType::ftMpeg) {
      File->SetDecryptCallback(decryptCallback_, decryptData_);
      File->SetDecryptMode(decryptMode_);
    }
    // OnFileLoading fires before the file reads its name; OnFileLoaded fires after linking,
    // outside the lock.
    if (OnFileLoading) OnFileLoading(this);
    File->SetFileName(Name);
    {
      TLock Guard(lock_);
      TFlagScope Defer(deferFormat_);
      // The file's time is its length in ms; with no fades set, the fade-out starts at the end of
      // the file.
      fadeOutStart_ = File->GetTime();
      adpcm_->SetInputLink(File, "Output");
      File->SetOutputLink(adpcm_, "Input");
      adpcm_->SetEnabled(true);
      adpcm_->InputFormatChanged(File->GetWaveFormat());
      // A format the converter cannot decode passes through unchanged.
      if (adpcm_->GetNeedsDecoding() && !adpcm_->GetCanDecode()) adpcm_->SetEnabled(false);
      const WAVEFORMATEX* Decoded = adpcm_->GetWaveFormat();
      // Widening applies only with the option on and an 8-bit PCM decode; with automatic choice
      // off, the PCM converter converts to the 16 bits set in the constructor.
      widened_ = widenEightBit_ && Decoded && Decoded->wFormatTag == WAVE_FORMAT_PCM && Decoded->wBitsPerSample == 8;
      if (widened_) pcm_->SetAutoConvert(false);
      inner_ = File;
      innerClass_ = Class;
      playStart_ = 0;
      length_ = fadeOutStart_;
    }
    if (OnFileLoaded) OnFileLoaded(this);
  } catch (...) {
    // inner_ is already this file only if the failure came from OnFileLoaded; the file is detached
    // from the chain before it is freed.
    if (inner_ == File) DetachInnerFile();
    FreeInnerFile(File);
    throw;
  }
}

// --- Gains and positions -------------------------------------------------------------------

std::int64_t TMMCustomAudioFile::MsToBytes(std::int64_t Ms) const { return MsToBytes64(Format(), Ms); }

void TMMCustomAudioFile::SetVolume(std::int32_t Value) {
  TLock Guard(lock_);
  // Example: 40000 becomes 32768, twice unity.
  volume_ = std::clamp<std::int32_t>(Value, 0, 32768);
  // Before a start there is nothing to rebuild; Start builds the fades.
  if (streamStarted_) RebuildFades();
}

void TMMCustomAudioFile::SetFadesOn(bool Value) {
  TLock Guard(lock_);
  fadesOn_ = Value;
}

void TMMCustomAudioFile::SetPanning(std::int32_t Value) {
  TLock Guard(lock_);
  panning_ = std::clamp<std::int32_t>(Value, -32768, 32768);
  if (streamStarted_) RebuildFades();
}

void TMMCustomAudioFile::RestartCounters() {
  // Clearing ended_ and fillerSent_ lets the next pull read data again.
  ended_ = fillerSent_ = false;
  bytesDelivered_ = 0;
  lastFrameBytes_ = 0;
}

// Example: Block 4 and Bytes 10 copy bytes 4..7; the 2 bytes of the partial frame are ignored. A
// format that cannot be ramped, a frame over 64 bytes or a buffer under one frame leaves the kept
// frame as it was.
void TMMCustomAudioFile::KeepLastFrame(const char* Data, std::int64_t Bytes) {
  const WAVEFORMATEX* F = Format();
  const std::int64_t Block = F ? F->nBlockAlign : 0;
  const bool Rampable = F && F->wFormatTag == WAVE_FORMAT_PCM && (F->wBitsPerSample == 8 || F->wBitsPerSample == 16);
  if (!Rampable || Block <= 0 || Block > static_cast<std::int64_t>(lastFrame_.size()) || Bytes < Block) return;
  std::memcpy(lastFrame_.data(), Data + (Bytes / Block - 1) * Block, static_cast<std::size_t>(Block));
  lastFrameBytes_ = static_cast<std::int32_t>(Block);
}

std::int64_t TMMCustomAudioFile::RampDownFromLastFrame(char* Data, std::int64_t Room) const {
  const std::int64_t Block = lastFrameBytes_;
  // The ramp's length in bytes is capped by Room and counted in whole frames: a 176-byte ramp with
  // Block 4 gives 44 frames.
  const std::int64_t Frames = Block > 0 ? std::min(MsToBytes(kRampMs), Room) / Block : 0;
  // With no frame kept, or no room for one frame, the buffer gets up to 4 bytes of fill instead.
  if (Frames <= 0) {
    const std::int64_t Bytes = std::min<std::int64_t>(4, Room);
    std::memset(Data, fillByte_, static_cast<std::size_t>(Bytes));
    return Bytes;
  }
  const bool Eight = Format()->wBitsPerSample == 8;
  for (std::int64_t I = 0; I < Frames; ++I) {
    // From just below the last frame's level to silence on the last frame of the ramp.
    const std::int64_t Left = Frames - 1 - I;
    char* Frame = Data + I * Block;
    if (Eight) {
      for (std::int64_t B = 0; B < Block; ++B) {
        // 8-bit samples are unsigned and centred on 128, so they are scaled about the centre.
        const std::int64_t S = static_cast<std::uint8_t>(lastFrame_[static_cast<std::size_t>(B)]) - 128;
        Frame[B] = static_cast<char>(128 + S * Left / Frames);
      }
    } else {
      for (std::int64_t B = 0; B < Block; B += 2) {
        // 16-bit samples are signed little-endian and are scaled towards 0.
        const std::int64_t S = static_cast<std::int16_t>(GetLE16(lastFrame_.data() + B));
        PutLE16(reinterpret_cast<std::uint8_t*>(Frame + B), static_cast<std::uint16_t>(S * Left / Frames));
      }
    }
  }
  return Frames * Block;
}

void TMMCustomAudioFile::SeekInner(std::int64_t Ms) {
  if (!inner_) return;
  // Only EMMFileChanged is caught here; any other error from the seek passes on to the caller.
  try {
    inner_->SetTimePosition(Ms);
  } catch (const EMMFileChanged&) {
    // Nothing more is read of it: a stream that runs ends at its next pull.
    fileChanged_ = true;
  }
}

void TMMCustomAudioFile::SetPosition(std::int64_t Ms) {
  TLock Guard(lock_);
  // A length of 0 or below limits every position to 0.
  const std::int64_t P = std::clamp<std::int64_t>(Ms, 0, std::max<std::int64_t>(length_, 0));
  SeekInner(P);
  // When not started, only the file moves, and GetPosition then reports the file's time.
  if (!streamStarted_) return;
  RestartCounters();
  playStart_ = P;
  bytesToPlay_ = MsToBytes(length_ - P);
  // The converters are reset so nothing decoded from the old position follows the new one.
  adpcm_->Reset();
  pcm_->Reset();
  RebuildFades();
}

std::int64_t TMMCustomAudioFile::GetPosition() const {
  TLock Guard(lock_);
  // While started, the position is playStart_ plus the delivered bytes turned into ms, not the
  // file's own time.
  if (streamStarted_ && Format()) return playStart_ + BytesToMs64(Format(), bytesDelivered_);
  if (inner_) return inner_->GetTimePosition();
  return 0;
}

void TMMCustomAudioFile::SetFades(std::int64_t FadeIn, std::int64_t FadeOutLength, std::int64_t) {
  TLock Guard(lock_);
  fadeInLength_ = FadeIn;
  fadeOutLength_ = FadeOutLength;
  // Example: length 10000, fade-out 2000 and fade-in 500 start the fade-out at 8000; with a
  // fade-in of 9000 it starts at 9000, never before the fade-in ends.
  fadeOutStart_ = std::max(length_ - FadeOutLength, FadeIn);
  RebuildFades();
}

void TMMCustomAudioFile::RebuildFades() {
  TLock Guard(lock_);
  // The list is cleared only after these checks, so with the fades off it keeps what was built
  // last.
  if (!inner_ || !Format() || !fadesOn_) return;
  fadeList_->Clear();
  // A is the fade-out start limited to 1..length-1; B is the fade-in length kept below A.
  const std::int64_t A = std::max<std::int64_t>(std::min(fadeOutStart_, length_ - 1), 1);
  const std::int64_t B = std::max<std::int64_t>(std::min(fadeInLength_, A - 1), 0);
  // Only a fade-out that starts before the last millisecond makes BufferLoad end the data where
  // the fade-out ends.
  fadeOutEndsData_ = A < length_ - 1;
  std::int32_t L = 0;
  std::int32_t R = 0;
  PanGains(volume_, panning_, L, R);
  auto Add = [this](std::int64_t Ms, std::int32_t Volume, std::int32_t Left, std::int32_t Right) {
    TMMFadePoint P;
    P.Position = MsToBytes(Ms);
    P.Volume = Volume;
    P.LeftGain = Left;
    P.RightGain = Right;
    fadeList_->Add(P);
  };
  // Example: length 10000, playStart_ 0, fade-in 500, fade-out 2000 and volume 16384 give points
  // at 0 ms (0), 501 (16384), 8000 (16384), 10000 (0) and 20000 (0).
  Add(0, 0, 0, 0);
  if (playStart_ > 0) Add(playStart_, 0, 0, 0);
  Add(playStart_ + B + kRampMs, volume_, L, R);
  Add(A, volume_, L, R);
  // Without a fade-out the gain holds to the last frame: the length is in whole
  // milliseconds, and a file goes on for part of one more, which must pass as it is.
  if (fadeOutLength_ > 0) {
    Add(A + fadeOutLength_, 0, 0, 0);
    Add(length_ + 10000, 0, 0, 0);
  } else {
    Add(length_ + 10000, volume_, L, R);
  }
  // Sorted because playStart_ + B + kRampMs may fall after A.
  fadeList_->Sort();
  // The list starts at the current position, and its gains are taken from the volume the list
  // gives there.
  const std::int64_t Here = MsToBytes(GetPosition());
  fadeList_->SetCurrentPosition(Here);
  PanGains(fadeList_->VolumeAt(Here), panning_, L, R);
  fadeList_->SetCurrentLeft(L);
  fadeList_->SetCurrentRight(R);
}

void TMMCustomAudioFile::FadeOut(std::int64_t Ms) {
  TLock Guard(lock_);
  if (!streamStarted_) return;
  // The fade-out is saved only on the first call, so repeated calls still restore the one set
  // before.
  if (!fadingOut_) {
    savedFadeOutStart_ = fadeOutStart_;
    savedFadeOutLength_ = fadeOutLength_;
  }
  fadingOut_ = true;
  const std::int64_t Here = GetPosition();
  fadeOutStart_ = Here;
  // Limited to what is left of the file and never below 0.
  fadeOutLength_ = std::max<std::int64_t>(std::min(Ms, length_ - Here), 0);
  RebuildFades();
}

void TMMCustomAudioFile::RestoreFadeOut() {
  // Called only with the lock held, from Stop and Reset.
  if (fadingOut_) {
    fadeOutStart_ = savedFadeOutStart_;
    fadeOutLength_ = savedFadeOutLength_;
  }
  fadingOut_ = fadeOutEndsData_ = false;
}

// --- Chain ---------------------------------------------------------------------------------

void TMMCustomAudioFile::InputFormatChanged(const WAVEFORMATEX* Format) {
  // A format arriving while a lock holder rewires the chain is dropped here; ForwardFormat offers
  // it once the lock is free.
  if (deferFormat_) return;
  SetWaveFormat(Format);
}

void TMMCustomAudioFile::SetWaveFormat(const WAVEFORMATEX* Format) {
  {
    TLock Guard(lock_);
    if (Format) {
      const auto* Bytes = reinterpret_cast<const std::uint8_t*>(Format);
      // The whole format, extra bytes included, is copied, so BufferLoad never reads a format that
      // the chain has replaced.
      format_.assign(Bytes, Bytes + WaveFormatSize(Format));
    } else {
      format_.clear();
    }
    const WAVEFORMATEX* F = this->Format();
    // Silence is 128 for 8-bit PCM and 0 for every other format.
    fillByte_ = F && F->wFormatTag == WAVE_FORMAT_PCM && F->wBitsPerSample == 8 ? 128 : 0;
  }
  // The base is called outside the lock so formats travel downstream unlocked.
  TMMBaseAudioFile::SetWaveFormat(Format);
}

void TMMCustomAudioFile::Open() {
  {
    TLock Guard(lock_);
    if (!streamOpen_) {
      // End markers are cleared only when the stream was closed; Close sets them, so a pull after
      // Close gives nothing.
      ended_ = fillerSent_ = false;
      streamOpen_ = true;
    }
  }
  TMMBaseAudioFile::Open();
}

void TMMCustomAudioFile::Close() {
  {
    TLock Guard(lock_);
    if (streamOpen_) {
      ended_ = fillerSent_ = true;
      streamOpen_ = false;
    }
  }
  TMMBaseAudioFile::Close();
}

void TMMCustomAudioFile::Start() {
  {
    TLock Guard(lock_);
    if (!streamStarted_ && inner_) {
      RestartCounters();
      fileChanged_ = false;
      // streamStarted_ is still false here, so this is the file's own time.
      playStart_ = GetPosition();
      bytesToPlay_ = MsToBytes(length_ - playStart_);
      streamStarted_ = true;
      RebuildFades();
    }
  }
  TMMBaseAudioFile::Start();
}

void TMMCustomAudioFile::Stop() {
  {
    TLock Guard(lock_);
    if (streamStarted_) {
      // Marking the closing buffer as sent means a pull after Stop gives nothing.
      ended_ = fillerSent_ = true;
      RestoreFadeOut();
      streamStarted_ = false;
    }
  }
  TMMBaseAudioFile::Stop();
}

void TMMCustomAudioFile::Reset() {
  {
    TLock Guard(lock_);
    if (streamOpen_) {
      // Counters restart first, so while started GetPosition gives playStart_ (no bytes
      // delivered), and otherwise the file's time.
      RestartCounters();
      playStart_ = GetPosition();
      // The counters start again from the play start, and so does the file.
      SeekInner(playStart_);
      bytesToPlay_ = MsToBytes(length_ - playStart_);
      RestoreFadeOut();
      RebuildFades();
    }
  }
  TMMBaseAudioFile::Reset();
}

void TMMCustomAudioFile::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  TLock Guard(lock_);
  // Cleared at every pull, and set again only by the pull that sends the closing silence.
  closingSilence_ = false;
  // Without an open and started stream, the header is left as it came.
  if (!streamOpen_ || !streamStarted_) return;
  TMMBufferHeader& Header = *MMBufferHeaderOf(lpWaveHdr);
  // The base may change the buffer length; it is put back to Wanted afterwards.
  const DWORD Wanted = lpWaveHdr->dwBufferLength;
  try {
    std::int64_t Bytes = 0;
    if (Wanted > 0 && !ended_) {
      // The inner file never loops by itself: looping is decided here, after the fades.
      const BOOL Looping = Header.Looping;
      Header.Looping = 0;
      try {
        TMMBaseAudioFile::BufferLoad(lpWaveHdr, MoreBuffers);
      } catch (...) {
        // The caller's loop flag is put back on both paths, because the loop decision below reads
        // it.
        Header.Looping = Looping;
        throw;
      }
      Header.Looping = Looping;
      lpWaveHdr->dwBufferLength = Wanted;
      // Capped at Wanted in case the base reports more than was asked.
      Bytes = std::min<std::int64_t>(lpWaveHdr->dwBytesRecorded, Wanted);
      bytesDelivered_ += Bytes;
      // The gains are applied in place over the delivered bytes.
      if (fadesOn_ && Bytes > 0) ApplyFadeList(Format(), lpWaveHdr->lpData, Bytes, fadeList_.get());
      if (fadesOn_) KeepLastFrame(lpWaveHdr->lpData, Bytes);
    }
    // The data ends when nothing came, when the base has no more, or when a fade-out that ends the
    // data is over.
    if (Bytes == 0 || !MoreBuffers || (fadeOutEndsData_ && GetPosition() >= fadeOutStart_ + fadeOutLength_)) {
      MoreBuffers = false;
      ended_ = true;
      if (!fadingOut_ && !fileChanged_ && Header.Looping != 0) {
        // LoopCount 0 loops without end. Otherwise each end counts down: with LoopsLeft 1 the
        // stream restarts at 0 and ends for good at -1.
        if (Header.LoopCount > 0) --Header.LoopsLeft;
        if (Header.LoopCount == 0 || Header.LoopsLeft >= 0) {
          // SetPosition while started restarts the counters and rebuilds the fades from 0; the
          // recursive lock lets it run here.
          SetPosition(0);
          playStart_ = 0;
          adpcm_->Reset();
          pcm_->Reset();
          MoreBuffers = true;
          Header.LoopRestarted = MMTrue;
          ended_ = false;
        }
      }
    }
    // The closing silence is sent once, and only when no data came; a loop restart clears ended_,
    // so no silence is sent then.
    if (Bytes == 0 && ended_ && !fillerSent_) {
      // A stream always ends with one short buffer of silence.
      Bytes = std::min<std::int64_t>(4, Wanted);
      std::memset(lpWaveHdr->lpData, fillByte_, static_cast<std::size_t>(Bytes));
      fillerSent_ = true;
      closingSilence_ = true;
    }
    lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(Bytes);
  } catch (const EMMFileChanged&) {
    // The file changed under the read: the stream ends here, as if the file had, and no loop
    // starts it again. Nothing of this pull is kept; the closing buffer ramps down from the
    // last frame heard, as Stop's fade would, rather than jumping to silence.
    fileChanged_ = true;
    ended_ = fillerSent_ = true;
    MoreBuffers = false;
    // A ramp is sound of the stream's own, which a latency flush must pass on.
    closingSilence_ = lastFrameBytes_ == 0;
    const std::int64_t Bytes = RampDownFromLastFrame(lpWaveHdr->lpData, Wanted);
    // Cleared so no later ramp is built from a frame of this stream.
    lastFrameBytes_ = 0;
    lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(Bytes);
    lpWaveHdr->dwBufferLength = Wanted;
  } catch (const std::exception&) {
    // Catch clauses are tried in order, so EMMFileChanged is taken above even if it derives from
    // std::exception. A handled error gives a short silence and keeps the stream going; an
    // unhandled one passes on.
    bool Handled = false;
    if (OnError) OnError(this, Handled);
    if (!Handled) throw;
    const std::int64_t Bytes = std::min<std::int64_t>(4, Wanted);
    std::memset(lpWaveHdr->lpData, fillByte_, static_cast<std::size_t>(Bytes));
    lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(Bytes);
    lpWaveHdr->dwBufferLength = Wanted;
    MoreBuffers = true;
  }
}

// --- Reading without a driver --------------------------------------------------------------

template <class Op>
void TMMCustomAudioFile::WalkInnerChain(Op Operation) {
  // Follows the input links back to the head, then the output links forward, and stops at this
  // component, so nothing after it is touched.
  TMMDSPComponent* Head = this;
  while (Head->GetInput()) Head = Head->GetInput();
  for (TMMDSPComponent* P = Head; P; P = P->GetOutput()) {
    Operation(P);
    if (P == this) break;
  }
}

void TMMCustomAudioFile::OpenChain(std::int32_t BufferSize) {
  // Does nothing while open, or while an output is linked.
  if (streamOpen_ || GetOutput()) return;
  WalkInnerChain([BufferSize](TMMDSPComponent* P) {
    P->SetBufferSize(BufferSize);
    P->Open();
  });
}

void TMMCustomAudioFile::StartChain() {
  if (!streamStarted_) WalkInnerChain([](TMMDSPComponent* P) { P->Start(); });
}

void TMMCustomAudioFile::StopChain() {
  if (streamStarted_) WalkInnerChain([](TMMDSPComponent* P) { P->Stop(); });
}

void TMMCustomAudioFile::ResetChain() {
  // Resets only when the stream is both open and started.
  if (streamOpen_ && streamStarted_) WalkInnerChain([](TMMDSPComponent* P) { P->Reset(); });
}

void TMMCustomAudioFile::CloseChain() {
  if (streamOpen_) WalkInnerChain([](TMMDSPComponent* P) { P->Close(); });
}

std::int64_t TMMCustomAudioFile::ReadBuffer(void* Data, std::int64_t Size, bool& More) {
  More = false;
  TMMBufferHeader Header{};
  Header.wh.lpData = static_cast<char*>(Data);
  // Sizes are limited to 0..0x7FFFFFFF to fit the DWORD buffer length.
  Header.wh.dwBufferLength = static_cast<DWORD>(std::clamp<std::int64_t>(Size, 0, 0x7FFFFFFF));
  BufferLoad(&Header.wh, More);
  // The header starts zeroed, so a pull that returns early reports 0 bytes.
  return Header.wh.dwBytesRecorded;
}

void TMMCustomAudioFile::AbortRead() {
  TLock Guard(lock_);
  // Passed to the file only while the stream is open and started and a file is loaded.
  if (streamOpen_ && streamStarted_ && inner_) inner_->AbortRead();
}
