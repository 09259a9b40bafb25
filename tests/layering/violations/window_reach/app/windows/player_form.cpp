/*
 * Play starts playback by starting main_'s wave output device directly.
 */
#include "app/windows/player_form.h"

void TFrmWavFile::Play() { main_.MMWaveOut1->StartDevice(); }
