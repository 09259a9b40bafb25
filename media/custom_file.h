#pragma once
// The frame every audio file format plugs into: the base of the per-format file
// components (a chain source that opens a file by name), and the process-wide registry
// of file classes that decides in which order a name is offered to the formats and
// builds the open dialogs' filter text.
//
// Threads: the registry may be used from any thread. A file component is linked,
// named and positioned on the main thread; its BufferLoad runs on the thread that
// pulls the chain. A file read through TMMAudioFile is positioned under that
// component's lock, so seeks never meet a pull.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/dsp_component.h"
#include "platform/vcl/exceptions.h"
#include "platform/win/file_state.h"

enum class TMMAudioFileType { ftNone, ftWave, ftMpeg, ftWMA, ftVorbis, ftCDA };

// What GetFileInfo tells about a file without opening it as a component.
struct TMMAudioFileInfo {
  TMMAudioFileType FileType = TMMAudioFileType::ftNone;
  std::int32_t Length = 0;  // ms
  std::int32_t Layer = 0;
  std::int32_t BitRate = 0;
  double MsPerFrame = 0.0;
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Year;
  std::string Comment;
  WORD CommentTrack = 0;  // the last two bytes of an ID3 comment field
  BYTE GenreIndex = 0;
  std::string Genre;
  std::int32_t Reserved = 0;
};

// Hands encrypted file data to its owner for decoding; no format of this system uses it.
using TMMDecryptCallback = void*;

class TMMCustomFile;

// A file class: the class functions of one format and the way to make its component.
// FileClassOf<T>() builds it from T's static members of the same names.
struct TMMFileClass {
  std::string Name;
  TMMAudioFileType (*FileType)();
  bool (*CanLoad)(const std::string& FileName, TMMDecryptCallback DecryptCallback, void* DecryptData,
                  BYTE DecryptMode);
  bool (*GetFileInfo)(const std::string& FileName, TMMAudioFileInfo& Info, bool Scan,
                      TMMDecryptCallback DecryptCallback, void* DecryptData, BYTE DecryptMode);
  std::string (*GetFilter)();
  std::string (*GetMasks)();
  // Whether FileName names something of this class that is there to open.
  bool (*Exists)(const std::string& FileName);
  TMMCustomFile* (*Create)(TComponent* Owner);
};

// The base of the file components. A file class is a TMMCustomFile descendant with the
// static members below (each hiding the base's) and a constructor taking the owner.
class TMMCustomFile : public TMMDSPComponent {
 public:
  explicit TMMCustomFile(TComponent* AOwner) : TMMDSPComponent(AOwner) {}
  std::string ClassName() const override { return "TMMCustomFile"; }

  // --- Class functions -----------------------------------------------------------------
  static TMMAudioFileType FileType() { return TMMAudioFileType::ftNone; }
  static bool CanLoad(const std::string&, TMMDecryptCallback, void*, BYTE) { return false; }
  static bool GetFileInfo(const std::string&, TMMAudioFileInfo&, bool, TMMDecryptCallback, void*, BYTE) {
    return false;
  }
  // A description and its masks, separated by a vertical bar.
  static std::string GetFilter() { return {}; }
  static std::string GetMasks() { return {}; }
  // A file on disk; classes whose names are not files (CD tracks) answer for their own.
  static bool Exists(const std::string& FileName);

  // --- Per file ------------------------------------------------------------------------
  // The natural read unit in bytes.
  virtual std::int32_t GetBlockSize() const = 0;
  // Bytes at the end of an MPEG file that are not decoded; other formats keep none.
  virtual void SetTrailingHeader(std::int32_t) {}
  virtual std::int32_t GetTrailingHeader() const { return 0; }
  virtual bool IsEmpty() const = 0;
  // Length in ms.
  virtual std::int64_t GetTime() const = 0;
  virtual std::string GetFileName() const = 0;
  // Opens the named file; each class raises its own errors.
  virtual void SetFileName(const std::string& Value) = 0;
  virtual bool GetEnabled() const { return enabled_; }
  virtual void SetEnabled(bool Value) { enabled_ = Value; }
  // Position in the class's own unit.
  virtual std::int64_t GetFilePosition() const = 0;
  virtual void SetFilePosition(std::int64_t Value) = 0;
  // Position in ms.
  virtual std::int64_t GetTimePosition() const = 0;
  virtual void SetTimePosition(std::int64_t Value) = 0;
  // nSamplesPerSec / nChannels of the component's format, 0 without one.
  virtual std::int32_t GetSampleRate() const;
  virtual std::int32_t GetChannels() const;
  virtual std::int32_t GetBitRate() const { return 0; }
  // Asks a read in progress on another thread to give up early.
  virtual void AbortRead() {}
  virtual void SetDecryptCallback(TMMDecryptCallback, void*) {}
  virtual void SetDecryptMode(BYTE) {}
  // Title data of the file; false when the format has none.
  virtual bool ReadTag(TMMAudioFileInfo&) { return false; }
  // Whether the file still holds every byte this component read of it since it was last
  // opened (while open, and after its close until the next open): a run that writes something
  // made of them takes the file's version it read. Looked at again only where the state of
  // the file read moved. True for a format that can't tell.
  virtual bool ReadHolds() const { return true; }

  // Fired by Changed: OnChange, then OnChanged. On the thread that changed the file.
  TNotifyEvent OnChange;
  TNotifyEvent OnChanged;

 protected:
  void Changed();

 private:
  bool enabled_ = true;
};

template <class T>
const TMMFileClass* FileClassOf() {
  static const TMMFileClass Class{
      T::StaticClassName(), &T::FileType, &T::CanLoad, &T::GetFileInfo, &T::GetFilter, &T::GetMasks, &T::Exists,
      [](TComponent* Owner) -> TMMCustomFile* { return new T(Owner); }};
  return &Class;
}

// Registers a file class. A class whose name is registered already is ignored. The new
// entry goes before the first entry whose order is 0 or more and greater than Order,
// else at the end, so equal orders keep the order of registration.
void RegisterFileClass(const TMMFileClass* Class, std::int32_t Order);
// Takes a class out of the registry again (nothing when it is not there).
void UnregisterFileClass(const TMMFileClass* Class);
// The registered classes in probe order.
std::vector<const TMMFileClass*> RegisteredFileClasses();
// The file-exists check of the framework: a file on disk, or a name a registered class
// answers for (".cda" track names).
bool AudioFileExists(const std::string& FileName);
// Why a file read when it had the state Loaded (FileStateOf) is not as it was, for "<name>:
// <reason>.": "is no longer there" when nothing is at Name any more, "was changed after it was
// loaded" when its size, times or inode differ; empty when it is as it was (so also for a name
// that was no file then and is none now).
std::string FileChangeReason(const std::string& Name, const TFileState& Loaded);
// Its reason for a file that is there, but not as it was.
inline const std::string kChangedAfterLoadReason = "was changed after it was loaded";
// Its reason for a name that leads to nothing any more.
inline const std::string kNoLongerThereReason = "is no longer there";

// A reader noticed that its file changed on the disk while it read it (TMMFileLook): it
// gives nothing more of it. "song.wav: changed while it was read."
class EMMFileChanged : public Exception {
 public:
  explicit EMMFileChanged(const std::string& Name);
};
// The first registered class, in probe order, of that type; nullptr when none.
const TMMFileClass* FindFileClassByType(TMMAudioFileType Type);
// Every class's filter, in probe order, joined with "|". With WithAll and more than one
// class, preceded by "All Audio Files (<masks>)|<masks>|" with the masks of them all.
void GetAudioFileFilter(bool WithAll, std::string& Filter);
// The mask parts (every second part) of a "description|masks|..." filter, each once,
// joined with ";".
void ExtractFilterMasks(const std::string& Filter, std::string& Masks);
