/*
 * Loads a skin file into a TSkin and puts the active skin's style sheet on the whole application.
 * LoadFromFile reads the text, unpacks each base64 picture into the skin's own temporary folder
 * and rewrites every url(skin:name) to that picture's path, so the pictures last as long as the
 * TSkin. TSkinData owns one TSkin. Its Apply copies the sheet into g_styleSheet and marks itself
 * g_current, and ApplyToApplication hands the sheet to qApp.
 */
#include "platform/forms/skin.h"

#include <cctype>
#include <sstream>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QTemporaryDir>

#include "platform/forms/control.h"
#include "platform/vcl/exceptions.h"
#include "platform/win/regular_file.h"

namespace {

std::string g_styleSheet;
TSkinData* g_current = nullptr;

// Strips trailing carriage returns, spaces and tabs, and leading spaces and tabs, so CRLF files
// and indented lines still match their keywords.
std::string Trim(std::string Text) {
  while (!Text.empty() && (Text.back() == '\r' || Text.back() == ' ' || Text.back() == '\t')) Text.pop_back();
  std::size_t i = 0;
  while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t')) ++i;
  return Text.substr(i);
}

// Picture names are plain file names: no folders, nothing hidden.
bool SafePictureName(const std::string& Name) {
  // Allows only letters, digits, '.', '_' and '-', with no leading dot, so filePath() stays inside
  // the temporary folder.
  if (Name.empty() || Name.front() == '.') return false;
  for (char c : Name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

// The sheet goes on the application, where Qt parses it once and every window, shown or
// not, made before or after, finds it; a sheet per window would be parsed per window.
void ApplyToApplication() {
  if (!qApp) return;
  const QString sheet = QString::fromStdString(g_styleSheet);
  // An unchanged sheet is not set again, so Qt does not parse it again.
  if (qApp->styleSheet() != sheet) qApp->setStyleSheet(sheet);
}

}  // namespace

TSkin::TSkin() = default;
TSkin::~TSkin() = default;

std::unique_ptr<TSkin> TSkin::LoadFromFile(const std::string& FileName) {
  auto fail = [&](const std::string& Reason) -> std::unique_ptr<TSkin> {
    throw Exception("Cannot load skin \"" + FileName + "\": " + Reason);
  };
  // Skins are a few kilobytes; anything past the limit is no skin of ours.
  constexpr std::size_t kLargestSkin = 16u << 20;
  std::string text;
  const int fd = OpenRegularFile(FileName.c_str(), O_RDONLY);
  if (fd < 0) return fail("the file cannot be read");
  for (char buffer[65536];;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Stops at end of file, on an error, or at a chunk that would pass 16 MiB; the file is closed
    // before either failure is raised.
    if (n <= 0 || text.size() + static_cast<std::size_t>(n) > kLargestSkin) {
      ::close(fd);
      if (n < 0) return fail("the file cannot be read");
      if (n > 0) return fail("the file is too large");
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || Trim(line) != "AURALUX-SKIN 1") return fail("not a skin file");
  std::unique_ptr<TSkin> skin(new TSkin());
  skin->pictures_ = std::make_unique<QTemporaryDir>();
  if (!skin->pictures_->isValid()) return fail("no room to unpack its pictures");
  std::string style;
  bool haveStyle = false;
  while (std::getline(in, line)) {
    const std::string t = Trim(line);
    // Blank and '#' lines are skipped only between sections; inside @image or @style they are
    // data.
    if (t.empty() || t.front() == '#') continue;
    if (t.rfind("name:", 0) == 0) {
      skin->name_ = Trim(t.substr(5));
    } else if (t.rfind("@image ", 0) == 0) {
      const std::string name = Trim(t.substr(7));
      if (!SafePictureName(name)) return fail("bad picture name \"" + name + "\"");
      QByteArray base64;
      bool ended = false;
      // The trimmed lines up to '@end' are joined, so a picture may be wrapped at any width.
      while (std::getline(in, line)) {
        const std::string data = Trim(line);
        if (data == "@end") {
          ended = true;
          break;
        }
        base64 += QByteArray::fromStdString(data);
      }
      if (!ended) return fail("picture \"" + name + "\" has no @end");
      // Any stray character fails the whole picture instead of being skipped.
      const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
      if (!decoded) return fail("picture \"" + name + "\" is not base64");
      QFile out(skin->pictures_->filePath(QString::fromStdString(name)));
      if (!out.open(QIODevice::WriteOnly) || out.write(*decoded) != decoded.decoded.size())
        return fail("picture \"" + name + "\" cannot be unpacked");
    } else if (t == "@style") {
      bool ended = false;
      while (std::getline(in, line)) {
        if (Trim(line) == "@end") {
          ended = true;
          break;
        }
        // Style lines keep their spacing, and several @style sections are joined into one sheet.
        style += line + "\n";
      }
      if (!ended) return fail("the style has no @end");
      haveStyle = true;
    } else {
      return fail("unknown line \"" + t + "\"");
    }
  }
  if (!haveStyle) return fail("no @style section");
  // Every widget of every window is matched against every rule of the sheet, so its size,
  // not the file's, is what a start pays for; the shipped sheets are a few kilobytes.
  if (style.size() > kLargestStyleSheet) return fail("the style sheet is larger than " + std::to_string(kLargestStyleSheet >> 10) + " KiB");
  const std::string prefix = "url(skin:";
  std::string resolved;
  // For example, 'a{image:url(skin:knob.png)}' becomes 'a{image:url(FOLDER/knob.png)}', where
  // FOLDER is the temporary folder, and the text around it is copied unchanged; the name ends at
  // the next ')'.
  for (std::size_t pos = 0;;) {
    const std::size_t at = style.find(prefix, pos);
    if (at == std::string::npos) {
      resolved += style.substr(pos);
      break;
    }
    const std::size_t close = style.find(')', at);
    if (close == std::string::npos) return fail("an url( is not closed");
    const std::string name = style.substr(at + prefix.size(), close - at - prefix.size());
    const QString path = skin->pictures_->filePath(QString::fromStdString(name));
    // Every picture is unpacked before this pass, so its @image section may stand anywhere in the
    // file.
    if (!SafePictureName(name) || !QFile::exists(path)) return fail("the style names a missing picture \"" + name + "\"");
    resolved += style.substr(pos, at - pos) + "url(" + QDir::fromNativeSeparators(path).toStdString() + ")";
    pos = close + 1;
  }
  skin->styleSheet_ = resolved;
  return skin;
}

TSkinData::TSkinData(TComponent* AOwner) : TComponent(AOwner) {}

void TSkinData::BeforeDestruction() {
  // Only the component that applied last clears the sheet.
  if (g_current == this) {
    g_current = nullptr;
    g_styleSheet.clear();
    ApplyToApplication();
  }
  TComponent::BeforeDestruction();
}

void TSkinData::SetSkinFile(const std::string& FileName) {
  FORMS_GUI_ONLY();
  // Loading first means a throw leaves skin_, skinFile_ and the sheet as they were.
  auto skin = TSkin::LoadFromFile(FileName);
  skin_ = std::move(skin);
  skinFile_ = FileName;
  Apply();
}

void TSkinData::SetActive(bool Value) { StoreAndShow(active_, Value, [this] { Apply(); }); }

void TSkinData::Apply() {
  g_current = this;
  // An inactive component, or one with no skin, applies the empty sheet, which removes the skin
  // from every window.
  g_styleSheet = active_ && skin_ ? skin_->StyleSheet() : std::string();
  ApplyToApplication();
}

const std::string& CurrentSkinStyleSheet() { return g_styleSheet; }
