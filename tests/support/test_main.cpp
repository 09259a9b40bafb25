// Every test process gets settings of its own: a fresh store folder and user data folder, so
// tests running in parallel never see each other's registry values or files, and none
// writes into the user's own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

int main(int argc, char** argv) {
  testsupport::TempDir config;
  ::setenv("AURALUX_CONFIG_DIR", config.Path().c_str(), 1);
  testsupport::TempDir data;
  ::setenv("AURALUX_DATA_DIR", data.Path().c_str(), 1);
  ::setenv("AURALUX_AUDIO", "virtual", 0);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
