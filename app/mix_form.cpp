/*
 * Builds the centred dialog "Play List". It holds a six-column radio group for the cross-over
 * time, running from 0 ms to 10 sec, and an audio-file open dialog that lets several files be
 * picked at once.
 */
#include "app/mix_form.h"

#include "app/form_building.h"

#include "platform/forms/controls_groups.h"
#include "platform/forms/dialogs.h"

TfMix::TfMix(TComponent* AOwner) : TForm(AOwner) {
  SetName("fMix");
  SetCaption("Play List");
  SetBorderStyle(TBorderStyle::bsDialog);
  SetPosition(TPosition::poScreenCenter);
  SetBounds(0, 0, 420, 400);
  RadioGroup1 = Place<TRadioGroup>(this, this, "RadioGroup1", 8, 330, 404, 56);
  RadioGroup1->SetCaption("  Cross over time  ");
  RadioGroup1->SetColumns(6);
  for (const char* Item : {"0 ms", "2 sec", "4 sec", "6 sec", "8 sec", "10 sec"}) RadioGroup1->Items().Add(Item);
  // Index 4 is "8 sec", the time chosen when the dialog opens.
  RadioGroup1->SetItemIndex(4);
  OpenDialog = Make<TOpenDialog>(this, "OpenDialog");
  OpenDialog->SetFilter(
      "All Audio Files (*.wav;*.mp?;*.atx)|*.wav;*.mp2;*.mp3;*.atx|Wave Files (*.wav)|*.wav|MPEG Audio Files "
      "(*.mp?)|*.mp2;*.mp3;|Antex MPEG Files (*.atx)|*.atx");
  OpenDialog->SetOptions(OpenDialog->GetOptions() | ofAllowMultiSelect);
}
