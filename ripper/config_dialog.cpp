/*
 * Builds the Options dialog's controls in code and moves the main window's reader settings in and
 * out of them. FormShow loads the device type, copy mode, block count and ignore-speed switch from
 * the reader, and the CD-Text switch from the main window, each time the dialog shows. FormClose
 * writes them back only when the dialog ends with OK. The block-count edit and its up-down are
 * kept in step by two handlers. TypedBlockCount turns whatever text is in the edit into a count
 * within MinBlockCount..MaxBlockCount.
 */
#include "ripper/config_dialog.h"

#include <algorithm>
#include <charconv>

#include "media/cd_reader.h"
#include "media/cd_reader_types.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/form_building.h"
#include "platform/forms/number_edit.h"
#include "ripper/cd_main_form.h"

// Leading spaces are skipped, the digits are read as a long long, and text after them is ignored,
// so "12ab" gives 12. A leading '+' or no digit at all, as in "abc", gives the clamped Fallback,
// and "0" gives MinBlockCount.
int TypedBlockCount(const std::string& Text, int Fallback) {
  const char* First = Text.data();
  const char* Last = First + Text.size();
  while (First < Last && *First == ' ') ++First;
  long long Value = 0;
  const auto Result = std::from_chars(First, Last, Value);
  // On overflow from_chars leaves Value at 0, so the first character tells the sign:
  // "-99999999999999999999" gives MinBlockCount, and the same digits without the minus give
  // MaxBlockCount.
  if (Result.ec == std::errc::result_out_of_range) return Value < 0 || *First == '-' ? MinBlockCount : MaxBlockCount;
  if (Result.ec != std::errc() || Result.ptr == First) return std::clamp(Fallback, MinBlockCount, MaxBlockCount);
  return static_cast<int>(std::clamp<long long>(Value, MinBlockCount, MaxBlockCount));
}

TConfigDlg::TConfigDlg(TComponent* AOwner, TCDMainForm* Main) : TForm(AOwner), main_(Main) {
  SetUpDialog(*this, "ConfigDlg", "Options", 372, 330);

  auto* Pages = Place<TPageControl>(this, this, "PageControl1", 8, 8, 356, 276);
  auto* General = Make<TTabSheet>(this, "TabSheet1");
  General->SetCaption("General");
  General->SetPageControl(Pages);

  PlaceCaptioned<TLabel>(this, General, "Label1", "Device &Name: ", 10, 12, 120, 16);
  edDeviceName = Place<TEdit>(this, General, "edDeviceName", 10, 30, 330, 22);
  edDeviceName->SetReadOnly(true);
  PlaceCaptioned<TLabel>(this, General, "Label2", "Drive &Type: ", 10, 60, 120, 16);
  comboDeviceType = Place<TComboBox>(this, General, "comboDeviceType", 10, 78, 160, 22);
  comboDeviceType->SetStyle(TComboBoxStyle::csDropDownList);
  PlaceCaptioned<TLabel>(this, General, "Label3", "&Block count", 190, 60, 120, 16);
  edBlockCount = Place<TMMNumberEdit>(this, General, "edBlockCount", 190, 78, 50, 22);
  edBlockCount->SetMaxLength(4);
  edBlockCount->SetMinValue(MinBlockCount);
  edBlockCount->SetMaxValue(MaxBlockCount);
  edBlockCount->OnExit = [this](TObject*) { edBlockCountExit(); };
  spinBlockcount = Place<TUpDown>(this, General, "spinBlockcount", 240, 78, 17, 22);
  spinBlockcount->SetMin(MinBlockCount);
  spinBlockcount->SetMax(MaxBlockCount);
  spinBlockcount->OnChange = [this](TObject*) { spinBlockcountChange(); };
  radioCopyMode = PlaceCaptioned<TRadioGroup>(this, General, "radioCopyMode", " Copy Mode ", 10, 110, 200, 96);
  // The item order is the copy-mode index that FormShow and FormClose cast to and from
  // TMMCDCopyMode.
  for (const char* Mode : {"&Normal", "&Burst-Copy", "&Sectorsynchronization"}) radioCopyMode->Items().Add(Mode);
  ckbIgnoreSpeed = PlaceCaptioned<TCheckBox>(this, General, "ckbIgnoreSpeed", "Ignore Speed", 10, 214, 160, 20);
  ckbReadCDText = PlaceCaptioned<TCheckBox>(this, General, "ckbReadCDText", "Read CD-Text", 180, 214, 160, 20);

  auto* Ok = PlaceCaptioned<TButton>(this, this, "btnOK", "OK", 196, 294, 80, 26);
  Ok->SetDefault(true);
  Ok->SetModalResult(mrOk);
  auto* Cancel = PlaceCaptioned<TButton>(this, this, "btnCancel", "Cancel", 284, 294, 80, 26);
  Cancel->SetCancel(true);
  Cancel->SetModalResult(mrCancel);

  OnShow = [this](TObject*) { FormShow(); };
  OnClose = [this](TObject*, TCloseAction& Action) { FormClose(Action); };
}

void TConfigDlg::FormShow() {
  const TMMCDReader& Reader = *main_->GetReader();
  comboDeviceType->Items().Clear();
  // The list is refilled in enum order on every show, so an item's index equals its TCDDeviceType
  // value; the SetItemIndex below and FormClose's cast rely on that.
  for (int T = 0; T < CDDeviceTypeCount; ++T) comboDeviceType->Items().Add(CDDeviceTypeName(static_cast<TCDDeviceType>(T)));
  comboDeviceType->SetItemIndex(static_cast<int>(Reader.GetDeviceType()));
  radioCopyMode->SetItemIndex(static_cast<int>(Reader.GetCopyMode()));
  // A stored count outside the range is clamped, so the up-down and the edit start with the same
  // value.
  const int Blocks = std::clamp(Reader.GetBlockCount(), MinBlockCount, MaxBlockCount);
  spinBlockcount->SetPosition(Blocks);
  edBlockCount->SetValue(Blocks);
  edDeviceName->SetText("<" + Reader.GetDriveLetter() + ":>  " + Reader.GetDeviceName());
  ckbIgnoreSpeed->SetChecked(Reader.GetIgnoreSpeed());
  ckbReadCDText->SetChecked(main_->GetUseCDText());
}

void TConfigDlg::FormClose(TCloseAction&) {
  // Cancel, or any other close, leaves the reader and the CD-Text switch as they were.
  if (GetModalResult() != mrOk) return;
  TMMCDReader& Reader = *main_->GetReader();
  // What is typed counts, also when OK was pressed without leaving the edit.
  const int Blocks = TypedBlockCount(edBlockCount->GetText(), spinBlockcount->GetPosition());
  // An index of -1 (nothing chosen) leaves the reader's type or mode unchanged.
  if (comboDeviceType->GetItemIndex() >= 0) Reader.SetDeviceType(static_cast<TCDDeviceType>(comboDeviceType->GetItemIndex()));
  if (radioCopyMode->GetItemIndex() >= 0) Reader.SetCopyMode(static_cast<TMMCDCopyMode>(radioCopyMode->GetItemIndex()));
  Reader.SetBlockCount(Blocks);
  Reader.SetIgnoreSpeed(ckbIgnoreSpeed->GetChecked());
  main_->SetUseCDText(ckbReadCDText->GetChecked());
}

// Each up-down step writes into the edit; the way back happens only when the edit loses focus.
void TConfigDlg::spinBlockcountChange() { edBlockCount->SetValue(spinBlockcount->GetPosition()); }

void TConfigDlg::edBlockCountExit() {
  // Text that is no number falls back to the up-down's own position, so the pair agrees once the
  // edit is left.
  spinBlockcount->SetPosition(TypedBlockCount(edBlockCount->GetText(), spinBlockcount->GetPosition()));
}
