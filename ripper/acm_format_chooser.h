#pragma once
// TMMACM: what the compression manager offers (present, version, counts) and its format
// chooser run from a window. Made on the GUI thread; ChooseFormat runs there too.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/mm_object.h"
#include "platform/acm/msacm.h"

enum class TMMACMEnumFormats { efAll, efInput, efOutput, efConvert, efSuggest, efRestrict };

// The manager's information texts, shown once when a TMMACM is made without it.
inline constexpr const char* AcmMissingText =
    "The Audio Compression Manager (ACM) is not installed on this system. Most features of this application will "
    "not be available.";
inline constexpr const char* AcmTooOldText =
    "This application requires Version 2.00 or greater of the Audio Compression Manager (ACM). The version "
    "installed on this system is Version %u.%.02u. Most features of this application will not be available.";
inline constexpr const char* AcmDefaultTitle = "Select...";

class TMMACM : public TMMNonVisualComponent {
 public:
  explicit TMMACM(TComponent* AOwner);
  std::string ClassName() const override { return "TMMACM"; }

  bool GetACMPresent() const { return acmPresent_; }
  DWORD GetVersion() const { return version_; }
  std::int32_t GetNumDrivers() const { return numDrivers_; }
  std::int32_t GetNumCodecs() const { return numCodecs_; }
  std::int32_t GetNumConverters() const { return numConverters_; }
  std::int32_t GetNumFilters() const { return numFilters_; }
  std::int32_t GetMaxFormatSize() const { return maxFormatSize_; }
  TMMACMEnumFormats GetEnumFormats() const { return enumFormats_; }
  void SetEnumFormats(TMMACMEnumFormats Value) { enumFormats_ = Value; }
  const std::string& GetTitle() const { return title_; }
  void SetTitle(const std::string& Value) { title_ = Value; }

  // Runs the chooser, starting from Format when given, titled Title when not empty. True
  // with the chosen format in Format(); false when the user cancelled or the manager is
  // missing. A chooser that fails twice raises EMMACMError "acmFormatChoose failed with
  // error <n>".
  bool ChooseFormat(const WAVEFORMATEX* Format, const std::string& Title);
  // The chosen format record (18 bytes and its extra bytes); empty before a choice.
  std::vector<BYTE> ChosenFormat() const;

 private:
  bool acmPresent_ = false;
  DWORD version_ = 0;
  std::int32_t numDrivers_ = 0;
  std::int32_t numCodecs_ = 0;
  std::int32_t numConverters_ = 0;
  std::int32_t numFilters_ = 0;
  std::int32_t maxFormatSize_ = 0;
  std::int32_t maxFilterSize_ = 0;
  TMMACMEnumFormats enumFormats_ = TMMACMEnumFormats::efAll;
  std::string title_ = AcmDefaultTitle;
  std::vector<BYTE> formatBuffer_;
  bool chosen_ = false;
};
