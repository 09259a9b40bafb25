#include "app/player_form.h"

#include "app/form_building.h"

#include "app/stored_settings.h"
#include "displays/level.h"
#include "platform/forms/timer.h"

TFrmWavFile::TFrmWavFile(TComponent* AOwner) : TForm(AOwner) {
  SetName("FrmWavFile");
  SetCaption("Mp3 Player and refresher - Wave Recorder and Player ");
  SetBounds(ReadMainInteger(storekey::PlayerLeft, 0), ReadMainInteger(storekey::PlayerTop, 0), 560, 360);
  auto bar = [this](const char* Name, int Left, TMMChannel Channel) {
    auto* L = Place<TMMLevel>(this, this, Name, Left, 10, 16, 300);
    L->SetKind(TMMLevelKind::lkVertical);
    L->SetBitLength(TMMBits::b16Bit);
    L->SetMode(TMMMode::mStereo);
    L->SetChannel(Channel);
    return L;
  };
  MMLevel5 = bar("MMLevel5", 510, TMMChannel::chLeft);
  MMLevel6 = bar("MMLevel6", 530, TMMChannel::chRight);
  wavetimer = Make<TTimer>(this, "wavetimer");
  wavetimer->SetEnabled(false);
}
