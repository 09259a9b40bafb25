#pragma once
// Turning a BE_CONFIG record into the settings of a LAME encoder context.

#include <lame/lame.h>

#include "outside/include/mp3_encoder_api.h"

struct EncoderSetup {
  int Channels = 2;
  bool WritesTagFrame = false;
};

// Applies the record to a fresh context and initialises it. The stream is encoded at the
// input rate unless the extended record asks for another output rate; a rate the MPEG
// formats do not have is refused rather than silently resampled, since callers describe the
// output with the rate they asked for. BE_ERR_SUCCESSFUL with Setup filled, or the refusal.
BE_ERR ConfigureEncoder(lame_t Lame, const BE_CONFIG& Config, EncoderSetup& Setup);
