/*
 * Builds the compression manager's format chooser dialog. The constructor asks the manager for
 * every format tag, and for the formats matching the request's enumeration restriction. It groups
 * the formats under their tags, keeps only those the Offer test accepts, and drops tags left with
 * none. Changing the tag combo refills the format combo through FillFormats, and SelectInitial
 * picks the request's given format by byte comparison or else the first tag. SelectedFormat maps
 * both combo indexes back to the stored bytes, which the installed chooser returns on OK.
 */
#include "platform/forms/acm_format_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/forms/control.h"

namespace {

constexpr const char* DefaultTitle = "Sound Selection";

// The bytes a format occupies: a PCM format counts only the fixed header and ignores cbSize, while
// any other tag adds cbSize extra bytes after it.
std::size_t FormatSize(const WAVEFORMATEX* Format) {
  return Format->wFormatTag == WAVE_FORMAT_PCM ? sizeof(WAVEFORMATEX) : sizeof(WAVEFORMATEX) + Format->cbSize;
}

BOOL CollectFormat(HACMDRIVERID, ACMFORMATDETAILS* Details, DWORD_PTR Instance, DWORD) {
  auto* Out = reinterpret_cast<std::vector<std::pair<std::string, std::vector<BYTE>>>*>(Instance);
  const BYTE* Bytes = reinterpret_cast<const BYTE*>(Details->pwfx);
  // Clamped to cbwfx so the copy never reads past the buffer the enumeration filled, even when
  // cbSize claims more.
  const std::size_t Size = std::min<std::size_t>(FormatSize(Details->pwfx), Details->cbwfx);
  // The name is taken up to its terminator or the array's end, whichever comes first.
  Out->emplace_back(std::string(Details->szFormat, strnlen(Details->szFormat, sizeof Details->szFormat)),
                    std::vector<BYTE>(Bytes, Bytes + Size));
  // Returning nonzero keeps the enumeration going, so every format is collected.
  return 1;
}

BOOL CollectTag(HACMDRIVERID, ACMFORMATTAGDETAILS* Details, DWORD_PTR Instance, DWORD) {
  auto* Out = reinterpret_cast<std::vector<std::pair<DWORD, std::string>>*>(Instance);
  Out->emplace_back(Details->dwFormatTag,
                    std::string(Details->szFormatTag, strnlen(Details->szFormatTag, sizeof Details->szFormatTag)));
  return 1;
}

}  // namespace

TAcmFormatDialog::TAcmFormatDialog(const ACMFORMATCHOOSE& Request, TAcmFormatOffer Offer, QWidget* Parent)
    : QDialog(Parent) {
  setWindowTitle(QString::fromUtf8(Request.pszTitle && *Request.pszTitle ? Request.pszTitle : DefaultTitle));
  tagCombo_ = new QComboBox(this);
  formatCombo_ = new QComboBox(this);
  formatCombo_->setMinimumContentsLength(28);
  auto* Fields = new QFormLayout;
  Fields->addRow(tr("&Format:"), tagCombo_);
  Fields->addRow(tr("&Attributes:"), formatCombo_);
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Fields);
  Layout->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Connected before any tag is added, so adding the first tag (which makes index 0 current)
  // already fills the format combo.
  connect(tagCombo_, &QComboBox::currentIndexChanged, this, [this] { FillFormats(); });
  Enumerate(Request, Offer);
  for (const TTag& Tag : tags_) tagCombo_->addItem(QString::fromStdString(Tag.Name));
  // The request's format is the initial choice only when the style flag asks for it; otherwise the
  // first tag and its first format are shown.
  const bool FromGiven = (Request.fdwStyle & ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT) && Request.pwfx != nullptr;
  SelectInitial(FromGiven ? Request.pwfx : nullptr);
  // With no tag listed, OK stays disabled and the dialog can only be cancelled.
  Buttons->button(QDialogButtonBox::Ok)->setEnabled(!tags_.empty());
}

void TAcmFormatDialog::Enumerate(const ACMFORMATCHOOSE& Request, const TAcmFormatOffer& Offer) {
  std::vector<std::pair<DWORD, std::string>> Tags;
  ACMFORMATTAGDETAILS TagDetails{};
  TagDetails.cbStruct = sizeof TagDetails;
  acmFormatTagEnum(nullptr, &TagDetails, &CollectTag, reinterpret_cast<DWORD_PTR>(&Tags), 0);

  DWORD Largest = 0;
  acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &Largest);
  // At least the header plus 64 bytes, even when the manager reports a smaller maximum or Largest
  // stays 0.
  std::vector<BYTE> Work(std::max<std::size_t>(Largest, sizeof(WAVEFORMATEX) + 64), 0);
  // The restriction format is copied into the buffer the enumeration reads for fdwEnum's
  // restriction; the copy is clamped to the buffer's size.
  if (Request.pwfxEnum != nullptr)
    std::memcpy(Work.data(), Request.pwfxEnum, std::min(Work.size(), FormatSize(Request.pwfxEnum)));
  std::vector<std::pair<std::string, std::vector<BYTE>>> Formats;
  ACMFORMATDETAILS Details{};
  Details.cbStruct = sizeof Details;
  Details.pwfx = reinterpret_cast<WAVEFORMATEX*>(Work.data());
  Details.cbwfx = static_cast<DWORD>(Work.size());
  acmFormatEnum(nullptr, &Details, &CollectFormat, reinterpret_cast<DWORD_PTR>(&Formats), Request.fdwEnum);

  // Tags keep the manager's order, and so do the formats within each tag.
  for (const auto& [Tag, Name] : Tags) {
    TTag Entry{Tag, Name, {}};
    for (const auto& [FormatName, Bytes] : Formats) {
      const auto* F = reinterpret_cast<const WAVEFORMATEX*>(Bytes.data());
      // An empty Offer accepts every format.
      if (F->wFormatTag != Tag || (Offer && !Offer(*F))) continue;
      Entry.Formats.push_back({FormatName, Bytes});
    }
    if (!Entry.Formats.empty()) tags_.push_back(std::move(Entry));
  }
}

void TAcmFormatDialog::FillFormats() {
  formatCombo_->clear();
  const int Tag = tagCombo_->currentIndex();
  // The tag combo's index is -1 while it is empty, which leaves the format combo empty.
  if (Tag < 0 || Tag >= static_cast<int>(tags_.size())) return;
  for (const TEntry& E : tags_[static_cast<std::size_t>(Tag)].Formats) formatCombo_->addItem(QString::fromStdString(E.Name));
  // A newly chosen tag always starts at its first format; SelectInitial may move it afterwards.
  formatCombo_->setCurrentIndex(0);
}

void TAcmFormatDialog::SelectInitial(const WAVEFORMATEX* Format) {
  if (tags_.empty()) return;
  if (Format != nullptr) {
    const std::size_t Size = FormatSize(Format);
    for (std::size_t T = 0; T < tags_.size(); ++T) {
      for (std::size_t I = 0; I < tags_[T].Formats.size(); ++I) {
        const std::vector<BYTE>& Bytes = tags_[T].Formats[I].Format;
        // Size and content must match exactly, so a format with the same header but different
        // extra bytes is not taken.
        if (Bytes.size() == Size && std::memcmp(Bytes.data(), Format, Size) == 0) {
          SelectTag(static_cast<int>(T));
          SelectFormat(static_cast<int>(I));
          return;
        }
      }
    }
  }
  // With no given format, or none that matched, the first tag and its first format are shown.
  SelectTag(0);
}

std::vector<std::string> TAcmFormatDialog::TagNames() const {
  std::vector<std::string> Names;
  for (const TTag& T : tags_) Names.push_back(T.Name);
  return Names;
}

std::vector<std::string> TAcmFormatDialog::FormatNames() const {
  std::vector<std::string> Names;
  const int Tag = tagCombo_->currentIndex();
  if (Tag < 0 || Tag >= static_cast<int>(tags_.size())) return Names;
  for (const TEntry& E : tags_[static_cast<std::size_t>(Tag)].Formats) Names.push_back(E.Name);
  return Names;
}

void TAcmFormatDialog::SelectTag(int Index) {
  // Setting the index it already has emits no change signal, so the formats are refilled directly
  // in that case.
  if (tagCombo_->currentIndex() == Index)
    FillFormats();
  else
    tagCombo_->setCurrentIndex(Index);
}

void TAcmFormatDialog::SelectFormat(int Index) { formatCombo_->setCurrentIndex(Index); }

std::vector<BYTE> TAcmFormatDialog::SelectedFormat() const {
  const int Tag = tagCombo_->currentIndex();
  const int Format = formatCombo_->currentIndex();
  if (Tag < 0 || Tag >= static_cast<int>(tags_.size())) return {};
  const auto& Formats = tags_[static_cast<std::size_t>(Tag)].Formats;
  // Empty when no format is selected, which callers treat as no choice.
  if (Format < 0 || Format >= static_cast<int>(Formats.size())) return {};
  return Formats[static_cast<std::size_t>(Format)].Format;
}

void InstallAcmFormatDialog(TAcmFormatOffer Offer) {
  SetAcmFormatChooser([Offer](const ACMFORMATCHOOSE& Request) -> std::optional<std::vector<BYTE>> {
    FORMS_GUI_ONLY();
    TAcmFormatDialog Dialog(Request, Offer, HandleToWidget(Request.hwndOwner));
    // Nobody can answer the modal dialog on the offscreen platform, so the process stops and
    // reports the dialog's title instead of waiting in exec.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
      std::fprintf(stderr, "forms: the format chooser \"%s\" without a scripted answer on the offscreen platform\n",
                   Dialog.windowTitle().toLocal8Bit().constData());
      std::fflush(stderr);
      std::abort();
    }
    if (Dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<BYTE> Chosen = Dialog.SelectedFormat();
    // An accepted dialog with nothing selected counts as cancelled.
    if (Chosen.empty()) return std::nullopt;
    return Chosen;
  });
}
