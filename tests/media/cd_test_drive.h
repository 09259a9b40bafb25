#pragma once
// A disc image the CD tests write, served by the real CD library from the program folder of
// the build (the CD library's folder), and the library's test hooks.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "outside/cdda/cdda_library.h"
#include "outside/cdda/disc_image.h"
#include "outside/include/cdda_api.h"
#include "support/temp_dir.h"

namespace cdtest {

// The folder the build puts the programs and outside libraries in.
inline std::string BuildProgramFolder() {
  char Exe[4096] = {};
  const ssize_t N = readlink("/proc/self/exe", Exe, sizeof Exe - 1);
  if (N <= 0) return {};
  return (std::filesystem::path(std::string(Exe, static_cast<std::size_t>(N))).parent_path().parent_path() / "bin")
      .string();
}

// The CD library the programs load from the build's program folder, bound by the test so
// it can set the image drives and make reads slow or fail; the hooks are reset when it goes.
struct CddaHooks : cddatest::CddaLibrary {
  CddaHooks() : CddaLibrary(BuildProgramFolder() + "/dururu32.so") {}
  // The read speed the drive Index runs at now, seen from a session of its own.
  int CurrentSpeed(int Index) const {
    int32_t Value = CDDA_INIT_KEY;
    uint8_t Flag = 0;
    CDDA_HANDLE H = Init(&Value, &Flag);
    CDDA_DEVICE_CAPS Caps{};
    const bool Ok = SetDeviceID(H, Index) == 0 && GetDeviceCaps(H, &Caps) == 0;
    Done(&H);
    return Ok ? Caps.CurrentReadSpeed : -1;
  }
  ~CddaHooks() {
    if (Handle() == nullptr) return;
    TestFailRead(-1);
    TestSetReadDelay(0);
  }
};

// The standard test disc as the only image drive, with the CD library loaded from the build.
class CdDiscTest : public ::testing::Test {
 protected:
  CdDiscTest() : Spec(cddatest::StandardDisc()), Image(cddatest::WriteDiscImage(Folder.Path().string(), "disc", Spec)) {
    if (const char* Old = std::getenv("AURALUX_HOME")) OldHome = Old;
    setenv("AURALUX_HOME", BuildProgramFolder().c_str(), 1);
    setenv("AURALUX_CD_IMAGES", Image.CuePath.c_str(), 1);
    if (Hooks.Handle() != nullptr) Hooks.TestSetImage(0, Image.CuePath.c_str());
  }
  ~CdDiscTest() override {
    if (OldHome.empty())
      unsetenv("AURALUX_HOME");
    else
      setenv("AURALUX_HOME", OldHome.c_str(), 1);
  }
  std::string OldHome;
  testsupport::TempDir Folder;
  cddatest::DiscSpec Spec;
  cddatest::DiscImage Image;
  CddaHooks Hooks;
};

}  // namespace cdtest
