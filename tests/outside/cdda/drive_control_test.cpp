// What an image drive does besides handing out sectors: aborts from another thread, read
// errors, the emulated lock, tray, speed and play clock, swapped discs and the session key.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "outside/cdda/cdda_library.h"
#include "outside/cdda/disc_image.h"
#include "support/temp_dir.h"

using namespace cddatest;

namespace {

class DriveControl : public ::testing::Test {
 protected:
  DriveControl()
      : Image(WriteDiscImage(Folder.Path().string(), "disc", StandardDisc())),
        Session({Image.CuePath}) {}
  // Built in declaration order: Folder before Image is written into it, Image before Session lists
  // it.
  CddaLibrary& L = Library();
  testsupport::TempDir Folder;
  DiscImage Image;
  CddaSession Session;
  CDDA_HANDLE H() const { return Session.Handle(); }
};

TEST_F(DriveControl, AbortFromAnotherThreadEndsTheReadUnderWay) {
  ASSERT_EQ(L.OpenDevice(H(), CDDA_OPEN_READ), 0);
  // Slow sectors: the whole read would take fifteen seconds. The abort comes once the copy is
  // set up (setting it up forgets an earlier abort), mostly while a sector is read; whenever
  // it lands, the read under way ends at the next sector.
  L.TestSetReadDelay(100000);
  for (const char* Mode : {"normal", "burst", "sync"}) {
    SCOPED_TRACE(Mode);
    std::atomic<bool> Started{false};
    std::thread Aborter([&] {
      while (!Started) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      L.AbortReading(H());
    });
    std::vector<uint8_t> Bytes;
    // One block of 150 frames covers the whole range, so an aborted read has no finished block to
    // hand back and Bytes stays empty.
    const int32_t Code = Session.Read(Mode, 0, 150, 150, Bytes, [&] { Started = true; });
    Aborter.join();
    EXPECT_EQ(Code, CDDA_ERR_ABORTED);
    EXPECT_TRUE(Bytes.empty());
  }
  // The abort is spent: the next read runs to its end.
  L.TestSetReadDelay(0);
  std::vector<uint8_t> Bytes;
  ASSERT_EQ(Session.Read("normal", 0, 10, 10, Bytes), 0);
  EXPECT_TRUE(Bytes == Image.Slice(0, 10));
}

TEST_F(DriveControl, InjectedReadErrorFailsTheBlockHoldingItInEachMode) {
  ASSERT_EQ(L.OpenDevice(H(), CDDA_OPEN_READ), 0);
  L.TestFailRead(200);
  for (const char* Mode : {"normal", "burst", "sync"}) {
    SCOPED_TRACE(Mode);
    std::vector<uint8_t> Bytes;
    EXPECT_EQ(Session.Read(Mode, 151, 227, 10, Bytes), CDDA_ERR_READ);
    // Frame 200 lies in the fifth block of ten from 151 (191 to 200), so the four blocks before
    // it, 40 frames, arrive.
    EXPECT_TRUE(Bytes == Image.Slice(151, 40)) << "the blocks before the bad sector arrive";
  }
  // -1 turns the injected error off, and the same read then runs to its end.
  L.TestFailRead(-1);
  std::vector<uint8_t> Bytes;
  EXPECT_EQ(Session.Read("sync", 151, 227, 10, Bytes), 0);
}

TEST_F(DriveControl, LockKeepsTheTrayShutUntilReleasedOrClosed) {
  ASSERT_EQ(L.OpenDevice(H(), CDDA_OPEN_READ), 0);
  ASSERT_EQ(L.LockMedia(H(), 1), 0);
  // An eject (LoadMedia 0) is refused while the lock holds.
  EXPECT_EQ(L.LoadMedia(H(), 0), CDDA_ERR_DRIVE);
  ASSERT_EQ(L.LockMedia(H(), 0), 0);
  ASSERT_EQ(L.LockMedia(H(), 1), 0);
  // A caller that fails after locking and only closes must not leave the drive locked.
  ASSERT_EQ(L.CloseDevice(H()), 0);
  ASSERT_EQ(L.LoadMedia(H(), 0), 0);
  // With the tray out the disc is gone: not ready, and no table of contents until LoadMedia 1
  // shuts it again.
  EXPECT_EQ(L.GetDeviceStatus(H()), CDDA_STATUS_OPEN);
  EXPECT_EQ(L.GetDeviceReady(H()), CDDA_ERR_NOT_READY);
  CDDA_TOC Toc;
  EXPECT_EQ(L.ReadTOC(H(), &Toc), CDDA_ERR_NOT_READY);
  ASSERT_EQ(L.LoadMedia(H(), 1), 0);
  EXPECT_EQ(L.GetDeviceReady(H()), 0);
  EXPECT_EQ(L.GetDeviceStatus(H()), CDDA_STATUS_STOPPED);
}

TEST_F(DriveControl, EndingASessionReleasesItsLock) {
  {
    CddaSession Other({Image.CuePath});
    ASSERT_EQ(L.LockMedia(Other.Handle(), 1), 0);
    // The lock belongs to the drive, not to the session that set it, so the fixture's session is
    // refused too; leaving the block ends Other and frees the drive.
    EXPECT_EQ(L.LoadMedia(H(), 0), CDDA_ERR_DRIVE) << "the lock holds for every session";
  }
  EXPECT_EQ(L.LoadMedia(H(), 0), 0);
  EXPECT_EQ(L.LoadMedia(H(), 1), 0);
}

TEST_F(DriveControl, SpeedShowsInTheCapabilities) {
  CDDA_DEVICE_CAPS Caps;
  ASSERT_EQ(L.SetSpeed(H(), 706), 0);
  ASSERT_EQ(L.GetDeviceCaps(H(), &Caps), 0);
  EXPECT_TRUE(Caps.Flags5 & CDDA_CAPS_ISRC);
  EXPECT_EQ(+Caps.CurrentReadSpeed, 706);
  ASSERT_EQ(L.SetSpeed(H(), CDDA_SPEED_DEFAULT), 0);
  ASSERT_EQ(L.GetDeviceCaps(H(), &Caps), 0);
  // CDDA_SPEED_DEFAULT puts the current speed back to the drive's maximum.
  EXPECT_EQ(+Caps.CurrentReadSpeed, +Caps.MaxReadSpeed);
}

TEST_F(DriveControl, PlayClockRunsThroughTheRangeAndStops) {
  EXPECT_EQ(L.GetPosition(H()), -1);
  EXPECT_EQ(L.GetCurrentTrack(H()), -1);
  EXPECT_EQ(L.StopAudio(H()), 0) << "stopping a silent drive is fine";
  // Track 2 from its start (00:04:01), for 1 s.
  ASSERT_EQ(L.PlayAudio(H(), 0x010400, 0x000100), 0);
  EXPECT_EQ(L.GetDeviceStatus(H()), CDDA_STATUS_PLAYING);
  EXPECT_EQ(L.GetCurrentTrack(H()), 2);
  const int32_t At = L.GetPosition(H());
  const int32_t Frame = (At & 0xFF) * 4500 + ((At >> 8) & 0xFF) * 75 + ((At >> 16) & 0xFF);
  // A position of -1 is let through, and the paused checks below run only when a position was
  // reported.
  EXPECT_TRUE(At == -1 || (Frame >= 301 && Frame < 376)) << std::hex << At;
  ASSERT_EQ(L.PauseAudio(H()), 0);
  const int32_t Paused = L.GetPosition(H());
  if (Paused != -1) {
    EXPECT_EQ(L.GetDeviceStatus(H()), CDDA_STATUS_PAUSED);
    EXPECT_EQ(L.GetPosition(H()), Paused);
  }
  ASSERT_EQ(L.StopAudio(H()), 0);
  EXPECT_EQ(L.GetDeviceStatus(H()), CDDA_STATUS_STOPPED);
  // The frame field is 100, beyond the 75 frames a second holds.
  EXPECT_EQ(L.PlayAudio(H(), 0x000000 + (0x04 << 8) + (100 << 16), 0x0A0000), CDDA_ERR_BAD_PARAMETER);
  // 717 given as a plain frame number is 0x2CD, which unpacks as 205 minutes and 2 seconds, far
  // past the disc.
  EXPECT_EQ(L.PlayAudio(H(), Image.Starts[3] + 150, 1), CDDA_ERR_BAD_PARAMETER)
      << "frames, not MSF";
}

TEST_F(DriveControl, SwappedDiscIsSeenAtTheNextCall) {
  CDDA_TOC Toc;
  ASSERT_EQ(L.ReadTOC(H(), &Toc), 0);
  ASSERT_EQ(Toc.Count, 4);
  DiscSpec Single;
  Single.Tracks = {{300, true, "", "", "", false, false}};
  const DiscImage Other = WriteDiscImage(Folder.Path().string(), "other", Single);
  // The new sheet is picked up by the next call on the same handle, with no reopening.
  ASSERT_EQ(L.TestSetImage(0, Other.CuePath.c_str()), 0);
  ASSERT_EQ(L.ReadTOC(H(), &Toc), 0);
  EXPECT_EQ(Toc.Count, 1);
  ASSERT_EQ(L.TestSetImage(0, ""), 0);
  EXPECT_EQ(L.GetDeviceReady(H()), CDDA_ERR_NOT_READY);
}

TEST_F(DriveControl, WrongKeyIsReportedButTheSessionWorks) {
  int32_t Value = 12345;
  uint8_t Flag = 1;
  // A wrong key: Init writes CDDA_ERR_BAD_INIT into Value yet still hands back a working handle
  // and leaves Flag as it was.
  CDDA_HANDLE Handle = L.Init(&Value, &Flag);
  EXPECT_EQ(Value, CDDA_ERR_BAD_INIT);
  EXPECT_EQ(Flag, 1);
  EXPECT_NE(Handle, 0u);
  // Done clears the handle it is given, so the second Done and the device count see a zero handle.
  EXPECT_EQ(L.Done(&Handle), 0);
  EXPECT_EQ(Handle, 0u);
  EXPECT_EQ(L.Done(&Handle), CDDA_ERR_INVALID_HANDLE);
  EXPECT_EQ(L.GetNumDevices(Handle), 0);
  EXPECT_GE(L.Version(), CDDA_VERSION_MIN);
}

TEST_F(DriveControl, DeviceSelectionIsChecked) {
  EXPECT_EQ(L.SetDeviceID(H(), Session.DeviceIndex() + 1), CDDA_ERR_NO_DEVICE);
  // A failed selection leaves no device selected, so the disc calls after it report
  // CDDA_ERR_NO_DEVICE too.
  EXPECT_EQ(L.SetDeviceID(H(), CDDA_NO_DEVICE), CDDA_ERR_NO_DEVICE);
  CDDA_TOC Toc;
  EXPECT_EQ(L.ReadTOC(H(), &Toc), CDDA_ERR_NO_DEVICE);
  EXPECT_EQ(L.OpenDevice(H(), CDDA_OPEN_READ), CDDA_ERR_NO_DEVICE);
  char Name[4];
  ASSERT_EQ(L.GetDeviceName(H(), Session.DeviceIndex(), Name, sizeof Name), 0);
  // Four bytes hold three characters and the terminator.
  EXPECT_STREQ(Name, "Dis") << "a short buffer gets a cut, terminated name";
}

}  // namespace
