#pragma once
// The MPEG audio file component (".mp2", ".mp3", ".atx"): a chain source decoding through
// the MPEG decoder library, the file class the audio file component opens for those
// names, also usable on its own at the head of a chain. Its format is 16-bit PCM as the
// owned TMMMpeg delivers it.
//
// Threads: names, settings and the lifecycle on the main thread; BufferLoad on the thread
// that pulls, where OnError fires; OnChange and OnChanged on the thread that set the file
// name or channel mode. AbortRead may come from any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/mm_types.h"
#include "media/custom_file.h"
#include "media/mpeg_file_library.h"
#include "media/mpeg_file_stream.h"

class TMMMPEGFile : public TMMCustomFile {
 public:
  explicit TMMMPEGFile(TComponent* AOwner);
  std::string ClassName() const override { return "TMMMPEGFile"; }
  static std::string StaticClassName() { return "TMMMPEGFile"; }

  // --- Class functions -----------------------------------------------------------------
  static TMMAudioFileType FileType() { return TMMAudioFileType::ftMpeg; }
  // A name with an extension must have one of the masks (without regard to case); then
  // the file must probe as MPEG.
  static bool CanLoad(const std::string& FileName, TMMDecryptCallback DecryptCallback, void* DecryptData,
                      BYTE DecryptMode);
  // Type, length, layer, bit rate, frame duration and the ID3v1 tag's fields.
  static bool GetFileInfo(const std::string& FileName, TMMAudioFileInfo& Info, bool Scan,
                          TMMDecryptCallback DecryptCallback, void* DecryptData, BYTE DecryptMode);
  static std::string GetFilter() { return "MPEG Files (*.mp?;*.atx)|*.mp2;*.mp3;*.atx|Antex Files (*.atx)|*.atx"; }
  static std::string GetMasks() { return "*.mp2;*.mp3;*.atx"; }

  bool PublishesLink(std::string_view Name) const override { return IsLinkName(Name, TMMLinks::Output); }

  // --- Properties (the stream's are read-only) ------------------------------------------
  TMMMpeg& Mpeg() const { return *mpeg_; }
  TMpegVersion GetVersion() const { return mpeg_->GetVersion(); }
  std::int32_t GetLayer() const { return mpeg_->GetLayer(); }
  TSampleMode GetMode() const { return mpeg_->GetMode(); }
  std::int32_t GetPlayBackRate() const { return mpeg_->GetSampleRate(); }
  std::int32_t GetFrames() const { return mpeg_->GetFrames(); }
  TChannelMode GetChannelMode() const { return mpeg_->GetChannelMode(); }
  void SetChannelMode(TChannelMode Value) { mpeg_->SetChannelMode(Value); }
  bool GetExactposition() const { return mpeg_->GetExactposition(); }
  void SetExactposition(bool Value) { mpeg_->SetExactposition(Value); }

  // --- File-class operations (positions in frames; time positions in ms) ----------------
  std::int32_t GetBlockSize() const override { return mpeg_->BytesPerFrame(); }
  void SetTrailingHeader(std::int32_t Value) override { mpeg_->SetTrailingHeader(Value); }
  std::int32_t GetTrailingHeader() const override { return mpeg_->GetTrailingHeader(); }
  bool IsEmpty() const override { return mpeg_->Empty(); }
  std::int64_t GetTime() const override { return mpeg_->GetTime(); }
  std::string GetFileName() const override { return mpeg_->GetFileName(); }
  void SetFileName(const std::string& Value) override { mpeg_->SetFileName(Value); }
  bool ReadHolds() const override { return mpeg_->ReadHolds(); }
  std::int64_t GetFilePosition() const override { return mpeg_->GetPosition(); }
  void SetFilePosition(std::int64_t Value) override;
  std::int64_t GetTimePosition() const override { return mpeg_->GetTimePosition(); }
  void SetTimePosition(std::int64_t Value) override { mpeg_->SetTimePosition(Value); }
  std::int32_t GetSampleRate() const override { return mpeg_->GetSampleRate(); }
  std::int32_t GetBitRate() const override { return mpeg_->GetBitRate(); }
  void AbortRead() override { mpeg_->AbortRead(); }
  // The library offers no decryption: anything but none is refused by it.
  void SetDecryptCallback(TMMDecryptCallback Callback, void* Data) override;
  void SetDecryptMode(BYTE Mode) override;
  bool ReadTag(TMMAudioFileInfo& Tag) override { return mpeg_->ReadID3Tag(Tag); }

  void Clear() { mpeg_->Clear(); }
  std::int32_t GetTimePerFrame() const { return mpeg_->GetTimePerFrame(); }
  std::int32_t BytesPerFrame() const { return mpeg_->BytesPerFrame(); }
  void ScanFile(std::int32_t A, std::int32_t B, std::int32_t C) { mpeg_->ScanFile(A, B, C); }
  void ScanFileEx(std::int32_t A, std::int32_t B) { mpeg_->ScanFileEx(A, B); }
  void EncryptFile(const std::string& Name, std::int32_t A, std::int32_t B, std::int32_t C) {
    mpeg_->EncryptFile(Name, A, B, C);
  }
  // Another TMMMPEGFile's decoder settings, after Clear; nullptr clears.
  void Assign(const TPersistent* Source) override;

  // --- Chain ---------------------------------------------------------------------------
  void Open() override;
  void Close() override;
  void Start() override;
  void Stop() override;
  // Decoded PCM while started and enabled, a full buffer of silence while stopped or
  // disabled, nothing when empty. Errors go to OnError first: a handler that sets Handled
  // gets 4 bytes of silence and the stream goes on.
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  TMMErrorEvent OnError;

 protected:
  void BeforeDestruction() override;

 private:
  void LoadBuffer(PWaveHdr lpWaveHdr, bool& MoreBuffers);

  std::unique_ptr<TMMMpeg> mpeg_;
  bool fileOpen_ = false;
  bool started_ = false;
  std::int32_t savedPosition_ = 0;
};

// The MPEG file class, registered with order 1 (first in probe order).
void RegisterMpegFileClass();
