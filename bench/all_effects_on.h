#pragma once
// The effect plug-in's settings with every effect on, in the settings store the process
// points at (AURALUX_CONFIG_DIR), as the plug-in's first Init reads them.

#include "plugin/settings.h"

inline void StoreAllEffectsOn() {
  TPluginSettings Settings;
  Settings.Sliders = {72, 60, 50, 60, 50, 100, 60, 50, 60, 50};
  Settings.Boosted = true;
  Settings.WindowState = kWindowHidden;
  SaveSettings(Settings, 1.0);
}
