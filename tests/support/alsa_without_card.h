// The sound card layer shown and its default device pointed at a card that isn't there, for
// as long as the object lives: the mapper then falls back to the first device that opens.
// The device list is read once a process, so a test runs what it checks in a process of its own.
#pragma once

#include <fstream>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace testsupport {

class AlsaWithoutCard {
 public:
  AlsaWithoutCard() { std::ofstream(config_) << "pcm.default { type hw card 99 }\n"; }

 private:
  TempDir folder_;
  std::string config_ = folder_.File("asound.conf");
  ScopedEnv alsaConfig_{"ALSA_CONFIG_PATH", config_};
  ScopedEnv shown_{"AURALUX_AUDIO", "alsa"};
};

}  // namespace testsupport
