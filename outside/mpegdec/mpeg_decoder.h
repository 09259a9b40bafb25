#pragma once
// One decoder handle of the library: the file it holds, its settings and, while the file is
// open, a libmpg123 decoder reading the file's audio window.

#include <mpg123.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "outside/include/mpeg_decoder_api.h"
#include "outside/mpegdec/stream_window.h"
#include "platform/win/read_digest.h"

class MpegDecoder {
 public:
  MpegDecoder() = default;
  ~MpegDecoder();
  MpegDecoder(const MpegDecoder&) = delete;
  MpegDecoder& operator=(const MpegDecoder&) = delete;

  // Every operation but Abort takes this lock first (the exported functions do).
  std::mutex Lock;

  int32_t SetFileName(const char* Name);
  void Clear();
  const std::string& FileName() const { return Name_; }
  bool Empty() const { return !Held_; }
  int32_t GetInfo(MPEG_FILE_INFO& Info) const;
  int32_t SetTrailingHeader(int32_t Bytes);
  void SetExact(bool On) { Exact_ = On; }
  int32_t SetChannelMode(int32_t Mode);
  int32_t ChannelMode() const { return ChannelMode_; }
  int32_t SetPosition(int32_t Frame);
  int32_t Position() const { return Position_; }
  // Fd -1: the decoder opens the name; else it reads through a duplicate of Fd.
  int32_t Open(int Fd = -1);
  // MPEG_ERR_CHANGED when the file no longer holds the stream as it was taken (the header
  // mpeg_CheckFile).
  int32_t Check();
  // While open: MPEG_ERR_CHANGED when the file no longer holds every byte the decoder read
  // since the open (mpeg_CheckRead); read again only when the descriptor's state moved.
  int32_t CheckRead();
  int32_t Close();
  int32_t Reset();
  // Bytes written, or a negative code.
  int32_t Read(uint8_t* Buffer, int32_t Count);
  void Abort() { AbortRequested_.store(true); }
  bool Done() const { return Done_; }
  int32_t Scan();
  bool ReadId3v1(uint8_t Tag[128]) const;

  // The window a libmpg123 reader reads from.
  struct Source {
    int Fd = -1;
    int64_t Start = 0;
    int64_t End = 0;
    int64_t Pos = 0;
    TReadDigest Read;
  };

 private:
  int OutputChannels() const;
  // A decoder over the window, output format fixed; nullptr with Code set on failure.
  mpg123_handle* NewDecoder(Source& Io, int32_t& Code, int Fd = -1) const;
  // Whether the frame header at Offset of the file Fd reads has the stream's rate and channels.
  bool FrameOfTheStream(int Fd, int64_t Offset) const;
  void CloseDecoder();
  int32_t FillInfo();
  void UseScan(mpg123_handle* Decoder);

  std::string Name_;
  bool Held_ = false;
  StreamWindow Window_;
  // The bytes Check looks through while the file is open (room for a whole search).
  std::vector<uint8_t> Search_;
  MPEG_FILE_INFO Info_{};
  int64_t TrailingBytes_ = 0;
  bool Exact_ = false;
  int32_t ChannelMode_ = MPEG_CHANNELS_BOTH;

  mpg123_handle* Decoder_ = nullptr;
  Source Io_;
  // The state of the file read, at the open (fstat of its descriptor).
  struct stat Opened_ {};
  int32_t Position_ = 0;
  bool Done_ = false;
  std::vector<uint8_t> Pending_;  // decoded bytes not yet handed out
  size_t PendingAt_ = 0;
  std::atomic<bool> AbortRequested_{false};
};
