#include "ripper/isrc_dialog.h"

#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"

TCDISRCDlg::TCDISRCDlg(TComponent* AOwner) : TForm(AOwner) {
  SetName("CDISRCDlg");
  SetCaption("Read ISRC-Codes");
  SetBorderStyle(TBorderStyle::bsDialog);
  SetFormStyle(TFormStyle::fsStayOnTop);
  SetPosition(TPosition::poScreenCenter);
  SetBounds(0, 0, 300, 110);
  Gauge = new TGauge(this);
  Gauge->SetName("Gauge");
  Gauge->SetBounds(10, 10, 280, 20);
  Gauge->SetCaption("Reading...");
  Gauge->SetParent(this);
  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetBounds(10, 40, 280, 16);
  Label1->SetCaption("---");
  Label1->SetParent(this);
  btnCancel = new TButton(this);
  btnCancel->SetName("btnCancel");
  btnCancel->SetBounds(110, 72, 80, 26);
  btnCancel->SetCaption("Cancel");
  btnCancel->SetParent(this);
  btnCancel->OnClick = [this](TObject*) { btnCancelClick(); };
  OnClose = [this](TObject*, TCloseAction&) { cancelled_ = true; };
}

void TCDISRCDlg::SetProgress(int Percent) { Gauge->SetProgress(Percent); }

void TCDISRCDlg::ShowReading(const std::string& Text) { Label1->SetCaption(Text); }
