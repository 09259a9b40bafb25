/*
 * Runs a file search on a worker thread and reports it on the main thread. Execute copies the
 * settings into a TSearchCriteria and gives it, with the resolved root, to a TSearchThread. The
 * worker walks the folders with its own stack and sends each folder and match through Synchronize
 * to DeliverFolder and DeliverMatch, which drop events once aborted_ or closing_ is set. The
 * thread's OnTerminate calls DeliverFinish, which clears busy_.
 */
#include "platform/findfile/find_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <utility>
#include <vector>

#include "platform/findfile/search_criteria.h"
#include "platform/vcl/exceptions.h"
#include "platform/vcl/thread.h"
#include "platform/win/paths.h"

namespace {

// The folder to search as a path ending in a slash, or "" for none.
std::string SearchRoot(const std::string& Location) {
  // An empty location gives an empty root, so the worker returns at once and only OnSearchFinish
  // follows.
  if (Location.empty()) return {};
  std::string root = ResolveProgramPath(Location);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // Trailing slashes are cut and one is added back, so "/music//" becomes "/music/" while the root
  // stays "/".
  return root == "/" ? root : root + "/";
}

// An open folder listing, closed however the search leaves it.
class FolderListing {
 public:
  explicit FolderListing(int Fd) : dir_(::fdopendir(Fd)) {
    // When fdopendir fails, the descriptor is still open, so it is closed here; on success,
    // closedir closes it.
    if (!dir_) ::close(Fd);
  }
  ~FolderListing() {
    if (dir_) ::closedir(dir_);
  }
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;
  DIR* Get() const { return dir_; }

 private:
  DIR* dir_;
};

}  // namespace

// Walks the folders depth first, each folder's own entries before its subfolders, with
// a stack of its own so that no depth of folders can exhaust the thread's stack.
class TFindFile::TSearchThread : public TThread {
 public:
  TSearchThread(TFindFile* Owner, TSearchCriteria Criteria, std::string Root, bool Subfolders)
      : TThread(true), owner_(Owner), criteria_(std::move(Criteria)), root_(std::move(Root)), subfolders_(Subfolders) {}
  // Execute uses the members: the thread ends before they go.
  ~TSearchThread() override {
    if (GetSuspended()) return;
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override {
    try {
      if (root_.empty()) return;
      std::vector<std::string> pending{root_};
      while (!pending.empty() && !Stopping()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        std::vector<std::string> subfolders;
        SearchFolder(folder, subfolders);
        // Reversed so the first subfolder listed is popped next: with subfolders B then C, all of
        // B is searched before C.
        pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
      }
    } catch (...) {
      // The search did not get to its end.
      owner_->aborted_ = true;
      throw;
    }
  }

 private:
  bool Stopping() const { return Terminated() || owner_->aborted_; }

  void SearchFolder(const std::string& Folder, std::vector<std::string>& Subfolders) {
    const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // The folder as opened, not as named: a link and its target are one folder.
    struct stat st {};
    // A (device, inode) pair already in searched_ means this folder was reached before, through a
    // link or a loop, so it is skipped.
    if (::fstat(fd, &st) != 0 || !searched_.insert({st.st_dev, st.st_ino}).second) {
      ::close(fd);
      return;
    }
    FolderListing listing(fd);
    if (!listing.Get()) return;
    Synchronize([&] { owner_->DeliverFolder(Folder); });

    while (!Stopping()) {
      const dirent* entry = ::readdir(listing.Get());
      if (!entry) break;
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct statx facts {};
      // Without AT_SYMLINK_NOFOLLOW, a link is examined as its target; an entry whose statx fails,
      // such as a dangling link, is skipped.
      if (::statx(::dirfd(listing.Get()), entry->d_name, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
                  &facts) != 0)
        continue;
      const bool isFolder = S_ISDIR(facts.stx_mode);
      if (!isFolder && !S_ISREG(facts.stx_mode)) continue;
      // Queued before the criteria test, so subfolders that don't match are still searched.
      if (isFolder && subfolders_) Subfolders.push_back(Folder + name + "/");
      if (!criteria_.Matches(name, facts)) continue;

      TFileDetails details;
      details.Name = name;
      details.Location = Folder;
      details.Size = isFolder ? 0 : static_cast<std::int64_t>(facts.stx_size);
      details.Attributes = FileAttributesOf(name, facts);
      details.ModifiedTime = StatxTimeToDateTime(facts.stx_mtime);
      // Synchronize waits for the handler, so details, captured by reference, is still alive while
      // it is used.
      Synchronize([&] { owner_->DeliverMatch(details); });
    }
  }

  TFindFile* owner_;
  const TSearchCriteria criteria_;
  const std::string root_;
  const bool subfolders_;
  std::set<std::pair<dev_t, ino_t>> searched_;
};

TFindFile::TFindFile(TComponent* AOwner) : TComponent(AOwner) {}

TFindFile::~TFindFile() = default;

void TFindFile::BeforeDestruction() {
  // closing_ makes the Deliver methods drop queued events, and aborted_ stops the worker;
  // resetting thread_ then runs the destructor that waits for it.
  closing_ = true;
  aborted_ = true;
  thread_.reset();
  TComponent::BeforeDestruction();
}

void TFindFile::ClearDateLimits() {
  for (int i = 0; i < 3; ++i) before_[i] = after_[i] = 0;
}

void TFindFile::Execute() {
  if (busy_) throw EInvalidOperation("A search is already running");
  // The last search's worker is past its last event: this only joins it.
  thread_.reset();

  TSearchCriteria criteria;
  criteria.SetPatterns(fileName_);
  criteria.attributes = attributes_;
  criteria.exactAttributes = exactAttributes_;
  criteria.minSize = minSize_;
  criteria.maxSize = maxSize_;
  for (int i = 0; i < 3; ++i) {
    criteria.before[i] = before_[i];
    criteria.after[i] = after_[i];
  }

  aborted_ = false;
  busy_ = true;
  try {
    if (OnSearchBegin) OnSearchBegin(this);
    // The worker gets a copy of the criteria, so setters called during the search don't reach it.
    thread_ = std::make_unique<TSearchThread>(this, std::move(criteria), SearchRoot(location_), subfolders_);
    // Set while the thread is still suspended, so it is in place before Execute can end.
    thread_->OnTerminate = [this](TThread*) { DeliverFinish(); };
    thread_->Resume();
  } catch (...) {
    thread_.reset();
    // When OnSearchBegin or the thread start throws, no search is running, so busy_ is cleared and
    // no OnSearchFinish comes.
    busy_ = false;
    throw;
  }
}

void TFindFile::Abort() {
  if (busy_) aborted_ = true;
}

void TFindFile::DeliverFolder(const std::string& Folder) {
  if (aborted_ || closing_) return;
  if (OnFolderChange) OnFolderChange(this, Folder);
}

void TFindFile::DeliverMatch(const TFileDetails& FileInfo) {
  if (aborted_ || closing_) return;
  if (OnFileMatch) OnFileMatch(this, FileInfo);
}

void TFindFile::DeliverFinish() {
  // aborted_ is not checked, so OnSearchFinish follows an abort too; busy_ is cleared first, so
  // the handler may start another search.
  if (closing_) return;
  busy_ = false;
  if (OnSearchFinish) OnSearchFinish(this);
}

std::string SearchFinishText(int Folders, int Files, std::int64_t ElapsedMs, bool Aborted) {
  const std::int64_t ms = ElapsedMs < 0 ? 0 : ElapsedMs;
  std::string fraction = std::to_string(ms % 1000);
  // Pads the milliseconds to three digits: 5 ms gives "005" and the text "0.005", while 61234 ms
  // gives "61.234".
  fraction.insert(0, 3 - fraction.size(), '0');
  std::string text = Aborted ? "Search aborted - " : "";
  text += std::to_string(Folders) + " folder(s) searched and " + std::to_string(Files) + " file(s) found - " +
          std::to_string(ms / 1000) + "." + fraction + " second(s)";
  return text;
}
