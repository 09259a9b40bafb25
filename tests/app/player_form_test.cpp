// The player, refresher and recorder window driven as a user drives it, on generated WAV and
// MP3 files, the virtual devices and the fake clock.
#include "app/player_form.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/stored_settings.h"
#include "app/support/program_fixture.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "media/riff_bytes.h"
#include "media/wave_fixture.h"
#include "outside/mp3enc/encoder_library.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/led_controls.h"
#include "platform/forms/number_edit.h"
#include "support/temp_dir.h"

namespace {

using namespace apptest;
namespace fs = std::filesystem;

// An MP3 of Seconds of a stereo tone at Rate and Kbps, with its Info tag.
void WriteMp3(const std::string& Name, std::uint32_t Rate, std::uint32_t Kbps, double Seconds) {
  mp3test::EncoderLibrary Enc(LAME_ENC_PATH);
  BE_CONFIG Config = mp3test::ExtendedConfig(Rate, BE_MP3_MODE_STEREO, Kbps);
  Config.format.extended.bWriteVBRHeader = -1;
  HBE_STREAM Stream = 0;
  riffbytes::WriteFile(Name, mp3test::EncodeAll(Enc, Config, mp3test::Sine(Rate, 2, Seconds, 1000), Stream));
  EXPECT_EQ(BE_ERR_SUCCESSFUL, Enc.CloseStream(Stream));
  EXPECT_EQ(BE_ERR_SUCCESSFUL, Enc.WriteInfoTag(Stream, Name.c_str()));
}

// The program with the MPEG library in its folder, playing on the silent output with a clock
// the test moves; the player window reached through the program's windows.
class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_symlink(DOREZE32_PATH, folders_.ProgramFolder() + "/doreze32.so");
    fs::create_symlink(LAME_ENC_PATH, folders_.ProgramFolder() + "/lame_enc.so");
    run_ = StartOnSilentOutput();
    player_ = run_->Windows().FrmWavFile;
  }
  void TearDown() override { run_.reset(); }

  TForm1* Main() const { return run_->Main(); }
  formstest::FormDriver Drive() const { return formstest::FormDriver(player_); }

  TProgramFolders folders_;
  testsupport::TempDir dir_;
  std::unique_ptr<TProgramRun> run_;
  TFrmWavFile* player_ = nullptr;
};

TEST_F(Player, FileInformationShowsTheFormatTheFileHas) {
  struct TCase {
    const char* Name;
    std::uint32_t Rate;
    int Bits, Kbps;
    bool Stereo;
    const char* Layer;  // nullptr: no layer shown
  };
  const TCase cases[] = {{"low.wav", 22050, 8, 0, false, nullptr},
                         {"studio.wav", 48000, 16, 0, true, nullptr},
                         {"song.mp3", 44100, 16, 128, true, "III"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = dir_.File(c.Name);
    const std::size_t frames = c.Rate * 3 / 2;  // 1.5 s
    if (c.Kbps) {
      WriteMp3(name, c.Rate, static_cast<std::uint32_t>(c.Kbps), 1.5);
    } else {
      const int channels = c.Stereo ? 2 : 1;
      wavefixture::WriteWav(name, riffbytes::Pcm(static_cast<std::uint16_t>(c.Bits), static_cast<std::uint16_t>(channels), c.Rate),
                            riffbytes::Bytes(frames * static_cast<std::size_t>(channels * c.Bits / 8), 0x80));
    }
    Main()->WavFilePlay->SetFileName(name);
    player_->ShowFileInfo();

    EXPECT_EQ(c.Name, player_->Label34->GetCaption());
    EXPECT_EQ(static_cast<int>(fs::file_size(name) / 1024), player_->MMLEDPanel9->GetValue());
    EXPECT_EQ(static_cast<int>(c.Rate), player_->lab_Srate->GetValue());
    EXPECT_EQ(c.Bits, player_->lab_bit->GetValue());
    EXPECT_EQ(c.Stereo ? TMMLEDModeKind::lmStereo : TMMLEDModeKind::lmMono, player_->MMLEDMode2->GetMode());
    EXPECT_EQ(c.Kbps, player_->mpkbit->GetValue());
    EXPECT_EQ(c.Layer != nullptr, player_->lblLayer2->GetVisible());
    EXPECT_EQ(c.Layer != nullptr, player_->labTperF->GetVisible());
    if (c.Layer) {
      EXPECT_EQ(c.Layer, player_->lblLayer2->GetCaption());
      // 1.5 s of 1152-sample frames, within the encoder's padding.
      EXPECT_NEAR(1.5 * c.Rate / 1152, std::stoi(player_->labTperF->GetCaption()), 3);
    }
    // The loop ends at the file's end: whole seconds in the edit.
    EXPECT_EQ(1, player_->edte1->GetValue());
  }
  // Without a file the format is blank.
  Main()->WavFilePlay->SetFileName("");
  player_->ShowFileInfo();
  EXPECT_EQ(0, player_->lab_Srate->GetValue());
  EXPECT_EQ(0, player_->mpkbit->GetValue());
  EXPECT_FALSE(player_->lblLayer2->GetVisible());
}

}  // namespace
