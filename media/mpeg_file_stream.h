#pragma once
// TMMMpeg: one decoder handle of the MPEG decoder library with the stream's properties
// and the PCM format the decoder delivers (16 bits, the stream's rate, one channel for a
// mono stream or a one-channel ChannelMode, else two).
//
// Threads: no lock of its own. Names, settings and positions on the main thread; ReadData
// on the thread that pulls, serialised with the rest by the owner; AbortRead from any
// thread. OnChange fires on the thread that set the file name or the channel mode.

#include <array>
#include <cstdint>
#include <string>

#include "engine/mm_object.h"
#include "media/custom_file.h"
#include "media/file_look.h"
#include "media/mpeg_file_types.h"
#include "outside/include/mpeg_decoder_api.h"

// Maps an ID3v1 tag in its 128-byte layout onto the tag fields of Info: each text up to
// its first zero byte, without the blanks and control characters around it; the genre
// name only for a genre of the table (else Genre is left as it was); Reserved 0.
void MapMpegID3Tag(const std::uint8_t* Tag128, TMMAudioFileInfo& Info);

class TMMMpeg : public TMMObject {
 public:
  // Without the library the object is made empty, and naming a file raises
  // EMMMpegError "Unable to load DOREZE32.DLL".
  explicit TMMMpeg(bool Designing = false);
  ~TMMMpeg() override;
  TMMMpeg(const TMMMpeg&) = delete;
  TMMMpeg& operator=(const TMMMpeg&) = delete;
  std::string ClassName() const override { return "TMMMpeg"; }

  // --- Properties ----------------------------------------------------------------------
  std::int32_t GetTrailingHeader() const { return trailingHeader_; }
  void SetTrailingHeader(std::int32_t Value);
  std::string GetFileName() const { return fileName_; }
  // Closes an open file first. A name the library refuses leaves the object empty and
  // raises EMMMpegError with the library's text.
  void SetFileName(const std::string& Value);
  TMpegVersion GetVersion() const;
  std::int32_t GetLayer() const;
  TSampleMode GetMode() const;
  // kbit/s.
  std::int32_t GetBitRate() const;
  std::int32_t GetSampleRate() const;
  std::int32_t GetFrames() const;
  // Length in ms.
  std::int32_t GetTime() const;
  TChannelMode GetChannelMode() const;
  // Refused while the file is open: "Change to property while device was open".
  void SetChannelMode(TChannelMode Value);
  bool GetExactposition() const { return exactPosition_; }
  void SetExactposition(bool Value);

  // --- Operations ----------------------------------------------------------------------
  void Clear();
  // Opens the named file for decoding: the library decodes through a descriptor opened here.
  // A file gone since its name was set is refused with EMMMpegError naming it ("song.mp3: is
  // no longer there."), and so is one that no longer holds the stream as it was read (the
  // library's check, once the descriptor's state moved): "song.mp3: was changed after it was
  // loaded."; setting the name again reads it afresh. The descriptor is looked at again after
  // every read (TMMFileLook).
  void OpenFile();
  void CloseFile();
  void ResetFile();
  bool IsFileOpen() const { return fileOpen_; }
  // Bytes of PCM decoded into Buffer (whole sample frames); 0 when the file is not open
  // or the stream has ended. A file that no longer holds the stream as it was read (its
  // descriptor's state moved and the library's check finds another rate or channel count
  // where the decoder reads, the audio moved, or the file cut before where it reads) raises
  // EMMFileChanged instead, and so does every read after it until the file is closed; a seek
  // then no longer decodes. Any other change reads on.
  std::int32_t ReadData(void* Buffer, std::int32_t Bytes);
  void AbortRead();
  bool Done() const;
  bool Empty() const;

  // Frames. With the file open a seek starts two frames early and decodes forward to the
  // frame asked for, so the decoder is primed there.
  std::int32_t GetPosition() const;
  void SetPosition(std::int32_t Frame);
  std::int64_t GetTimePosition() const;
  void SetTimePosition(std::int64_t Ms);
  // The frame duration in whole ms, 0 when empty.
  std::int32_t GetTimePerFrame() const;
  // PCM bytes of one frame, a multiple of 4; 0 when empty.
  std::int32_t BytesPerFrame() const;
  // nullptr when empty.
  const WAVEFORMATEX* WaveFormat() const;
  const MPEG_FILE_INFO& Info() const { return info_; }

  void ScanFile(std::int32_t A, std::int32_t B, std::int32_t C);
  void ScanFileEx(std::int32_t A, std::int32_t B);
  void EncryptFile(const std::string& Name, std::int32_t A, std::int32_t B, std::int32_t C);
  // The library's codes.
  std::int32_t SetDecryptCallback(TMMDecryptCallback Callback, void* Data);
  std::int32_t SetDecryptMode(BYTE Mode);
  // False when empty or the file has no ID3v1 tag.
  bool ReadID3Tag(TMMAudioFileInfo& Tag);
  // Whether the file still holds every byte the library read of it since it opened, and no
  // read found it changed (the library's check, mpeg_CheckRead); after the close, what the
  // close found.
  bool ReadHolds() const;

  // From another TMMMpeg: its trailing header, file name, channel mode and frame
  // position, after Clear; nullptr clears and reports the change.
  void Assign(const TPersistent* Source) override;

 protected:
  void DoChange() override;

 private:
  static void ChangeCallback(MPEG_HANDLE Handle, void* UserData);
  // Raises EMMMpegError with the library's text for a non-zero Code.
  static void Check(std::int32_t Code, const std::string& Suffix = {});
  // The same for a read or a seek of the named file, which the error names ("song.mp3:
  // <the library's text>."); an open file found changed since its load raises
  // EMMFileChanged instead, as its reads then do.
  void CheckReading(std::int32_t Code, const std::string& Suffix = {});
  // Whether the open file reads otherwise now than it was taken (TMMFileLook); once it does,
  // changedWhileRead_ is set.
  bool FoundChanged();
  // The library's check of the file (mpeg_CheckFile): open, through its descriptor.
  bool StreamHolds() const;
  bool Bound() const { return handle_ != 0; }
  void DeriveFormat();

  MPEG_HANDLE handle_ = 0;
  std::int32_t trailingHeader_ = 0;
  bool exactPosition_ = false;
  MPEG_FILE_INFO info_{};
  WAVEFORMATEX format_{};
  bool fileOpen_ = false;
  std::string fileName_;
  // The named file as it was when the library read its stream.
  TFileState diskState_;
  // While the file is open: a descriptor of the file the library reads (-1 when none).
  int heldFd_ = -1;
  // The reads' look at the open file.
  TMMFileLook look_;
  // Set when a read found the open file changed; cleared when it closes.
  bool changedWhileRead_ = false;
  bool readHeldAtClose_ = true;
  // Decoded frames dropped while a seek primes the decoder.
  std::array<std::uint8_t, 9216> scratch_{};
};
