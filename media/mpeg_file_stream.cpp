/*
 * Wraps one decoder handle as a TMMObject. Naming a file makes the library read its stream, and
 * each change notice from the library refreshes the stream info and the PCM format derived from
 * it. Decoding goes through OpenFile, ReadData and CloseFile. A descriptor stays open on the named
 * file, and the file's state is taken when the name is set. Every read checks the descriptor
 * against that state with the library's own check, and a change once found stays found until the
 * close. Seeks and time conversions work in frames, scaled by the frame duration.
 */
#include "media/mpeg_file_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "engine/mm_errors.h"
#include "engine/pack_strings.h"
#include "engine/pcm.h"
#include "media/file_refusal.h"
#include "media/mpeg_file_library.h"
#include "platform/vcl/property.h"
#include "platform/win/byte_order.h"
#include "platform/win/regular_file.h"

namespace {

// The bytes up to the first zero, at most Width, without blanks and control characters
// at either end.
std::string TagText(const std::uint8_t* Field, std::size_t Width) {
  // Example: bytes of two blanks, "Hi", then a zero, with Width 30: End stops at 4, Begin skips
  // the two blanks, and the text is "Hi". Bytes above 0x7F are kept, since only bytes up to a
  // blank are trimmed.
  std::size_t End = 0;
  while (End < Width && Field[End] != 0) ++End;
  std::size_t Begin = 0;
  while (Begin < End && Field[Begin] <= ' ') ++Begin;
  while (End > Begin && Field[End - 1] <= ' ') --End;
  return std::string(reinterpret_cast<const char*>(Field) + Begin, End - Begin);
}

std::int32_t SaturatedRound(double Value) {
  // Written as negated comparisons so NaN, for which both tests are false, is caught: NaN gives 0,
  // and anything at or below INT32_MIN gives INT32_MIN.
  if (!(Value > INT32_MIN)) return std::isnan(Value) ? 0 : INT32_MIN;
  if (!(Value < INT32_MAX)) return INT32_MAX;
  // In range, it rounds in the current rounding mode, which is to nearest by default: 2612.2 gives
  // 2612.
  return static_cast<std::int32_t>(std::nearbyint(Value));
}

// A frame duration a division and a multiplication can use.
bool UsableDuration(double Ms) { return std::isfinite(Ms) && Ms > 0.0; }

}  // namespace

void MapMpegID3Tag(const std::uint8_t* Tag128, TMMAudioFileInfo& Info) {
  // The offsets skip the three-byte tag marker: title, artist and album take 30 bytes each from 3,
  // 33 and 63, the year 4 from 93, and the comment 28 from 97.
  Info.Title = TagText(Tag128 + 3, 30);
  Info.Artist = TagText(Tag128 + 33, 30);
  Info.Album = TagText(Tag128 + 63, 30);
  Info.Year = TagText(Tag128 + 93, 4);
  Info.Comment = TagText(Tag128 + 97, 28);
  // Bytes 125 and 126 are read as one little-endian 16-bit value, whatever they hold.
  Info.CommentTrack = GetLE16(Tag128 + 125);
  Info.GenreIndex = Tag128[127];
  if (Info.GenreIndex < MpegGenreNames.size()) Info.Genre = std::string(MpegGenreNames[Info.GenreIndex]);
  Info.Reserved = 0;
}

TMMMpeg::TMMMpeg(bool Designing) {
  // Without the library the object stays unbound (handle 0) and nothing is raised; Empty and Done
  // then answer true.
  if (!LoadMpegLibrary()) return;
  std::int32_t Value = Designing ? MpegInitDesignValue : MpegInitRunValue;
  // Value goes in as the init value and comes back as the library's code; this object is the user
  // data the change notices carry back to DoChange.
  handle_ = MpegInitHandle(Value, &TMMMpeg::ChangeCallback, this);
  // A handle made with a failing code is ended, which zeroes handle_, so the next line throws with
  // that code's text.
  if (handle_ != 0 && Value != MPEG_ERR_NONE) MpegDoneHandle(handle_);
  if (handle_ == 0) throw EMMMpegError(MpegErrorText(Value));
}

TMMMpeg::~TMMMpeg() {
  try {
    // CloseFile may throw from the library's close after its own state has already been reset.
    CloseFile();
  } catch (...) {
    // The handle goes away below; a failed close changes nothing for it.
  }
  MpegDoneHandle(handle_);
}

void TMMMpeg::ChangeCallback(MPEG_HANDLE, void* UserData) {
  // The library calls back with the object as user data; a null one is ignored.
  if (UserData != nullptr) static_cast<TMMMpeg*>(UserData)->DoChange();
}

void TMMMpeg::Check(std::int32_t Code, const std::string& Suffix) {
  if (Code != MPEG_ERR_NONE) throw EMMMpegError(MpegErrorText(Code) + Suffix);
}

bool TMMMpeg::FoundChanged() {
  if (!fileOpen_) return false;
  // Sticky: once set, later calls skip the look. look_ decides from the descriptor's current state
  // and the library's own stream check.
  if (!changedWhileRead_ && look_.Changed(FileStateOfDescriptor(heldFd_), [this] { return StreamHolds(); }))
    changedWhileRead_ = true;
  return changedWhileRead_;
}

void TMMMpeg::CheckReading(std::int32_t Code, const std::string& Suffix) {
  if (Code == MPEG_ERR_NONE) return;
  // A file rewritten under the library fails there for that: the change is the reason.
  if (FoundChanged()) throw EMMFileChanged(fileName_);
  throw EMMMpegError(FileRefusalText(fileName_, MpegErrorText(Code) + Suffix));
}

// --- Properties ----------------------------------------------------------------------------

void TMMMpeg::SetTrailingHeader(std::int32_t Value) {
  // The library is told only when StoreChanged reports a new value, and only when there is a
  // handle.
  if (!StoreChanged(trailingHeader_, Value)) return;
  if (Bound()) Check(MpegLibrary().SetTrailingHeader(handle_, Value));
}

void TMMMpeg::SetFileName(const std::string& Value) {
  if (!Bound()) {
    // Without the library, clearing the name is quietly accepted; any other name is refused with
    // the load message.
    if (Value.empty()) return;
    throw EMMMpegError(MpegLoadErrorText);
  }
  CloseFile();
  // Set first: the change notice inside the library's call reads it.
  fileName_ = Value;
  // Taken before the library reads the stream: a change while it reads shows later.
  diskState_ = FileStateOf(Value);
  const std::int32_t Code = MpegLibrary().SetFileName(handle_, Value.c_str());
  if (Code != MPEG_ERR_NONE) {
    // The library has dropped the old file: the object tells it is empty now.
    fileName_.clear();
    diskState_ = {};
    MpegLibrary().Clear(handle_);
    // DoChange resets info and format to empty and notifies listeners before the error is raised.
    DoChange();
    Check(Code);
  }
}

TMpegVersion TMMMpeg::GetVersion() const {
  // Every version other than MPEG_VERSION_2LSF, and an empty object, reports v1.
  return Empty() || info_.Version != MPEG_VERSION_2LSF ? TMpegVersion::v1 : TMpegVersion::v2LSF;
}
std::int32_t TMMMpeg::GetLayer() const { return Empty() ? 0 : info_.Layer; }
TSampleMode TMMMpeg::GetMode() const {
  // Modes above 3 are clamped to 3, so an unknown value reads as the last mode.
  return Empty() ? TSampleMode::smStereo : static_cast<TSampleMode>(std::min<int>(info_.Mode, 3));
}
std::int32_t TMMMpeg::GetBitRate() const { return Empty() ? 0 : info_.BitRate; }
std::int32_t TMMMpeg::GetSampleRate() const { return Empty() ? 0 : info_.SampleRate; }
std::int32_t TMMMpeg::GetFrames() const { return Empty() ? 0 : info_.Frames; }
std::int32_t TMMMpeg::GetTime() const { return Empty() ? 0 : info_.Length; }

TChannelMode TMMMpeg::GetChannelMode() const {
  std::int32_t Mode = MPEG_CHANNELS_BOTH;
  if (Bound()) MpegLibrary().GetChannelMode(handle_, &Mode);
  // Only the low byte is kept, then clamped to 3. Unbound, the mode stays MPEG_CHANNELS_BOTH, and
  // the call's returned code is not checked.
  return static_cast<TChannelMode>(std::min<int>(Mode & 0xFF, 3));
}

void TMMMpeg::SetChannelMode(TChannelMode Value) {
  if (fileOpen_) throw EMMMpegError(LoadPackString(TMMMessage::ChangedWhileOpen));
  if (!Bound()) return;
  // DoChange follows because the derived format has one channel when ChannelMode is not cmBoth.
  Check(MpegLibrary().SetChannelMode(handle_, static_cast<std::int32_t>(Value)));
  DoChange();
}

void TMMMpeg::SetExactposition(bool Value) {
  // Kept even when unbound; the library is told only when there is a handle.
  exactPosition_ = Value;
  if (Bound()) Check(MpegLibrary().SetExactPosition(handle_, Value ? 1 : 0));
}

// --- Operations ----------------------------------------------------------------------------

void TMMMpeg::Clear() {
  if (!Bound()) return;
  // Closed before the library's Clear; the name and disk state are dropped only after Clear
  // succeeds.
  CloseFile();
  Check(MpegLibrary().Clear(handle_));
  fileName_.clear();
  diskState_ = {};
}

// Needs a handle; it is called only through FoundChanged, which runs with the file open.
bool TMMMpeg::StreamHolds() const { return MpegLibrary().CheckFile(handle_) == MPEG_ERR_NONE; }

bool TMMMpeg::ReadHolds() const {
  // Closed, the answer is what the last CloseFile found; before any open it is true.
  if (!fileOpen_) return readHeldAtClose_;
  return !changedWhileRead_ && MpegLibrary().CheckRead(handle_) == MPEG_ERR_NONE;
}

void TMMMpeg::OpenFile() {
  if (Empty() || fileOpen_) return;
  // The library decodes the stream it found when the name was set, at its rate and within its
  // bounds in the file. It decodes through the descriptor opened here, so the file looked at
  // is the file decoded: one gone is refused by name, and so is one rewritten, replaced or cut
  // since into another stream.
  heldFd_ = OpenRegularFile(fileName_.c_str(), O_RDONLY);
  if (heldFd_ < 0) {
    // FileChangeReason compares the file now with diskState_. A reason names the file; otherwise
    // the library's cannot-open error is raised.
    const std::string Reason = FileChangeReason(fileName_, diskState_);
    if (!Reason.empty()) throw EMMMpegError(FileRefusalText(fileName_, Reason));
    Check(MPEG_ERR_CANNOT_OPEN);
  }
  if (const std::int32_t Code = MpegLibrary().OpenFileDescriptor(handle_, heldFd_); Code != MPEG_ERR_NONE) {
    // A file whose stream no longer opens where it was found, after a change, changed.
    const bool Moved = FileStateOfDescriptor(heldFd_) != diskState_;
    ::close(heldFd_);
    heldFd_ = -1;
    if (Moved) throw EMMMpegError(FileRefusalText(fileName_, kChangedAfterLoadReason));
    Check(Code);
  }
  // fileOpen_ and the baseline are set before FoundChanged, which returns false for a closed file
  // and compares against the baseline.
  fileOpen_ = true;
  readHeldAtClose_ = true;
  look_.SetBaseline(diskState_);
  // A change between setting the name and now refuses the open before any read.
  if (FoundChanged()) {
    CloseFile();
    throw EMMMpegError(FileRefusalText(fileName_, kChangedAfterLoadReason));
  }
}

void TMMMpeg::CloseFile() {
  if (!fileOpen_) return;
  // Read while fileOpen_ and changedWhileRead_ still hold, since ReadHolds answers from them.
  readHeldAtClose_ = ReadHolds();
  fileOpen_ = false;
  changedWhileRead_ = false;
  // State is reset before the library's close, so a throwing close still leaves the object closed
  // and the descriptor released.
  if (heldFd_ >= 0) ::close(heldFd_);
  heldFd_ = -1;
  Check(MpegLibrary().CloseFile(handle_));
}

void TMMMpeg::ResetFile() {
  if (fileOpen_) Check(MpegLibrary().ResetFile(handle_));
}

std::int32_t TMMMpeg::ReadData(void* Buffer, std::int32_t Bytes) {
  if (!fileOpen_) return 0;
  // Once a change has been found, every read fails before decoding until the close.
  if (changedWhileRead_) throw EMMFileChanged(fileName_);
  const std::int32_t Got = MpegLibrary().ReadDataBytes(handle_, Buffer, Bytes);
  // After the decode: what the library read before a change shows no change, and whatever
  // it read after one is not handed out.
  if (FoundChanged()) throw EMMFileChanged(fileName_);
  // A negative result is a negated library code, so -5 gives code 5. INT32_MIN, whose negation
  // overflows, maps to MPEG_ERR_DECODE.
  if (Got < 0) CheckReading(Got == INT32_MIN ? MPEG_ERR_DECODE : -Got);
  // Capped at Bytes in case the library reports more than was asked for.
  return std::min(Got, Bytes);
}

void TMMMpeg::AbortRead() {
  if (fileOpen_) MpegLibrary().AbortReadData(handle_);
}

bool TMMMpeg::Done() const { return !Bound() || MpegLibrary().GetDone(handle_) != 0; }

bool TMMMpeg::Empty() const { return !Bound() || MpegLibrary().GetEmpty(handle_) != 0; }

std::int32_t TMMMpeg::GetPosition() const { return Bound() ? MpegLibrary().GetPosition(handle_) : 0; }

void TMMMpeg::SetPosition(std::int32_t Frame) {
  if (!Bound()) return;
  // Open: frame 10 starts the library at frame 8, and frame 1 at frame 0. Closed: only negative
  // frames are clamped to 0.
  const std::int32_t Start = fileOpen_ ? std::max(Frame - 2, 0) : std::max(Frame, 0);
  // The suffix adds the frame asked for to the error text, e.g. ": 10".
  CheckReading(MpegLibrary().SetPosition(handle_, Start), ": " + std::to_string(Frame));
  if (!fileOpen_ || changedWhileRead_) return;
  // Decodes one frame per read, capped by the scratch buffer. The size is 0 when empty or the
  // duration is unusable, and then nothing is decoded.
  const std::int32_t Chunk = std::min<std::int32_t>(BytesPerFrame(), static_cast<std::int32_t>(scratch_.size()));
  if (Chunk <= 0) return;
  // At most ten reads; the loop stops at the frame asked for, at the stream's end, or on a read
  // that gives nothing. ReadData may raise EMMFileChanged here.
  for (int Reads = 0; Reads < 10 && GetPosition() < Frame && !Done(); ++Reads)
    if (ReadData(scratch_.data(), Chunk) <= 0) break;
}

std::int64_t TMMMpeg::GetTimePosition() const {
  if (Empty() || !UsableDuration(info_.FrameDuration)) return 0;
  // Example: 100 frames at 26.122 ms give 2612.2, rounded to 2612 ms.
  return SaturatedRound(GetPosition() * info_.FrameDuration);
}

void TMMMpeg::SetTimePosition(std::int64_t Ms) {
  const double Duration = Empty() ? 0.0 : info_.FrameDuration;
  // Example: 2612 ms at 26.122 ms per frame give 99.99, rounded to frame 100. With no usable
  // duration the seek goes to frame 0.
  SetPosition(UsableDuration(Duration) ? SaturatedRound(static_cast<double>(Ms) / Duration) : 0);
}

std::int32_t TMMMpeg::GetTimePerFrame() const {
  if (Empty() || !UsableDuration(info_.FrameDuration)) return 0;
  return SaturatedRound(info_.FrameDuration);
}

std::int32_t TMMMpeg::BytesPerFrame() const {
  if (Empty() || !UsableDuration(info_.FrameDuration)) return 0;
  // Example: 176400 bytes/s at 26.122 ms give 4607.9, rounded to 4608, and 4608 / 4 * 4 stays
  // 4608. A result of 4610 would become 4608, keeping whole 16-bit stereo sample frames.
  const std::int32_t Bytes = SaturatedRound(format_.nAvgBytesPerSec * info_.FrameDuration / 1000.0);
  return Bytes / 4 * 4;
}

const WAVEFORMATEX* TMMMpeg::WaveFormat() const { return Empty() ? nullptr : &format_; }

void TMMMpeg::ScanFile(std::int32_t A, std::int32_t B, std::int32_t C) {
  if (Empty()) return;
  Check(MpegLibrary().ScanFile(handle_, A, B, C));
  // Info is re-read after the scan, but the derived format and listeners are not updated here.
  Check(MpegLibrary().GetFileInfo(handle_, &info_));
}

void TMMMpeg::ScanFileEx(std::int32_t A, std::int32_t B) {
  if (Empty()) return;
  Check(MpegLibrary().ScanFileEx(handle_, A, B));
  Check(MpegLibrary().GetFileInfo(handle_, &info_));
}

void TMMMpeg::EncryptFile(const std::string& Name, std::int32_t A, std::int32_t B, std::int32_t C) {
  if (Empty()) return;
  Check(MpegLibrary().EncryptFile(handle_, Name.c_str(), A, B, C));
}

std::int32_t TMMMpeg::SetDecryptCallback(TMMDecryptCallback Callback, void* Data) {
  // Returns the library's code instead of raising; unbound gives MPEG_ERR_INVALID_HANDLE.
  if (!Bound()) return MPEG_ERR_INVALID_HANDLE;
  return MpegLibrary().SetDecryptCallback(handle_, reinterpret_cast<MPEG_DECRYPT_CALLBACK>(Callback), Data);
}

std::int32_t TMMMpeg::SetDecryptMode(BYTE Mode) {
  if (!Bound()) return MPEG_ERR_INVALID_HANDLE;
  return MpegLibrary().SetDecryptMode(handle_, Mode);
}

bool TMMMpeg::ReadID3Tag(TMMAudioFileInfo& Tag) {
  if (Empty()) return false;
  std::uint8_t Raw[128] = {};
  // A zero result means the file has no tag; only otherwise are the 128 bytes mapped.
  if (MpegLibrary().ReadID3Tag(handle_, Raw) == 0) return false;
  MapMpegID3Tag(Raw, Tag);
  return true;
}

void TMMMpeg::Assign(const TPersistent* Source) {
  const auto* Other = dynamic_cast<const TMMMpeg*>(Source);
  // A non-null source of another class goes to TMMObject::Assign, leaving this object as it is.
  if (Source != nullptr && Other == nullptr) {
    TMMObject::Assign(Source);
    return;
  }
  Clear();
  if (Other == nullptr) {
    DoChange();
    return;
  }
  // The trailing header goes first, so it is set before naming the file makes the library read the
  // stream. The channel mode follows the name, since Clear left the file closed. The position
  // comes last, once there is a stream to seek in.
  SetTrailingHeader(Other->GetTrailingHeader());
  SetFileName(Other->GetFileName());
  SetChannelMode(Other->GetChannelMode());
  SetPosition(Other->GetPosition());
}

void TMMMpeg::DoChange() {
  // Reset first so an empty object or a failed GetFileInfo leaves zeroed info rather than the last
  // file's.
  info_ = MPEG_FILE_INFO{};
  if (!Empty() && MpegLibrary().GetFileInfo(handle_, &info_) != MPEG_ERR_NONE) info_ = MPEG_FILE_INFO{};
  // DeriveFormat reads info_, so it runs after the refresh; listeners run last and see both.
  DeriveFormat();
  TMMObject::DoChange();
}

void TMMMpeg::DeriveFormat() {
  format_ = WAVEFORMATEX{};
  if (Empty()) return;
  // Example: a stereo stream with a ChannelMode other than cmBoth gives one channel.
  const bool Mono = GetMode() == TSampleMode::smSingleChannel || GetChannelMode() != TChannelMode::cmBoth;
  const std::int32_t SampleRate = info_.SampleRate;
  // A negative rate is clamped to 0 before the cast to DWORD.
  MakePcmFormat(format_, 16, Mono ? 1 : 2, static_cast<DWORD>(std::max(SampleRate, 0)));
}
