#pragma once
// The wave file component: a TMMWave in the chain. Without an Input it is a playback
// source (the file class the audio file component opens for ".wav" names); with an
// Input it is a recording sink that writes every buffer passing through it into the
// file, checking the free disk space first.
//
// A sink's Open that cannot create its file raises EMMWaveError "Unable to create wave
// file" followed by the file's name in quotes and, when its folder is what refuses (missing,
// read-only), the reason.
//
// A sink that cannot write (the disk is full or refuses a write) completes the file
// with what it got, closes itself, marks GetWriteFailed and raises EMMWaveError
// "Error writing wave file" from the BufferReady or BufferLoad that failed, so the
// driver's error path sees it (as a silent EAbort when SetWriteFailureShown is False). A
// file that could not be completed on Close marks GetWriteFailed too: callers check it
// before reporting a recording as done.
//
// Threads: links, names and the lifecycle on the main thread; BufferReady and BufferLoad
// on the thread that moves the buffers. OnOpen and OnClose reach the main thread through
// SyncWithDspThread; OnLooping fires on the pulling thread; OnChange and OnChanged on
// the thread that changed the wave.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "media/custom_file.h"
#include "media/file_observer.h"
#include "media/wave_object.h"

class TMMCustomWaveFile : public TMMCustomFile {
 public:
  explicit TMMCustomWaveFile(TComponent* AOwner);
  std::string ClassName() const override { return "TMMCustomWaveFile"; }

  // --- Class functions -----------------------------------------------------------------
  static TMMAudioFileType FileType() { return TMMAudioFileType::ftWave; }
  // A name with an extension must have one that occurs in "*.WAV" (upper-cased); then
  // the file must read as a WAV file.
  static bool CanLoad(const std::string& FileName, TMMDecryptCallback DecryptCallback, void* DecryptData,
                      BYTE DecryptMode);
  // Type, length in ms and the name without its folder as Title.
  static bool GetFileInfo(const std::string& FileName, TMMAudioFileInfo& Info, bool Scan,
                          TMMDecryptCallback DecryptCallback, void* DecryptData, BYTE DecryptMode);
  static std::string GetFilter();
  static std::string GetMasks() { return "*.wav"; }

  // --- Properties ----------------------------------------------------------------------
  TMMWave* GetWave() const { return wave_.get(); }
  // Assigns Value to the owned wave.
  void SetWave(const TMMWave* Value);
  bool GetOverwriteExisting() const { return overwriteExisting_; }
  // False: a sink appends to the data of an existing file instead of replacing it. Open
  // refuses ("Unable to open wave file", the file left as it was) a file of another format
  // than the sink's or one that is no WAV file ("Invalid wave file...").
  void SetOverwriteExisting(bool Value) { overwriteExisting_ = Value; }
  // Since the last Open: a write failed or the file could not be completed.
  bool GetWriteFailed() const { return writeFailed_; }
  // Why the last failed write failed, as an errno value (ENOSPC when the disk lacked the
  // room); 0 when none failed, when the file's completion did, or when the system gave no
  // reason.
  int GetWriteError() const { return writeError_; }
  // True (the default): a failed write reaches the driver's error path as EMMWaveError,
  // which the application shows unless the driver's handler takes it. False, for an owner
  // that tells the user itself from GetWriteFailed (a recording): the driver still stops,
  // but the failure travels as a silent EAbort, so no second box says it.
  bool GetWriteFailureShown() const { return writeFailureShown_; }
  void SetWriteFailureShown(bool Value) { writeFailureShown_ = Value; }
  BYTE GetFillByte() const { return fillByte_; }
  bool IsOpened() const { return opened_; }

  bool PublishesLink(std::string_view Name) const override { return IsLinkName(Name, TMMLinks::InputOutput); }

  // --- File-class operations -----------------------------------------------------------
  std::int32_t GetBlockSize() const override;
  bool IsEmpty() const override;
  std::int64_t GetTime() const override;
  std::string GetFileName() const override { return wave_->GetFileName(); }
  void SetFileName(const std::string& Value) override { wave_->SetFileName(Value); }
  bool ReadHolds() const override { return wave_->ReadHolds(); }
  // In the wave's TimeFormat units.
  std::int64_t GetFilePosition() const override { return wave_->GetPosition(); }
  void SetFilePosition(std::int64_t Value) override { wave_->SetPosition(Value); }
  std::int64_t GetTimePosition() const override;
  void SetTimePosition(std::int64_t Value) override;

  // --- Chain ---------------------------------------------------------------------------
  // Then the fill byte: 128 for 8-bit PCM, else 0.
  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  void Open() override;
  void Close() override;
  void Start() override;
  void Stop() override;
  void BufferReady(PWaveHdr lpWaveHdr) override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

  TNotifyEvent OnOpen;
  TNotifyEvent OnClose;
  TNotifyEvent OnLooping;

  // Whether the disk holding FileName has Bytes free. Tests put a fake in place; the
  // result is the one in use before.
  using TFreeSpaceCheck = bool (*)(const std::string& FileName, std::int64_t Bytes);
  static TFreeSpaceCheck SetFreeSpaceCheck(TFreeSpaceCheck Check);

 protected:
  void BeforeDestruction() override;

 private:
  void WaveChanged();
  void WriteBuffer(PWaveHdr lpWaveHdr);
  [[noreturn]] void FailWrite(int Error);

  std::unique_ptr<TMMWave> wave_;
  std::int64_t startPosition_ = 0;
  BYTE fillByte_ = 128;
  bool opened_ = false;
  bool fileStarted_ = false;
  bool recording_ = false;
  bool overwriteExisting_ = true;
  bool writeFailed_ = false;
  bool writeFailureShown_ = true;
  int writeError_ = 0;
  TMMObserver observer_;
};

class TMMWaveFile : public TMMCustomWaveFile {
 public:
  explicit TMMWaveFile(TComponent* AOwner) : TMMCustomWaveFile(AOwner) {}
  std::string ClassName() const override { return "TMMWaveFile"; }
  static std::string StaticClassName() { return "TMMWaveFile"; }
};

// The wave file class, registered with order 5 (after MPEG and CD tracks).
void RegisterWaveFileClass();
