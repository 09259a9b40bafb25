/*
 * A process-wide table, guarded by one mutex from TableLock, that lists the devices and holds what
 * each image drive emulates. ListDevices probes the real drives once, then re-reads the image list
 * from the environment on every call and gives letters in that order. Per-image state lives in a
 * map keyed by image index, created with defaults on first touch, and drive locks live in a map
 * from key to owner. The play clock stores no running position: PositionLocked works it out from
 * the start time whenever it is asked, and stops the play once it has passed the end.
 */
#include "outside/cdda/device_table.h"

#include "outside/cdda/disc.h"

#define DO_NOT_WANT_PARANOIA_COMPATIBILITY
#include <cdio/cdio.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace cdda {
namespace {

// Overridden tells an image that SetImage has set, even to an empty path, apart from one still
// holding its listed sheet. While playing, PlayStart and PlayedFrom give the position; while
// paused, PausedAt holds it.
struct ImageState {
  bool Overridden = false;
  std::string Path;
  uint64_t Generation = 0;
  bool TrayOpen = false;
  int32_t Speed = emulation::kMaxReadSpeed;
  enum class Play { Stopped, Playing, Paused } PlayState = Play::Stopped;
  int32_t PlayStart = 0;
  int32_t PlayEnd = 0;
  int32_t PausedAt = 0;
  std::chrono::steady_clock::time_point PlayedFrom;
};

// Both this mutex and the maps below are function-local statics, built on first use. The one mutex
// also guards the two test globals.
std::mutex& TableLock() {
  static std::mutex M;
  return M;
}

std::map<int, ImageState>& Images() {
  static std::map<int, ImageState> M;
  return M;
}

// A key that is present means the drive is locked; the value is the owner that took it.
std::map<std::string, const void*>& DriveLocks() {
  static std::map<std::string, const void*> M;
  return M;
}

// gFailFrame of -1 turns failure injection off; gReadDelay is in microseconds.
int32_t gFailFrame = -1;
int32_t gReadDelay = 0;

// Each listed path is made canonical, so two links to one drive are listed once; when that fails,
// the raw path is used. The name stays the path unless the drive opens and reports its vendor,
// model and revision.
std::vector<Device> ProbeDrives() {
  std::vector<Device> Drives;
  char** List = cdio_get_devices(DRIVER_DEVICE);
  if (List == nullptr) return Drives;
  std::set<std::string> Seen;
  for (char** P = List; *P != nullptr; ++P) {
    std::error_code Error;
    std::string Real = std::filesystem::canonical(*P, Error).string();
    if (Error) Real = *P;
    if (!Seen.insert(Real).second) continue;
    Device D;
    D.Path = Real;
    D.Name = Real;
    if (CdIo_t* Cdio = OpenDrive(Real)) {
      cdio_hwinfo_t Info{};
      if (cdio_get_hwinfo(Cdio, &Info)) {
        std::string Name = std::string(Info.psz_vendor) + " " + Info.psz_model + " " +
                           Info.psz_revision;
        std::replace(Name.begin(), Name.end(), '\\', '/');
        D.Name = Name;
      }
      cdio_destroy(Cdio);
    }
    Drives.push_back(D);
  }
  cdio_free_device_list(List);
  return Drives;
}

// operator[] inserts a default entry, so an index never seen reads as tray closed, top speed and
// stopped.
ImageState& StateOf(int Index) { return Images()[Index]; }

// The caller must hold TableLock. Position is PlayStart plus elapsed time at 75 frames a second:
// 2.5 s after a play from 1000 gives 2500000 * 75 / 1000000 = 187, so frame 1187. Reaching PlayEnd
// marks the play stopped here, with no Stop call.
int32_t PositionLocked(ImageState& S, bool* Paused) {
  if (Paused != nullptr) *Paused = S.PlayState == ImageState::Play::Paused;
  if (S.PlayState == ImageState::Play::Stopped) return -1;
  if (S.PlayState == ImageState::Play::Paused) return S.PausedAt;
  const auto Elapsed = std::chrono::steady_clock::now() - S.PlayedFrom;
  const int64_t Frames =
      std::chrono::duration_cast<std::chrono::microseconds>(Elapsed).count() * 75 / 1000000;
  const int64_t At = S.PlayStart + Frames;
  if (At >= S.PlayEnd) {
    S.PlayState = ImageState::Play::Stopped;
    return -1;
  }
  return static_cast<int32_t>(At);
}

}  // namespace

std::vector<Device> ListDevices() {
  // The image index counts only non-empty entries, so "a.cue::b.cue" yields indices 0 and 1. From
  // runs to List.size() inclusive so that the last entry is read even without a trailing colon.
  static const std::vector<Device> Drives = ProbeDrives();
  std::vector<Device> Devices = Drives;
  if (const char* Env = std::getenv("AURALUX_CD_IMAGES")) {
    std::string List = Env;
    int Index = 0;
    for (size_t From = 0; From <= List.size();) {
      size_t To = List.find(':', From);
      if (To == std::string::npos) To = List.size();
      const std::string Path = List.substr(From, To - From);
      From = To + 1;
      if (Path.empty()) continue;
      Device D;
      D.Path = Path;
      D.ImageIndex = Index++;
      D.Name = "Disc image " + std::filesystem::path(Path).filename().string();
      std::replace(D.Name.begin(), D.Name.end(), '\\', '/');
      Devices.push_back(D);
    }
  }
  // Letters run from D to Z; devices beyond have no letter and are not listed.
  if (Devices.size() > 23) Devices.resize(23);
  // Drives come first, so the cut to 23 drops images before drives.
  for (size_t I = 0; I < Devices.size(); ++I) Devices[I].Letter = static_cast<char>('D' + I);
  return Devices;
}

// Uses find rather than StateOf, so a lookup never creates an entry.
std::string ImagePath(const Device& D) {
  std::lock_guard<std::mutex> Guard(TableLock());
  auto It = Images().find(D.ImageIndex);
  if (It != Images().end() && It->second.Overridden) return It->second.Path;
  return D.Path;
}

// 0 until the first SetImage; each swap adds one, so comparing with a kept value reveals a swap.
uint64_t ImageGeneration(const Device& D) {
  std::lock_guard<std::mutex> Guard(TableLock());
  auto It = Images().find(D.ImageIndex);
  return It == Images().end() ? 0 : It->second.Generation;
}

// The old disc's play cannot go on, so play is stopped; tray and locks stay as they are.
void SetImage(int Index, const std::string& Path) {
  std::lock_guard<std::mutex> Guard(TableLock());
  ImageState& S = StateOf(Index);
  S.Overridden = true;
  S.Path = Path;
  ++S.Generation;
  S.PlayState = ImageState::Play::Stopped;
}

bool TestFailsRead(int32_t Start, int32_t Count) {
  std::lock_guard<std::mutex> Guard(TableLock());
  // Written as a difference so Start + Count cannot overflow: with Start 100 and Count 32, frame
  // 131 fails but 132 does not.
  return gFailFrame >= 0 && gFailFrame >= Start && gFailFrame - Start < Count;
}

void SetTestFailFrame(int32_t Frame) {
  std::lock_guard<std::mutex> Guard(TableLock());
  gFailFrame = Frame;
}

int32_t TestReadDelay() {
  std::lock_guard<std::mutex> Guard(TableLock());
  return gReadDelay;
}

void SetTestReadDelay(int32_t Microseconds) {
  std::lock_guard<std::mutex> Guard(TableLock());
  // Kept between 0 and one second.
  gReadDelay = std::clamp(Microseconds, 0, 1000000);
}

bool TakeDriveLock(const std::string& Key, const void* Owner) {
  std::lock_guard<std::mutex> Guard(TableLock());
  // emplace fails on an existing key, so a second take fails even for the owner already holding
  // it.
  return DriveLocks().emplace(Key, Owner).second;
}

bool ReleaseDriveLock(const std::string& Key, const void* Owner) {
  std::lock_guard<std::mutex> Guard(TableLock());
  auto It = DriveLocks().find(Key);
  // A null Owner releases whoever holds the lock.
  if (It == DriveLocks().end() || (Owner != nullptr && It->second != Owner)) return false;
  DriveLocks().erase(It);
  return true;
}

bool DriveLocked(const std::string& Key) {
  std::lock_guard<std::mutex> Guard(TableLock());
  return DriveLocks().count(Key) > 0;
}

namespace emulation {

bool TrayOpen(int ImageIndex) {
  std::lock_guard<std::mutex> Guard(TableLock());
  return StateOf(ImageIndex).TrayOpen;
}

bool SetTray(int ImageIndex, bool Open) {
  std::lock_guard<std::mutex> Guard(TableLock());
  ImageState& S = StateOf(ImageIndex);
  // The key has to match the "image:<index>" form under which the lock was taken. Closing is
  // always allowed.
  if (Open && DriveLocks().count("image:" + std::to_string(ImageIndex)) > 0) return false;
  if (Open) S.PlayState = ImageState::Play::Stopped;
  S.TrayOpen = Open;
  return true;
}

int32_t Speed(int ImageIndex) {
  std::lock_guard<std::mutex> Guard(TableLock());
  return StateOf(ImageIndex).Speed;
}

void SetSpeed(int ImageIndex, int32_t KBps) {
  std::lock_guard<std::mutex> Guard(TableLock());
  // 0xFFFF selects the top speed; anything else is kept in [176, 7056], so 100 becomes 176.
  StateOf(ImageIndex).Speed = KBps == 0xFFFF ? kMaxReadSpeed : std::clamp(KBps, 176, kMaxReadSpeed);
}

void Play(int ImageIndex, int32_t Start, int32_t End) {
  std::lock_guard<std::mutex> Guard(TableLock());
  ImageState& S = StateOf(ImageIndex);
  S.PlayState = ImageState::Play::Playing;
  S.PlayStart = Start;
  S.PlayEnd = End;
  S.PlayedFrom = std::chrono::steady_clock::now();
}

void Stop(int ImageIndex) {
  std::lock_guard<std::mutex> Guard(TableLock());
  StateOf(ImageIndex).PlayState = ImageState::Play::Stopped;
}

void Pause(int ImageIndex, bool On) {
  std::lock_guard<std::mutex> Guard(TableLock());
  ImageState& S = StateOf(ImageIndex);
  // Working out the position first can itself stop a play that has run past its end, and then
  // there is nothing to pause.
  const int32_t At = PositionLocked(S, nullptr);
  if (At < 0) return;
  if (On) {
    S.PausedAt = At;
    S.PlayState = ImageState::Play::Paused;
  } else if (S.PlayState == ImageState::Play::Paused) {
    // Resuming moves the start to the paused frame and restarts the clock, so time spent paused
    // does not count; PlayEnd is kept.
    S.PlayStart = S.PausedAt;
    S.PlayedFrom = std::chrono::steady_clock::now();
    S.PlayState = ImageState::Play::Playing;
  }
}

int32_t PlayPosition(int ImageIndex, bool* Paused) {
  std::lock_guard<std::mutex> Guard(TableLock());
  return PositionLocked(StateOf(ImageIndex), Paused);
}

}  // namespace emulation
}  // namespace cdda
