#pragma once
// A user at the desktop's own save dialog and message boxes, for the programs that run a save
// dialog on an X server: types Typed into the dialog's name field and presses its Save (or
// Open) button, says No to every question, and cancels the dialog when it shows again. Each
// window is answered once, when it shows, and written to standard output as one line:
// "dialog <text of its name field>" or "question <text>" (line breaks written as \n).
#include <cstdio>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace xanswers {

// One line of the program's output: What, a blank, Text with its line breaks as \n.
inline void Say(const char* What, const QString& Text) {
  std::string line = Text.toStdString();
  for (std::string::size_type at = 0; (at = line.find('\n', at)) != std::string::npos; at += 2) line.replace(at, 1, "\\n");
  std::printf("%s %s\n", What, line.c_str());
  std::fflush(stdout);
}

// Answers while it lives.
class TTypedAnswers {
 public:
  explicit TTypedAnswers(const QString& Typed) : typed_(Typed) {
    QObject::connect(&poll_, &QTimer::timeout, [this] { AnswerShown(); });
    poll_.start(50);
  }

 private:
  void AnswerShown() {
    QWidget* shown = QApplication::activeModalWidget();
    if (!shown || !shown->isVisible() || shown == answered_) return;
    answered_ = shown;
    if (auto* box = qobject_cast<QMessageBox*>(shown)) {
      Say("question", box->text());
      box->button(QMessageBox::No)->click();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(shown)) {
      auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      Say("dialog", field ? field->text() : QString());
      if (++dialogs_ > 1 || !field || !buttons) {
        dialog->reject();
        return;
      }
      field->setText(typed_);
      QPushButton* accept = buttons->button(QDialogButtonBox::Save);
      (accept ? accept : buttons->button(QDialogButtonBox::Open))->click();
    }
  }

  QString typed_;
  int dialogs_ = 0;
  QPointer<QWidget> answered_;
  QTimer poll_;
};

}  // namespace xanswers
