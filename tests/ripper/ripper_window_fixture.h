#pragma once
// A test with the ripper's main window open on the test disc, driven through the forms
// layer's fakes, with fresh settings.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "media/cd_reader.h"
#include "media/cd_test_drive.h"
#include "platform/acm/msacm.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/driver/form_driver.h"
#include "platform/vcl/registry.h"
#include "ripper/cd_main_form.h"
#include "ripper/discgrab_startup.h"
#include "ripper/ripper_settings.h"
#include "ripper/scene/discgrab_scene.h"
#include "support/temp_dir.h"

namespace rippertest {

// A WAV file as written: its format record and data, after checking that the RIFF sizes
// agree with the file.
struct TWavFile {
  bool Valid = false;
  std::vector<BYTE> Format;
  std::vector<BYTE> Data;
};

inline std::uint32_t Le32(const std::vector<BYTE>& B, std::size_t At) {
  return B[At] | (B[At + 1] << 8) | (B[At + 2] << 16) | (static_cast<std::uint32_t>(B[At + 3]) << 24);
}

inline TWavFile ReadWav(const std::string& Name) {
  TWavFile W;
  std::ifstream In(Name, std::ios::binary);
  const std::vector<BYTE> File((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (File.size() < 12 || std::memcmp(File.data(), "RIFF", 4) != 0 || std::memcmp(File.data() + 8, "WAVE", 4) != 0)
    return W;
  if (Le32(File, 4) + 8 != File.size()) return W;
  bool HasFormat = false, HasData = false;
  for (std::size_t P = 12; P + 8 <= File.size();) {
    const std::uint32_t Size = Le32(File, P + 4);
    if (P + 8 + Size > File.size()) return W;
    const std::vector<BYTE> Body(File.begin() + static_cast<std::ptrdiff_t>(P + 8),
                                 File.begin() + static_cast<std::ptrdiff_t>(P + 8 + Size));
    if (std::memcmp(&File[P], "fmt ", 4) == 0) {
      W.Format = Body;
      HasFormat = true;
    } else if (std::memcmp(&File[P], "data", 4) == 0) {
      W.Data = Body;
      HasData = true;
    }
    P += 8 + Size + (Size & 1);
  }
  W.Valid = HasFormat && HasData;
  return W;
}

class RipperWindow : public ::testing::Test {
 protected:
  RipperWindow()
      : Spec(ripperscene::RipperDisc()), Image(cddatest::WriteDiscImage(Folder.Path().string(), "disc", Spec)) {
    ripperscene::UseImage(Image);
    if (Hooks.Handle() != nullptr) Hooks.TestSetImage(0, Image.CuePath.c_str());
    ClearSettings();
    InitializeDiscGrab();
    // Tests answer the format chooser themselves.
    SetAcmFormatChooser({});
    std::filesystem::create_directory(OutFolder());
  }
  ~RipperWindow() override { SetAcmFormatChooser({}); }

  static void ClearSettings() {
    TRegistry R;
    R.DeleteKey(RipperKey);
  }

  TCDMainForm* Open() {
    Form = ripperscene::OpenMainWindow(Env.App(), Env.Clock);
    Driver = std::make_unique<formstest::FormDriver>(Form);
    return Form;
  }
  TListBox* List() const { return Form->GetList(); }
  std::string OutFolder() const { return Folder.File("out"); }
  std::string OutFile(const char* Name) const { return OutFolder() + "/" + Name; }
  // Selects exactly the given lines (from 0), as a user clicking with Ctrl held.
  void SelectLines(const std::vector<int>& Lines) {
    List()->UserClickItem(Lines.at(0));
    for (std::size_t I = 1; I < Lines.size(); ++I) List()->UserClickItem(Lines[I], true);
    Env.Pump();
  }
  // The image's bytes of track Index (from 0).
  std::vector<BYTE> Slice(int Index) const {
    return Image.Slice(Image.Starts[static_cast<std::size_t>(Index)], Spec.Tracks[static_cast<std::size_t>(Index)].Frames);
  }
  // Pumps the window and the copy's threads, the clock going on in 70 ms steps, until
  // Done or 20 s have passed.
  bool PumpUntil(const std::function<bool()>& Done) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Done()) {
      if (std::chrono::steady_clock::now() > Deadline) return false;
      Env.Advance(70);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  testsupport::TempDir Folder;
  cddatest::DiscSpec Spec;
  cddatest::DiscImage Image;
  cdtest::CddaHooks Hooks;
  formstest::FormsTestEnvironment Env;
  TCDMainForm* Form = nullptr;
  std::unique_ptr<formstest::FormDriver> Driver;
};

// Where the pictures go: $AURALUX_TEST_OUTPUT/ripper, else <build>/test-output/ripper.
inline std::filesystem::path PictureFolder() {
  const char* Env = std::getenv("AURALUX_TEST_OUTPUT");
  std::filesystem::path Folder = Env && *Env ? std::filesystem::path(Env) : std::filesystem::path(AURALUX_TEST_OUTPUT_DEFAULT);
  Folder /= "ripper";
  std::filesystem::create_directories(Folder);
  return Folder;
}

}  // namespace rippertest
