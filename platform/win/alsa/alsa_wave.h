#pragma once
// Test hook of the ALSA backend: one more PCM (by ALSA name, "null" in the tests) after the
// cards, as the last device of both directions. Call it before the first device query.
#include <string>

void AlsaWaveAddPcmForTest(const std::string& PcmName);
