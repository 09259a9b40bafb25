#pragma once
// TMMCDReader: the digital audio of a CD as a chain source, through the CD library
// "DURURU32.DLL". It lists the CD devices, reads the table of contents and CD-Text, selects
// a range of sectors and hands them out as 16-bit stereo PCM at 44100 Hz when the chain
// pulls. Its companions: the device list, the track list, the CD-Text blocks and the
// process-wide media-lock counts per drive letter. The ripper's drive operations (control
// session, tray, play, speed probe, ISRC codes, disc identity) are on the same class.
//
// Threads: construction, properties and the lifecycle on the main thread. The drive
// operations on one thread at a time: the main thread, or a worker while the main thread
// leaves the reader alone (the ripper probes speeds and reads tables and codes on one, so
// the probe neither runs the message queue nor shows the hourglass: its caller does). BufferLoad and Read on the thread that pulls (OnDataRead and OnDataReadEnd fire
// there). AbortReading, GetCurrentFrame and GetStartFrame may come from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dsp_component.h"
#include "engine/mm_errors.h"
#include "media/cd_reader_types.h"
#include "outside/include/cdda_api.h"
#include "platform/vcl/string_list.h"

enum class TMMCDCopyMode { cmNormal, cmBurst, cmSync };

struct TMMCDDeviceInfo {
  std::string Name;
  char DriveLetter = 0;
  TCDDeviceType DeviceType = TCDDeviceType::dtAUTO;
  std::int32_t Value = -1;
  bool Flag = true;
};

class TMMCDDeviceList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const TMMCDDeviceInfo& operator[](int Index) const { return items_[Index]; }
  TMMCDDeviceInfo& operator[](int Index) { return items_[Index]; }
  void Add(const TMMCDDeviceInfo& Info) { items_.push_back(Info); }
  void Clear() { items_.clear(); }

 private:
  std::vector<TMMCDDeviceInfo> items_;
};

// The table of contents in the library's layout.
class TMMCDTrackList {
 public:
  TMMCDTrackList() { Clear(); }
  // Copies entry Index; false (Entry untouched) outside 0..TrackCount-1.
  bool GetTrack(int Index, CDDA_TOC_ENTRY& Entry) const;
  std::int32_t TrackCount() const { return toc_.Count; }
  void Clear();
  CDDA_TOC& Toc() { return toc_; }

 private:
  CDDA_TOC toc_;
};

// The CD-Text blocks the library handed out (one per language, the rest null).
class TMMCDTextInfo {
 public:
  // Leading non-null blocks.
  int Count() const;
  // Copies block Index; false outside 0..Count-1.
  bool GetBlock(int Index, CDDA_CDTEXT_BLOCK& Block) const;
  const CDDA_CDTEXT_BLOCK* Block(int Index) const;
  CDDA_CDTEXT_BLOCK** Pointers() { return blocks_; }

 private:
  CDDA_CDTEXT_BLOCK* blocks_[CDDA_CDTEXT_BLOCKS] = {};
};

// Media-lock counts per CD drive letter, shared by every reader of the process. The letters
// are those the CD library reports.
class TMMCDDrives {
 public:
  // The new count; -1 for a letter that is not a CD drive.
  int Lock(char Letter);
  // The new count; -1 for an unknown letter or a count already at 0.
  int Unlock(char Letter);
  void AddDrive(char Letter);

 private:
  std::mutex lock_;
  std::vector<std::pair<char, int>> drives_;
};
TMMCDDrives& CDDrives();

// Sets the "/G" flag the CD library is started with, for every reader made from now on
// (the ripper passes it on from its command line). Any thread, before the readers are made.
void SetCDReaderFlagG();

class TMMCDReader : public TMMDSPComponent {
 public:
  // The value handed to the library's start-up.
  static constexpr std::int32_t InitValue = CDDA_INIT_KEY;

  // Raises EMMCDDAError "Unable to load DURURU32.DLL" without the library. A library whose
  // start-up failed still makes the reader; each drive operation raises the start-up error.
  explicit TMMCDReader(TComponent* AOwner);
  ~TMMCDReader() override;
  std::string ClassName() const override { return "TMMCDReader"; }
  bool PublishesLink(std::string_view Name) const override { return IsLinkName(Name, TMMLinks::Output); }

  // --- Properties ----------------------------------------------------------------------
  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool Value) { enabled_ = Value; }
  // Sectors per read; Open uses it limited to 1..50 (halved above 13 in cmSync).
  std::int32_t GetBlockCount() const { return blockCount_; }
  void SetBlockCount(std::int32_t Value) { blockCount_ = Value; }
  std::int32_t GetEffectiveBlockCount() const { return effectiveBlockCount_; }
  TMMCDCopyMode GetCopyMode() const { return copyMode_; }
  void SetCopyMode(TMMCDCopyMode Value);
  TMMDeviceId GetDeviceID() const { return deviceId_; }
  void SetDeviceID(TMMDeviceId Value);
  std::string GetDeviceName() const;
  void SetDeviceName(const std::string&) {}
  std::string GetDriveLetter() const;
  TCDDeviceType GetDeviceType() const;
  void SetDeviceType(TCDDeviceType Value);
  std::int32_t GetCopyVolume() const { return copyVolume_; }
  void SetCopyVolume(std::int32_t Value);
  bool GetIgnoreSpeed() const { return ignoreSpeed_; }
  void SetIgnoreSpeed(bool Value);
  bool GetMediaLocked() const { return mediaLocked_; }

  TNotifyEvent OnDataRead;
  TNotifyEvent OnDataReadEnd;

  // --- Operations ----------------------------------------------------------------------
  std::string GetErrorText(std::int32_t Code) const;
  int IndexOfDrive(char Letter) const;
  bool SetSpeed(std::int32_t KBps);
  bool DeviceReady();
  // Why the device is not ready: 0 when it is, else the CD library's code (no disc, a
  // damaged image, ...), its text through GetErrorText.
  std::int32_t DeviceReadyCode();
  void LockMedia(bool Lock);
  void StopAudio();
  bool ReadTOC();
  bool ReadCDText();
  // Start and length as packed MSF; refused while open for reading.
  void SetRange(std::uint32_t StartMSF, std::uint32_t LengthMSF);
  // The range of track Index (from 0) of the table of contents.
  void SetTrack(int Index);
  void SeekFrame(std::int32_t Frame);
  void AbortReading();
  // Bytes of the range handed out into Buffer; 0 when not open.
  std::int32_t Read(void* Buffer, std::int32_t Bytes);

  const TMMCDDeviceList& Devices() const { return devices_; }
  const TMMCDTrackList& Tracks() const { return tracks_; }
  const TMMCDTextInfo& CDText() const { return cdText_; }
  TStringList& Speeds() { return speeds_; }
  std::int32_t TrackCount() const { return tracks_.TrackCount(); }
  // Frames from the first track's start.
  std::int32_t GetStartFrame() const { return startFrame_; }
  std::int32_t GetEndFrame() const { return endFrame_; }
  std::int32_t GetCurrentFrame() const { return currentFrame_; }
  bool IsReadingOpen() const { return open_; }

  // --- Drive control (the ripper) ------------------------------------------------------
  void OpenDevice();
  void CloseDevice();
  // 1 stopped, 2 playing, 3 seeking, 4 paused, 5 tray open, 0 anything else.
  std::uint8_t GetDeviceStatus();
  void LoadMedia(bool Load);
  std::uint32_t GetPosition();
  std::int32_t GetCurrentTrack();
  void PlayAudio(std::uint32_t Start, std::uint32_t Length);
  bool ISRCSupported();
  void DetectSpeeds();
  std::string ReadISRC(std::int32_t Track);
  std::int32_t GetDiscID() const;

  // --- Chain ---------------------------------------------------------------------------
  // Only the reader's own format record (or nullptr) is accepted.
  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  void Open() override;
  void Close() override;
  void Start() override;
  void Stop() override;
  void Reset() override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

 protected:
  void BeforeDestruction() override;

 private:
  void RaiseStartupError() const;
  void Check(std::int32_t Code) const;
  void RefuseWhileOpen() const;
  void FreeCDText();
  // False when the read failed but the failure is to be ignored (stopped or aborted).
  bool ReadBlock(std::int32_t StartFrame, std::uint8_t* Buffer, std::int32_t Count);
  std::int32_t ReadBytes(std::uint8_t* Buffer, std::int32_t Wanted);

  CDDA_HANDLE handle_ = 0;
  std::uint8_t flagG_ = 0;
  TMMCDDeviceList devices_;
  TMMDeviceId deviceId_ = CDDA_NO_DEVICE;
  TMMCDTrackList tracks_;
  TMMCDTextInfo cdText_;
  TStringList speeds_;
  bool ignoreSpeed_ = false;
  std::int32_t speed_ = CDDA_SPEED_DEFAULT;
  bool controlOpen_ = false;
  bool open_ = false;
  std::atomic<bool> started_{false};
  std::int32_t blockCount_ = 10;
  std::int32_t effectiveBlockCount_ = 10;
  TMMCDCopyMode copyMode_ = TMMCDCopyMode::cmNormal;
  std::int32_t startupError_ = 0;
  bool mediaLocked_ = false;
  bool tocValid_ = false;
  std::atomic<std::int32_t> startFrame_{0};
  std::atomic<std::int32_t> currentFrame_{0};
  std::atomic<std::int32_t> endFrame_{0};
  std::int32_t seekStartFrame_ = 0;
  std::int32_t residueSize_ = 0;
  std::int32_t residueOffset_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::int32_t copyVolume_ = 16384;
  bool enabled_ = true;
  std::atomic<bool> aborted_{false};
  WAVEFORMATEX format_{};
};
