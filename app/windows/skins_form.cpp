/*
 * Maps the chooser's items to skin files, works out which files to try for a stored skin name, and
 * builds the chooser window. SkinFilesToTry resolves each candidate against the program folder and
 * drops repeats. A click in the chooser hands the item's file to the shared skin component, then
 * stores whatever file that component holds. "Okay" turns the analyzer's background and scale text
 * black and closes the window.
 */
#include "app/windows/skins_form.h"

#include <algorithm>
#include <array>

#include "app/logic/stored_settings.h"
#include "displays/spectrum.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/form_building.h"
#include "platform/forms/skin.h"
#include "platform/win/paths.h"

namespace {

// Items 0 and 11 name the same skin; item 6's name keeps its capitals.
constexpr std::array<const char*, kSkinItemCount> kSkinFiles = {
    "skins\\mxskin56.skn", "skins\\iTunes.skn",   "skins\\macos.skn",    "skins\\mxskin60.skn", "skins\\mxskin24.skn",
    "skins\\mxskin28.skn", "skins\\mxskin29.SKN", "skins\\mxskin30.skn", "skins\\mxskin35.skn", "skins\\mxskin40.skn",
    "skins\\mxskin47.skn", "skins\\mxskin56.skn", "skins\\mxskin59.skn", "skins\\mxskin67.skn"};

}  // namespace

// at() throws std::out_of_range for an Index outside 0..13, so rg_skinClick checks the range
// before it calls this.
const char* SkinFileOfItem(int Index) { return kSkinFiles.at(static_cast<std::size_t>(Index)); }

std::vector<std::string> SkinFilesToTry(const std::string& Stored) {
  std::vector<std::string> Files;
  auto add = [&Files](const std::string& Name) {
    if (Name.empty()) return;
    const std::string Path = ResolveProgramPath(Name);
    // Repeats are judged on resolved paths, so a stored "skins\mxskin56.skn" yields a single
    // entry, because both the skins-folder candidate and the default resolve to the same file.
    if (std::find(Files.begin(), Files.end(), Path) == Files.end()) Files.push_back(Path);
  };
  add(Stored);
  const std::size_t Slash = Stored.find_last_of("/\\");
  // Example: "C:\old\skins\mxskin30.skn" gives FileName "mxskin30.skn", so "skins\mxskin30.skn" is
  // tried next; a name ending in a slash gives an empty FileName, which is skipped.
  const std::string FileName = Slash == std::string::npos ? Stored : Stored.substr(Slash + 1);
  if (!FileName.empty() && FileName != "." && FileName != "..") add("skins\\" + FileName);
  add(kDefaultSkinFile);
  return Files;
}

TfSkins::TfSkins(TComponent* AOwner, const TSkinLinks& Links) : TForm(AOwner), links_(Links) {
  SetUpCentredWindow(*this, "fSkins", "Bars preference", TBorderStyle::bsToolWindow, TFormStyle::fsStayOnTop, 240, 272);
  rg_skin = PlaceCaptioned<TRadioGroup>(this, this, "rg_skin", " Program Skins ", 8, 8, 224, 180);
  rg_skin->SetColumns(2);
  // Captions run "Skin1".."Skin14", so caption N is item N-1 and the file kSkinFiles[N-1].
  for (int I = 1; I <= kSkinItemCount; ++I) rg_skin->Items().Add("Skin" + std::to_string(I));
  rg_skin->SetItemIndex(0);
  rg_skin->OnClick = [this](TObject*) { rg_skinClick(); };
  Button2 = PlaceButton(this, this, "Button2", "Okay", 80, 196, 80, 26, &TfSkins::Button2Click);
  StatusBar1 = Place<TStatusBar>(this, this, "StatusBar1", 0, 230, 240, 20);
  StatusBar1->SetAlign(TAlign::alBottom);
  StatusBar1->SetSimplePanel(true);
  StatusBar1->SetSimpleText("Analyzer Mode");
}

void TfSkins::rg_skinClick() {
  const int Item = rg_skin->GetItemIndex();
  // GetItemIndex is -1 when no item is chosen; nothing is loaded or stored then.
  if (Item < 0 || Item >= kSkinItemCount) return;
  try {
    links_.Skin->SetSkinFile(ResolveProgramPath(SkinFileOfItem(Item)));
  } catch (const std::exception&) {
    // The skin in force stays; so does its name below.
  }
  WriteMainString(storekey::Skin, links_.Skin->GetSkinFile());
}

void TfSkins::Button2Click() {
  links_.Spectrum->SetColor(clBlack);
  links_.Spectrum->SetScaleTextColor(clBlack);
  Close();
}
