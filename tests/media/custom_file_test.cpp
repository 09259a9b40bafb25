/*
 * Checks the registry of audio file classes, the filter texts built from it, and the file-change
 * look. Three fake classes from one template answer only the static class functions, each with a
 * fixed type, name and filter. The fixture empties the registry before each test and removes the
 * fakes afterwards, so probe order, type lookup and filters are compared against those three
 * alone. ExtractFilterMasks is checked on literal filters. TMMFileLook is driven against real
 * files, using a baseline state, a descriptor opened before each change and a callback that counts
 * header reads and returns a fixed answer.
 */
#include "media/custom_file.h"
#include "media/file_look.h"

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
  // Instance members return empty or zero values; only the static class functions are used here,
  // through FileClassOf.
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

// Name and Filter are template arguments, which a string literal cannot be, so each text is a
// named array with static storage.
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
  // Empties the registry so that orders and filters see only the fakes.
  void SetUp() override {
    for (const TMMFileClass* C : RegisteredFileClasses()) UnregisterFileClass(C);
  }
  // Takes only the fakes out, so none of them reaches a later test.
  void TearDown() override {
    for (const TMMFileClass* C : Classes()) UnregisterFileClass(C);
  }
  static std::vector<const TMMFileClass*> Classes() {
    return {FileClassOf<TFakeWave>(), FileClassOf<TFakeMpeg>(), FileClassOf<TFakeCda>()};
  }
  static void RegisterAll() {
    // Orders 5, 1 and 4 give the probe order Mpeg, Cda, Wave; lower numbers are probed first.
    RegisterFileClass(FileClassOf<TFakeWave>(), 5);
    RegisterFileClass(FileClassOf<TFakeMpeg>(), 1);
    RegisterFileClass(FileClassOf<TFakeCda>(), 4);
  }
};

TEST_F(FileClassRegistry, OrderNumbersDecideTheProbeOrderAndDuplicatesAreIgnored) {
  RegisterAll();
  // Registering Wave again with 0 is ignored: it stays last instead of moving to the front.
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
  // The all-files entry joins every class's masks in probe order, and each class's own pair
  // follows it; passing false leaves that entry out.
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
  // Masks are every second part of a filter, joined with ";". A trailing ";" is not doubled, so
  // "*.mp3;" followed by "*.wav" gives "*.mp3;*.wav".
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
    // Starts with text so each case shows that the result replaces it.
    std::string Masks = "old";
    ExtractFilterMasks(C.Filter, Masks);
    EXPECT_EQ(Masks, C.Masks) << C.Filter;
  }
}

}  // namespace

// The look a reader takes after each read, on real files: the descriptor's state is the first
// look; the header is read again (LayoutHolds) only when that state moved since the last look,
// and a layout that holds becomes the baseline, so the same state is not looked into twice.
TEST(FileLook, ReadsTheHeaderAgainOnlyWhenTheStateMoved) {
  testsupport::TempDir Dir;
  const std::string Song = Dir.File("song.wav");
  const std::string Beside = Dir.File("beside.wav");
  const auto Write = [](const std::string& Name, char Fill) { std::ofstream(Name, std::ios::binary) << std::string(4000, Fill); };
  struct TCase {
    const char* Name;
    std::function<void()> Change;
    bool Holds;  // what the header read again says
    bool Changed;
    int Looks;  // header reads over two looks with the same state
  };
  const TCase Cases[] = {
      {"as it was loaded", [] {}, true, false, 0},
      {"its mode changed", [&] { std::filesystem::permissions(Song, std::filesystem::perms::owner_read); }, true, false, 1},
      {"deleted", [&] { std::filesystem::remove(Song); }, true, false, 1},
      {"renamed over", [&] { Write(Beside, 'b'), std::filesystem::rename(Beside, Song); }, true, false, 1},
      {"rewritten in place, its times put back, into another layout",
       [&] { testsupport::ChangeKeepingTimes(Song, [&] { Write(Song, 'b'); }); }, false, true, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::filesystem::remove(Beside);
    std::filesystem::remove(Song);
    Write(Song, 'a');
    const TFileState Loaded = FileStateOf(Song);
    struct stat Before {};
    ASSERT_EQ(0, ::stat(Song.c_str(), &Before));
    testsupport::AwaitNewChangeTime(Before);
    // The descriptor is opened before the change, so after a delete or rename it still refers to
    // the file first written.
    const int Fd = ::open(Song.c_str(), O_RDONLY);
    ASSERT_GE(Fd, 0);
    C.Change();
    TMMFileLook Look;
    Look.SetBaseline(Loaded);
    int Looks = 0;
    // Each call counts one header read and returns the case's answer.
    const auto LayoutHolds = [&] { return ++Looks, C.Holds; };
    // Only the first case keeps the loaded state and reads no header. In the others the state
    // moved, so the header is read once; when it holds, the second look with the same state reads
    // nothing more.
    EXPECT_EQ(C.Changed, Look.Changed(FileStateOfDescriptor(Fd), LayoutHolds));
    if (!C.Changed) {
      EXPECT_FALSE(Look.Changed(FileStateOfDescriptor(Fd), LayoutHolds));
    }
    EXPECT_EQ(C.Looks, Looks);
    ::close(Fd);
  }
  TMMFileLook Look;
  Look.SetBaseline(FileStateOf(Song));
  // A descriptor whose state cannot be taken counts as changed.
  EXPECT_TRUE(Look.Changed(FileStateOfDescriptor(-1), [] { return true; })) << "a descriptor that can't be looked at";
}
