#include "media/custom_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
