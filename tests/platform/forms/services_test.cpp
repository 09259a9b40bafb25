// Dialog objects, the timer's clock and the shell, over the test fakes.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "platform/forms/dialogs.h"
#include "platform/forms/wave_dialogs.h"
#include "platform/forms/driver/form_driver.h"
#include "platform/forms/qt_services.h"
#include "platform/forms/timer.h"
#include "platform/vcl/exceptions.h"
#include "platform/win/scoped_home.h"
#include "support/temp_dir.h"

namespace {

using formstest::FormsTestEnvironment;

// The filter alternates description and pattern list. The trailing "Dangling" has no pattern list
// and is dropped, leaving 2 entries. QtNameFilter replaces the last parentheses with the entry's
// real patterns joined by blanks, so "*.mp?" becomes "*.mp2 *.mp3".
TEST(DialogFilter, ClassLibraryFiltersSplitIntoDescriptionsAndPatterns) {
  const auto entries = ParseDialogFilter(
      "All Audio Files (*.wav;*.mp?;*.atx)|*.wav;*.mp2;*.mp3;*.atx|MPEG Audio Files (*.mp?)|*.mp2;*.mp3;|Dangling");
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("All Audio Files (*.wav;*.mp?;*.atx)", entries[0].Description);
  EXPECT_EQ((std::vector<std::string>{"*.wav", "*.mp2", "*.mp3", "*.atx"}), entries[0].Patterns);
  EXPECT_EQ((std::vector<std::string>{"*.mp2", "*.mp3"}), entries[1].Patterns) << "the empty pattern after ';' is dropped";
  EXPECT_EQ("All Audio Files (*.wav *.mp2 *.mp3 *.atx)", QtNameFilter(entries[0]))
      << "Qt reads blank-separated patterns from the last parentheses";
  // An empty filter gives no entries instead of one empty one.
  EXPECT_TRUE(ParseDialogFilter("").empty());
}

// There are three scripted answers. "/rips/Album" comes back with filter index 2 ("All Files") and
// still gets ".wav" appended. A name already ending in .wav is kept as it is. A cancel returns
// false and leaves the last name.
TEST(FileDialogs, OkKeepsTheNamesWithTheDefaultExtensionAndCancelChangesNothing) {
  FormsTestEnvironment env;
  auto* form = env.App()->CreateForm<TForm>();
  auto* save = new TSaveDialog(form);
  save->SetFileName("Track");
  save->SetDefaultExt("wav");
  save->SetFilter("Wave-Files (*.wav)|*.wav|All Files (*.*)|*.*");
  save->SetOptions(ofOverwritePrompt);
  // The second argument is the filter index the scripted user picks, and it is read back with
  // GetFilterIndex.
  env.Dialogs.ExpectFile(std::vector<std::string>{"/rips/Album"}, 2)
      .ExpectFile(std::vector<std::string>{"/rips/My.Rips/Album.wav"})
      .ExpectFile(std::nullopt);
  ASSERT_TRUE(save->Execute());
  EXPECT_EQ("/rips/Album.wav", save->GetFileName());
  EXPECT_EQ(2, save->GetFilterIndex());
  // Each entry in FileRequests records how the dialog was asked. Here: a save dialog, starting
  // name "Track", and the filter string parsed into its two entries.
  const auto& asked = env.Dialogs.FileRequests().at(0);
  EXPECT_EQ(TFileDialogKind::fdSave, asked.Kind);
  EXPECT_EQ("Track", asked.FileName);
  ASSERT_EQ(2u, asked.Filters.size());
  ASSERT_TRUE(save->Execute());
  EXPECT_EQ("/rips/My.Rips/Album.wav", save->GetFileName()) << "a dot in a folder name is no extension";
  EXPECT_FALSE(save->Execute());
  EXPECT_EQ("/rips/My.Rips/Album.wav", save->GetFileName());
}

// The question sees the name that will be written, the default extension added to a name
// typed without one; on no, the dialog shows again with the name as typed.
TEST(FileDialogs, ASaveDialogAsksBeforeItTakesTheNameOfAFileThatIsThere) {
  // Each case scripts the first dialog to return folder/typed. A question is scripted only when an
  // answer is given, and a second, cancelled dialog only when nothing should be chosen.
  FormsTestEnvironment env;
  testsupport::TempDir dir;
  const std::string folder = dir.Path().string(), victim = dir.File("victim.wav");
  std::ofstream(victim) << "mine";
  std::filesystem::create_directory(dir.File("folder.wav"));
  std::filesystem::create_directory_symlink(dir.File("folder.wav"), dir.File("link.wav"));
  const std::string question = "The file " + victim + " is already there.\n\nReplace it?";
  // Trace: "victim" gets .wav appended, finds victim.wav and asks. "folder" and "link" name a
  // directory and a link to one, so nothing is asked. With options 0 nothing is asked even though
  // the file exists.
  const struct {
    const char* typed;
    TOpenOptions options;
    std::optional<TModalResult> answer;  // to the question, when it comes
    std::string chosen;                  // empty: Execute ends with cancel
  } cases[] = {
      {"victim", ofOverwritePrompt, mrYes, victim},
      {"victim", ofOverwritePrompt, mrNo, ""},
      {"victim.wav", ofOverwritePrompt, mrNo, ""},
      {"new", ofOverwritePrompt, std::nullopt, dir.File("new.wav")},
      {"folder", ofOverwritePrompt, std::nullopt, dir.File("folder.wav")},
      // A link leads the write to a folder: nothing to replace there either.
      {"link", ofOverwritePrompt, std::nullopt, dir.File("link.wav")},
      {"victim", 0, std::nullopt, victim},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.options ? " asking" : " not asking"));
    // A new dialog for each case, so each Execute starts without the previous case's name.
    auto* save = new TSaveDialog(env.App());
    save->SetDefaultExt("wav");
    save->SetOptions(c.options);
    // The scripted answer is the name as typed, in the temporary folder, without an extension.
    env.Dialogs.ExpectFile(std::vector<std::string>{folder + "/" + c.typed});
    if (c.answer) env.MessageBoxes.Expect(question, *c.answer);
    if (c.chosen.empty()) env.Dialogs.ExpectFile(std::nullopt);
    EXPECT_EQ(!c.chosen.empty(), save->Execute());
    EXPECT_EQ(c.chosen, save->GetFileName());
    env.Dialogs.VerifyDone();
    env.MessageBoxes.VerifyDone();
    // After No, the dialog shows again with the name as the user typed it, not with the .wav
    // appended, in the same folder. The question had No as its default.
    if (c.answer == mrNo) {
      EXPECT_EQ(c.typed, env.Dialogs.FileRequests().back().FileName);
      EXPECT_EQ(folder, env.Dialogs.FileRequests().back().InitialDir);
      EXPECT_EQ(TMsgDlgBtn::mbNo, env.MessageBoxes.Shown().back().Request.DefaultButton) << "keeping is the default";
    }
  }
  // victim.wav exists and ofOverwritePrompt is set, yet only one dialog is scripted and no box. An
  // open dialog must return true without asking.
  auto* open = new TOpenDialog(env.App());
  open->SetOptions(ofOverwritePrompt);
  env.Dialogs.ExpectFile(std::vector<std::string>{victim});
  EXPECT_TRUE(open->Execute()) << "an open dialog asks nothing";
}

// The open dialog's device is never set, and the test expects -1 for it. The save dialog's
// DefaultExt is never set, so "/rec/take" stays without an extension.
TEST(FileDialogs, WaveDialogsAskForAPreviewOnTheirDeviceAndKeepTheirState) {
  FormsTestEnvironment env;
  auto* open = new TMMWaveOpenDialog(env.App());
  auto* save = new TMMWaveSaveDialog(env.App());
  save->SetDeviceID(2);
  save->SetTitle("Save Wave File as");
  save->SetFilter("Wave-Files(*.wav)|*.wav");
  env.Dialogs.ExpectFile(std::vector<std::string>{"/m/a.mp3"}).ExpectFile(std::vector<std::string>{"/rec/take"});
  ASSERT_TRUE(open->Execute());
  ASSERT_TRUE(save->Execute());
  // These are references into FileRequests(), used only in the loop below, before the plain
  // dialog's Execute adds a third request.
  const struct {
    const TFileDialogRequest& asked;
    TFileDialogKind kind;
    int device;
  } cases[] = {{env.Dialogs.FileRequests().at(0), TFileDialogKind::fdOpen, -1},
               {env.Dialogs.FileRequests().at(1), TFileDialogKind::fdSave, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.kind, c.asked.Kind);
    EXPECT_TRUE(c.asked.Preview);
    EXPECT_EQ(c.device, c.asked.PreviewDeviceID);
  }
  EXPECT_EQ("Save Wave File as", env.Dialogs.FileRequests().at(1).Title);
  EXPECT_EQ("/m/a.mp3", open->GetFileName());
  EXPECT_EQ("/rec/take", save->GetFileName());
  EXPECT_EQ(2, save->GetDeviceID());

  auto* plain = new TOpenDialog(env.App());
  env.Dialogs.ExpectFile(std::nullopt);
  EXPECT_FALSE(plain->Execute());
  EXPECT_FALSE(env.Dialogs.FileRequests().at(2).Preview) << "the class library's own dialogs offer no preview";
}

// All three names are kept in order, and GetFileName returns the first.
TEST(FileDialogs, MultipleSelectionKeepsEveryName) {
  FormsTestEnvironment env;
  auto* open = new TOpenDialog(env.App());
  open->SetOptions(ofAllowMultiSelect | ofFileMustExist);
  env.Dialogs.ExpectFile(std::vector<std::string>{"/m/a.mp3", "/m/b.wav", "/m/c.mp2"});
  ASSERT_TRUE(open->Execute());
  EXPECT_EQ(3u, open->GetFiles().size());
  EXPECT_EQ("/m/a.mp3", open->GetFileName());
  EXPECT_TRUE(env.Dialogs.FileRequests().at(0).MultiSelect);
}

// The scripted call returns true and writes the chosen folder back into folder. The request's
// second field holds the starting folder. With no script left, the call is reported as a test
// failure that FailuresOf catches. It returns false and leaves folder unchanged.
TEST(FileDialogs, AFolderDialogStartsInTheGivenFolderAndAnUnscriptedOneFails) {
  FormsTestEnvironment env;
  std::string folder = "/music";
  env.Dialogs.ExpectFolder(std::string("/music/new"));
  EXPECT_TRUE(SelectDirectory("Folder", "", folder));
  EXPECT_EQ("/music/new", folder);
  EXPECT_EQ("/music", env.Dialogs.FolderRequests().at(0).second);
  bool chosen = true;
  EXPECT_NE("", formstest::FailuresOf([&] { chosen = SelectDirectory("Folder", "", folder); }));
  EXPECT_FALSE(chosen);
  EXPECT_EQ("/music/new", folder);
}

// Trace: fast fires every 150 ms, at 150, 300, 450 and 600. slow fires once at 500 and then
// disables itself. Ticks come out in time order, so s500 falls between f450 and f600.
TEST(Timers, TimersFireInTimeOrderAndFollowEnabledAndInterval) {
  FormsTestEnvironment env;
  auto* fast = new TTimer(env.App());
  auto* slow = new TTimer(env.App());
  fast->SetInterval(150);
  slow->SetInterval(500);
  std::string log;
  fast->OnTimer = [&](TObject*) { log += "f" + std::to_string(env.Clock.NowMs()) + " "; };
  slow->OnTimer = [&](TObject*) {
    log += "s" + std::to_string(env.Clock.NowMs()) + " ";
    slow->SetEnabled(false);  // a one-shot, as a handler makes it
  };
  env.Advance(600);
  EXPECT_EQ("f150 f300 f450 s500 f600 ", log);
  log.clear();
  fast->SetInterval(1000);  // a new interval starts a new period
  // The interval was set at t = 600, so the first tick is due at 1600. After 999 ms the clock
  // stands at 1599 with nothing fired, and one more millisecond fires it.
  env.Advance(999);
  EXPECT_EQ("", log);
  env.Advance(1);
  EXPECT_EQ("f1600 ", log);
  // Off and on again at t = 1600 restarts the period. The repeated SetEnabled(true) must not add a
  // tick, so exactly one comes, at 2600.
  fast->SetEnabled(false);
  fast->SetEnabled(true);
  fast->SetEnabled(true);
  log.clear();
  env.Advance(1000);
  EXPECT_EQ("f2600 ", log);
  // slow stopped itself at 500 and has stayed stopped since.
  EXPECT_FALSE(env.Clock.IsRunning(slow));
}

// The first tick, at 100, throws. Its message reaches a box with a full stop added. The second
// tick, at 200, still runs, so ticks ends at 2.
TEST(Timers, AnExceptionInOnTimerGoesToTheApplicationAndTheTimerRunsOn) {
  FormsTestEnvironment env;
  auto* t = new TTimer(env.App());
  t->SetInterval(100);
  int ticks = 0;
  t->OnTimer = [&](TObject*) {
    if (++ticks == 1) throw Exception("Unable to read CD directory");
  };
  env.MessageBoxes.Expect("Unable to read CD directory.");
  env.Advance(200);
  EXPECT_EQ(2, ticks);
}

// The window-system box names its default by place among its buttons; a place it does not
// have falls back to the first.
TEST(MessageBoxes, TheDefaultFlagNamesAButtonByItsPlace) {
  // Worked cases: YESNO with DEFBUTTON2 gives No. YESNO alone gives Yes, the first button.
  // YESNOCANCEL with DEFBUTTON3 gives Cancel. OK with DEFBUTTON3 names a third place that a
  // one-button box lacks, so it gives OK.
  FormsTestEnvironment env;
  struct TCase {
    UINT Flags;
    TModalResult Answer;
    TMsgDlgButtons Default;
  };
  const TCase cases[] = {{MB_YESNO | MB_DEFBUTTON2, mrNo, mbNo},        {MB_YESNO, mrYes, mbYes},
                         {MB_YESNOCANCEL | MB_DEFBUTTON3, mrCancel, mbCancel},
                         {MB_OKCANCEL | MB_DEFBUTTON2, mrCancel, mbCancel}, {MB_OK | MB_DEFBUTTON3, mrOk, mbOK}};
  for (const TCase& c : cases) {
    env.MessageBoxes.Expect("Overwrite?", c.Answer);
    EXPECT_EQ(c.Answer, MessageBox(nullptr, "Overwrite?", "Save", c.Flags));
    EXPECT_EQ(c.Default, env.MessageBoxes.Shown().back().Request.DefaultButton) << c.Flags;
  }
}

// On the desktop, Enter presses the box's default button.
TEST(MessageBoxes, EnterPressesTheDefaultButton) {
  // A real QMessageBox, built from the request by PrepareMessageBox. Return is sent synchronously,
  // and the clicked button must be the QMessageBox standard button that matches the request's
  // default.
  FormsTestEnvironment env;
  struct TCase {
    TMsgDlgButtons Buttons, Default;
    QMessageBox::StandardButton Pressed;
  };
  const TCase cases[] = {{mbYes | mbNo, mbNo, QMessageBox::No},
                         {mbYes | mbNo, mbYes, QMessageBox::Yes},
                         {mbOK | mbCancel, mbCancel, QMessageBox::Cancel},
                         {mbAbort | mbRetry | mbIgnore, mbRetry, QMessageBox::Retry}};
  for (const TCase& c : cases) {
    QMessageBox box;
    TMessageBoxRequest request;
    request.Text = "Do you really want to delete 'Rock' preset ?";
    request.Type = TMsgDlgType::mtWarning;
    request.Buttons = c.Buttons;
    request.DefaultButton = c.Default;
    PrepareMessageBox(box, request);
    box.show();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &enter);
    // clickedButton() is null when the key pressed nothing, so this is asserted before the
    // comparison.
    ASSERT_NE(nullptr, box.clickedButton());
    EXPECT_EQ(box.button(c.Pressed), box.clickedButton()) << c.Default;
  }
}

// The value set in env.Shell.Result is what ShellExecute returns. The call is recorded with its
// file and show command.
TEST(Shell, ShellExecuteGoesToTheShellServiceWithItsArguments) {
  FormsTestEnvironment env;
  env.Shell.Result = 2;
  EXPECT_EQ(2, ShellExecute(nullptr, "open", "discgrab.exe", "", "", SW_SHOWNORMAL));
  ASSERT_EQ(1u, env.Shell.Calls.size());
  EXPECT_EQ("discgrab.exe", env.Shell.Calls[0].File);
  EXPECT_EQ(SW_SHOWNORMAL, env.Shell.Calls[0].ShowCmd);
}

// Real files are made in a temporary folder, with ScopedHome given that folder. URLs are
// recognised by scheme whatever the case, even with no operation. "DISCGRAB.exe" finds the
// executable "discgrab". Backslashes and case still find Help/Sonobrite.html. A relative name is
// found in the given directory. Any operation other than open gives NoVerb with no path.
TEST(Shell, OpenStartsProgramsAndHandsEverythingElseToTheDesktop) {
  testsupport::TempDir dir;
  testsupport::ScopedHome home(dir.Path().string());
  // Every file gets the same shebang content and only the owner's permissions differ. The
  // markedPage case shows that an .html page counts as a document even when it is executable.
  auto file = [&](const std::string& Name, bool Executable) {
    const std::filesystem::path path = dir.Path() / Name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    std::filesystem::permissions(path, Executable ? std::filesystem::perms::owner_all
                                                  : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path.string();
  };
  const std::string ripper = file("discgrab", true);
  const std::string page = file("Help/Sonobrite.html", false);
  const std::string markedPage = file("Stereomix/index.html", true);
  const std::string data = file("notes", false);
  using K = TShellTarget::TKind;
  const struct {
    std::string operation, file, directory;
    K kind;
    std::string path;
  } cases[] = {
      {"open", "https://www.example.org/", "", K::Url, ""},
      {"", "MAILTO:someone@example.org", "", K::Url, ""},
      {"open", "DISCGRAB.exe", "", K::Program, ripper},
      {"open", "missing.exe", "", K::Missing, ""},
      {"open", ripper, "", K::Program, ripper},
      {"open", "help\\sonobrite.HTML", "", K::Document, page},
      {"open", "index.html", dir.Path().string() + "/Stereomix", K::Document, markedPage},
      {"open", markedPage, "", K::Document, markedPage},  // a page stays a page whatever its mode
      {"open", data, "", K::Document, data},
      {"open", dir.Path().string() + "/gone", "", K::Missing, ""},
      {"print", page, "", K::NoVerb, ""},
  };
  for (const auto& c : cases) {
    const TShellTarget target = ClassifyShellTarget(c.operation, c.file, c.directory);
    EXPECT_EQ(c.kind, target.Kind) << c.operation << " " << c.file;
    EXPECT_EQ(c.path, target.Path) << c.operation << " " << c.file;
  }
}

// The second crHourGlass is no change and never reaches the service, so History holds only two
// entries.
TEST(Cursor, TheScreenCursorReachesTheServiceOnlyWhenItChanges) {
  FormsTestEnvironment env;
  Screen->SetCursor(TCursor::crHourGlass);
  Screen->SetCursor(TCursor::crHourGlass);
  Screen->SetCursor(TCursor::crDefault);
  EXPECT_EQ((std::vector<TCursor>{TCursor::crHourGlass, TCursor::crDefault}), env.Cursor.History);
}

}  // namespace
