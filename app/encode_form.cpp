/*
 * Gives the WAV to MP3 window its name, caption, and 440 by 300 bounds at the origin.
 */
#include "app/encode_form.h"

TfEncode::TfEncode(TComponent* AOwner) : TForm(AOwner) {
  SetName("fEncode");
  SetCaption("Wave to Mp3 file ");
  SetBounds(0, 0, 440, 300);
}
