/*
 * Finds the span of a file that holds an MPEG audio stream and describes its first frame.
 * FindWindow narrows the span: a RIFF/WAVE file to its data chunk, any other file to what lies
 * past a leading ID3v2 tag and before TrailingBytes; a trailing 128-byte ID3v1 tag is then cut
 * off. It reads the start of the span into one buffer and scans it byte by byte for a header
 * followed by a run of frames that agree with it. The first such run fixes the window, its VBR tag
 * and whether frame bit rates vary. ParseFrameHeader decodes four header bytes for the scan and
 * for callers.
 */
#include "outside/mpegdec/stream_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win/byte_order.h"
#include "platform/win/regular_file.h"

namespace {

// How far into the audio a first run of frames is looked for.
constexpr int64_t SearchLimit = 256 * 1024;
// The buffer holds the search span plus 8192 bytes, so the frames of a run that starts near the
// limit can still be parsed; a frame past the buffer ends the run.
static_assert(SearchLimit + 8192 == kStreamSearchBytes);
// Frames in a row needed to accept a start; fewer count only when they end exactly at the window's
// end.
constexpr int RunLength = 3;

class ReadOnlyFile {
 public:
  // An open failure leaves Fd_ negative, so IsOpen turns false and the destructor closes nothing.
  explicit ReadOnlyFile(const std::string& Name) : Fd_(OpenRegularFile(Name.c_str(), O_RDONLY)), Owned_(true) {}
  // Reads through a descriptor of the caller's, which stays open.
  explicit ReadOnlyFile(int Fd) : Fd_(Fd), Owned_(false) {}
  ~ReadOnlyFile() {
    if (Owned_ && Fd_ >= 0) ::close(Fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  bool IsOpen() const { return Fd_ >= 0; }
  int64_t Size() const {
    struct stat St {};
    // -1 when fstat fails.
    return ::fstat(Fd_, &St) == 0 ? St.st_size : -1;
  }
  // All Count bytes or false.
  bool Read(int64_t Offset, void* Data, size_t Count) const {
    auto* Bytes = static_cast<uint8_t*>(Data);
    while (Count > 0) {
      // Short reads are continued; end of file or an error returns false with Data partly filled.
      const ssize_t Got = ::pread(Fd_, Bytes, Count, Offset);
      if (Got <= 0) return false;
      Bytes += Got;
      Offset += Got;
      Count -= static_cast<size_t>(Got);
    }
    return true;
  }

 private:
  int Fd_;
  bool Owned_;
};

// The data chunk of a WAVE file with MPEG data; false for any other RIFF file.
bool FindWaveData(const ReadOnlyFile& File, int64_t FileSize, int64_t& Start, int64_t& End) {
  // Chunks start after the 12-byte RIFF header; each chunk is 8 header bytes plus its size, padded
  // to even at 533.
  int64_t Offset = 12;
  bool MpegFormat = false;
  while (Offset + 8 <= FileSize) {
    uint8_t Chunk[8];
    if (!File.Read(Offset, Chunk, sizeof Chunk)) return false;
    const int64_t Size = GetLE32(Chunk + 4);
    if (std::memcmp(Chunk, "fmt ", 4) == 0) {
      uint8_t Tag[2];
      if (Size < 2 || !File.Read(Offset + 8, Tag, 2)) return false;
      // Only the two tags tested here count as MPEG; a later fmt chunk overrides an earlier one.
      MpegFormat = GetLE16(Tag) == 0x50 || GetLE16(Tag) == 0x55;
    } else if (std::memcmp(Chunk, "data", 4) == 0) {
      Start = Offset + 8;
      // The data size is clamped to the file, so a truncated file still yields a window.
      End = std::min(Start + Size, FileSize);
      // A data chunk that comes before any fmt chunk is rejected, since MpegFormat is still false.
      return MpegFormat && Start < End;
    }
    Offset += 8 + Size + (Size & 1);
  }
  return false;
}

WindowResult FindWindow(const ReadOnlyFile& File, int64_t TrailingBytes, StreamWindow& Window,
                        std::vector<uint8_t>& Bytes, int64_t FirstBefore);

// The Xing/Info/VBRI tag of the first frame, whose Size bytes are at Frame.
void ReadVbrTag(const uint8_t* Frame, size_t Size, const MpegFrameHeader& Header, StreamWindow& Window) {
  const bool Mono = Header.Mode == 3;
  const size_t SideInfo = Header.Version == 1 ? (Mono ? 17 : 32) : (Mono ? 9 : 17);
  // Example: MPEG-1 stereo with CRC puts the tag at 4 + 2 + 32 = 38.
  const size_t At = 4 + (Header.Crc ? 2 : 0) + SideInfo;
  auto Be32 = [&](size_t I) {
    return int64_t(Frame[I]) << 24 | Frame[I + 1] << 16 | Frame[I + 2] << 8 | Frame[I + 3];
  };
  if (Header.Layer == 3 && At + 12 <= Size &&
      (std::memcmp(&Frame[At], "Xing", 4) == 0 || std::memcmp(&Frame[At], "Info", 4) == 0)) {
    Window.Tagged = true;
    // Bit 0 of the last flags byte says a big-endian frame count follows at At + 8.
    if (Frame[At + 7] & 1) Window.TaggedFrames = Be32(At + 8);
  } else if (Header.Layer == 3 && 36 + 18 <= Size && std::memcmp(&Frame[36], "VBRI", 4) == 0) {
    Window.Tagged = true;
    Window.TaggedFrames = Be32(36 + 14);
  }
}

}  // namespace

bool ParseFrameHeader(const uint8_t B[4], MpegFrameHeader& H) {
  // The frame sync: eleven set bits.
  if (B[0] != 0xFF || (B[1] & 0xE0) != 0xE0) return false;
  const int VersionBits = (B[1] >> 3) & 3;
  const int LayerBits = (B[1] >> 1) & 3;
  const int BitrateIndex = B[2] >> 4;
  const int RateIndex = (B[2] >> 2) & 3;
  if (VersionBits == 1 || LayerBits == 0 || BitrateIndex == 0 || BitrateIndex == 15 ||
      RateIndex == 3)
    return false;
  static constexpr int Kbps[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static constexpr int Rates[3] = {44100, 48000, 32000};
  // 25 stands for MPEG 2.5.
  H.Version = VersionBits == 3 ? 1 : VersionBits == 2 ? 2 : 25;
  H.Layer = 4 - LayerBits;
  const bool Mpeg1 = H.Version == 1;
  H.Kbps = Kbps[Mpeg1 ? 0 : 1][H.Layer - 1][BitrateIndex];
  // Example: rate index 0 gives 44100 for MPEG-1, 22050 for MPEG-2 and 11025 for MPEG 2.5.
  H.Rate = Rates[RateIndex] / (Mpeg1 ? 1 : H.Version == 2 ? 2 : 4);
  H.Mode = B[3] >> 6;
  H.Crc = (B[1] & 1) == 0;
  const int Padding = (B[2] >> 1) & 1;
  if (H.Layer == 1) {
    H.SamplesPerFrame = 384;
    H.Length = (12 * H.Kbps * 1000 / H.Rate + Padding) * 4;
  } else {
    H.SamplesPerFrame = H.Layer == 3 && !Mpeg1 ? 576 : 1152;
    // Example: MPEG-1 Layer III, 128 kbps, 44100 Hz, no padding: 144 * 128000 / 44100 = 417 bytes.
    H.Length = H.SamplesPerFrame / 8 * H.Kbps * 1000 / H.Rate + Padding;
  }
  return true;
}

WindowResult FindStreamWindow(const std::string& FileName, int64_t TrailingBytes,
                              StreamWindow& Window, int64_t FirstBefore) {
  // Reset first, so a failed search leaves no fields from an earlier window.
  Window = StreamWindow{};
  const ReadOnlyFile File(FileName);
  std::vector<uint8_t> Bytes;
  return FindWindow(File, TrailingBytes, Window, Bytes, FirstBefore);
}

WindowResult FindStreamWindow(int Fd, int64_t TrailingBytes, StreamWindow& Window, std::vector<uint8_t>& Search,
                              int64_t FirstBefore) {
  Window = StreamWindow{};
  const ReadOnlyFile File(Fd);
  return FindWindow(File, TrailingBytes, Window, Search, FirstBefore);
}

namespace {

WindowResult FindWindow(const ReadOnlyFile& File, int64_t TrailingBytes, StreamWindow& Window,
                        std::vector<uint8_t>& Bytes, int64_t FirstBefore) {
  if (!File.IsOpen()) return WindowResult::CannotOpen;
  const int64_t FileSize = File.Size();
  if (FileSize < 0) return WindowResult::CannotOpen;
  int64_t Start = 0, End = FileSize;
  uint8_t Head[12] = {};
  // A file shorter than 12 bytes reads only its own size; the size checks below keep such a head
  // from matching.
  const bool HasHead = File.Read(0, Head, std::min<int64_t>(FileSize, sizeof Head));
  if (HasHead && FileSize >= 12 && std::memcmp(Head, "RIFF", 4) == 0 &&
      std::memcmp(Head + 8, "WAVE", 4) == 0) {
    if (!FindWaveData(File, FileSize, Start, End)) return WindowResult::NotMpeg;
  } else {
    if (HasHead && FileSize >= 10 && std::memcmp(Head, "ID3", 3) == 0)
      Start = 10 + ((Head[6] & 0x7F) << 21 | (Head[7] & 0x7F) << 14 | (Head[8] & 0x7F) << 7 |
                    (Head[9] & 0x7F)) + ((Head[5] & 0x10) ? 10 : 0);
    // TrailingBytes applies only outside WAVE files; a negative value counts as zero.
    End = FileSize - std::max<int64_t>(TrailingBytes, 0);
  }
  if (End - Start >= 128 && File.Read(End - 128, Window.Id3v1, 128) &&
      std::memcmp(Window.Id3v1, "TAG", 3) == 0) {
    Window.HasId3v1 = true;
    End -= 128;
  } else {
    std::memset(Window.Id3v1, 0, sizeof Window.Id3v1);
  }
  // Also catches a trailing-byte count or tag that covers the whole file.
  if (Start >= End) return WindowResult::NotMpeg;

  int64_t SearchEnd = std::min(End, Start + SearchLimit);
  int64_t Room = std::min(End - Start, kStreamSearchBytes);
  // With an earlier Start given, the search stops just past it, and the buffer shrinks to that
  // span plus the margin. Example: Start 0, FirstBefore 1000 gives SearchEnd 1004 and Room at most
  // 1004 + 8192.
  if (FirstBefore >= 0) {
    // A run of the longest frames from the last offset looked at fits in the margin.
    SearchEnd = std::min(SearchEnd, FirstBefore + 4);
    Room = std::min(Room, std::max<int64_t>(SearchEnd - Start, 0) + (kStreamSearchBytes - SearchLimit));
  }
  // Room never exceeds kStreamSearchBytes.
  Bytes.resize(static_cast<size_t>(Room));
  // The whole Room must read, or the file counts as unopenable.
  if (!File.Read(Start, Bytes.data(), Bytes.size())) return WindowResult::CannotOpen;
  for (int64_t Offset = Start; Offset + 4 <= SearchEnd; ++Offset) {
    MpegFrameHeader First;
    if (!ParseFrameHeader(&Bytes[Offset - Start], First)) continue;
    int64_t Next = Offset;
    int Count = 0;
    MpegFrameHeader Header = First;
    while (Count < RunLength) {
      if (Next + Header.Length > End) break;
      ++Count;
      Next += Header.Length;
      if (Count == RunLength || Next == End) break;
      // Later headers must lie in the buffer and match version, layer and rate; the channel mode
      // is not compared.
      if (Next + 4 - Start > static_cast<int64_t>(Bytes.size()) ||
          !ParseFrameHeader(&Bytes[Next - Start], Header) || Header.Version != First.Version ||
          Header.Layer != First.Layer || Header.Rate != First.Rate)
        break;
    }
    // A stream shorter than the run counts when its frames end exactly at its end.
    if (Count < RunLength && Next != End) continue;
    Window.Start = Offset;
    Window.End = End;
    Window.First = First;
    // The tag is read only when the whole first frame is in the buffer.
    if (Offset + First.Length - Start <= static_cast<int64_t>(Bytes.size()))
      ReadVbrTag(&Bytes[Offset - Start], static_cast<size_t>(First.Length), First, Window);
    // An untagged stream tells its bit rate is variable only by its frames.
    int64_t At = Offset + (Window.Tagged ? First.Length : 0);
    MpegFrameHeader Audio, Later;
    if (At + 4 - Start <= static_cast<int64_t>(Bytes.size()) && ParseFrameHeader(&Bytes[At - Start], Audio)) {
      // Frames are followed while their headers parse inside the buffer; the first change of bit
      // rate marks the stream variable.
      while (At + 4 - Start <= static_cast<int64_t>(Bytes.size()) && ParseFrameHeader(&Bytes[At - Start], Later)) {
        if (Later.Kbps != Audio.Kbps) {
          Window.VariableBitRate = true;
          break;
        }
        At += Later.Length;
      }
    }
    return WindowResult::Found;
  }
  return WindowResult::NotMpeg;
}

}  // namespace
