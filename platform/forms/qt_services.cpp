#include "platform/forms/qt_services.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include "platform/forms/application.h"
#include "platform/forms/form.h"
#include "platform/forms/timer.h"
#include "platform/win/paths.h"

namespace {

// Nobody can answer a window on the offscreen platform: stop with what was asked.
void RefuseOffscreen(const char* What, const std::string& Text) {
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) return;
  std::fprintf(stderr, "forms: %s without a scripted answer on the offscreen platform: %s\n", What, Text.c_str());
  std::fflush(stderr);
  std::abort();
}

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// The window a box or dialog serves: it stacks in front of that window. Once the box or
// dialog closed (this object goes after it), that window is made the active one again,
// whatever window the window manager hands the focus to meanwhile: it is where the user was,
// and a box its code opens next serves it too.
class TServedWindow {
 public:
  TServedWindow() {
    if (TForm* Form = Application ? Application->ServedForm() : nullptr) widget_ = Form->Widget();
    owner_ = widget_;
    // A box or dialog waits for the user, so a window of ours that stays on top must not
    // cover it, as it would one owned by a window that does not: it is then owned by the
    // window on top (in front of the served window), and shows in front of that. A window
    // manager keeps a window's dialogs with it in its layer.
    if (!StaysOnTop(widget_))
      for (QWidget* W : QApplication::topLevelWidgets())
        if (W->isVisible() && W->windowType() != Qt::Popup && W->windowType() != Qt::ToolTip &&
            (W->windowFlags() & Qt::WindowStaysOnTopHint))
          owner_ = W;
  }
  ~TServedWindow() {
    if (widget_ && widget_->isVisible()) widget_->activateWindow();
  }
  TServedWindow(const TServedWindow&) = delete;
  TServedWindow& operator=(const TServedWindow&) = delete;
  // The parent of the box or dialog.
  QWidget* Owner() const { return owner_; }

 private:
  // Whether W, or a window that owns it, stays on top.
  static bool StaysOnTop(const QWidget* W) {
    for (; W; W = W->parentWidget() ? W->parentWidget()->window() : nullptr)
      if (W->windowFlags() & Qt::WindowStaysOnTopHint) return true;
    return false;
  }

  QPointer<QWidget> widget_;
  QPointer<QWidget> owner_;
};

std::string Lower(std::string Text) {
  for (char& c : Text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Text;
}

bool EndsWith(const std::string& Text, const std::string& Tail) {
  return Text.size() >= Tail.size() && Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) == 0;
}

// A name of the Parts against Directory (the program folder when empty); empty when
// nothing of that name exists.
std::filesystem::path ResolveName(const std::string& Directory, const std::string& Name) {
  std::string path;
  if (Directory.empty()) {
    path = ResolveProgramPath(Name);
  } else {
    std::string name = Name;
    for (char& c : name)
      if (c == '\\') c = '/';
    path = name.rfind('/', 0) == 0 ? name : Directory + "/" + name;
  }
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {};
  return path;
}

QStringList SplitParameters(const std::string& Parameters) {
  return QString::fromStdString(Parameters).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}  // namespace

TQtServices& QtServices() {
  static TQtServices services;
  return services;
}

std::string QtNameFilter(const TFilterEntry& Entry) {
  std::string description = Entry.Description;
  // A description that carries its own "(*.x;*.y)" loses it: Qt reads the patterns from
  // the last parentheses and wants them separated by blanks.
  if (!description.empty() && description.back() == ')') {
    const auto open = description.rfind('(');
    if (open != std::string::npos) description = description.substr(0, open);
  }
  while (!description.empty() && description.back() == ' ') description.pop_back();
  std::string patterns;
  for (const auto& p : Entry.Patterns) {
    if (!patterns.empty()) patterns += ' ';
    patterns += p;
  }
  return description + " (" + patterns + ")";
}

TShellTarget ClassifyShellTarget(const std::string& Operation, const std::string& File, const std::string& Directory) {
  using K = TShellTarget::TKind;
  const std::string lowerFile = Lower(File);
  const std::string op = Lower(Operation.empty() ? std::string("open") : Operation);
  if (op != "open") return {K::NoVerb, {}};
  if (lowerFile.find("://") != std::string::npos || lowerFile.rfind("mailto:", 0) == 0) return {K::Url, {}};
  if (EndsWith(lowerFile, ".exe")) {
    const std::filesystem::path path = ResolveName(std::string(), File.substr(0, File.size() - 4));
    return path.empty() ? TShellTarget{K::Missing, {}} : TShellTarget{K::Program, path.string()};
  }
  const std::filesystem::path path = ResolveName(Directory, File);
  if (path.empty()) return {K::Missing, {}};
  std::error_code ec;
  const bool program = std::filesystem::is_regular_file(path, ec) && !path.filename().has_extension() &&
                       ::access(path.c_str(), X_OK) == 0;
  return {program ? K::Program : K::Document, path.string()};
}

void PrepareMessageBox(QMessageBox& Box, const TMessageBoxRequest& Request) {
  Box.setWindowTitle(Q(Request.Caption.empty() && Application ? Application->GetTitle() : Request.Caption));
  Box.setText(Q(Request.Text));
  switch (Request.Type) {
    case TMsgDlgType::mtWarning: Box.setIcon(QMessageBox::Warning); break;
    case TMsgDlgType::mtError: Box.setIcon(QMessageBox::Critical); break;
    case TMsgDlgType::mtInformation: Box.setIcon(QMessageBox::Information); break;
    case TMsgDlgType::mtConfirmation: Box.setIcon(QMessageBox::Question); break;
    case TMsgDlgType::mtCustom: break;
  }
  const std::pair<TMsgDlgBtn, QMessageBox::StandardButton> map[] = {
      {mbYes, QMessageBox::Yes},     {mbNo, QMessageBox::No},       {mbOK, QMessageBox::Ok},
      {mbCancel, QMessageBox::Cancel}, {mbAbort, QMessageBox::Abort}, {mbRetry, QMessageBox::Retry},
      {mbIgnore, QMessageBox::Ignore}};
  QMessageBox::StandardButtons buttons;
  for (const auto& [b, q] : map)
    if (Request.Buttons & b) buttons |= q;
  Box.setStandardButtons(buttons);
  for (const auto& [b, q] : map)
    if ((Request.DefaultButton & Request.Buttons) == b) Box.setDefaultButton(q);
}

TModalResult TQtServices::ShowMessageBox(const TMessageBoxRequest& Request) {
  RefuseOffscreen("message box", Request.Caption + ": " + Request.Text);
  const TServedWindow served;
  QMessageBox box(served.Owner());
  PrepareMessageBox(box, Request);
  switch (box.exec()) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    case QMessageBox::Abort: return mrAbort;
    case QMessageBox::Retry: return mrRetry;
    case QMessageBox::Ignore: return mrIgnore;
    default: return mrCancel;
  }
}

std::optional<TFileDialogAnswer> TQtServices::RunFileDialog(const TFileDialogRequest& Request) {
  RefuseOffscreen("file dialog", Request.Title);
  const TServedWindow served;
  QFileDialog dialog(served.Owner());
  dialog.setWindowTitle(Q(Request.Title));
  dialog.setDirectory(Q(Request.InitialDir));
  QStringList filters;
  for (const auto& f : Request.Filters) filters << Q(QtNameFilter(f));
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    const int index = std::clamp(Request.FilterIndex, 1, static_cast<int>(filters.size())) - 1;
    dialog.selectNameFilter(filters.at(index));
  }
  if (Request.Kind == TFileDialogKind::fdSave) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog object asks about a file that is there once its default extension is on
    // the name (TOpenDialog::Execute); this dialog would ask about the name as typed.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(Request.MultiSelect ? QFileDialog::ExistingFiles
                                           : (Request.FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
  }
  if (!Request.FileName.empty()) dialog.selectFile(Q(Request.FileName));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  TFileDialogAnswer answer;
  for (const QString& f : dialog.selectedFiles()) answer.Files.push_back(QDir::toNativeSeparators(f).toStdString());
  answer.FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  if (answer.FilterIndex < 1) answer.FilterIndex = 1;
  if (answer.Files.empty()) return std::nullopt;
  return answer;
}

std::optional<std::string> TQtServices::RunFolderDialog(const std::string& Caption, const std::string& StartFolder) {
  RefuseOffscreen("folder dialog", Caption);
  const TServedWindow served;
  const QString folder = QFileDialog::getExistingDirectory(served.Owner(), Q(Caption), Q(StartFolder));
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdString();
}

std::optional<TColor> TQtServices::RunColorDialog(TColor Initial) {
  RefuseOffscreen("colour dialog", "");
  const TServedWindow served;
  const QColor c = QColorDialog::getColor(ColorToQColor(Initial), served.Owner());
  if (!c.isValid()) return std::nullopt;
  return QColorToColor(c);
}

void TQtServices::RunModal(TForm& Form) {
  RefuseOffscreen("modal window", Form.GetName() + " \"" + Form.GetCaption() + "\"");
  QEventLoop loop;
  modalLoops_[&Form] = &loop;
  if (!Form.EndModalRequested()) loop.exec();
  modalLoops_.erase(&Form);
}

void TQtServices::ModalResultChanged(TForm& Form) {
  // The modal loop looks once the handler that set the result has returned.
  TForm* form = &Form;
  QMetaObject::invokeMethod(
      qApp,
      [this, form] {
        auto it = modalLoops_.find(form);
        if (it == modalLoops_.end()) return;
        if (form->EndModalRequested() || (Application && Application->GetTerminated())) it->second->quit();
      },
      Qt::QueuedConnection);
}

int TQtServices::Execute(HWND, const std::string& Operation, const std::string& File, const std::string& Parameters,
                         const std::string& Directory, int) {
  RefuseOffscreen("shell command", Operation + " " + File);
  constexpr int kDone = 42;
  constexpr int kFileNotFound = 2;
  constexpr int kNoAssociation = 31;
  const TShellTarget target = ClassifyShellTarget(Operation, File, Directory);
  switch (target.Kind) {
    case TShellTarget::TKind::NoVerb: return kNoAssociation;
    case TShellTarget::TKind::Missing: return kFileNotFound;
    case TShellTarget::TKind::Url: return QDesktopServices::openUrl(QUrl(Q(File))) ? kDone : kNoAssociation;
    case TShellTarget::TKind::Program: {
      const std::filesystem::path path = target.Path;
      return QProcess::startDetached(Q(path.string()), SplitParameters(Parameters), Q(path.parent_path().string()))
                 ? kDone
                 : kFileNotFound;
    }
    case TShellTarget::TKind::Document:
      return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(target.Path))) ? kDone : kNoAssociation;
  }
  return kNoAssociation;
}

void TQtServices::SetCursor(TCursor Cursor) {
  if (cursorOverridden_) QApplication::restoreOverrideCursor();
  cursorOverridden_ = false;
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (Cursor) {
    case TCursor::crDefault: return;
    case TCursor::crHourGlass: shape = Qt::WaitCursor; break;
    case TCursor::crArrow: shape = Qt::ArrowCursor; break;
    case TCursor::crHandPoint: shape = Qt::PointingHandCursor; break;
    case TCursor::crSizeWE: shape = Qt::SizeHorCursor; break;
  }
  QApplication::setOverrideCursor(QCursor(shape));
  cursorOverridden_ = true;
}

std::uint64_t TQtServices::NowMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TQtServices::StartTimer(TTimer* Timer, unsigned IntervalMs) {
  QTimer*& t = timers_[Timer];
  if (!t) {
    t = new QTimer();
    QObject::connect(t, &QTimer::timeout, t, [Timer] { Timer->Fire(); });
  }
  t->start(static_cast<int>(IntervalMs));
}

void TQtServices::StopTimer(TTimer* Timer) {
  auto it = timers_.find(Timer);
  if (it == timers_.end()) return;
  it->second->stop();
  delete it->second;
  timers_.erase(it);
}
