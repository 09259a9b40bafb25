// The ripper's command line: the one flag it hands to the CD reader.
#include <gtest/gtest.h>

#include "ripper/discgrab_startup.h"

namespace {

TEST(DiscGrabStartup, TheCDLibrarysFlagIsFoundInEitherFormAndCase) {
  struct TCase {
    std::vector<std::string> Arguments;
    bool Flag;
  };
  const TCase Cases[] = {
      {{}, false},
      {{"/G"}, true},
      {{"-g"}, true},
      {{"song.wav", "/g"}, true},
      {{"/GG"}, false},
      {{"G"}, false},
      {{"/H", "--G"}, false},
  };
  for (const TCase& C : Cases) EXPECT_EQ(HasFlagG(C.Arguments), C.Flag) << testing::PrintToString(C.Arguments);
}

}  // namespace
