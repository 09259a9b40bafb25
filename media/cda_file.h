#pragma once
// TMMCDAFile: the file class of CD audio tracks named as the shell shows them on an audio CD
// ("D:\Track01.cda"). Nothing is read from such a file: its first character selects the
// drive and the number after "Track" the track, and an owned TMMCDReader, linked as this
// component's Input, reads the track's sectors when the chain pulls. The media stays locked
// while a track is set.
//
// Threads: names, positions and the tag on the main thread; pulls reach the reader on the
// thread that pulls; AbortRead from any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "media/cd_reader.h"
#include "media/custom_file.h"

class TMMCDAFile : public TMMCustomFile {
 public:
  // Raises the reader's EMMCDDAError when the CD library cannot be loaded.
  explicit TMMCDAFile(TComponent* AOwner);
  std::string ClassName() const override { return "TMMCDAFile"; }
  static std::string StaticClassName() { return "TMMCDAFile"; }

  // --- Class functions -----------------------------------------------------------------
  static TMMAudioFileType FileType() { return TMMAudioFileType::ftCDA; }
  // The upper-cased name contains ".CDA".
  static bool CanLoad(const std::string& FileName, TMMDecryptCallback, void*, BYTE);
  // Length and tag of an existing track name.
  static bool GetFileInfo(const std::string& FileName, TMMAudioFileInfo& Info, bool Scan, TMMDecryptCallback,
                          void*, BYTE);
  static std::string GetFilter() { return "Digital Audio File (*.cda)|*.cda"; }
  static std::string GetMasks() { return "*.cda"; }
  // Whether Name is a ".cda" name of an audio track on a disc in one of the CD drives: the
  // file-exists check for such names, which have no file behind them.
  static bool TrackFileExists(const std::string& Name);
  static bool Exists(const std::string& Name) { return TrackFileExists(Name); }
  // Track01 and Track1 give 0, Track12 11, Track0 0; a name without a number -1.
  static std::int32_t TrackIndexFromName(const std::string& FileName);

  bool PublishesLink(std::string_view Name) const override { return IsLinkName(Name, TMMLinks::Output); }

  // --- File-class operations (positions in ms) ------------------------------------------
  std::int32_t GetBlockSize() const override { return CDDA_FRAME_BYTES; }
  bool IsEmpty() const override { return fileName_.empty(); }
  std::int64_t GetTime() const override;
  std::string GetFileName() const override { return fileName_; }
  // Selects the drive and track, reads the drive's type and speed from the settings, reads
  // the table of contents and locks the media. EMMAudioError "This is not a valid CDA file"
  // for a name without ".cda", "Unable to load CDA file" when there is no such drive or audio
  // track; the file is empty after either.
  void SetFileName(const std::string& Value) override;
  void SetEnabled(bool Value) override;
  std::int64_t GetFilePosition() const override;
  void SetFilePosition(std::int64_t Ms) override;
  std::int64_t GetTimePosition() const override { return GetFilePosition(); }
  void SetTimePosition(std::int64_t Ms) override { SetFilePosition(Ms); }
  void AbortRead() override;
  // Title and artist from the disc's CD-Text, else "Track NN"; genre 12.
  bool ReadTag(TMMAudioFileInfo& Tag) override;

  TMMCDReader& Reader() const { return *reader_; }
  std::int32_t GetTrackIndex() const { return trackIndex_; }

 protected:
  void BeforeDestruction() override;

 private:
  void ClearFile();

  std::string fileName_;
  std::int32_t trackIndex_ = -1;
  bool locked_ = false;
  TMMCDReader* reader_ = nullptr;
};

// The settings key under the current user where drive types and speeds are kept (with
// "\Devices\<device name>" appended); empty skips the lookup.
std::string GetCDAFileRegistryKey();
void SetCDAFileRegistryKey(const std::string& Key);

// Registers the class for ".cda" names, with order 4 (after MPEG, before wave).
void RegisterCDAFileClass();
