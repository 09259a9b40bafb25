#pragma once
// Skins: a ".skn" file of our own format, applied to every window of the program.
//
// The file is text:
//   AURALUX-SKIN 1
//   name: <shown name>
//   @image <file name>        a picture the style sheet names, base64 (PNG) lines up to
//   ...                       the next line "@end"
//   @end
//   @style                    a Qt style sheet up to "@end"; url(skin:<file name>) names
//   ...                       a picture of the skin
//   @end
// Lines before "@style" that begin with '#' are comments.

#include <cstddef>
#include <memory>
#include <string>

#include "platform/vcl/component.h"

class QTemporaryDir;

// The largest style sheet a skin may hold: one this size still starts the program well
// within a second.
inline constexpr std::size_t kLargestStyleSheet = 256u << 10;

class TSkin {
 public:
  // Raises Exception "Cannot load skin \"<file>\": <reason>" when the file is missing, is
  // no regular file (a folder, a pipe), is larger than 16 MiB, holds a style sheet larger than
  // kLargestStyleSheet or is no skin of this format.
  static std::unique_ptr<TSkin> LoadFromFile(const std::string& FileName);
  ~TSkin();
  const std::string& Name() const { return name_; }
  // The style sheet with every url(skin:...) pointing at the unpacked picture.
  const std::string& StyleSheet() const { return styleSheet_; }

 private:
  TSkin();
  std::string name_;
  std::string styleSheet_;
  std::unique_ptr<QTemporaryDir> pictures_;
};

// The skin component of the main window: setting SkinFile loads that skin and paints every
// window of the program with it, those made later too.
class TSkinData : public TComponent {
 public:
  explicit TSkinData(TComponent* AOwner);
  std::string ClassName() const override { return "TSkinData"; }
  const std::string& GetSkinFile() const { return skinFile_; }
  // Loads and applies the skin; a file that does not load raises (see TSkin) and leaves
  // the skin and SkinFile as they were.
  void SetSkinFile(const std::string& FileName);
  bool GetActive() const { return active_; }
  void SetActive(bool Value);

 protected:
  void BeforeDestruction() override;

 private:
  void Apply();
  std::string skinFile_;
  std::unique_ptr<TSkin> skin_;
  bool active_ = true;
};

// The style sheet in force on every window ("" without a skin).
const std::string& CurrentSkinStyleSheet();
