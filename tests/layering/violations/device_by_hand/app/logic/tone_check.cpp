// A run that stops the chain's output itself, through a pointer of its own, and so leaves
// the runs that the output feeds saying they run.
#include "app/logic/audio_chain.h"
#include "engine/wave_out.h"

void EndToneCheck(TAudioChain& Chain) {
  TMMWaveOut* Out = Chain.MMWaveOut1;
  Out->StopDevice();
}
