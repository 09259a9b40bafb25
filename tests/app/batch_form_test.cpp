// The batch window driven as a user drives it: tagged MP3 files found in a folder, restored
// into another one (or into their own, or into one that can't take them), the list sorted,
// tags edited and removed, and the window's picture.
#include "app/windows/batch_form.h"

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <filesystem>
#include <set>
#include <thread>

#include <QImage>
#include <gtest/gtest.h>

#include "app/windows/main_form.h"
#include "app/windows/player_form.h"
#include "app/logic/refresh_target.h"
#include "app/support/program_fixture.h"
#include "engine/dsp_plugin.h"
#include "engine/trigger.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "media/file_size_limit.h"
#include "media/id3v1_tag.h"
#include "media/mp3_encoder_blade.h"
#include "media/riff_bytes.h"
#include "media/wave_fixture.h"
#include "outside/mp3enc/encoder_library.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_pictures.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/timer.h"
#include "platform/vcl/date_time.h"
#include "platform/win/paths.h"
#include "platform/win/whole_file_write.h"
#include "support/temp_dir.h"

namespace {

using namespace apptest;
namespace fs = std::filesystem;

// One ID3v1 tag as the tests write and expect it; a Genre of 255 is what a file without a tag
// reads back as.
struct TTagValues {
  const char* Title;
  const char* Artist;
  const char* Album;
  const char* Year;
  const char* Comment;
  int Track;
  int Genre;
};

// A second of a tone in a 128 kbit/s MP3 (at 44.1 kHz in stereo unless Rate and Channels say
// otherwise), with an ID3v1 tag when Tag is given.
void WriteMp3(const std::string& Name, double Hz, const TTagValues* Tag, std::uint32_t Rate = 44100, int Channels = 2) {
  // The encoder library comes from LAME_ENC_PATH; Stream is handed to EncodeAll and must be closed
  // afterwards, which the check below also asserts.
  mp3test::EncoderLibrary Enc(LAME_ENC_PATH);
  HBE_STREAM Stream = 0;
  const auto Mode = Channels == 1 ? BE_MP3_MODE_MONO : BE_MP3_MODE_STEREO;
  // All frames are written before any tag, so the tag saved below follows a complete chain of
  // frames.
  riffbytes::WriteFile(Name, mp3test::EncodeAll(Enc, mp3test::ExtendedConfig(Rate, Mode, 128),
                                                mp3test::Sine(Rate, Channels, 1.0, Hz), Stream));
  EXPECT_EQ(BE_ERR_SUCCESSFUL, Enc.CloseStream(Stream));
  if (!Tag) return;
  TID3v1Tag T;
  // Field numbers as the calls pair them: 1 title, 2 artist, 3 year, 4 album, 5 comment.
  T.SetField(1, Tag->Title);
  T.SetField(2, Tag->Artist);
  T.SetField(4, Tag->Album);
  T.SetField(3, Tag->Year);
  T.SetField(5, Tag->Comment);
  T.SetTrack(Tag->Track);
  T.SetGenreID(Tag->Genre);
  T.SaveToFile(Name);
}

// Distinct tracks and genres per file; genre 17 is the one the window shows as "Rock", and the
// third file has genre 0.
const TTagValues kTags[] = {
    {"Morning", "The Tones", "Sines", "1999", "first", 1, 17},
    {"Noon", "The Tones", "Sines", "2001", "second", 2, 147},
    {"Night", "Other Band", "Squares", "2024", "third", 3, 0},
};

// Direct entries only, by file name; a set, so the order of the directory walk doesn't matter.
std::set<std::string> Names(const std::string& Folder) {
  std::set<std::string> Out;
  for (const auto& E : fs::directory_iterator(Folder)) Out.insert(E.path().filename().string());
  return Out;
}

// The kbit/s of every frame of an MP3 file that ends in an ID3v1 tag; empty when the bytes
// before the tag are not a chain of frames.
std::set<int> FrameRates(const std::string& Name) {
  riffbytes::Bytes Bytes = riffbytes::ReadFile(Name);
  // A file too short to hold a tag gives the empty set.
  if (Bytes.size() < 128) return {};
  // Drops the 128 bytes of the ID3v1 tag so that only frames are parsed.
  Bytes.resize(Bytes.size() - 128);
  std::set<int> Rates;
  // Repeated rates collapse, so a file encoded at one rate gives a one-element set such as {160}.
  for (const mp3test::FrameInfo& F : mp3test::ParseFrames(Bytes)) Rates.insert(F.Kbps);
  return Rates;
}

// Each test gets a fresh temporary folder, a source folder in it, and a running program on silent
// output with the batch window opened from its menu.
class BatchWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both libraries are linked into the program's folders before the program starts.
    folders_.LinkLibrary(DOREZE32_PATH);
    folders_.LinkLibrary(BLADEENC_PATH);
    source_ = dir_.File("in");
    fs::create_directories(source_);
    run_ = StartOnSilentOutput();
    run_->Driver().ClickMenu("BatchRestoration2");
    // batch_ is whatever Windows().MainForm holds once the menu click has shown the window; the
    // assertion stops the test if it didn't show.
    batch_ = run_->Windows().MainForm;
    ASSERT_TRUE(batch_->Showing());
  }
  void TearDown() override {
    // run_ is tested first because a test may already have ended the program (see ProgramClosed),
    // and then batch_ must not be touched.
    if (run_ && batch_->Showing()) batch_->Close();
    run_.reset();
  }

  formstest::FormDriver Batch() const { return formstest::FormDriver(batch_); }
  formstest::FakeMessageBoxes& Boxes() { return run_->Env().MessageBoxes; }

  // Fails the test with "timed out" if Done is still false when the limit of 120 runs out.
  void PumpUntil(const std::function<bool()>& Done) { ASSERT_TRUE(run_->Env().PumpUntil(Done, 120)) << "timed out"; }

  // The three tagged files a.mp3, b.mp3 and c.mp3 in the source folder.
  void MakeTaggedSources() {
    const double Tones[] = {440, 660, 880};
    for (int I = 0; I < 3; ++I) WriteMp3(Source(I), Tones[I], &kTags[I]);
  }
  std::string Source(int I) const { return source_ + "/" + std::string(1, static_cast<char>('a' + I)) + ".mp3"; }

  // Searches the source folder; the rows in name order, the first selected.
  void Find() {
    Batch().Type("Location", source_);
    Batch().Click("FindButton");
    // The search runs while events are pumped; FindButton is enabled again only when it has ended.
    PumpUntil([this] { return batch_->FindButton->GetEnabled(); });
    // Clicking the name column puts the rows in name order, so the tests can rely on the row
    // indices.
    batch_->FoundFiles->UserClickColumn(0);
    Batch().Select("FoundFiles", 0);
  }

  // Restores every found file into Destination and waits for the end of the run.
  void Restore(const std::string& Destination) {
    Batch().Type("Desti", Destination);
    Batch().Click("btnStart");
    // Restoration() is the batch run itself; waiting on it, not on a control, covers every file.
    PumpUntil([this] { return !batch_->Restoration().Running(); });
  }

  std::vector<std::string> Rows() const {
    std::vector<std::string> Out;
    for (int I = 0; I < batch_->FoundFiles->ItemCount(); ++I) Out.push_back(batch_->FoundFiles->Items(I)->GetCaption());
    return Out;
  }

  TProgramFolders folders_;
  testsupport::TempDir dir_;
  std::string source_;
  std::unique_ptr<TProgramRun> run_;
  TMainForm* batch_ = nullptr;
};

// The tag must be there before its fields are compared, so a missing tag stops this check at once.
void ExpectTag(const std::string& File, const TTagValues& V) {
  TID3v1Tag T;
  T.LoadFromFile(File);
  ASSERT_TRUE(T.GetHasTag()) << File;
  EXPECT_EQ(T.GetTitle(), V.Title) << File;
  EXPECT_EQ(T.GetArtist(), V.Artist) << File;
  EXPECT_EQ(T.GetAlbum(), V.Album) << File;
  EXPECT_EQ(T.GetYear(), V.Year) << File;
  EXPECT_EQ(T.GetComment(), V.Comment) << File;
  EXPECT_EQ(T.GetTrack(), V.Track) << File;
  EXPECT_EQ(T.GetGenreID(), V.Genre) << File;
}

TEST_F(BatchWindow, ThreeTaggedFilesAreRestoredIntoAnotherFolderWithTheirTagsAndTheChosenBitRate) {
  MakeTaggedSources();
  std::vector<riffbytes::Bytes> Before;
  for (int I = 0; I < 3; ++I) Before.push_back(riffbytes::ReadFile(Source(I)));
  const std::string Out = dir_.File("out");
  fs::create_directories(Out);
  Find();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
  EXPECT_EQ(batch_->lab_files->GetCaption(), "3");
  // The status line is compared whole, including the time shown for the search.
  EXPECT_EQ(batch_->StatusBar->GetSimpleText(), "1 folder(s) searched and 3 file(s) found - 0.000 second(s)");
  // Without this choice the list's first rate is used (192, see the next test).
  Batch().Select("cbBitRate", "160");
  Restore(Out);

  // Each target takes the source name with "_EQ" and the extension ".Mp3".
  EXPECT_EQ(Names(Out), (std::set<std::string>{"a_EQ.Mp3", "b_EQ.Mp3", "c_EQ.Mp3"}));
  for (int I = 0; I < 3; ++I) {
    const std::string Target = Out + "/" + std::string(1, static_cast<char>('a' + I)) + "_EQ.Mp3";
    ExpectTag(Target, kTags[I]);
    // Every frame of a target carries the chosen rate.
    EXPECT_EQ(FrameRates(Target), std::set<int>{160}) << Target;
    // As long as the source, give or take the encoder's delay and padding.
    TMMAudioFile* Decoded = run_->Main()->WavFilePlay;
    Decoded->SetFileName(Source(I));
    const std::int64_t Length = Decoded->GetLength();
    Decoded->SetFileName(Target);
    EXPECT_NEAR(Decoded->GetLength(), Length, 60) << Target;
    // Leaves the player without a file once the lengths are read.
    Decoded->SetFileName("");
    EXPECT_EQ(riffbytes::ReadFile(Source(I)), Before[static_cast<std::size_t>(I)]) << "the source is untouched";
  }
  EXPECT_EQ(Names(source_), (std::set<std::string>{"a.mp3", "b.mp3", "c.mp3"})) << "nothing is left beside them";
  // The caption counts the files restored, followed by kRestoredText.
  EXPECT_EQ(batch_->lab_fname->GetCaption(), std::string("3") + kRestoredText);
  EXPECT_EQ(batch_->Lab_ready->GetCaption(), "3");
  EXPECT_TRUE(batch_->cbBitRate->GetEnabled());
  EXPECT_TRUE(Boxes().Shown().empty());
}

TEST_F(BatchWindow, ADestinationThatIsTheSourceFolderKeepsTheTargetsThereAtTheListedBitRate) {
  MakeTaggedSources();
  // The third source has no tag: its target gets empty texts, no track and no genre (255).
  fs::resize_file(Source(2), fs::file_size(Source(2)) - 128);
  Find();
  // A trailing slash still names the source folder, so the targets land beside their sources.
  Restore(source_ + "/");
  EXPECT_EQ(Names(source_),
            (std::set<std::string>{"a.mp3", "b.mp3", "c.mp3", "a_EQ.Mp3", "b_EQ.Mp3", "c_EQ.Mp3"}));
  ExpectTag(source_ + "/a_EQ.Mp3", kTags[0]);
  ExpectTag(source_ + "/c_EQ.Mp3", {"", "", "", "", "", 0, 255});
  // No rate was picked, so the list's first entry, 192, is used.
  EXPECT_EQ(FrameRates(source_ + "/b_EQ.Mp3"), std::set<int>{192}) << "the list shows 192 at first";
  EXPECT_EQ(batch_->lab_fname->GetCaption(), std::string("3") + kRestoredText);
}

// While a file is restored the tag fields are its own: those of a file without a tag are
// empty, whatever the file before it had.
TEST_F(BatchWindow, TheTagFieldsShowTheFileBeingRestored) {
  MakeTaggedSources();
  fs::resize_file(Source(1), fs::file_size(Source(1)) - 128);
  Find();
  struct TShown {
    std::string File, Title, Artist, Album, Year, Comment;
    int Track;
  };
  std::vector<TShown> shown;
  TBatchRestoration& restoration = batch_->Restoration();
  // Wraps the window's own handler: it runs first so the fields hold the new file's tag, then they
  // are recorded; recording before it would capture the previous file's fields.
  restoration.OnFileStart = [&shown, this, window = restoration.OnFileStart](int Index, const TRestoreSource& Source) {
    window(Index, Source);
    shown.push_back({batch_->lab_fname->GetCaption(), batch_->edTitle->GetText(), batch_->edArtist->GetText(),
                     batch_->edAlbum->GetText(), batch_->edYear->GetText(), batch_->edComment->GetText(),
                     batch_->edTrack->GetValue()});
  };
  // Restores into the source folder itself.
  Restore(dir_.File("in"));
  ASSERT_EQ(3u, shown.size());
  const TTagValues none = {"", "", "", "", "", 0, 255};
  // b.mp3 lost its tag, so its fields must be empty even though a.mp3 before it had a full tag.
  const TTagValues* expected[] = {&kTags[0], &none, &kTags[2]};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(shown[i].File);
    EXPECT_EQ(std::string(1, static_cast<char>('a' + i)) + ".mp3", shown[i].File);
    EXPECT_EQ(expected[i]->Title, shown[i].Title);
    EXPECT_EQ(expected[i]->Artist, shown[i].Artist);
    EXPECT_EQ(expected[i]->Album, shown[i].Album);
    EXPECT_EQ(expected[i]->Year, shown[i].Year);
    EXPECT_EQ(expected[i]->Comment, shown[i].Comment);
    EXPECT_EQ(expected[i]->Track, shown[i].Track);
  }
}

TEST_F(BatchWindow, ADestinationThatCannotTakeTheFilesGetsNothingAndEachFileIsNamedWithTheReason) {
  MakeTaggedSources();
  // A folder without write permission; root writes anyway, so there the destination is a
  // file in place of a folder.
  std::string Out = dir_.File("out");
  // Root ignores the missing write permission, so root gets a different case, and the reason in
  // each box differs with it.
  const bool Root = ::geteuid() == 0;
  if (Root) {
    // A file where the folder should be: a target below it fails with ENOTDIR.
    riffbytes::WriteFile(Out, riffbytes::Bytes{1, 2, 3});
  } else {
    fs::create_directories(Out);
    // Read and enter, but no write: a target inside fails with EACCES.
    fs::permissions(Out, fs::perms::owner_read | fs::perms::owner_exec);
  }
  Find();
  for (const char* Name : {"a_EQ.Mp3", "b_EQ.Mp3", "c_EQ.Mp3"})
    Boxes().Expect(NotRestoredText(Out + "/" + Name, WriteFailureText(Root ? ENOTDIR : EACCES)));
  Restore(Out);
  // Gives write permission back so the temporary folder can be removed afterwards.
  fs::permissions(Out, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(Names(source_), (std::set<std::string>{"a.mp3", "b.mp3", "c.mp3"})) << "nothing beside the sources";
  // Only in the folder case is there something to look into; it must be left empty.
  if (fs::is_directory(Out)) {
    EXPECT_TRUE(fs::is_empty(Out));
  }
  // None of the three was restored.
  EXPECT_EQ(batch_->lab_fname->GetCaption(), std::string("0") + kRestoredText);
}

// A file the batch can't restore is named in its box, with the reason the other tools give,
// and the run goes on with the next.
TEST_F(BatchWindow, EachFileThatCannotBeRestoredIsNamedInItsBoxWithTheReason) {
  const std::string Deep = source_ + "/a deep.wav", Empty = source_ + "/b empty.mp3", Voice = source_ + "/c voice.mp3";
  // A 24-bit WAV, which the encoder refuses.
  wavefixture::WriteWav(Deep, riffbytes::Pcm(24, 2, 44100), riffbytes::Bytes(6000, 7));
  // An empty file, which is not read as audio.
  riffbytes::WriteFile(Empty, {});
  // A mono MP3 at 22050 Hz, a rate the encoder refuses.
  WriteMp3(Voice, 440, nullptr, 22050, 1);
  // The one file that can be restored, listed after the three that can't.
  WriteMp3(source_ + "/d.mp3", 440, nullptr);
  const std::string Out = dir_.File("out");
  fs::create_directories(Out);
  Find();
  // The boxes are expected in row order, and the run goes on after each to the file that follows.
  Boxes()
      .Expect(ConfusionText(Deep, "a deep.wav: 24-bit: only 16-bit PCM files can be encoded."))
      .Expect(ConfusionText(Empty, "b empty.mp3: This is not a valid Audiofile."))
      .Expect(ConfusionText(Voice, "c voice.mp3: 22050 Hz: only 32000, 44100 and 48000 Hz can be encoded."));
  Restore(Out);
  // Every expected box must have been shown.
  Boxes().VerifyDone();
  EXPECT_EQ(Names(Out), std::set<std::string>{"d_EQ.Mp3"});
  EXPECT_EQ(Names(source_), (std::set<std::string>{"a deep.wav", "b empty.mp3", "c voice.mp3", "d.mp3"}));
}

TEST_F(BatchWindow, AColumnClickSortsAndReversesAndOpensNothing) {
  WriteMp3(source_ + "/b.mp3", 440, nullptr);
  WriteMp3(source_ + "/A.mp3", 440, nullptr);
  WriteMp3(source_ + "/c.mp3", 440, nullptr);
  Find();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"A.mp3", "b.mp3", "c.mp3"}));
  Batch().Select("FoundFiles", 1);
  // A second click on the same column reverses the order.
  batch_->FoundFiles->UserClickColumn(0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"c.mp3", "b.mp3", "A.mp3"}));
  // The selected row moves with the reversal and stays the same file.
  EXPECT_EQ(batch_->FoundFiles->GetSelected()->GetCaption(), "b.mp3") << "the selection stays with its row";
  // Clicking another column sorts by that column, starting in ascending order.
  batch_->FoundFiles->UserClickColumn(1);
  EXPECT_EQ(batch_->SortColumn(), 1);
  EXPECT_FALSE(batch_->SortReversed());
  // No shell call was made, so a column click launches no file.
  EXPECT_TRUE(run_->Env().Shell.Calls.empty()) << "sorting never launches the selected file";
}

TEST_F(BatchWindow, TagsAreShownUpdatedAndKilledAndAFileThatCannotBeWrittenShowsAnError) {
  WriteMp3(source_ + "/a.mp3", 440, &kTags[0]);
  WriteMp3(source_ + "/b.mp3", 440, nullptr);
  WriteMp3(source_ + "/c.mp3", 440, &kTags[2]);
  const std::string A = source_ + "/a.mp3", B = source_ + "/b.mp3", C = source_ + "/c.mp3";
  const auto SizeA = fs::file_size(A), SizeB = fs::file_size(B);
  Find();

  EXPECT_EQ(Batch().Caption("edTitle"), "Morning");
  EXPECT_EQ(batch_->edTrack->GetValue(), 1);
  // Genre 17 is shown by name.
  EXPECT_EQ(batch_->edGenre->GetText(), "Rock");
  Batch().Type("edTitle", "Dawn");
  Batch().Click("btnID3Update");
  // Same size after the update: the existing 128-byte tag is overwritten, not a second one added.
  EXPECT_EQ(fs::file_size(A), SizeA) << "the tag is replaced in place";
  ExpectTag(A, {"Dawn", "The Tones", "Sines", "1999", "first", 1, 17});

  // No tag: empty edits, the genre item for none, which writes 255.
  Batch().Select("FoundFiles", 1);
  EXPECT_EQ(Batch().Caption("edTitle"), "");
  // Item 0 of the genre list is the entry for no genre, which is written as 255.
  EXPECT_EQ(batch_->edGenre->GetItemIndex(), 0);
  Batch().Type("edArtist", "Someone");
  Batch().Click("btnID3Update");
  // A file without a tag grows by 128 bytes, its new tag.
  EXPECT_EQ(fs::file_size(B), SizeB + 128);
  ExpectTag(B, {"", "Someone", "", "", "", 0, 255});

  Batch().Select("FoundFiles", 0);
  // Answering No keeps the tag, and the size with it.
  Boxes().Expect("Delete ID3 tag from file ?", mrNo);
  Batch().Click("btnID3Kill");
  EXPECT_EQ(fs::file_size(A), SizeA);
  Boxes().Expect("Delete ID3 tag from file ?", mrYes);
  Batch().Click("btnID3Kill");
  // Answering Yes removes the tag's 128 bytes.
  EXPECT_EQ(fs::file_size(A), SizeA - 128);
  EXPECT_EQ(Batch().Caption("edTitle"), "");
  // The removal ends with a box under this caption.
  EXPECT_EQ(Boxes().Shown().back().Request.Caption, "ID3 tag DELETE !");

  // A file that can't be written: read-only, or for root a folder in its place.
  Batch().Select("FoundFiles", 2);
  // Root can write a read-only file, so for root a folder takes the file's place.
  if (::geteuid() == 0) {
    fs::remove(C);
    fs::create_directory(C);
  } else {
    fs::permissions(C, fs::perms::owner_read);
  }
  // The failed update is reported in a box naming the file.
  Boxes().Expect(TagWriteFailedText(C));
  Batch().Click("btnID3Update");
  // The removal is confirmed first and then reported as failed, in that order.
  Boxes().Expect("Delete ID3 tag from file ?", mrYes).Expect("The ID3 tag could not be removed from " + C + ".");
  Batch().Click("btnID3Kill");
  // The window outlives both failures.
  EXPECT_TRUE(batch_->Showing());
}

TEST_F(BatchWindow, TheWindowSharesTheMainWindowsPlugInAndLetsItGoWhenItCloses) {
  // The compressor can only be switched on with the batch window closed and shown again
  // afterwards, so that the new window shares the main window's plug-in.
  batch_->Close();
  run_->Driver().SetChecked("chb_comp", true);
  ASSERT_TRUE(run_->Main()->DSPPlugin->IsModuleActive());
  run_->Driver().ClickMenu("BatchRestoration2");
  EXPECT_EQ(batch_->DSPPlugin->GetModuleHost(), run_->Main()->DSPPlugin);
  // The batch window's plug-in points to the main one's module and loads no library of its own.
  EXPECT_FALSE(batch_->DSPPlugin->IsLoaded()) << "no second copy of the library's state";
  batch_->Close();
  // Closing the batch window detaches it from the main window's plug-in, and the module in the
  // main window stays active.
  EXPECT_EQ(batch_->DSPPlugin->GetModuleHost(), nullptr);
  EXPECT_TRUE(run_->Main()->DSPPlugin->IsModuleActive()) << "closing the batch window quits nothing";
}

TEST_F(BatchWindow, TheSearchTakesItsCriteriaFromTheControls) {
  // Sizes of 5 and 30 KB, on either side of the 20 KB limits used below.
  riffbytes::WriteFile(source_ + "/small.mp3", riffbytes::Bytes(5 * 1024, 1));
  riffbytes::WriteFile(source_ + "/big.MP3", riffbytes::Bytes(30 * 1024, 1));
  riffbytes::WriteFile(source_ + "/notes.txt", riffbytes::Bytes(10, 1));
  // A folder named like an MP3, found only when folders are searched, holding a WAV found only
  // with subfolders.
  fs::create_directories(source_ + "/sub.mp3");
  riffbytes::WriteFile(source_ + "/sub.mp3/deep.wav", riffbytes::Bytes(100, 1));
  // One day before now, in the date-time values the date pickers take.
  const double Yesterday = UnixTimeToDateTime(std::time(nullptr) - 86400, 0);
  struct TCase {
    const char* Name;
    std::function<void()> Set;
    std::vector<std::string> Rows;
  };
  // The default patterns match .mp3 in any case and .wav, but not .txt; subfolders bring in the
  // WAV.
  const TCase Cases[] = {
      {"patterns without regard to case", [] {}, {"big.MP3", "small.mp3"}},
      {"subfolders", [this] { Batch().SetChecked("Subfolders", true); }, {"big.MP3", "deep.wav", "small.mp3"}},
      {"at least 20 KB", [this] { batch_->SizeMin->SetValue(20); }, {"big.MP3"}},
      {"at most 20 KB", [this] { batch_->SizeMax->SetValue(20); }, {"small.mp3"}},
      {"folders", [this] { Batch().SetChecked("Directory", true); }, {"big.MP3", "small.mp3", "sub.mp3"}},
      {"modified after yesterday",
       [&] {
         Batch().Select("DateRangeChoice", 1);
         Batch().SetChecked("AD", true);
         batch_->AfterDate->SetDateTime(Yesterday);
       },
       {"big.MP3", "small.mp3"}},
      {"modified before yesterday",
       [&] {
         Batch().Select("DateRangeChoice", 1);
         Batch().SetChecked("BD", true);
         batch_->BeforeDate->SetDateTime(Yesterday);
       },
       {}},
  };
  for (const TCase& C : Cases) {
    // Each case first clears what earlier cases set, so that a case's result comes from its own
    // control alone.
    Batch().SetChecked("Subfolders", false);
    Batch().SetChecked("Directory", false);
    Batch().SetChecked("AD", false);
    Batch().SetChecked("BD", false);
    batch_->SizeMin->SetValue(0);
    batch_->SizeMax->SetValue(0);
    C.Set();
    Batch().Type("Location", source_);
    Batch().Click("FindButton");
    PumpUntil([this] { return batch_->FindButton->GetEnabled(); });
    std::vector<std::string> Found = Rows();
    // Sorted here, so the comparison ignores the list's own order.
    std::sort(Found.begin(), Found.end());
    EXPECT_EQ(Found, C.Rows) << C.Name;
  }
  // The last case finds nothing, and the rows and the count from the case before it are gone.
  EXPECT_EQ(batch_->FoundFiles->ItemCount(), 0);
  EXPECT_EQ(batch_->lab_files->GetCaption(), "0");
}

TEST_F(BatchWindow, ADoubleClickPlaysTheFileThroughTheMainWindow) {
  WriteMp3(source_ + "/a.mp3", 440, nullptr);
  Find();
  Batch().DblClick("FoundFiles");
  // A double click hands the file to the main window's player, which starts its output device and
  // the wave window's timer.
  EXPECT_EQ(run_->Main()->WavFilePlay->GetFileName(), source_ + "/a.mp3");
  EXPECT_TRUE(run_->Main()->MMWaveOut1->IsStarted());
  EXPECT_TRUE(run_->Windows().FrmWavFile->wavetimer->GetEnabled());
  // Closes the device so that the playback is over before teardown.
  run_->Main()->MMWaveOut1->CloseDevice();
}

// The batch window's chain shares the main window's plug-in module, which keeps one stream's
// state: with the compressor on, the window shown again so that it shares.
class SharedPlugIn : public BatchWindow {
 protected:
  // Reopens the window with the compressor on, so every test here starts with the plug-in shared.
  void SetUp() override {
    BatchWindow::SetUp();
    batch_->Close();
    run_->Driver().SetChecked("chb_comp", true);
    run_->Driver().ClickMenu("BatchRestoration2");
    ASSERT_EQ(batch_->DSPPlugin->GetModuleHost(), run_->Main()->DSPPlugin);
  }

  // Two seconds of a tone at Hz in Name in the source folder.
  void WriteWav(const std::string& Name, double Hz) {
    // Two seconds of 16-bit stereo at 44.1 kHz.
    wavefixture::WriteWav(source_ + "/" + Name, riffbytes::Pcm(16, 2, 44100),
                          wavefixture::Samples16(mp3test::Sine(44100, 2, 2.0, Hz)));
  }
};

// While a restoration runs, the main window's roads through the plug-in are refused with a
// box saying why, and nothing of them reaches the targets: each is the one an undisturbed
// run makes, sample for sample.
TEST_F(SharedPlugIn, WhileARestorationRunsNoOtherRoadStartsThroughThePlugIn) {
  WriteWav("a.wav", 440);
  WriteWav("b.wav", 660);
  Find();
  const std::string Out = dir_.File("out"), Alone = dir_.File("alone");
  fs::create_directories(Out);
  fs::create_directories(Alone);
  TForm1* Main = run_->Main();
  // One refusal box for each of the four roads clicked below: the double click, the two menu items
  // and the play button.
  for (int Road = 0; Road < 4; ++Road) Boxes().Expect(kBatchRestorationRunningText);
  Batch().Type("Desti", Out);
  // Paced, so the user's clicks come while the first file is being pulled.
  batch_->Trigger->SetInterval(40);
  Batch().Click("btnStart");
  // Waits until the first file has started to be pulled, so that the clicks come during the run.
  PumpUntil([this] { return batch_->gauge->GetProgress() > 0; });
  Batch().DblClick("FoundFiles");
  run_->Driver().ClickMenu("FullDuplex1");
  run_->Driver().ClickMenu("OnlyInput1");
  run_->Driver().Click("btn_play");
  // None of the refused roads left a device or the plug-in started.
  EXPECT_FALSE(Main->MMWaveOut1->IsStarted());
  EXPECT_FALSE(Main->MMWaveIn1->IsStarted());
  EXPECT_FALSE(Main->DSPPlugin->IsStarted());
  EXPECT_TRUE(batch_->Restoration().Running());
  PumpUntil([this] { return !batch_->Restoration().Running(); });
  Boxes().VerifyDone();

  // Unpaced, and with nothing else clicked, this second run gives the reference targets.
  batch_->Trigger->SetInterval(0);
  Batch().Select("FoundFiles", 0);
  Restore(Alone);
  for (const char* Target : {"/a_EQ.Mp3", "/b_EQ.Mp3"}) {
    SCOPED_TRACE(Target);
    const std::vector<std::int16_t> Restored = DecodedPcm(Out + Target);
    // More than 88200 samples, which is one second of stereo at 44.1 kHz.
    ASSERT_GT(Restored.size(), 2u * 44100);
    // The disturbed run's target must equal the undisturbed one sample for sample.
    EXPECT_TRUE(Restored == DecodedPcm(Alone + Target));
  }
}

// A restoration does not begin while the main window plays through the plug-in: a box says
// so and nothing is written; once the playing ends, it runs.
TEST_F(SharedPlugIn, ARestorationDoesNotBeginWhileTheMainWindowPlaysThroughThePlugIn) {
  WriteWav("a.wav", 440);
  Find();
  const std::string Out = dir_.File("out");
  fs::create_directories(Out);
  // The double click starts playback through the shared plug-in.
  Batch().DblClick("FoundFiles");
  ASSERT_TRUE(run_->Main()->MMWaveOut1->IsStarted());
  Boxes().Expect(kPlugInPlayingText);
  Restore(Out);
  Boxes().VerifyDone();
  // The refused run wrote nothing and restored nothing.
  EXPECT_TRUE(fs::is_empty(Out));
  EXPECT_EQ(batch_->Lab_ready->GetCaption(), "0");

  // Stopping the output ends the playback, after which the same run goes through.
  run_->Main()->MMWaveOut1->CloseDevice();
  Restore(Out);
  EXPECT_EQ(Names(Out), std::set<std::string>{"a_EQ.Mp3"});
  // Still only the one box from the refused start.
  EXPECT_EQ(Boxes().Shown().size(), 1u);
}

TEST_F(BatchWindow, TheWindowAsItShows) {
  MakeTaggedSources();
  Find();
  Restore(dir_.File("in"));
  Batch().Select("FoundFiles", 1);
  run_->Env().Pump();
  // Takes a picture of the window with a row selected after a run and saves it for a person to
  // look at.
  const QImage Picture = batch_->Widget()->grab().toImage();
  ASSERT_FALSE(Picture.isNull());
  Picture.save(QString::fromStdString(OutputFolder() + "/batch_restoration.png"));
}

// Every check box of the window shows its caption whole, on each tab, in the skin in use.
TEST_F(BatchWindow, EveryCheckBoxCaptionFitsItsBox) {
  std::vector<TCheckBox*> boxes;
  // Collects every check box among the window's components, on every tab.
  for (int i = 0; i < batch_->ComponentCount(); ++i)
    if (auto* box = dynamic_cast<TCheckBox*>(batch_->Components(i))) boxes.push_back(box);
  // Ten or more boxes, so that the checks below are not run over an empty list.
  ASSERT_GE(boxes.size(), 10u);
  for (TCheckBox* box : boxes) {
    QWidget* widget = box->Widget();
    // Polishing applies the style first, so that sizeHint measures the caption as it will be
    // drawn.
    widget->ensurePolished();
    EXPECT_LE(widget->sizeHint().width(), box->GetWidth()) << box->GetName() << ": " << box->GetCaption();
  }
  // A person looks at the tab of attributes and sizes.
  batch_->PageControl1->SetActivePageIndex(2);
  run_->Env().Pump();
  EXPECT_TRUE(batch_->Widget()->grab().save(QString::fromStdString(OutputFolder() + "/batch_advanced.png")));
}

// Every way a restoration can end short, with a file the user made earlier at the target:
// that file stays byte for byte, no temporary or partial file is left anywhere, and one
// message names the file and the reason.
enum class TEnding { LibraryMissing, FullDisk, Cancel, WindowClosed, ProgramClosed, SourceCut, TargetThere, TargetIsSource };

// Runs the test below once for each ending listed in INSTANTIATE_TEST_SUITE_P.
class BatchEnding : public BatchWindow, public ::testing::WithParamInterface<TEnding> {};

TEST_P(BatchEnding, TheEarlierTargetStaysAndNothingIsLeftBehind) {
  const TEnding Ending = GetParam();
  // Endings that strike during the run get six seconds of source instead of two, so there is time
  // to act while the file is pulled.
  const bool MidRun = Ending == TEnding::Cancel || Ending == TEnding::WindowClosed ||
                      Ending == TEnding::ProgramClosed || Ending == TEnding::SourceCut;
  const std::string Source = source_ + "/a.wav";
  wavefixture::WriteWav(Source, riffbytes::Pcm(16, 2, 44100),
                        wavefixture::Samples16(mp3test::Sine(44100, 2, MidRun ? 6.0 : 2.0, 500)));
  // For TargetIsSource the destination is the source folder, where the earlier target then lies
  // beside the source.
  const std::string Out = Ending == TEnding::TargetIsSource ? source_ : dir_.File("out");
  fs::create_directories(Out);
  const std::string Target = Out + "/a_EQ.Mp3";
  // The file made earlier is a tagged MP3 at the very name the run would write.
  WriteMp3(Target, 880, &kTags[2]);
  const riffbytes::Bytes Earlier = riffbytes::ReadFile(Target);
  if (Ending == TEnding::LibraryMissing) {
    // Removes the encoder library and unloads the copy in memory, so the run must load it again
    // and fails.
    fs::remove(folders_.ProgramFolder() + "/bladeenc.so");
    mmblade::BladeEncoder().Unload();
  }
  Find();
  // No question is asked for TargetIsSource. TargetThere answers No, keeping the file; every other
  // ending answers Yes and goes on to fail.
  if (Ending != TEnding::TargetIsSource)
    Boxes().Expect(ReplaceQuestionText({Target}), Ending == TEnding::TargetThere ? mrNo : mrYes);
  const std::string Stopped = NotRestoredText(Target, "the restoration was stopped before the end of the file");
  switch (Ending) {
    case TEnding::LibraryMissing:
      Boxes().Expect(NotRestoredText(Target, "Unable to load Blade Encoder DLL\n\rYou can download the BladeEncoder at:\n\r" +
                                                 ProgramFolder() + "/bladeenc.so"));
      break;
    case TEnding::FullDisk: Boxes().Expect(NotRestoredText(Target, "the file is too large for the disk")); break;
    case TEnding::Cancel:
    case TEnding::WindowClosed: Boxes().Expect(Stopped); break;
    // No box is expected when the program is closed, since after run_ is reset the boxes are no
    // longer checked.
    case TEnding::ProgramClosed: break;
    case TEnding::SourceCut: Boxes().Expect(NotRestoredText(Target, Source + " changed while it was read")); break;
    case TEnding::TargetThere: Boxes().Expect(PassedOverText(Source, Target + " is already there and is kept")); break;
    case TEnding::TargetIsSource: Boxes().Expect(PassedOverText(Source, Target + " is one of the files to restore")); break;
  }

  Batch().Type("Desti", Out);
  // Paced (about 2.5 s for the file), so what ends the run comes while it is being pulled.
  if (MidRun) batch_->Trigger->SetInterval(40);
  {
    std::optional<filelimit::TFileSizeLimit> Full;
    // The size limit of 8000 lives only inside these braces, so it covers the run and is gone
    // before the checks.
    if (Ending == TEnding::FullDisk) Full.emplace(8000);
    Batch().Click("btnStart");
    if (MidRun) {
      PumpUntil([this] { return batch_->gauge->GetProgress() > 0; });
      switch (Ending) {
        case TEnding::Cancel: Batch().Click("btnStop"); break;
        case TEnding::WindowClosed: batch_->Close(); break;
        case TEnding::ProgramClosed: run_.reset(); break;
        // SourceCut: the source shrinks to a tenth of its size while it is being read.
        default: fs::resize_file(Source, fs::file_size(Source) / 10); break;
      }
    }
    // After ProgramClosed there is no program left to wait for.
    if (run_) PumpUntil([this] { return !batch_->Restoration().Running(); });
  }
  if (run_) run_->Env().Pump();

  // Whatever the ending, the earlier target keeps every byte.
  EXPECT_EQ(riffbytes::ReadFile(Target), Earlier);
  std::set<std::string> Listed = {"a.wav"};
  // In its own folder, the earlier a_EQ.Mp3 is found as a source too and restored as a_EQ_EQ.Mp3,
  // which is why one file counts as restored there.
  if (Ending == TEnding::TargetIsSource) Listed.insert({"a_EQ.Mp3", "a_EQ_EQ.Mp3"});
  EXPECT_EQ(Names(source_), Listed);
  if (Ending != TEnding::TargetIsSource) {
    // Besides the earlier target, nothing is in the destination: no temporary and no partial file.
    EXPECT_EQ(Names(Out), std::set<std::string>{"a_EQ.Mp3"});
  }
  if (!run_) return;
  Boxes().VerifyDone();
  EXPECT_EQ(batch_->lab_fname->GetCaption(),
            std::string(Ending == TEnding::TargetIsSource ? "1" : "0") + kRestoredText);
}

// All eight endings, each run as its own test.
INSTANTIATE_TEST_SUITE_P(Endings, BatchEnding,
                         ::testing::Values(TEnding::LibraryMissing, TEnding::FullDisk, TEnding::Cancel,
                                           TEnding::WindowClosed, TEnding::ProgramClosed, TEnding::SourceCut,
                                           TEnding::TargetThere, TEnding::TargetIsSource));

}  // namespace
