#include "outside/mpegdec/mpeg_decoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/win/regular_file.h"

namespace {

// libmpg123 reads the audio window of the file through these, so chunks around the data
// of a WAV file, tags and trailing bytes never reach the decoder.
ssize_t ReadWindow(void* Handle, void* Data, size_t Count) {
  auto* Io = static_cast<MpegDecoder::Source*>(Handle);
  const int64_t Left = Io->End - Io->Pos;
  if (Left <= 0) return 0;
  const ssize_t Got = ::pread(Io->Fd, Data, std::min<int64_t>(Left, Count), Io->Pos);
  if (Got > 0) {
    Io->Read.Add(Io->Pos, Data, static_cast<size_t>(Got));
    Io->Pos += Got;
  }
  return Got;
}

off_t SeekWindow(void* Handle, off_t Offset, int Whence) {
  auto* Io = static_cast<MpegDecoder::Source*>(Handle);
  int64_t Target;
  switch (Whence) {
    case SEEK_SET: Target = Io->Start + Offset; break;
    case SEEK_CUR: Target = Io->Pos + Offset; break;
    case SEEK_END: Target = Io->End + Offset; break;
    default: return -1;
  }
  if (Target < Io->Start || Target > Io->End) return -1;
  Io->Pos = Target;
  return static_cast<off_t>(Target - Io->Start);
}

int32_t Saturate32(int64_t Value) {
  return static_cast<int32_t>(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX));
}

}  // namespace

MpegDecoder::~MpegDecoder() { CloseDecoder(); }

int MpegDecoder::OutputChannels() const {
  return Window_.First.Mode == 3 || ChannelMode_ != MPEG_CHANNELS_BOTH ? 1 : 2;
}

mpg123_handle* MpegDecoder::NewDecoder(Source& Io, int32_t& Code, int Fd) const {
  Io.Fd = Fd >= 0 ? ::fcntl(Fd, F_DUPFD_CLOEXEC, 0) : OpenRegularFile(Name_.c_str(), O_RDONLY);
  if (Io.Fd < 0) {
    Code = MPEG_ERR_CANNOT_OPEN;
    return nullptr;
  }
  Io.Start = Io.Pos = Window_.Start;
  Io.End = Window_.End;
  int Error = MPG123_OK;
  mpg123_handle* Decoder = mpg123_new(nullptr, &Error);
  if (Decoder == nullptr) {
    ::close(Io.Fd);
    Io.Fd = -1;
    Code = MPEG_ERR_OUT_OF_MEMORY;
    return nullptr;
  }
  long Flags = MPG123_QUIET;
  // A stream with a mono first frame stays mono; a Frankenstein stream that changes its
  // format halfway is cut there.
  if (Window_.First.Mode != 3) {
    if (ChannelMode_ == MPEG_CHANNELS_LEFT) Flags |= MPG123_MONO_LEFT;
    if (ChannelMode_ == MPEG_CHANNELS_RIGHT) Flags |= MPG123_MONO_RIGHT;
    if (ChannelMode_ == MPEG_CHANNELS_DOWNMIX) Flags |= MPG123_MONO_MIX;
  }
  // Gapless: where the stream states its encoder's delay and padding (a LAME tag), they and
  // the decoder's own delay are cut, so the output is the music as it was encoded, sample for
  // sample. A stream that states nothing decodes whole frames.
  mpg123_param(Decoder, MPG123_ADD_FLAGS, Flags | MPG123_NO_FRANKENSTEIN | MPG123_GAPLESS, 0);
  mpg123_format_none(Decoder);
  mpg123_format(Decoder, Window_.First.Rate, OutputChannels() == 1 ? MPG123_MONO : MPG123_STEREO,
                MPG123_ENC_SIGNED_16);
  if (mpg123_replace_reader_handle(Decoder, ReadWindow, SeekWindow, nullptr) != MPG123_OK ||
      mpg123_open_handle(Decoder, &Io) != MPG123_OK) {
    mpg123_delete(Decoder);
    ::close(Io.Fd);
    Io.Fd = -1;
    Code = MPEG_ERR_DECODE;
    return nullptr;
  }
  long Rate = 0;
  int Channels = 0, Encoding = 0;
  if (mpg123_getformat(Decoder, &Rate, &Channels, &Encoding) != MPG123_OK) {
    mpg123_delete(Decoder);
    ::close(Io.Fd);
    Io.Fd = -1;
    Code = MPEG_ERR_NOT_MPEG;
    return nullptr;
  }
  Code = MPEG_ERR_NONE;
  return Decoder;
}

void MpegDecoder::CloseDecoder() {
  if (Decoder_ != nullptr) {
    mpg123_delete(Decoder_);
    Decoder_ = nullptr;
  }
  if (Io_.Fd >= 0) {
    ::close(Io_.Fd);
    Io_.Fd = -1;
  }
  Pending_.clear();
  PendingAt_ = 0;
}

void MpegDecoder::UseScan(mpg123_handle* Decoder) {
  if (mpg123_scan(Decoder) != MPG123_OK) return;
  const off_t Frames = mpg123_framelength(Decoder);
  if (Frames <= 0) return;
  Info_.Frames = Saturate32(Frames);
  const double Seconds = static_cast<double>(Frames) * Info_.SamplesPerFrame / Info_.SampleRate;
  const int64_t AudioBytes = Window_.End - Window_.Start - (Window_.Tagged ? Window_.First.Length : 0);
  Info_.BitRate = Saturate32(std::llround(AudioBytes * 8 / Seconds / 1000));
}

int32_t MpegDecoder::FillInfo() {
  Source Io;
  int32_t Code = MPEG_ERR_NONE;
  mpg123_handle* Decoder = NewDecoder(Io, Code);
  if (Decoder == nullptr) return Code;
  const MpegFrameHeader& First = Window_.First;
  Info_ = MPEG_FILE_INFO{};
  Info_.Version = First.Version == 1 ? MPEG_VERSION_1 : MPEG_VERSION_2LSF;
  Info_.Layer = First.Layer;
  Info_.Channels = First.Mode == 3 ? 1 : 2;
  Info_.SampleRate = First.Rate;
  Info_.Mode = static_cast<uint8_t>(First.Mode);
  Info_.SamplesPerFrame = First.SamplesPerFrame;
  Info_.FrameDuration = First.SamplesPerFrame * 1000.0 / First.Rate;
  if (Window_.HasId3v1) std::memcpy(Info_.ID3Tag, Window_.Id3v1, 128);

  mpg123_frameinfo Frame{};
  mpg123_info(Decoder, &Frame);
  const off_t Estimate = mpg123_framelength(Decoder);
  Info_.Frames = Saturate32(Window_.TaggedFrames >= 0 ? Window_.TaggedFrames : std::max<off_t>(Estimate, 0));
  if (Frame.vbr == MPG123_CBR && !Window_.Tagged && !Window_.VariableBitRate) {
    Info_.BitRate = First.Kbps;
  } else if (Window_.Tagged && Info_.Frames > 0) {
    const double Seconds = static_cast<double>(Info_.Frames) * First.SamplesPerFrame / First.Rate;
    Info_.BitRate = Saturate32(std::llround(
        (Window_.End - Window_.Start - First.Length) * 8 / Seconds / 1000));
  }
  // A CBR stream with an Info frame is still constant.
  if (Window_.Tagged && Frame.vbr == MPG123_CBR) Info_.BitRate = Saturate32(Frame.bitrate);
  if (Exact_) UseScan(Decoder);
  if (Info_.Frames < 1) Info_.Frames = 1;
  Info_.Length = std::max<int32_t>(1, Saturate32(std::llround(Info_.Frames * Info_.FrameDuration)));
  mpg123_delete(Decoder);
  ::close(Io.Fd);
  return MPEG_ERR_NONE;
}

int32_t MpegDecoder::SetFileName(const char* Name) {
  CloseDecoder();
  Clear();
  if (Name == nullptr || *Name == 0) return MPEG_ERR_NONE;
  Name_ = Name;
  switch (FindStreamWindow(Name_, TrailingBytes_, Window_)) {
    case WindowResult::CannotOpen: return MPEG_ERR_CANNOT_OPEN;
    case WindowResult::NotMpeg: return MPEG_ERR_NOT_MPEG;
    case WindowResult::Found: break;
  }
  const int32_t Code = FillInfo();
  if (Code != MPEG_ERR_NONE) return Code;
  Held_ = true;
  return MPEG_ERR_NONE;
}

void MpegDecoder::Clear() {
  CloseDecoder();
  Name_.clear();
  Held_ = false;
  Window_ = StreamWindow{};
  Info_ = MPEG_FILE_INFO{};
  Position_ = 0;
  Done_ = false;
}

int32_t MpegDecoder::GetInfo(MPEG_FILE_INFO& Info) const {
  if (!Held_) return MPEG_ERR_NO_FILE;
  Info = Info_;
  return MPEG_ERR_NONE;
}

int32_t MpegDecoder::SetTrailingHeader(int32_t Bytes) {
  if (Bytes < 0) return MPEG_ERR_BAD_PARAMETER;
  TrailingBytes_ = Bytes;
  return MPEG_ERR_NONE;
}

int32_t MpegDecoder::SetChannelMode(int32_t Mode) {
  if (Mode < MPEG_CHANNELS_LEFT || Mode > MPEG_CHANNELS_DOWNMIX) return MPEG_ERR_BAD_PARAMETER;
  if (Decoder_ != nullptr) return MPEG_ERR_FILE_OPEN;
  ChannelMode_ = Mode;
  return MPEG_ERR_NONE;
}

int32_t MpegDecoder::SetPosition(int32_t Frame) {
  if (!Held_) return MPEG_ERR_NO_FILE;
  if (Frame < 0 || Frame > Info_.Frames) return MPEG_ERR_BAD_POSITION;
  if (Decoder_ != nullptr) {
    if (mpg123_seek_frame(Decoder_, Frame, SEEK_SET) < 0) return MPEG_ERR_BAD_POSITION;
    Pending_.clear();
    PendingAt_ = 0;
  }
  Position_ = Frame;
  Done_ = false;
  return MPEG_ERR_NONE;
}

int32_t MpegDecoder::Open(int Fd) {
  if (!Held_) return MPEG_ERR_NO_FILE;
  if (Decoder_ != nullptr) return MPEG_ERR_NONE;
  int32_t Code = MPEG_ERR_NONE;
  Io_.Read.Restart();
  Decoder_ = NewDecoder(Io_, Code, Fd);
  if (Decoder_ == nullptr) return Code;
  if (::fstat(Io_.Fd, &Opened_) != 0) Opened_ = {};
  // The check of an open file runs between reads on the audio path: its room is made here.
  Search_.reserve(static_cast<size_t>(kStreamSearchBytes));
  if (Exact_) mpg123_scan(Decoder_);
  Done_ = false;
  AbortRequested_.store(false);
  const int32_t Start = Position_;
  Position_ = 0;
  if (Start <= 0) return MPEG_ERR_NONE;
  // A file that can't be sought to where it stood is not left open: the next open would
  // decode through this descriptor instead of the one it is given.
  Code = SetPosition(Start);
  if (Code != MPEG_ERR_NONE) {
    CloseDecoder();
    Position_ = Start;
  }
  return Code;
}

bool MpegDecoder::FrameOfTheStream(int Fd, int64_t Offset) const {
  uint8_t Bytes[4];
  MpegFrameHeader Header;
  return ::pread(Fd, Bytes, sizeof Bytes, Offset) == sizeof Bytes && ParseFrameHeader(Bytes, Header) &&
         Header.Rate == Window_.First.Rate && (Header.Mode == 3) == (Window_.First.Mode == 3);
}

int32_t MpegDecoder::Check() {
  if (!Held_) return MPEG_ERR_NO_FILE;
  // Only the header region is looked through: a stream that no longer begins where it did
  // has changed, wherever it begins now.
  StreamWindow Now;
  const WindowResult Found = Decoder_ != nullptr
                                 ? FindStreamWindow(Io_.Fd, TrailingBytes_, Now, Search_, Window_.Start)
                                 : FindStreamWindow(Name_, TrailingBytes_, Now, Window_.Start);
  const MpegFrameHeader& Was = Window_.First;
  if (Found != WindowResult::Found || Now.Start != Window_.Start || Now.First.Rate != Was.Rate ||
      (Now.First.Mode == 3) != (Was.Mode == 3))
    return MPEG_ERR_CHANGED;
  // A stream cut short ends before what it held: the decoder would end there as if the music did.
  if (Now.End < Window_.End) return MPEG_ERR_CHANGED;
  if (Decoder_ == nullptr) return MPEG_ERR_NONE;
  // Open: the frame the decoder stands at must be of the stream (a rewrite from there on in
  // another rate or channel count is not).
  const int64_t Frame = Window_.Start + mpg123_framepos(Decoder_);
  if (Frame > Window_.Start && Frame + 4 <= Now.End && !FrameOfTheStream(Io_.Fd, Frame)) return MPEG_ERR_CHANGED;
  return MPEG_ERR_NONE;
}

int32_t MpegDecoder::CheckRead() {
  if (Decoder_ == nullptr) return MPEG_ERR_NOT_OPEN;
  struct stat Now {};
  if (::fstat(Io_.Fd, &Now) != 0) return MPEG_ERR_CHANGED;
  const auto Same = [](const timespec& A, const timespec& B) { return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec; };
  if (Now.st_ino == Opened_.st_ino && Now.st_size == Opened_.st_size && Same(Now.st_mtim, Opened_.st_mtim) &&
      Same(Now.st_ctim, Opened_.st_ctim))
    return MPEG_ERR_NONE;
  // The stream where it was, and the bytes read as they were.
  if (Check() != MPEG_ERR_NONE) return MPEG_ERR_CHANGED;
  // The search's room, made at the open, serves as the room to read again in: nothing is
  // allocated on the thread that closes the stream.
  Search_.resize(Search_.capacity());
  const int Fd = Io_.Fd;
  const bool Holds = Io_.Read.Holds(
      [Fd](int64_t At, void* Into, size_t Count) -> int64_t { return ::pread(Fd, Into, Count, At); }, Search_.data(),
      Search_.size());
  return Holds ? MPEG_ERR_NONE : MPEG_ERR_CHANGED;
}

int32_t MpegDecoder::Close() {
  CloseDecoder();
  return MPEG_ERR_NONE;
}

int32_t MpegDecoder::Reset() {
  if (Decoder_ == nullptr) return MPEG_ERR_NOT_OPEN;
  return SetPosition(0);
}

int32_t MpegDecoder::Read(uint8_t* Buffer, int32_t Count) {
  if (Decoder_ == nullptr) return -MPEG_ERR_NOT_OPEN;
  const int32_t BlockAlign = 2 * OutputChannels();
  if (Buffer == nullptr || Count < BlockAlign) return -MPEG_ERR_BAD_PARAMETER;
  const size_t Wanted = static_cast<size_t>(Count - Count % BlockAlign);
  size_t Written = 0;
  while (Written < Wanted) {
    if (PendingAt_ < Pending_.size()) {
      const size_t Take = std::min(Wanted - Written, Pending_.size() - PendingAt_);
      std::memcpy(Buffer + Written, Pending_.data() + PendingAt_, Take);
      Written += Take;
      PendingAt_ += Take;
      continue;
    }
    if (Done_) break;
    if (AbortRequested_.exchange(false)) break;
    off_t FrameNumber = 0;
    unsigned char* Audio = nullptr;
    size_t Bytes = 0;
    const int Result = mpg123_decode_frame(Decoder_, &FrameNumber, &Audio, &Bytes);
    if (Result == MPG123_DONE) {
      Done_ = true;
      break;
    }
    if (Result != MPG123_OK && Result != MPG123_NEW_FORMAT) {
      // A stream broken beyond resynchronisation ends here; what was decoded still counts.
      Done_ = true;
      if (Written == 0) return -MPEG_ERR_DECODE;
      break;
    }
    // A frame whose samples all fall in the cut delay still counts as decoded.
    if (Result == MPG123_OK) Position_ = Saturate32(FrameNumber + 1);
    if (Bytes == 0) continue;
    Pending_.assign(Audio, Audio + Bytes - Bytes % BlockAlign);
    PendingAt_ = 0;
  }
  return static_cast<int32_t>(Written);
}

int32_t MpegDecoder::Scan() {
  if (!Held_) return MPEG_ERR_NO_FILE;
  Source Io;
  int32_t Code = MPEG_ERR_NONE;
  mpg123_handle* Decoder = NewDecoder(Io, Code);
  if (Decoder == nullptr) return Code;
  UseScan(Decoder);
  Info_.Length = std::max<int32_t>(1, Saturate32(std::llround(Info_.Frames * Info_.FrameDuration)));
  mpg123_delete(Decoder);
  ::close(Io.Fd);
  return MPEG_ERR_NONE;
}

bool MpegDecoder::ReadId3v1(uint8_t Tag[128]) const {
  if (!Held_ || !Window_.HasId3v1) return false;
  std::memcpy(Tag, Window_.Id3v1, 128);
  return true;
}
