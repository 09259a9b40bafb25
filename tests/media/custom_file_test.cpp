#include "media/custom_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/kept_times.h"
#include "support/temp_dir.h"

namespace {

// A file class that answers the class functions with fixed texts.
template <TMMAudioFileType Type, const char* Name, const char* Filter>
class TFakeFile : public TMMCustomFile {
 public:
  explicit TFakeFile(TComponent* Owner) : TMMCustomFile(Owner) {}
  static std::string StaticClassName() { return Name; }
  static TMMAudioFileType FileType() { return Type; }
  static std::string GetFilter() { return Filter; }
  std::int32_t GetBlockSize() const override { return 0; }
  bool IsEmpty() const override { return true; }
  std::int64_t GetTime() const override { return 0; }
  std::string GetFileName() const override { return {}; }
  void SetFileName(const std::string&) override {}
  std::int64_t GetFilePosition() const override { return 0; }
  void SetFilePosition(std::int64_t) override {}
  std::int64_t GetTimePosition() const override { return 0; }
  void SetTimePosition(std::int64_t) override {}
};

constexpr char WaveName[] = "TFakeWave";
constexpr char WaveFilter[] = "Wave Files(*.wav)|*.wav";
constexpr char MpegName[] = "TFakeMpeg";
constexpr char MpegFilter[] = "MPEG Files(*.mp3;*.mp2)|*.mp3;*.mp2";
constexpr char CdaName[] = "TFakeCda";
constexpr char CdaFilter[] = "CD Tracks(*.cda)|*.cda";
using TFakeWave = TFakeFile<TMMAudioFileType::ftWave, WaveName, WaveFilter>;
using TFakeMpeg = TFakeFile<TMMAudioFileType::ftMpeg, MpegName, MpegFilter>;
using TFakeCda = TFakeFile<TMMAudioFileType::ftCDA, CdaName, CdaFilter>;

class FileClassRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const TMMFileClass* C : RegisteredFileClasses()) UnregisterFileClass(C);
  }
  void TearDown() override {
    for (const TMMFileClass* C : Classes()) UnregisterFileClass(C);
  }
  static std::vector<const TMMFileClass*> Classes() {
    return {FileClassOf<TFakeWave>(), FileClassOf<TFakeMpeg>(), FileClassOf<TFakeCda>()};
  }
  static void RegisterAll() {
    RegisterFileClass(FileClassOf<TFakeWave>(), 5);
    RegisterFileClass(FileClassOf<TFakeMpeg>(), 1);
    RegisterFileClass(FileClassOf<TFakeCda>(), 4);
  }
};

TEST_F(FileClassRegistry, OrderNumbersDecideTheProbeOrderAndDuplicatesAreIgnored) {
  RegisterAll();
  RegisterFileClass(FileClassOf<TFakeWave>(), 0);
  const std::vector<const TMMFileClass*> Expected{FileClassOf<TFakeMpeg>(), FileClassOf<TFakeCda>(),
                                                  FileClassOf<TFakeWave>()};
  EXPECT_EQ(RegisteredFileClasses(), Expected);
  EXPECT_EQ(FindFileClassByType(TMMAudioFileType::ftCDA), FileClassOf<TFakeCda>());
  EXPECT_EQ(FindFileClassByType(TMMAudioFileType::ftVorbis), nullptr);
}

TEST_F(FileClassRegistry, EqualOrdersKeepTheOrderOfRegistration) {
  RegisterFileClass(FileClassOf<TFakeCda>(), 3);
  RegisterFileClass(FileClassOf<TFakeWave>(), 3);
  RegisterFileClass(FileClassOf<TFakeMpeg>(), 3);
  const std::vector<const TMMFileClass*> Expected{FileClassOf<TFakeCda>(), FileClassOf<TFakeWave>(),
                                                  FileClassOf<TFakeMpeg>()};
  EXPECT_EQ(RegisteredFileClasses(), Expected);
}

TEST_F(FileClassRegistry, FilterListsEveryMaskOnceAfterTheAllFilesEntry) {
  RegisterAll();
  std::string Filter;
  GetAudioFileFilter(true, Filter);
  EXPECT_EQ(Filter,
            "All Audio Files (*.mp3;*.mp2;*.cda;*.wav)|*.mp3;*.mp2;*.cda;*.wav|"
            "MPEG Files(*.mp3;*.mp2)|*.mp3;*.mp2|CD Tracks(*.cda)|*.cda|Wave Files(*.wav)|*.wav");
  GetAudioFileFilter(false, Filter);
  EXPECT_EQ(Filter, "MPEG Files(*.mp3;*.mp2)|*.mp3;*.mp2|CD Tracks(*.cda)|*.cda|Wave Files(*.wav)|*.wav");
}

TEST_F(FileClassRegistry, OneClassGetsNoAllFilesEntry) {
  RegisterFileClass(FileClassOf<TFakeWave>(), 5);
  std::string Filter;
  GetAudioFileFilter(true, Filter);
  EXPECT_EQ(Filter, "Wave Files(*.wav)|*.wav");
}

TEST(ExtractFilterMasks, TakesEveryMaskPartOnce) {
  struct Case {
    const char* Filter;
    const char* Masks;
  };
  const Case Cases[] = {
      {"", ""},
      {"Wave|*.wav", "*.wav"},
      {"A|*.wav|B|*.wav", "*.wav"},
      // A part the result already holds as a substring is skipped.
      {"A|*.mp3;*.mp2|B|*.mp2", "*.mp3;*.mp2"},
      {"A|*.mp3;|B|*.wav", "*.mp3;*.wav"},
      {"A|*.a|B|*.b|C|*.c", "*.a;*.b;*.c"},
  };
  for (const Case& C : Cases) {
    std::string Masks = "old";
    ExtractFilterMasks(C.Filter, Masks);
    EXPECT_EQ(Masks, C.Masks) << C.Filter;
  }
}

}  // namespace

// The rule by which a reader that holds a descriptor tells whether its file changed since its
// load, on real files: a rewrite through the name is a change even with the times put back;
// renaming over, moving away or deleting the file stamps the inode the reader holds (its link
// count drops) but leaves its bytes as they were; a descriptor opened after the name was
// replaced holds another file.
TEST(ReadFileChanged, TellsARewriteFromARenameOrADeletion) {
  testsupport::TempDir Dir;
  const std::string Song = Dir.File("song.wav");
  const std::string Beside = Dir.File("beside.wav");
  const auto Write = [](const std::string& Name, char Fill) { std::ofstream(Name, std::ios::binary) << std::string(4000, Fill); };
  struct TCase {
    const char* Name;
    std::function<void()> Change;
    bool OpenedAfter;  // the descriptor is opened after the change (else held from before it)
    bool Changed;
    bool StampsTheHeldInode;  // the held inode's change time moves, its size and times do not
  };
  const TCase Cases[] = {
      {"as it was loaded", [] {}, false, false, false},
      {"rewritten in place, its times put back", [&] { testsupport::ChangeKeepingTimes(Song, [&] { Write(Song, 'b'); }); },
       false, true, true},
      {"rewritten in place at another length", [&] { Write(Song, 'b'), std::filesystem::resize_file(Song, 100); }, false,
       true, false},
      {"renamed over", [&] { Write(Beside, 'b'), std::filesystem::rename(Beside, Song); }, false, false, true},
      {"moved away", [&] { std::filesystem::rename(Song, Beside); }, false, false, false},
      {"deleted", [&] { std::filesystem::remove(Song); }, false, false, true},
      {"replaced before the descriptor was opened", [&] { Write(Beside, 'a'), std::filesystem::rename(Beside, Song); },
       true, true, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::filesystem::remove(Beside);
    Write(Song, 'a');
    const TFileState Loaded = FileStateOf(Song);
    struct stat Before {};
    ASSERT_EQ(0, ::stat(Song.c_str(), &Before));
    testsupport::AwaitNewChangeTime(Before);
    int Fd = C.OpenedAfter ? -1 : ::open(Song.c_str(), O_RDONLY);
    C.Change();
    if (C.OpenedAfter) Fd = ::open(Song.c_str(), O_RDONLY);
    ASSERT_GE(Fd, 0);
    const TFileState Held = FileStateOfDescriptor(Fd);
    ::close(Fd);
    if (C.StampsTheHeldInode) {
      EXPECT_NE(Loaded.ChangedNs, Held.ChangedNs) << "the rule's case: only the change time moved";
      EXPECT_EQ(Loaded.Size, Held.Size);
      EXPECT_EQ(Loaded.ModifiedNs, Held.ModifiedNs);
    }
    EXPECT_EQ(C.Changed, ReadFileChanged(Song, Loaded, Held));
  }
}
