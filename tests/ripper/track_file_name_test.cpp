// Output names of the tracks.
#include "ripper/track_file_name.h"

#include <gtest/gtest.h>


namespace {

TEST(TrackFileName, CutsOnlyTheExtensionOfTheNamePart) {
  struct Case {
    const char* Chosen;
    int Index;
    const char* Name;
  };
  // The zero-based index plus one is added as at least two digits before .wav: 2 gives 03, 99
  // gives 100. Only a dot in the last path part is cut, and a trailing dot goes as well.
  const Case Cases[] = {
      {"/rips/Album.wav", 2, "/rips/Album03.wav"},       {"/my.rips/Album.wav", 2, "/my.rips/Album03.wav"},
      {"/rips/Album", 2, "/rips/Album03.wav"},           {"/my.rips/Album", 0, "/my.rips/Album01.wav"},
      {"/rips/Album.", 4, "/rips/Album05.wav"},          {"/rips/Live.2024.wav", 6, "/rips/Live.202407.wav"},
      {"Album.wav", 98, "Album99.wav"},                  {"/rips/Album.wav", 99, "/rips/Album100.wav"},
  };
  for (const Case& C : Cases) EXPECT_EQ(TrackFileName(C.Chosen, C.Index), C.Name) << C.Chosen;
}

}  // namespace
