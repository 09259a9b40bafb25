// Forms and the application: closing, modal runs, the exception box, the main queue.
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/driver/form_driver.h"
#include "platform/forms/form.h"
#include "platform/vcl/exceptions.h"
#include "platform/win/messages.h"

namespace {

using formstest::FailuresOf;
using formstest::FormDriver;
using formstest::FormsTestEnvironment;
using ::testing::HasSubstr;

// A dialog as the windows build theirs: controls placed in the constructor.
class TOptionsDialog : public TForm {
 public:
  // The names and flags set here are what the scripts and assertions below rely on: Return presses
  // the default OK button and Escape the cancel button.
  explicit TOptionsDialog(TComponent* AOwner) : TForm(AOwner) {
    SetName("ConfigDlg");
    SetCaption("Options");
    SetBorderStyle(TBorderStyle::bsDialog);
    SetPosition(TPosition::poScreenCenter);
    edName = new TEdit(this);
    edName->SetName("edDeviceName");
    edName->SetParent(this);
    auto* ok = new TButton(this);
    ok->SetName("btnOK");
    ok->SetCaption("OK");
    ok->SetDefault(true);
    ok->SetModalResult(mrOk);
    ok->SetParent(this);
    auto* cancel = new TButton(this);
    cancel->SetName("btnCancel");
    cancel->SetCaption("Cancel");
    cancel->SetCancel(true);
    cancel->SetModalResult(mrCancel);
    cancel->SetParent(this);
    // This records the modal result as it stands when OnClose runs, so a test can check what
    // closed the dialog.
    OnClose = [this](TObject*, TCloseAction&) { closedWith = GetModalResult(); };
  }
  TEdit* edName;
  TModalResult closedWith = mrNone;
};

TEST(Forms, ApplicationKeepsFormsInCreationOrderAndTheFirstIsMain) {
  FormsTestEnvironment env;
  std::vector<std::string> created;
  auto* main = env.App()->CreateForm<TForm>();
  auto* second = env.App()->CreateForm<TOptionsDialog>();
  ASSERT_EQ(2, env.App()->FormCount());
  EXPECT_EQ(main, env.App()->Forms(0));
  EXPECT_EQ(second, env.App()->Forms(1));
  EXPECT_EQ(main, env.App()->GetMainForm());
  // FindControl ignores case and returns only a control of the wanted kind.
  EXPECT_EQ(second->edName, FindControl<TEdit>(second, "EDDEVICENAME")) << "names compare without regard to case";
  EXPECT_EQ(nullptr, FindControl<TButton>(second, "edDeviceName")) << "of the wanted kind only";
}

TEST(Forms, AFormWhoseConstructorRaisesLeavesTheApplicationsList) {
  FormsTestEnvironment env;
  auto* first = env.App()->CreateForm<TOptionsDialog>();
  // The second dialog's constructor sets the name "ConfigDlg" again and throws. The application
  // keeps only the first dialog.
  EXPECT_THROW(env.App()->CreateForm<TOptionsDialog>(), Exception) << "a second form of the same name";
  ASSERT_EQ(1, env.App()->FormCount());
  EXPECT_EQ(first, env.App()->Forms(0));
}

TEST(Forms, ModalRunEndsThroughTheButtonsModalResultAndRunsOnClose) {
  FormsTestEnvironment env;
  auto* dialog = env.App()->CreateForm<TOptionsDialog>();
  // The script is registered under "configdlg" but matches the form "ConfigDlg", so the form name
  // is matched without regard to case.
  env.Modal.Script("configdlg", [](TForm& f) {
    FormDriver d(&f);
    d.Type("edDeviceName", "<D:>  disc");
    // Return presses the default button, whose modal result mrOk ends the run.
    d.PressReturn();
  });
  EXPECT_EQ(mrOk, dialog->ShowModal());
  EXPECT_EQ(mrOk, dialog->closedWith);
  EXPECT_EQ("<D:>  disc", dialog->edName->GetText());
  EXPECT_FALSE(dialog->GetVisible());
  EXPECT_FALSE(dialog->IsModal());

  // A second ShowModal needs a new script. Escape ends this one with the cancel button's mrCancel.
  env.Modal.Script("ConfigDlg", [](TForm& f) { FormDriver(&f).PressEscape(); });
  EXPECT_EQ(mrCancel, dialog->ShowModal());
}

TEST(Forms, ModalRunThatCloseQueryRefusesStaysOpenAndFailsTheScript) {
  FormsTestEnvironment env;
  auto* dialog = env.App()->CreateForm<TOptionsDialog>();
  dialog->OnCloseQuery = [](TObject*, bool& CanClose) { CanClose = false; };
  env.Modal.Script("ConfigDlg", [](TForm& f) { FormDriver(&f).Click("btnOK"); });
  // OnCloseQuery refuses, so the OK click cannot close the dialog, and the fake reports the window
  // left open.
  EXPECT_THAT(FailuresOf([&] { dialog->ShowModal(); }), HasSubstr("left the modal window open"));
}

TEST(Forms, ShowModalWithoutAScriptFailsAtOnceAndAVisibleFormCannotGoModal) {
  FormsTestEnvironment env;
  auto* dialog = env.App()->CreateForm<TOptionsDialog>();
  TModalResult result = mrOk;
  EXPECT_THAT(FailuresOf([&] { result = dialog->ShowModal(); }), HasSubstr("ShowModal of \"ConfigDlg\" (Options)"));
  // Without a script, the failure names the form and its caption, and ShowModal answers mrCancel.
  EXPECT_EQ(mrCancel, result);
  dialog->Show();
  // A form that is already visible cannot be shown modally.
  EXPECT_THROW(dialog->ShowModal(), EInvalidOperation);
}

// The first form created is the main one, so closing this second form cannot end the program.
TEST(Forms, CloseAsksCloseQueryThenOnCloseWhoseActionDecides) {
  FormsTestEnvironment env;
  env.App()->CreateForm<TForm>();
  auto* form = env.App()->CreateForm<TForm>();
  bool allow = false;
  TCloseAction action = TCloseAction::caHide;
  std::string log;
  form->OnCloseQuery = [&](TObject*, bool& CanClose) {
    log += "query ";
    CanClose = allow;
  };
  form->OnClose = [&](TObject*, TCloseAction& Action) {
    log += "close ";
    Action = action;
  };
  form->OnHide = [&](TObject*) { log += "hide "; };
  form->Show();
  // With allow false, only OnCloseQuery runs.
  form->Close();
  EXPECT_EQ("query ", log);
  EXPECT_TRUE(form->GetVisible());
  allow = true;
  // With caNone, OnClose runs but the form stays visible.
  action = TCloseAction::caNone;
  form->Close();
  EXPECT_TRUE(form->GetVisible());
  action = TCloseAction::caHide;
  form->Close();
  // Each of the three Close calls is traced in order: the refused one, the caNone one, and the
  // caHide one that fires OnHide.
  EXPECT_EQ("query query close query close hide ", log);
  EXPECT_FALSE(form->GetVisible());
  EXPECT_FALSE(env.App()->GetTerminated()) << "only the main form ends the program";
}

TEST(Forms, ClosingTheMainFormEndsTheApplication) {
  FormsTestEnvironment env;
  auto* main = env.App()->CreateForm<TForm>();
  main->Show();
  main->Close();
  EXPECT_TRUE(env.App()->GetTerminated());
}

// Every form takes the window system's close request to itself and hides; none of them may
// hold up the end of the program's run when the main form closes (a logout's termination
// signal closes it the same way).
TEST(Forms, ClosingTheMainFormEndsTheRunWhileOtherWindowsShow) {
  FormsTestEnvironment env;
  auto* main = env.App()->CreateForm<TForm>();
  auto* other = env.App()->CreateForm<TForm>();
  auto* another = env.App()->CreateForm<TForm>();
  other->Show();
  another->Show();
  bool stuck = false;
  // The close is queued to run once Run has started the loop. After 10 s, a watchdog marks the run
  // as stuck and exits the loop with 1, so a hang fails the test instead of blocking it.
  QTimer::singleShot(0, [main] { main->Close(); });
  QTimer::singleShot(10000, [&stuck] {
    stuck = true;
    QCoreApplication::exit(1);
  });
  env.App()->Run();
  EXPECT_FALSE(stuck);
  EXPECT_TRUE(env.App()->GetTerminated());
}

TEST(Forms, OnCreateRunsOnceAfterTheConstructorAndOnShowOnEveryShowing) {
  FormsTestEnvironment env;
  struct TCounting : TForm {
    explicit TCounting(TComponent* Owner) : TForm(Owner) {
      OnCreate = [this](TObject*) { ++creates; };
      OnShow = [this](TObject*) { ++shows; };
    }
    int creates = 0, shows = 0;
  };
  auto* form = env.App()->CreateForm<TCounting>();
  // OnCreate is still counted only once, even with this explicit AfterConstruction after
  // CreateForm.
  form->AfterConstruction();
  form->Show();
  form->Show();
  form->Hide();
  form->Show();
  EXPECT_EQ(1, form->creates);
  // The second Show of a visible form fires nothing. After Hide, showing it again counts as a
  // second showing.
  EXPECT_EQ(2, form->shows);
}

TEST(Forms, ResizeInCodeFiresOnResizeOncePerNewSize) {
  FormsTestEnvironment env;
  auto* form = env.App()->CreateForm<TForm>();
  int resizes = 0;
  form->OnResize = [&](TObject*) { ++resizes; };
  // The first SetBounds gives a new size. The second only moves the form, and SetWidth(800) is the
  // second new size, so two resizes are counted.
  form->SetBounds(0, 0, 1023, 758);
  form->SetBounds(10, 10, 1023, 758);
  form->SetWidth(800);
  EXPECT_EQ(2, resizes);
  EXPECT_EQ(800, form->GetWidth());
  EXPECT_EQ(10, form->GetLeft());
}

// A window restored at a place stored with a larger screen, or partly over the screen's
// edge, shows whole with its frame, moved as little as it can; one that shows whole stays
// where it was put.
TEST(Forms, AWindowShowsWholeOnTheScreenMovedJustEnough) {
  FormsTestEnvironment env;
  // w and h come from the screen that a form's widget reports.
  const QRect screen = env.App()->CreateForm<TForm>()->Widget()->screen()->geometry();
  const int w = screen.width(), h = screen.height();
  const struct {
    const char* what;
    QRect stored;
    // Where the frame's top-left corner comes, the frame being Frame large.
    std::function<QPoint(QSize Frame)> shown;
  } cases[] = {
      {"whole already", {40, 30, 300, 200}, [](QSize) { return QPoint(40, 30); }},
      {"stored with a larger screen", {w + 700, h + 500, 300, 200},
       [&](QSize F) { return QPoint(w - F.width(), h - F.height()); }},
      {"partly over the right edge", {w - 100, 50, 300, 200}, [&](QSize F) { return QPoint(w - F.width(), 50); }},
      {"partly over the bottom edge", {60, h - 20, 300, 200}, [&](QSize F) { return QPoint(60, h - F.height()); }},
      {"above and left of the screen", {-120, -40, 300, 200}, [](QSize) { return QPoint(0, 0); }},
      {"wider than the screen", {50, 50, w + 100, 200}, [](QSize) { return QPoint(0, 50); }},
  };
  // Expected places depend on the frame size, since the frame includes the window's decorations.
  // For example, a window stored at x = w - 100 with width 300 must come to x = w minus the frame
  // width, with y staying at 50.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* form = env.App()->CreateForm<TForm>();
    form->SetBounds(c.stored.x(), c.stored.y(), c.stored.width(), c.stored.height());
    form->Show();
    env.Pump();
    const QRect frame = form->Widget()->frameGeometry();
    EXPECT_EQ(c.shown(frame.size()), frame.topLeft());
    EXPECT_EQ(frame.topLeft(), QPoint(form->GetLeft(), form->GetTop()));
    EXPECT_EQ(c.stored.size(), QSize(form->GetWidth(), form->GetHeight())) << "its size is kept";
    // Each case's form is freed, so the next case starts from a new form.
    form->Free();
  }
}

TEST(Application, AnEscapedExceptionShowsTheErrorBoxWithAFullStop) {
  FormsTestEnvironment env;
  env.App()->SetTitle("Trackpull");
  auto* form = env.App()->CreateForm<TForm>();
  auto* button = new TButton(form);
  button->SetName("CopyBtn");
  button->SetParent(form);
  button->OnClick = [](TObject*) { throw Exception("Unable to read CD directory"); };
  // The message "...directory" gains a full stop, and the box takes the application's title and
  // the error type.
  env.MessageBoxes.Expect("Unable to read CD directory.");
  FormDriver(form).Click("CopyBtn");
  ASSERT_EQ(1u, env.MessageBoxes.Shown().size());
  EXPECT_EQ("Trackpull", env.MessageBoxes.Shown()[0].Request.Caption);
  EXPECT_EQ(TMsgDlgType::mtError, env.MessageBoxes.Shown()[0].Request.Type);

  // "!" sorts below '.', so no full stop is added to this message.
  button->OnClick = [](TObject*) { throw Exception("Copy done!"); };
  env.MessageBoxes.Expect("Copy done!");
  FormDriver(form).Click("CopyBtn");

  // EAbort shows no box, so the count stays at 2.
  button->OnClick = [](TObject*) { throw EAbort("silent"); };
  FormDriver(form).Click("CopyBtn");
  EXPECT_EQ(2u, env.MessageBoxes.Shown().size()) << "EAbort shows nothing";
}

TEST(Application, AnUnexpectedMessageBoxFailsTheTestAndIsCancelled) {
  FormsTestEnvironment env;
  TModalResult answer = mrNone;
  EXPECT_THAT(FailuresOf([&] { answer = MessageDlg("Delete the Preset: \"Rock\" !", TMsgDlgType::mtInformation, mbYes | mbNo); }),
              HasSubstr("unexpected information message box \"Information\": \"Delete the Preset: \"Rock\" !\""));
  // The unexpected Yes/No box is answered with mrNo, and the failure quotes its type, its default
  // caption and its text.
  EXPECT_EQ(mrNo, answer);
}

TEST(Application, MessageBoxFlagsBecomeButtonsTypeAndAnswer) {
  FormsTestEnvironment env;
  env.MessageBoxes.Expect("Delete ID3 tag from file ?", mrYes);
  // MB_YESNO becomes the Yes and No buttons and MB_ICONQUESTION becomes a confirmation. The
  // scripted mrYes answer comes back as IDYES.
  EXPECT_EQ(IDYES, MessageBox(nullptr, "Delete ID3 tag from file ?", "ID3 tag DELETE !", MB_YESNO | MB_ICONQUESTION));
  const auto& box = env.MessageBoxes.Shown().at(0).Request;
  EXPECT_EQ(unsigned(mbYes | mbNo), box.Buttons);
  EXPECT_EQ(TMsgDlgType::mtConfirmation, box.Type);
  EXPECT_EQ("ID3 tag DELETE !", box.Caption);
}

TEST(Threads, AWorkerPostingToAFormReachesItOnTheGuiThread) {
  FormsTestEnvironment env;
  auto* form = env.App()->CreateForm<TForm>();
  std::vector<LPARAM> received;
  bool onGuiThread = true;
  form->OnMessage = [&](TMessage& m) {
    onGuiThread = onGuiThread && IsGuiThread();
    received.push_back(m.LParam);
  };
  // The message handle is requested on the GUI thread before the worker posts to it.
  form->GetMessageHandle();
  std::thread worker([form] {
    for (LPARAM i = 1; i <= 3; ++i) form->PostMessage(WM_USER + 1, 0, i);
  });
  // After join, nothing has been delivered. Only Pump delivers the three messages, in the order
  // they were posted and on the GUI thread.
  worker.join();
  EXPECT_TRUE(received.empty()) << "nothing runs on the worker";
  env.Pump();
  EXPECT_EQ((std::vector<LPARAM>{1, 2, 3}), received);
  EXPECT_TRUE(onGuiThread);
}

TEST(Threads, AnExceptionOfAWorkerIsShownOnTheGuiThread) {
  FormsTestEnvironment env;
  // The class library adds the full stop after any last character above '.', so a
  // question mark gets one too.
  env.MessageBoxes.Expect("Can't write to file, disk full ?.");
  // The exception is handed over from a worker. It is shown only once the GUI thread pumps.
  std::thread worker([] {
    HandleApplicationException(std::make_exception_ptr(Exception("Can't write to file, disk full ?")));
  });
  worker.join();
  EXPECT_TRUE(env.MessageBoxes.Shown().empty());
  env.Pump();
  EXPECT_EQ(1u, env.MessageBoxes.Shown().size());
}

using ThreadsDeathTest = ::testing::Test;

TEST_F(ThreadsDeathTest, ASetterCalledOffTheGuiThreadStopsTheTestBuild) {
  // The threadsafe style runs the death test in a fresh process, since the statement starts a
  // thread. The regex expects the abort message from the off-thread setter.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        FormsTestEnvironment env;
        auto* form = env.App()->CreateForm<TForm>();
        auto* label = new TLabel(form);
        std::thread([label] { label->SetCaption("from a worker"); }).join();
      },
      "TControl::SetText.* called off the GUI thread");
}

}  // namespace
