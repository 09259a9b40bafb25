/*
 * Play starts the wave output device reached through the member main_.
 */
#include "app/player_form.h"

void TFrmWavFile::Play() { main_.MMWaveOut1->StartDevice(); }
