#include "media/cda_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/mm_errors.h"
#include "engine/registry_values.h"
#include "platform/win/registry.h"

namespace {

std::mutex& KeyLock() {
  static std::mutex M;
  return M;
}
std::string& RegistryKey() {
  static std::string Key = "Software\\Vantric\\CDAFile";
  return Key;
}

std::string UpperAscii(std::string S) {
  for (char& C : S) {
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  }
  return S;
}

// A text from the disc, up to its zero byte within the field.
std::string FieldText(const char* Field) { return std::string(Field, strnlen(Field, CDDA_CDTEXT_FIELD_SIZE)); }

}  // namespace

std::string GetCDAFileRegistryKey() {
  std::lock_guard<std::mutex> Guard(KeyLock());
  return RegistryKey();
}

void SetCDAFileRegistryKey(const std::string& Key) {
  std::lock_guard<std::mutex> Guard(KeyLock());
  RegistryKey() = Key;
}

TMMCDAFile::TMMCDAFile(TComponent* AOwner) : TMMCustomFile(AOwner) {
  reader_ = new TMMCDReader(this);
  // The file publishes no Input: it takes the reader as its one input link.
  SetAcceptsInput(true);
  reader_->SetOutput(this);
  SetAcceptsInput(false);
}

void TMMCDAFile::BeforeDestruction() {
  ClearFile();
  TMMCustomFile::BeforeDestruction();
}

bool TMMCDAFile::CanLoad(const std::string& FileName, TMMDecryptCallback, void*, BYTE) {
  return UpperAscii(FileName).find(".CDA") != std::string::npos;
}

std::int32_t TMMCDAFile::TrackIndexFromName(const std::string& FileName) {
  std::string Name = FileName.substr(FileName.find_last_of("/\\") + 1);
  const std::size_t Dot = Name.rfind('.');
  if (Dot != std::string::npos) Name.erase(Dot);
  Name = Name.size() > 5 ? Name.substr(5) : std::string();
  // "Track0" names the first track like "Track01": only a leading 0 before more digits goes.
  if (Name.size() > 1 && Name[0] == '0') Name.erase(0, 1);
  std::int32_t Number = 0;
  const auto [End, Error] = std::from_chars(Name.data(), Name.data() + Name.size(), Number);
  if (Name.empty() || Error != std::errc() || End != Name.data() + Name.size()) return -1;
  return Number > 0 ? Number - 1 : Number;
}

void TMMCDAFile::ClearFile() {
  if (locked_) {
    locked_ = false;
    try {
      reader_->LockMedia(false);
    } catch (const std::exception&) {
      // The drive may be gone: the name is cleared all the same.
    }
    reader_->Close();
  }
  if (!fileName_.empty()) {
    fileName_.clear();
    trackIndex_ = -1;
    Changed();
  }
}

void TMMCDAFile::SetFileName(const std::string& Value) {
  if (HasState(csDestroying) || Value == fileName_) return;
  ClearFile();
  if (Value.empty()) return;
  if (!CanLoad(Value, nullptr, nullptr, 0)) throw EMMAudioError("This is not a valid CDA file");
  trackIndex_ = TrackIndexFromName(Value);
  const int Device = reader_->IndexOfDrive(Value[0]);
  if (Device >= 0) {
    reader_->SetDeviceID(Device);
    const std::string Key = GetCDAFileRegistryKey();
    if (!Key.empty()) {
      const std::string DeviceKey = Key + "\\Devices\\" + reader_->GetDeviceName();
      const std::int32_t Type =
          ReadRegistryValue(HKEY_CURRENT_USER, DeviceKey, "Type",
                            TVariant(static_cast<std::int32_t>(reader_->GetDeviceType())))
              .AsInteger();
      if (Type >= 0 && Type < CDDeviceTypeCount) reader_->SetDeviceType(static_cast<TCDDeviceType>(Type));
      reader_->SetSpeed(ReadRegistryValue(HKEY_CURRENT_USER, DeviceKey, "Speed", TVariant(std::int32_t{-1})).AsInteger());
    }
  }
  CDDA_TOC_ENTRY Entry{};
  // Only an audio track of the disc: a number past the last track or a data track would read
  // sectors that are not this track's audio.
  if (Device >= 0 && trackIndex_ >= 0 && reader_->ReadTOC() && reader_->Tracks().GetTrack(trackIndex_, Entry) &&
      Entry.Kind == CDDA_TRACK_AUDIO) {
    fileName_ = Value;
    reader_->SetBlockCount(10);
    reader_->SetTrack(trackIndex_);
    reader_->LockMedia(true);
    locked_ = true;
    Changed();
    return;
  }
  trackIndex_ = -1;
  fileName_.clear();
  throw EMMAudioError("Unable to load CDA file");
}

void TMMCDAFile::SetEnabled(bool Value) {
  TMMCustomFile::SetEnabled(Value);
  reader_->SetEnabled(Value);
}

std::int64_t TMMCDAFile::GetTime() const {
  CDDA_TOC_ENTRY Entry{};
  if (IsEmpty() || !reader_->Tracks().GetTrack(trackIndex_, Entry)) return 0;
  return MsfToMilliseconds(Entry.Length);
}

std::int64_t TMMCDAFile::GetFilePosition() const {
  if (IsEmpty()) return 0;
  return MsfToMilliseconds(FramesToMsf(reader_->GetCurrentFrame() - reader_->GetStartFrame()));
}

void TMMCDAFile::SetFilePosition(std::int64_t Ms) {
  if (IsEmpty()) return;
  Ms = std::clamp<std::int64_t>(Ms, 0, GetTime());
  reader_->SeekFrame(reader_->GetStartFrame() + MsfToFrames(MillisecondsToMsf(Ms)));
}

void TMMCDAFile::AbortRead() {
  if (!IsEmpty()) reader_->AbortReading();
}

bool TMMCDAFile::ReadTag(TMMAudioFileInfo& Tag) {
  Tag = TMMAudioFileInfo{};
  Tag.GenreIndex = 12;
  try {
    if (trackIndex_ >= 0 && reader_->ReadCDText()) {
      const CDDA_CDTEXT_BLOCK* Block = reader_->CDText().Block(0);
      if (Block != nullptr && trackIndex_ + 1 <= 100) {
        const CDDA_CDTEXT_RECORD& Record = Block->Records[trackIndex_ + 1];
        Tag.Title = FieldText(Record.Fields[CDDA_CDTEXT_TITLE]);
        Tag.Artist = FieldText(Record.Fields[CDDA_CDTEXT_PERFORMER]);
        Tag.Album = FieldText(Block->Records[0].Fields[CDDA_CDTEXT_TITLE]);
      }
    }
    if (Tag.Title.empty() && Tag.Artist.empty()) {
      char Title[32];
      std::snprintf(Title, sizeof Title, "Track %.2d", trackIndex_ + 1);
      Tag.Title = Title;
    }
    return true;
  } catch (const std::exception&) {
    // A drive that can't read its texts gives no tag: false tells the caller so.
    return false;
  }
}

namespace {

// Names the track file Name in a short-lived file object and runs Read on it; false when
// the name is not a track file's or naming or Read raise.
template <class TRead>
bool ReadTrackFile(const std::string& Name, TRead Read) {
  if (Name.empty() || !TMMCDAFile::CanLoad(Name, nullptr, nullptr, 0)) return false;
  try {
    TMMCDAFile* File = new TMMCDAFile(nullptr);
    bool Done = false;
    try {
      File->SetFileName(Name);
      Read(*File);
      Done = true;
    } catch (const std::exception&) {
      // Done stays false: a name that can't be read is no track file for the caller.
    }
    File->Free();
    return Done;
  } catch (const std::exception&) {
    // The file object could not be made (no memory, no CD library): no track file either.
    return false;
  }
}

}  // namespace

bool TMMCDAFile::TrackFileExists(const std::string& Name) {
  return ReadTrackFile(Name, [](TMMCDAFile&) {});
}

bool TMMCDAFile::GetFileInfo(const std::string& FileName, TMMAudioFileInfo& Info, bool, TMMDecryptCallback, void*,
                             BYTE) {
  return ReadTrackFile(FileName, [&Info](TMMCDAFile& File) {
    File.ReadTag(Info);
    Info.FileType = TMMAudioFileType::ftCDA;
    Info.Length = static_cast<std::int32_t>(File.GetTime());
    Info.Layer = 0;
    Info.BitRate = 0;
    Info.MsPerFrame = 0;
  });
}

void RegisterCDAFileClass() { RegisterFileClass(FileClassOf<TMMCDAFile>(), 4); }
