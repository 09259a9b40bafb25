// The ripper's drive operations against drives the test makes up: the reader's binding of
// the CD library gets a few of its functions swapped for fakes with a call log, the image
// drive serving everything else.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "media/cd_reader.h"
#include "media/cd_reader_library.h"
#include "media/cd_test_drive.h"

using namespace cdtest;

namespace {

// What the made-up drive does and what was asked of it.
struct TFakeDrive {
  // Reported by FakeGetDeviceCaps as the caps' maximum read speed, cut to 16 bits; the probe's
  // steps stop at it, so 1411 gives six requests, 2117 eight and 150 none.
  std::int32_t MaxSpeed = 1411;
  // The read speed reported after a request for Requested KB/s.
  std::function<std::int32_t(std::int32_t)> Runs = [](std::int32_t Requested) { return Requested; };
  // A request in this set makes FakeSetSpeed return 1 and leaves Current as it was, though the
  // request is still logged.
  std::set<std::int32_t> Refused;  // requests the drive turns down
  // Makes FakeGetDeviceCaps return 1 before filling anything, which the probe must take as a drive
  // that cannot tell its speeds.
  bool CapsFail = false;
  // Handed back unchanged by FakeGetDeviceStatus, so any raw mode can be fed to the reader.
  std::int32_t Status = CDDA_STATUS_STOPPED;
  // Copied whole by FakeReadTOC, which is only in the table once UseTocOf has put it there.
  CDDA_TOC Toc{};

  // Starts at 0 and changes only on an accepted request; reported back as the caps' current read
  // speed.
  std::int32_t Current = 0;
  // Every request in the order made, refused ones included.
  std::vector<std::int32_t> SpeedRequests;
  int CapsCalls = 0;
  int IsrcCalls = 0;
};
// One global, because the fakes are plain functions with the library's signatures and can hold no
// state of their own; the fixture resets it, and the probe test resets it again for each case.
TFakeDrive Drive;

// Zeroes the caps first so that only the ISRC flag and the two speeds are set.
int32_t FakeGetDeviceCaps(CDDA_HANDLE, CDDA_DEVICE_CAPS* Caps) {
  ++Drive.CapsCalls;
  if (Drive.CapsFail) return 1;
  std::memset(Caps, 0, sizeof *Caps);
  Caps->Flags5 = CDDA_CAPS_ISRC;
  Caps->MaxReadSpeed = static_cast<uint16_t>(Drive.MaxSpeed);
  Caps->CurrentReadSpeed = static_cast<uint16_t>(Drive.Current);
  return 0;
}

// Logs before the refusal check, so refused steps such as 529 and 1058 still appear among the
// requests.
int32_t FakeSetSpeed(CDDA_HANDLE, int32_t KBps) {
  Drive.SpeedRequests.push_back(KBps);
  if (Drive.Refused.count(KBps)) return 1;
  Drive.Current = Drive.Runs(KBps);
  return 0;
}

int32_t FakeGetDeviceStatus(CDDA_HANDLE) { return Drive.Status; }

// Track 3 fails; any other gets "ZZ" and its number padded to ten digits, e.g. 4 gives
// ZZ0000000004; the call count lets tests prove that out-of-range tracks never reach the drive.
int32_t FakeReadISRC(CDDA_HANDLE, int32_t Track, CDDA_ISRC* Isrc) {
  ++Drive.IsrcCalls;
  if (Track == 3) return 1;
  std::snprintf(Isrc->Isrc, sizeof Isrc->Isrc, "ZZ%010d", Track);
  return 0;
}

int32_t FakeReadTOC(CDDA_HANDLE, CDDA_TOC* Toc) {
  *Toc = Drive.Toc;
  return 0;
}

// Readers are released through Free, not delete.
struct ReaderDeleter {
  void operator()(TMMCDReader* R) const { R->Free(); }
};
using ReaderPtr = std::unique_ptr<TMMCDReader, ReaderDeleter>;

class CdDriveOps : public CdDiscTest {
 protected:
  // Takes the last of the reader's devices, then saves the library table before patching four of
  // its functions, so the copy holds the real binding.
  CdDriveOps() : Reader(new TMMCDReader(nullptr)) {
    Reader->SetDeviceID(Reader->Devices().Count() - 1);
    Drive = TFakeDrive{};
    Saved = CddaLibrary();
    // CddaLibrary gives a const reference; the tests write through it on purpose.
    TCddaLibrary& Table = const_cast<TCddaLibrary&>(CddaLibrary());
    Table.GetDeviceCaps = FakeGetDeviceCaps;
    Table.SetSpeed = FakeSetSpeed;
    Table.GetDeviceStatus = FakeGetDeviceStatus;
    Table.ReadISRC = FakeReadISRC;
  }
  // Restores the saved table, ReadTOC included if UseTocOf swapped it, so the fakes do not outlive
  // the test.
  ~CdDriveOps() override { const_cast<TCddaLibrary&>(CddaLibrary()) = Saved; }

  // Count comes from the vector; ReadTOC is swapped only here, so tests that never call this read
  // the image drive's own table, four tracks in the ISRC test.
  void UseTocOf(std::vector<CDDA_TOC_ENTRY> Entries) {
    Drive.Toc = CDDA_TOC{};
    Drive.Toc.Count = static_cast<int32_t>(Entries.size());
    for (std::size_t I = 0; I < Entries.size(); ++I) Drive.Toc.Entries[I] = Entries[I];
    const_cast<TCddaLibrary&>(CddaLibrary()).ReadTOC = FakeReadTOC;
  }

  // Each speed entry as its text and the KB/s kept as its object, e.g. " 2.00 X=353".
  std::vector<std::string> SpeedTexts() {
    std::vector<std::string> Texts;
    for (int I = 0; I < Reader->Speeds().Count(); ++I)
      Texts.push_back(Reader->Speeds().Strings(I) + "=" + std::to_string(Reader->Speeds().Objects(I)));
    return Texts;
  }

  TCddaLibrary Saved{};
  ReaderPtr Reader;
};

struct TProbeCase {
  const char* Name;
  std::int32_t MaxSpeed;
  std::function<std::int32_t(std::int32_t)> Runs;
  std::set<std::int32_t> Refused;
  std::vector<std::int32_t> Requests;
  std::vector<std::string> Listed;
};

// A speed is listed only when the drive reports one not seen before: the stuck drive gives a
// single 8X after six requests, and the two-speed drive answers 353 to 176 and 353 and 706 to the
// rest.
TEST_F(CdDriveOps, SpeedProbeTriesEachStepAndListsEachNewSpeed) {
  const auto Exact = [](std::int32_t Requested) { return Requested; };
  const std::vector<std::int32_t> UpTo1411 = {176, 353, 529, 706, 1058, 1411};
  const TProbeCase Cases[] = {
      {"a 1411 KB/s drive", 1411, Exact, {}, UpTo1411,
       {"Default=65535", " 1.00 X=176", " 2.00 X=353", " 3.00 X=529", " 4.00 X=706", " 6.00 X=1058",
        " 8.00 X=1411"}},
      {"a 2117 KB/s drive", 2117, Exact, {}, {176, 353, 529, 706, 1058, 1411, 1764, 2117},
       {"Default=65535", " 1.00 X=176", " 2.00 X=353", " 3.00 X=529", " 4.00 X=706", " 6.00 X=1058",
        " 8.00 X=1411", "10.00 X=1764", "12.00 X=2117"}},
      {"a drive stuck at 1411", 1411, [](std::int32_t) { return 1411; }, {}, UpTo1411,
       {"Default=65535", " 8.00 X=1411"}},
      {"a drive with two speeds", 1411, [](std::int32_t R) { return R < 529 ? 353 : 706; }, {}, UpTo1411,
       {"Default=65535", " 2.00 X=353", " 4.00 X=706"}},
      {"a drive refusing two steps", 1411, Exact, {529, 1058}, UpTo1411,
       {"Default=65535", " 1.00 X=176", " 2.00 X=353", " 4.00 X=706", " 8.00 X=1411"}},
      {"a drive slower than single speed", 150, Exact, {}, {}, {"Default=65535"}},
  };
  // Resetting per case keeps one case's requests out of the next.
  for (const TProbeCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Drive = TFakeDrive{};
    Drive.MaxSpeed = C.MaxSpeed;
    Drive.Runs = C.Runs;
    Drive.Refused = C.Refused;
    Reader->DetectSpeeds();
    EXPECT_EQ(Drive.SpeedRequests, C.Requests);
    EXPECT_EQ(SpeedTexts(), C.Listed);
  }
}

TEST_F(CdDriveOps, NoProbeWhenSpeedsAreIgnoredOrTheDriveCannotTell) {
  Reader->SetIgnoreSpeed(true);
  Reader->DetectSpeeds();
  EXPECT_EQ(SpeedTexts(), std::vector<std::string>{"Default=65535"});
  EXPECT_TRUE(Drive.SpeedRequests.empty());

  Reader->SetIgnoreSpeed(false);
  Drive.CapsFail = true;
  Reader->DetectSpeeds();
  EXPECT_EQ(SpeedTexts(), std::vector<std::string>{"Default=65535"});
  EXPECT_TRUE(Drive.SpeedRequests.empty());
  // One call in all: the ignored probe never asked the caps, and the failing one stopped right
  // after them.
  EXPECT_EQ(Drive.CapsCalls, 1);
}

// The probe leaves the drive at the last speed it tried, but a reading still asks for the
// speed that was chosen before it.
TEST_F(CdDriveOps, TheChosenSpeedSurvivesTheProbe) {
  // The table of contents comes first so that track 0 names a real track.
  ASSERT_TRUE(Reader->ReadTOC());
  for (std::int32_t Chosen : {CDDA_SPEED_DEFAULT, 706}) {
    SCOPED_TRACE(Chosen);
    Reader->SetSpeed(Chosen);
    Reader->DetectSpeeds();
    // The probe ends on its top step, 1411 for the default drive.
    ASSERT_EQ(Drive.SpeedRequests.back(), 1411);
    Drive.SpeedRequests.clear();
    Reader->SetTrack(0);
    Reader->Open();
    Reader->Close();
    ASSERT_FALSE(Drive.SpeedRequests.empty());
    // Open asks first for the chosen speed, CDDA_SPEED_DEFAULT included, not the one the probe
    // left behind.
    EXPECT_EQ(Drive.SpeedRequests.front(), Chosen);
    Drive.SpeedRequests.clear();
  }
}

TEST_F(CdDriveOps, DeviceStatusMapsTheDriveModes) {
  // Five raw modes map to 1 through 5; the neighbours 524, 527 and 531, as well as -1 and 0, give
  // 0.
  const std::pair<std::int32_t, int> Modes[] = {{525, 1}, {526, 2}, {528, 3}, {529, 4}, {530, 5},
                                                {524, 0}, {527, 0}, {531, 0}, {-1, 0}, {0, 0}};
  for (const auto& [Mode, Status] : Modes) {
    Drive.Status = Mode;
    EXPECT_EQ(Reader->GetDeviceStatus(), Status) << Mode;
  }
}

TEST_F(CdDriveOps, IsrcOfATrackOutsideTheTableIsEmptyWithoutAskingTheDrive) {
  EXPECT_EQ(Reader->ReadISRC(1), "") << "no table of contents yet";
  EXPECT_EQ(Drive.IsrcCalls, 0);
  ASSERT_TRUE(Reader->ReadTOC());
  ASSERT_EQ(Reader->TrackCount(), 4);
  // Zero, negatives, 5 past the four tracks and the int extremes all give "" with no drive call.
  for (std::int32_t Track : {0, -1, 5, INT_MAX, INT_MIN}) EXPECT_EQ(Reader->ReadISRC(Track), "") << Track;
  EXPECT_EQ(Drive.IsrcCalls, 0);
  EXPECT_EQ(Reader->ReadISRC(1), "ZZ0000000001");
  EXPECT_EQ(Reader->ReadISRC(4), "ZZ0000000004");
  EXPECT_EQ(Reader->ReadISRC(3), "") << "the drive failed";
  // Three calls: tracks 1, 4 and 3.
  EXPECT_EQ(Drive.IsrcCalls, 3);
}

// A packed position: minutes in the low byte, then seconds, then frames.
CDDA_TOC_ENTRY Entry(int Minutes, int Seconds, int Frames, std::uint32_t Length, bool Audio = true) {
  CDDA_TOC_ENTRY E{};
  // Entry(3, 10, 20) packs to 3 | 10 << 8 | 20 << 16.
  E.Start = static_cast<std::uint32_t>(Minutes | Seconds << 8 | Frames << 16);
  E.Length = Length;
  E.Kind = Audio ? CDDA_TRACK_AUDIO : CDDA_TRACK_DATA;
  return E;
}

struct TDiscCase {
  const char* Name;
  std::vector<CDDA_TOC_ENTRY> Toc;
  std::int32_t Id;
};

TEST_F(CdDriveOps, DiscIdentity) {
  const std::uint32_t Len = 0x050302;  // 02:03:05
  // 75 frames a second and 4500 a minute: 2 * 4500 + 3 * 75 + 5 = 9230.
  const std::int32_t LenFrames = 2 * 4500 + 3 * 75 + 5;
  // Worked for one entry, (1, 2, 3): the swapped start 66051, plus the start in frames 4653, plus
  // 9230, plus 1, gives 79935; with four entries the data start (7, 5, 33) is left out of the sum.
  const TDiscCase Cases[] = {
      {"more than three entries: the audio starts, minutes and frames swapped",
       {Entry(0, 2, 0, Len), Entry(3, 10, 20, Len), Entry(7, 5, 33, Len, false), Entry(12, 40, 74, Len)},
       (0 * 65536 + 2 * 256 + 0) + (3 * 65536 + 10 * 256 + 20) + (12 * 65536 + 40 * 256 + 74)},
      {"three entries: the last entry's start and length in frames and 1 added",
       {Entry(0, 2, 0, Len), Entry(3, 10, 20, Len), Entry(7, 5, 33, Len, false)},
       (0 * 65536 + 2 * 256 + 0) + (3 * 65536 + 10 * 256 + 20) + (7 * 4500 + 5 * 75 + 33) + LenFrames + 1},
      {"one entry", {Entry(1, 2, 3, Len)}, (1 * 65536 + 2 * 256 + 3) + (1 * 4500 + 2 * 75 + 3) + LenFrames + 1},
      {"no entries", {}, 0},
  };
  for (const TDiscCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    UseTocOf(C.Toc);
    ASSERT_EQ(Reader->ReadTOC(), true);
    EXPECT_EQ(Reader->GetDiscID(), C.Id);
  }
}

TEST_F(CdDriveOps, DiscsWhoseAudioStartsAtTheSamePlacesShareAnIdentity) {
  UseTocOf({Entry(0, 2, 0, 0x000300), Entry(4, 1, 7, 0x000200), Entry(9, 0, 0, 0x000100), Entry(15, 30, 2, 0x000400),
            Entry(20, 0, 0, 0x000500, false)});
  ASSERT_TRUE(Reader->ReadTOC());
  const std::int32_t First = Reader->GetDiscID();
  // Same audio starts, other lengths, data track moved: same identity.
  UseTocOf({Entry(0, 2, 0, 0x001000), Entry(4, 1, 7, 0x002000), Entry(9, 0, 0, 0x003000), Entry(15, 30, 2, 0x000900),
            Entry(33, 0, 0, 0x000100, false)});
  ASSERT_TRUE(Reader->ReadTOC());
  EXPECT_EQ(Reader->GetDiscID(), First) << "other lengths and another data track";
  UseTocOf({Entry(0, 2, 0, 0x000300), Entry(4, 1, 8, 0x000200), Entry(9, 0, 0, 0x000100), Entry(15, 30, 2, 0x000400),
            Entry(20, 0, 0, 0x000500, false)});
  ASSERT_TRUE(Reader->ReadTOC());
  // A frame more at the second start adds 65536 to the sum.
  EXPECT_NE(Reader->GetDiscID(), First) << "one start a frame later";
}

}  // namespace
