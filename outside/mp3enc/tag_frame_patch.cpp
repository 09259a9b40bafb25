/*
 * Writes a finished tag frame over the first audio frame of an MPEG or WAV file, in place.
 * PatchTagFrame opens the file through FileDescriptor and finds the frame's offset with
 * FirstFrameOffset. It reads the 4-byte header at that offset and checks it with
 * Layer3FrameLength. It writes only when the frame there is exactly as long as the new one. All
 * file access is positional, through ReadAt and WriteAt, which loop until every byte has moved.
 */
#include "outside/mp3enc/tag_frame_patch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/win/byte_order.h"

namespace {

// Owns one descriptor and closes it on destruction unless Close already did.
class FileDescriptor {
 public:
  explicit FileDescriptor(int Fd) : Fd_(Fd) {}
  ~FileDescriptor() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return Fd_; }
  // Closes now so a failing close (a full disk on a network file system) is seen.
  bool Close() {
    const int Fd = Fd_;
    // The descriptor is cleared before closing, so the destructor never closes it a second time.
    Fd_ = -1;
    return ::close(Fd) == 0;
  }

 private:
  int Fd_;
};

// Moves all Count bytes at Offset through Transfer (pread or pwrite), which may move
// fewer at a time; false on an error or the end of the file.
template <class TByte, class TTransfer>
bool TransferAt(TTransfer Transfer, int Fd, int64_t Offset, TByte* Bytes, size_t Count) {
  while (Count > 0) {
    const ssize_t Moved = Transfer(Fd, Bytes, Count, Offset);
    // A zero count is treated like an error, so a read past the end of the file fails instead of
    // looping forever.
    if (Moved <= 0) return false;
    Bytes += Moved;
    Offset += Moved;
    Count -= static_cast<size_t>(Moved);
  }
  return true;
}

bool ReadAt(int Fd, int64_t Offset, void* Data, size_t Count) {
  return TransferAt(::pread, Fd, Offset, static_cast<uint8_t*>(Data), Count);
}

bool WriteAt(int Fd, int64_t Offset, const uint8_t* Data, size_t Count) {
  return TransferAt(::pwrite, Fd, Offset, Data, Count);
}

// Offset of the first frame, or -1 when the file's layout does not say where it is.
int64_t FirstFrameOffset(int Fd, int64_t FileSize) {
  uint8_t Head[12];
  if (!ReadAt(Fd, 0, Head, sizeof Head)) return 0;
  if (std::memcmp(Head, "RIFF", 4) == 0 && std::memcmp(Head + 8, "WAVE", 4) == 0) {
    int64_t Offset = 12;
    // Walks the chunk headers from offset 12. Each chunk is padded to an even length, so a 5-byte
    // chunk at 12 is followed by the next one at 12 + 8 + 5 + 1 = 26.
    while (Offset + 8 <= FileSize) {
      uint8_t Chunk[8];
      if (!ReadAt(Fd, Offset, Chunk, sizeof Chunk)) return -1;
      // The frame offset returned is the first byte after the data chunk's 8-byte header.
      if (std::memcmp(Chunk, "data", 4) == 0) return Offset + 8;
      const int64_t Size = GetLE32(Chunk + 4);
      Offset += 8 + Size + (Size & 1);
    }
    return -1;
  }
  if (std::memcmp(Head, "ID3", 3) == 0) {
    // Syncsafe size, plus a footer when the flags announce one.
    const int64_t Size = (Head[6] & 0x7F) << 21 | (Head[7] & 0x7F) << 14 | (Head[8] & 0x7F) << 7 |
                         (Head[9] & 0x7F);
    // Example: size bytes 00 00 02 01 give 2 << 7 | 1 = 257, so the frame starts at 10 + 257 =
    // 267, or 277 with a footer.
    return 10 + Size + ((Head[5] & 0x10) ? 10 : 0);
  }
  return 0;
}

}  // namespace

uint32_t Layer3FrameLength(const uint8_t Header[4]) {
  // The sync pattern needs the first 11 bits set.
  if (Header[0] != 0xFF || (Header[1] & 0xE0) != 0xE0) return 0;
  const int Version = (Header[1] >> 3) & 3;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
  const int Layer = (Header[1] >> 1) & 3;    // 1 layer 3
  const int BitrateIndex = Header[2] >> 4;
  const int RateIndex = (Header[2] >> 2) & 3;
  const int Padding = (Header[2] >> 1) & 1;
  // The reserved version, any layer other than 3, the free and invalid bit-rate indexes, and the
  // reserved rate index all give 0.
  if (Version == 1 || Layer != 1 || BitrateIndex == 0 || BitrateIndex == 15 || RateIndex == 3)
    return 0;
  static constexpr int Mpeg1Kbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr int Mpeg2Kbps[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static constexpr int Mpeg1Rates[3] = {44100, 48000, 32000};
  const bool Mpeg1 = Version == 3;
  const int Kbps = Mpeg1 ? Mpeg1Kbps[BitrateIndex] : Mpeg2Kbps[BitrateIndex];
  int Rate = Mpeg1Rates[RateIndex];
  // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it; for example, rate index 0 gives 22050
  // or 11025.
  if (Version == 2) Rate /= 2;
  if (Version == 0) Rate /= 4;
  const int Coefficient = Mpeg1 ? 144 : 72;
  // Example: MPEG-1, 128 kbit/s, 44100 Hz, no padding gives 144 * 128000 / 44100 = 417 bytes, or
  // 418 with padding.
  return static_cast<uint32_t>(Coefficient * Kbps * 1000 / Rate + Padding);
}

BE_ERR PatchTagFrame(const char* FileName, const std::vector<uint8_t>& Frame) {
  if (FileName == nullptr || Frame.size() < 4) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  // The file is opened without O_CREAT, so a missing file gives BE_ERR_ENCODER_FAILURE rather than
  // a new file.
  FileDescriptor File(::open(FileName, O_RDWR | O_CLOEXEC));
  if (File.Get() < 0) return BE_ERR_ENCODER_FAILURE;
  const off_t FileSize = ::lseek(File.Get(), 0, SEEK_END);
  if (FileSize < 0) return BE_ERR_ENCODER_FAILURE;
  const int64_t Offset = FirstFrameOffset(File.Get(), FileSize);
  uint8_t Header[4];
  // The new frame must fit inside the file and match the length of the frame already there, so the
  // bytes that follow are never shifted or overwritten.
  if (Offset < 0 || Offset + static_cast<int64_t>(Frame.size()) > FileSize ||
      !ReadAt(File.Get(), Offset, Header, sizeof Header) ||
      Layer3FrameLength(Header) != Frame.size())
    return BE_ERR_INVALID_FORMAT;
  if (!WriteAt(File.Get(), Offset, Frame.data(), Frame.size())) return BE_ERR_ENCODER_FAILURE;
  // The close result is checked, so a write that fails only at close is still reported.
  return File.Close() ? BE_ERR_SUCCESSFUL : BE_ERR_ENCODER_FAILURE;
}
