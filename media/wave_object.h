#pragma once
// One WAV file as an object: it loads a file's layout by name, keeps a position in a
// unit of the caller's choice, plays a list of regions of the file (the whole file
// unless a cut list takes parts out), reads and writes sample data, creates new files,
// and tells its observers when it changes.
//
// Threads: no lock of its own. Names, formats and the cut list are set on the main
// thread; ReadData, WriteData and SetPosition run on whichever thread moves the data,
// serialised by the owner (the wave file component's callers, or the audio file's lock).
// Change notifications (OnChange and the observers) run on the thread making the change.
//
// Positions, counts and sizes are 64-bit; positions are sample frames counted along the
// play list, shown in TimeFormat units.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/mm_object.h"
#include "engine/mm_types.h"
#include "media/cut_list.h"
#include "media/file_look.h"
#include "media/file_observer.h"
#include "media/wave_io.h"
#include "platform/win/file_state.h"
#include "platform/win/read_digest.h"

// Not fired by any operation of this system; kept for callers that hook it.
using TMMWaveProgress =
    std::function<void(TObject* Sender, std::int64_t CurByte, std::int64_t NumBytes, bool& Cancel)>;

class TMMWave : public TMMObject {
 public:
  TMMWave();
  ~TMMWave() override;
  std::string ClassName() const override { return "TMMWave"; }

  // --- Properties ----------------------------------------------------------------------
  const std::string& GetFileName() const { return fileName_; }
  // Loads the named file. Nothing happens for the current name while the file on disk
  // has the recorded size and time. An empty name clears. A missing file raises
  // EMMWaveError "Error reading wave file" when FileMustExist, else only the name is
  // kept (how a recording sink names a file it will create), and so is an empty file
  // then (a temporary reserved for the sink); a file that exists but is no readable WAV
  // raises "Invalid wave file...".
  virtual void SetFileName(const std::string& Value);
  bool GetFileMustExist() const { return fileMustExist_; }
  void SetFileMustExist(bool Value) { fileMustExist_ = Value; }
  TMMTimeFormats GetTimeFormat() const { return timeFormat_; }
  void SetTimeFormat(TMMTimeFormats Value);
  std::int32_t GetIOBufferSize() const { return ioBufferSize_; }
  // At least 8192; applied at once to an open file ("Unable to setup file IO buffer").
  void SetIOBufferSize(std::int32_t Value);
  WORD GetBitLength() const;
  TMMMode GetMode() const;
  WORD GetFormatTag() const;
  std::string GetFormatString() const;
  // 11025 without a format.
  std::int32_t GetSampleRate() const;
  // Bytes of the file, 0 without one.
  std::int64_t GetFileSize() const;
  // Length of the data in TimeFormat units, 0 without a file.
  std::int64_t GetDataSize() const;

  TMMWaveProgress OnProgress;

  // --- Formats and units ---------------------------------------------------------------
  // The loaded file's format, or nullptr.
  virtual const WAVEFORMATEX* GetWaveFormat() const;
  virtual std::int64_t SamplesToBytes(std::int64_t Samples) const;
  virtual std::int64_t BytesToSamples(std::int64_t Bytes) const;
  // By TimeFormat (ms rounded to the nearest, bytes, or unchanged); 0 without a format.
  virtual std::int64_t SamplesToUnits(std::int64_t Samples) const;
  virtual std::int64_t UnitsToSamples(std::int64_t Units) const;

  // --- Play list -----------------------------------------------------------------------
  // Regions to leave out (referenced, not owned; nullptr for none). Rebuilds the play list.
  virtual void SetCutList(TMMCutList* List);
  TMMCutList* GetCutList() const { return cutList_; }
  const TMMCutList& GetPlayList() const { return *playList_; }

  // --- Position and data ---------------------------------------------------------------
  // In TimeFormat units, -1 without a file.
  std::int64_t GetPosition() const;
  // Only with a loaded file. While open, the position is limited to the play list and
  // the file is sought there; when that fails twice, EMMFileChanged for a file changed
  // since its load, else EMMWaveError naming it ("song.wav: Error seeking file position.").
  virtual void SetPosition(std::int64_t Units);
  // Bytes read along the play list; -1 without a file or with nothing remaining. When the
  // file gives out before the play list does, one buffer of min(4, Count) bytes of the
  // format's silence ends the data. A loaded file that after the read no longer holds the
  // layout in hand (TMMFileLook: its descriptor's state moved and its header, read again
  // through it, gives another format, another place of the data, or data that no longer
  // reaches the end of the play) raises EMMFileChanged instead, and so does every read after
  // it until the file is closed: its bytes would be read in the layout of the file before.
  // Any other change reads on. Positions are then only recorded, not sought.
  std::int64_t ReadData(void* Buffer, std::int64_t Count);
  // Bytes written at the write position; -1 without a file. A short count means the
  // disk refused the rest.
  std::int64_t WriteData(const void* Data, std::int64_t Count);
  std::int64_t GetBytesRemaining() const { return bytesRemaining_; }
  // The position and the length of the data in sample frames.
  std::int64_t GetPositionSamples() const { return info_ ? position_ : 0; }
  std::int64_t GetDataSamples() const { return info_ ? rangeEnd_ - rangeStart_ : 0; }

  // --- Files ---------------------------------------------------------------------------
  // Opens the loaded file for I/O ("Unable to open wave file", "Unable to setup file IO
  // buffer") and seeks to the position. The file the opened descriptor reads must still
  // hold the layout in hand (its header read again through the descriptor): one rewritten,
  // replaced or cut since into another layout is refused by name ("song.wav: was changed
  // after it was loaded."), as is one gone ("song.wav: is no longer there."): its data would
  // be read in the layout of the file before. A change of its facts alone, or of bytes around
  // its audio, opens as usual. Setting the name again reads it afresh.
  virtual void OpenFile();
  // Completes a written file and closes it; the WAV I/O result (0 when the file was
  // completed, or nothing was open).
  virtual int CloseFile();
  bool IsOpen() const { return open_; }
  // Creates a new file (an existing one of that name is replaced) and makes it this
  // wave's file, open for writing. EMMWaveError "Unable to create wave file".
  void CreateWaveFile(const std::string& Name, const WAVEFORMATEX* Format);
  // A file-less record for the format.
  void AssignFormat(const WAVEFORMATEX* Format);
  // Opens the file with the write position at the end of its data, so that what is written
  // next follows what the file held. A file whose data can't grow in place without loss
  // (TWaveIOInfo::DataCanGrow) is refused with "Unable to open wave file" before it is
  // opened.
  void OpenFileForAppend();

  // From another wave: its name (or its format), time format, play range, position,
  // buffer size and cut list; nullptr clears.
  void Assign(const TPersistent* Source) override;

  TMMObservable& Observers() { return observers_; }

  // Whether the file still holds every byte read of it since it was opened for reading
  // (TMMCustomFile::ReadHolds): read again through the open descriptor only when its state
  // moved; after the close, what the close found.
  bool ReadHolds();

 protected:
  // = ReadWaveData.
  virtual std::int64_t ReadRawData(void* Buffer, std::int64_t Count);
  void DoChange() override;

 private:
  void Clear();
  void ClearAndNotify();
  void AttachInfo(TWaveIOInfo* Info);
  void BuildPlayList();
  void SeekSamples(std::int64_t Samples);
  std::int64_t PlayListSamples() const;
  void RecordDiskState();
  // Raises EMMFileChanged when the loaded file reads otherwise now through the open
  // descriptor; nothing for a file this wave writes.
  void CheckReadFile();
  // Whether the layout Now read of the file still holds the one in hand: the same format, its
  // data at the same place and reaching at least to the end of the play.
  bool LayoutHolds(const TWaveIOInfo* Now) const;
  // The same, with the header read again through the look at the open file.
  bool HeldLayoutHolds();
  [[noreturn]] void RaiseSeekError();

  TWaveIOInfo* info_ = nullptr;
  std::string fileName_;
  bool fileMustExist_ = true;
  std::int32_t ioBufferSize_ = 32768;
  TMMTimeFormats timeFormat_ = TMMTimeFormats::tfSample;
  std::int64_t rangeStart_ = 0;
  std::int64_t rangeEnd_ = 0;
  std::int64_t position_ = 0;
  std::int64_t bytesRemaining_ = 0;
  std::int64_t playListBytes_ = 0;
  TMMCutList* cutList_ = nullptr;
  std::unique_ptr<TMMCutList> playList_;
  std::int32_t currentRegion_ = -1;
  std::int64_t regionBytesLeft_ = 0;
  bool open_ = false;
  bool updating_ = false;
  bool changedWhileUpdating_ = false;
  // The loaded file as it was when it was read, or as this wave left it after writing it.
  TFileState diskState_;
  // The reads' look at the open file, and the layout it reads again (OpenWaveLayoutLook).
  TMMFileLook look_;
  TWaveIOInfo layoutLook_;
  // Set when a read or a seek found the open file changed; cleared when it closes.
  bool changedWhileRead_ = false;
  // What was read of the open file, and whether the last file closed still held it.
  TReadDigest digest_;
  static constexpr std::size_t kDigestRoomBytes = 64 * 1024;
  std::vector<std::uint8_t> digestRoom_;
  bool readHeldAtClose_ = true;
  TMMObservable observers_;
};
