/*
 * Gives the MP3 to WAV window its name, caption, and 420 by 220 bounds at the origin.
 */
#include "app/convert_form.h"

TfConvert::TfConvert(TComponent* AOwner) : TForm(AOwner) {
  SetName("fConvert");
  SetCaption("MP3 To Wave file");
  SetBounds(0, 0, 420, 220);
}
