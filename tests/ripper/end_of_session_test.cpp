// The end of a session (a logout, a shutdown, `kill`) reaching a running discgrab.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "engine/registry_values.h"
#include "ripper/ripper_settings.h"
#include "support/scoped_env.h"
#include "support/signalled_program.h"
#include "support/temp_dir.h"

namespace {

TEST(EndOfSession, DiscgrabClosesAsTheCloseBoxDoesOnSigtermAndExitsWithZero) {
  testsupport::TempDir Dir;
  testsupport::ScopedEnv Config("AURALUX_CONFIG_DIR", Dir.File("config"));
  testsupport::ScopedEnv Data("AURALUX_DATA_DIR", Dir.File("data"));
  const int Status = testsupport::RunUntilSignalled(DISCGRAB_PROGRAM, SIGTERM);
  ASSERT_TRUE(WIFEXITED(Status)) << "ended by signal " << (WIFSIGNALED(Status) ? WTERMSIG(Status) : 0);
  EXPECT_EQ(0, WEXITSTATUS(Status));
  // The close's saves: the ripper's settings in the store.
  EXPECT_NE(-1, ReadRegistryValue(HKEY_CURRENT_USER, RipperKey, "BlockCount", TVariant(std::int32_t{-1})).AsInteger());
}

}  // namespace
