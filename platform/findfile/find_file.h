#pragma once
// The file-search component: finds the files and folders of a folder (and, when asked, of
// its subfolders) by name patterns, attributes, size and dates, on a worker thread of its
// own, and hands every event to the main thread.
//
// Threads. Execute, the setters and the destruction belong to the main thread; Abort may
// be called from any thread. Every event runs on the main thread, so handlers may touch
// widgets:
//   OnSearchBegin  - inside Execute, before the worker starts;
//   OnFolderChange - when the worker enters a folder, the worker waiting until it returns;
//   OnFileMatch    - for each match, the worker waiting until it returns;
//   OnSearchFinish - once per Execute, after the worker has searched its last folder,
//                    when the main loop next serves its queue (never inside Execute).
// After Abort no further OnFolderChange or OnFileMatch runs; OnSearchFinish follows with
// GetAborted() true. A component freed during a search stops its worker and joins it; its
// pending events are dropped, OnSearchFinish included. A handler must not free the
// component whose event it serves (the worker waits for that very handler).
//
// Attributes. Linux keeps no Windows attributes; they are read from what it has:
//   faReadOnly  - no write permission bit is set (mode & 0222 is 0), for whoever asks;
//   faHidden    - the name begins with a dot;
//   faDirectory - a folder;
//   faSysFile, faArchive - nothing on Linux carries them.
// An entry matches when each attribute it has is among GetAttributes() (a hidden file needs
// faHidden, a folder faDirectory); with exact matching its attributes must equal them, so
// a set holding faSysFile or faArchive then matches nothing.
//
// Dates. Modified is the modification time, accessed the access time. Created is the
// birth time where the file system records one (statx), else the modification time.
// Limits are local date-times; 0 is no limit. A date matches a before limit when it is
// earlier, an after limit when it is later.
//
// What is searched. Only folders and regular files are entries; devices, pipes and sockets
// are passed over, and so are entries that vanish or can't be examined, as are folders
// that can't be opened. A symbolic link counts as what it points to; a dangling one is
// passed over. Each folder is searched at most once, whichever links lead to it, so a link
// loop ends.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/vcl/component.h"
#include "platform/vcl/date_time.h"

// Windows file attributes (a bit set), with the class library's values.
enum TFileAttributeFlag : unsigned {
  faReadOnly = 0x01,
  faHidden = 0x02,
  faSysFile = 0x04,
  faDirectory = 0x10,
  faArchive = 0x20,
};

enum class TFileDateKind { fdCreated, fdModified, fdAccessed };

// What OnFileMatch reports about a match.
struct TFileDetails {
  std::string Name;
  // The folder, ending in a slash: Location + Name is the path.
  std::string Location;
  // Bytes; 0 for a folder.
  std::int64_t Size = 0;
  unsigned Attributes = 0;
  TDateTime ModifiedTime = 0;
};

class TFindFile : public TComponent {
 public:
  explicit TFindFile(TComponent* AOwner);
  std::string ClassName() const override { return "TFindFile"; }

  // Name patterns separated by semicolons ("*.mp3;*.wav"), blanks around each ignored,
  // matched as platform/win/paths.h's MatchesMask does; empty takes every name.
  const std::string& GetFileName() const { return fileName_; }
  void SetFileName(const std::string& Value) { fileName_ = Value; }
  // The folder to search; backslashes become slashes and each part of the path is matched
  // without regard to case, as platform/win/paths.h resolves names (a relative name is
  // taken from the program folder). An empty or missing folder gives no match.
  const std::string& GetLocation() const { return location_; }
  void SetLocation(const std::string& Value) { location_ = Value; }
  bool GetSubfolders() const { return subfolders_; }
  void SetSubfolders(bool Value) { subfolders_ = Value; }
  unsigned GetAttributes() const { return attributes_; }
  void SetAttributes(unsigned Value) { attributes_ = Value; }
  bool GetExactAttributes() const { return exactAttributes_; }
  void SetExactAttributes(bool Value) { exactAttributes_ = Value; }
  // Size bounds of files in bytes, both inclusive; 0 or less is no bound. Folders have
  // no size of their own and pass them.
  std::int64_t GetMinSize() const { return minSize_; }
  void SetMinSize(std::int64_t Value) { minSize_ = Value; }
  std::int64_t GetMaxSize() const { return maxSize_; }
  void SetMaxSize(std::int64_t Value) { maxSize_ = Value; }
  TDateTime GetDateBefore(TFileDateKind Kind) const { return before_[Index(Kind)]; }
  void SetDateBefore(TFileDateKind Kind, TDateTime Value) { before_[Index(Kind)] = Value; }
  TDateTime GetDateAfter(TFileDateKind Kind) const { return after_[Index(Kind)]; }
  void SetDateAfter(TFileDateKind Kind, TDateTime Value) { after_[Index(Kind)] = Value; }
  void ClearDateLimits();

  // Starts a search with the criteria as they are now. EInvalidOperation while a search
  // runs (until its OnSearchFinish).
  void Execute();
  // Asks the running search to stop; returns at once. Nothing when no search runs.
  void Abort();
  // From Execute until OnSearchFinish.
  bool GetBusy() const { return busy_; }
  // Whether the last search was aborted; valid from its OnSearchFinish on.
  bool GetAborted() const { return aborted_; }

  TNotifyEvent OnSearchBegin;
  std::function<void(TObject* Sender, const std::string& Folder)> OnFolderChange;
  std::function<void(TObject* Sender, const TFileDetails& FileInfo)> OnFileMatch;
  TNotifyEvent OnSearchFinish;

 protected:
  ~TFindFile() override;
  void BeforeDestruction() override;

 private:
  class TSearchThread;
  static int Index(TFileDateKind Kind) { return static_cast<int>(Kind); }
  void DeliverFolder(const std::string& Folder);
  void DeliverMatch(const TFileDetails& FileInfo);
  void DeliverFinish();

  std::string fileName_;
  std::string location_;
  bool subfolders_ = false;
  unsigned attributes_ = faReadOnly | faHidden | faSysFile | faArchive;
  bool exactAttributes_ = false;
  std::int64_t minSize_ = 0;
  std::int64_t maxSize_ = 0;
  TDateTime before_[3] = {0, 0, 0};
  TDateTime after_[3] = {0, 0, 0};

  std::atomic<bool> busy_{false};
  std::atomic<bool> aborted_{false};
  bool closing_ = false;  // main thread only
  std::unique_ptr<TSearchThread> thread_;
};

// The status text of a finished search: "<n> folder(s) searched and <m> file(s) found -
// <s.sss> second(s)", with "Search aborted - " in front when it was aborted.
std::string SearchFinishText(int Folders, int Files, std::int64_t ElapsedMs, bool Aborted);
