// The checks stored values pass, and the arithmetic of the main window's layout.
#include <climits>

#include <gtest/gtest.h>

#include "app/windows/main_layout.h"
#include "app/logic/stored_settings.h"

namespace {

// A device ID is kept only when it is -1 or between 0 and Count - 1, so with a Count of 0 even 99
// becomes -1.
TEST(StoredValues, OutOfRangeValuesFallBack) {
  struct Case {
    std::int32_t Stored, Count, Want;
  } devices[] = {{-1, 4, -1}, {0, 4, 0}, {3, 4, 3}, {4, 4, -1}, {-2, 4, -1}, {99, 0, -1}, {INT_MIN, 4, -1}};
  for (const Case& c : devices) EXPECT_EQ(c.Want, CheckedDeviceId(c.Stored, c.Count)) << c.Stored;
  // Modes 0 and 2 are kept, while 1 and 7 are replaced by the second argument.
  EXPECT_EQ(0, CheckedCallbackMode(0, 2));
  EXPECT_EQ(2, CheckedCallbackMode(2, 0));
  EXPECT_EQ(0, CheckedCallbackMode(1, 0)) << "driver callbacks are refused on this system";
  EXPECT_EQ(2, CheckedCallbackMode(7, 2));
  // 48000 is kept, while 0 and 1000000 both become 44100.
  EXPECT_EQ(48000, CheckedSampleRate(48000));
  EXPECT_EQ(44100, CheckedSampleRate(0));
  EXPECT_EQ(44100, CheckedSampleRate(1000000));
  // An index below the count is kept and any other becomes the fallback: 6 of 6 gives 4, and 500
  // with a count of 0 gives 0.
  EXPECT_EQ(5, CheckedItemIndex(5, 6, 4));
  EXPECT_EQ(4, CheckedItemIndex(6, 6, 4));
  EXPECT_EQ(0, CheckedItemIndex(500, 0, 0));
}

// With x = -800 and a width of 900 the right edge is at 100, on screen, so the bounds are kept.
// With x = -895 the right edge is at 5, so the window goes back to 0, 0 and keeps its size. A size
// of zero gets the design size.
TEST(StoredValues, WindowBoundsOffTheScreenOrOfNoSizeFallBack) {
  const TWindowBounds design{0, 0, 1023, 758};
  struct Case {
    TWindowBounds Stored, Want;
  } cases[] = {
      {{100, 50, 900, 700}, {100, 50, 900, 700}},
      {{-800, 10, 900, 700}, {-800, 10, 900, 700}},  // partly left of the screen, grip still on it
      {{5000, 10, 900, 700}, {0, 0, 900, 700}},
      {{-895, 10, 900, 700}, {0, 0, 900, 700}},
      {{10, -30, 900, 700}, {0, 0, 900, 700}},       // title bar above the screen
      {{10, 2000, 900, 700}, {0, 0, 900, 700}},
      {{10, 10, 0, -4}, {10, 10, 1023, 758}},
      {{INT_MIN, INT_MAX, INT_MAX, INT_MAX}, {0, 0, 1023, 758}},
  };
  for (const Case& c : cases) {
    const TWindowBounds got = CheckedWindowBounds(c.Stored, design, 1920, 1080);
    EXPECT_EQ(c.Want, got) << c.Stored.Left << "," << c.Stored.Top << " " << c.Stored.Width << "x" << c.Stored.Height;
  }
}

// For TitleLeft, (300 - 421) / 2 is -60.5, and the result -60 shows truncation toward zero, not
// flooring.
TEST(MainLayout, CentringTruncatesTowardZero) {
  struct Case {
    int Form, Control, Title, Centred;
  } cases[] = {
      {1023, 420, 301, 301}, {1024, 421, 301, 302}, {300, 421, -60, -60}, {0, 1, 0, 0}, {101, 0, 50, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.Title, TitleLeft(c.Form, c.Control)) << c.Form << " " << c.Control;
    EXPECT_EQ(c.Centred, CentredLeft(c.Form, c.Control)) << c.Form << " " << c.Control;
  }
}

}  // namespace
