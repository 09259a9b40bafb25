#pragma once
// The devices the library serves, process-wide: the machine's CD drives, then the disc images
// named in AURALUX_CD_IMAGES, with drive letters from D in that order. Also the state an image
// drive emulates (tray, speed, locks, an audio play clock) and the test hooks.

#include <cstdint>
#include <string>
#include <vector>

namespace cdda {

struct Device {
  std::string Name;
  char Letter = 0;
  std::string Path;    // the drive's device file; for an image, the sheet it was listed with
  int ImageIndex = -1; // counted among the images; -1 for a drive
};

// The drives (probed once per process) followed by the images listed now.
std::vector<Device> ListDevices();

// The sheet now in image drive Index (empty without a disc) and a counter that moves
// whenever the disc is swapped.
std::string ImagePath(const Device& D);
uint64_t ImageGeneration(const Device& D);
void SetImage(int Index, const std::string& Path);

bool TestFailsRead(int32_t Start, int32_t Count);
void SetTestFailFrame(int32_t Frame);
int32_t TestReadDelay();
void SetTestReadDelay(int32_t Microseconds);

// The media lock of a drive (Key: its device path, or "image:<index>") is the drive's, not a
// session's: any session may release it. Owner is the session that took it, so that a session
// ending releases only a lock it still holds.
// True when the drive was unlocked and Owner now holds it.
bool TakeDriveLock(const std::string& Key, const void* Owner);
// Releases the lock when Owner holds it (or whoever holds it, for a null Owner); true when a
// lock was released.
bool ReleaseDriveLock(const std::string& Key, const void* Owner);
bool DriveLocked(const std::string& Key);

// An image drive's emulated mechanics; every function takes the process-wide lock itself.
namespace emulation {
constexpr int32_t kMaxReadSpeed = 7056; // KB/s, a 40x drive
bool TrayOpen(int ImageIndex);
// False while the drive's media lock is held.
bool SetTray(int ImageIndex, bool Open);
int32_t Speed(int ImageIndex);
void SetSpeed(int ImageIndex, int32_t KBps);
// Audio play over frames [Start, End); positions in frames from the first track.
void Play(int ImageIndex, int32_t Start, int32_t End);
void Stop(int ImageIndex);
void Pause(int ImageIndex, bool On);
// The frame playing now, -1 when nothing plays; Paused tells a paused play.
int32_t PlayPosition(int ImageIndex, bool* Paused);
}  // namespace emulation

}  // namespace cdda
