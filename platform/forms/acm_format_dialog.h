#pragma once
// The compression manager's format chooser as a Qt dialog: a format tag ("Format:"), then
// the formats of that tag ("Attributes:"), OK and Cancel. It lists the formats the
// manager enumerates under the request's restriction and, of those, only the ones the
// program can make (its Offer test: the ripper offers what it can convert CD audio into).
//
// GUI thread only. Under the offscreen platform nobody can answer it: running it there
// stops the process with its title, as the forms layer's other Qt services do.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "platform/acm/msacm.h"

class QComboBox;

using TAcmFormatOffer = std::function<bool(const WAVEFORMATEX& Format)>;

class TAcmFormatDialog : public QDialog {
 public:
  TAcmFormatDialog(const ACMFORMATCHOOSE& Request, TAcmFormatOffer Offer, QWidget* Parent = nullptr);

  // The tags listed, and the formats listed under the tag selected now (their names).
  std::vector<std::string> TagNames() const;
  std::vector<std::string> FormatNames() const;
  void SelectTag(int Index);
  void SelectFormat(int Index);
  // The format selected now (18 bytes and its extra bytes); empty when none is.
  std::vector<BYTE> SelectedFormat() const;

 private:
  struct TEntry {
    std::string Name;
    std::vector<BYTE> Format;
  };
  struct TTag {
    DWORD Tag = 0;
    std::string Name;
    std::vector<TEntry> Formats;
  };
  void Enumerate(const ACMFORMATCHOOSE& Request, const TAcmFormatOffer& Offer);
  void FillFormats();
  void SelectInitial(const WAVEFORMATEX* Format);

  std::vector<TTag> tags_;
  QComboBox* tagCombo_ = nullptr;
  QComboBox* formatCombo_ = nullptr;
};

// Installs the dialog as the manager's format chooser (acmFormatChoose).
void InstallAcmFormatDialog(TAcmFormatOffer Offer);
