/*
 * Builds the ISRC reading window in code: a gauge, a label for the text being read, and a Cancel
 * button. Cancel and closing only set the flag GetCancelled returns.
 */
#include "ripper/isrc_dialog.h"

#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/form_building.h"

TCDISRCDlg::TCDISRCDlg(TComponent* AOwner) : TForm(AOwner) {
  SetUpCentredWindow(*this, "CDISRCDlg", "Read ISRC-Codes", TBorderStyle::bsDialog, TFormStyle::fsStayOnTop, 300, 110);
  Gauge = PlaceCaptioned<TGauge>(this, this, "Gauge", "Reading...", 10, 10, 280, 20);
  Label1 = PlaceCaptioned<TLabel>(this, this, "Label1", "---", 10, 40, 280, 16);
  btnCancel = PlaceButton(this, this, "btnCancel", "Cancel", 110, 72, 80, 26, &TCDISRCDlg::btnCancelClick);
  // Closing the window counts as Cancel, so the flag is set whichever way the window is ended.
  OnClose = [this](TObject*, TCloseAction&) { cancelled_ = true; };
}

void TCDISRCDlg::SetProgress(int Percent) { Gauge->SetProgress(Percent); }

void TCDISRCDlg::ShowReading(const std::string& Text) { Label1->SetCaption(Text); }
