/*
 * Tests loading and saving the plug-in's settings in the registry-style store. Every test starts
 * and ends with the settings key deleted. A test either writes values straight in with the
 * plugintest helpers or goes through SaveSettings, then checks what LoadSettings reads back. The
 * cases cover first-run seeding, tolerant reading of odd stored values, the volume's round trip
 * through the effect engine's gain, when the window position is saved, and a store that cannot be
 * reached.
 */
#include "plugin/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win/registry.h"
#include "plugin/effect_engine.h"
#include "plugin/plugin_messages.h"
#include "plugin/stored_settings.h"
#include "support/temp_dir.h"

namespace {

using plugintest::OpenSettingsKey;
using plugintest::StoredDword;

// Values written straight into the store; a failed write fails the test.
void PutDword(HKEY Key, const char* Name, std::int32_t Value) { ASSERT_TRUE(plugintest::PutDword(Key, Name, Value)); }
// ASSERT_TRUE inside a void helper returns from the helper only, so the test goes on after a
// failed write.
void PutString(HKEY Key, const char* Name, const std::string& Text) {
  ASSERT_TRUE(plugintest::PutString(Key, Name, Text));
}

// The "Skin File" subkey is deleted before the settings key, as RegDeleteKey removes a key only
// once it has no subkeys. A key that cannot be opened means there is nothing to clear.
void ClearStore() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  RegDeleteKey(key, "Skin File");
  RegCloseKey(key);
  RegDeleteKey(HKEY_LOCAL_MACHINE, kSettingsKey);
}

class Settings : public ::testing::Test {
 protected:
  // Clearing before each test, as well as after, keeps a failed or interrupted test from leaving
  // values that the next test would read.
  void SetUp() override { ClearStore(); }
  void TearDown() override {
    ClearStore();
    SetPluginMessageHandler({});
  }
};

// The first load finds no key, so it writes the Normal sliders, Boosted 0, window 0,0 and state 2,
// and creates no skin subkey. A second load finds the key, so FirstRun is false.
TEST_F(Settings, FirstRunSeedsTheKeyWithNormalAndAShownWindowAtTheOrigin) {
  TPluginSettings settings;
  ASSERT_TRUE(LoadSettings(settings));
  EXPECT_TRUE(settings.FirstRun);
  EXPECT_EQ(kNormalValues, settings.Sliders);
  for (int i = 0; i < kParameterCount; ++i) EXPECT_EQ(kNormalValues[i], StoredDword(kParameterNames[i])) << kParameterNames[i];
  EXPECT_EQ(0, StoredDword("Boosted"));
  EXPECT_EQ(0, StoredDword("Window X"));
  EXPECT_EQ(0, StoredDword("Window Y"));
  EXPECT_EQ(2, StoredDword("Window State"));
  HKEY skin = nullptr;
  EXPECT_NE(ERROR_SUCCESS, RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ploverix\\Vivifier\\Version 017\\Skin File",
                                        0, KEY_READ, &skin));

  TPluginSettings again;
  ASSERT_TRUE(LoadSettings(again));
  EXPECT_FALSE(again.FirstRun);
}

// Reading goes on past a foreign value and matches names without regard to case. Numbers out of
// range are held to their limits, and a value of the wrong type leaves the default. The skin path
// is read from the default value of the "Skin File" subkey.
TEST_F(Settings, AnExistingKeyIsReadTolerantly) {
  HKEY key = OpenSettingsKey();
  PutString(key, "A Foreign Value", "placed first, must not end the reading");
  PutDword(key, "volume", 60);            // names are found without regard to case
  PutDword(key, "Harm Bass", 250);        // held to 100
  PutDword(key, "Drum Bass", -5);         // held to 0
  PutString(key, "Ambience", "40");       // not a number value: the default stays
  PutDword(key, "Ambience Range", 70);
  PutDword(key, "Boosted", 1);
  PutDword(key, "Window X", -100);
  PutDword(key, "Window Y", 40);
  PutDword(key, "Window State", 9);       // held to 2
  HKEY skin = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(key, "Skin File", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &skin, nullptr));
  PutString(skin, nullptr, "/home/me/skins/blue.bmp");
  RegCloseKey(skin);
  RegCloseKey(key);

  TPluginSettings settings;
  ASSERT_TRUE(LoadSettings(settings));
  EXPECT_FALSE(settings.FirstRun);
  const TParameterValues expected = {60, 100, 50, 0, 50, 100, 50, 50, 0, 70};
  EXPECT_EQ(expected, settings.Sliders);
  EXPECT_TRUE(settings.Boosted);
  EXPECT_EQ(-100, settings.WindowX);
  EXPECT_EQ(40, settings.WindowY);
  EXPECT_EQ(kWindowShown, settings.WindowState);
  EXPECT_EQ("/home/me/skins/blue.bmp", settings.SkinFile);
}

// The stored volume is taken from the engine's gain, not from the slider. Each slider step from 0
// to 100 must therefore come back unchanged through the slider-to-gain-to-slider conversion, over
// two sessions, with no drift.
TEST_F(Settings, TheStoredVolumeSurvivesSessionsAtEveryStep) {
  for (int v = 0; v <= 100; ++v) {
    EffectEngine engine;
    TPluginSettings settings;
    settings.Sliders[0] = v;
    for (int session = 0; session < 2; ++session) {
      ApplySliders(engine, settings.Sliders);
      ASSERT_TRUE(SaveSettings(settings, engine.GetVolume()));
      ASSERT_TRUE(LoadSettings(settings));
    }
    ASSERT_EQ(v, settings.Sliders[0]) << "volume slider " << v;
  }
}

TEST_F(Settings, SaveWritesThePositionOnlyForAShownWindow) {
  TPluginSettings settings;
  settings.Sliders = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
  settings.Boosted = true;
  settings.WindowX = 300;
  settings.WindowY = 200;
  settings.SkinFile = "/srv/skins/röt.bmp";
  // The gain that slider 10 gives, so the volume saved matches Sliders[0].
  ASSERT_TRUE(SaveSettings(settings, DbToGain(SliderToDb(10))));
  TPluginSettings loaded;
  ASSERT_TRUE(LoadSettings(loaded));
  EXPECT_EQ(settings.Sliders, loaded.Sliders);
  EXPECT_TRUE(loaded.Boosted);
  EXPECT_EQ(300, loaded.WindowX);
  EXPECT_EQ(200, loaded.WindowY);
  EXPECT_EQ(settings.SkinFile, loaded.SkinFile);

  // A hidden window's position is not written: 999 is dropped and 300 stays. A gain of 1.0 reads
  // back as slider 50, and an empty skin path reads back empty.
  settings.WindowState = kWindowHidden;
  settings.WindowX = 999;
  settings.SkinFile.clear();
  ASSERT_TRUE(SaveSettings(settings, 1.0));
  ASSERT_TRUE(LoadSettings(loaded));
  EXPECT_EQ(kWindowHidden, loaded.WindowState);
  EXPECT_EQ(300, loaded.WindowX) << "a hidden window keeps its last shown place";
  EXPECT_EQ(50, loaded.Sliders[0]) << "Volume comes from the engine, not the slider";
  EXPECT_EQ("", loaded.SkinFile);
}

// The config folder is pointed under a plain file, so the store cannot be made there. Load and
// save both fail, yet one error message is shown in all. The slider the test set to 7 is replaced
// by the built-in Normal values.
TEST_F(Settings, AnInaccessibleStoreSaysSoAndKeepsTheBuiltInValues) {
  testsupport::TempDir dir;
  std::ofstream(dir.File("plain-file")) << "x";
  const std::string saved = std::getenv("AURALUX_CONFIG_DIR");
  ::setenv("AURALUX_CONFIG_DIR", (dir.File("plain-file") + "/store").c_str(), 1);
  std::vector<std::string> shown;
  SetPluginMessageHandler([&](const std::string& Text, const std::string& Caption, TPluginMessageKind Kind) {
    shown.push_back(Caption + "|" + Text);
    EXPECT_EQ(TPluginMessageKind::pmError, Kind);
    return true;
  });
  TPluginSettings settings;
  settings.Sliders[3] = 7;
  EXPECT_FALSE(LoadSettings(settings));
  EXPECT_FALSE(SaveSettings(settings, 1.0));
  ::setenv("AURALUX_CONFIG_DIR", saved.c_str(), 1);
  EXPECT_EQ(std::vector<std::string>{"Error...|Can't access registry information..."}, shown);
  EXPECT_EQ(kNormalValues, settings.Sliders);
}

}  // namespace
