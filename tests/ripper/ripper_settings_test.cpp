// The ripper's settings in the store: the round trip, damaged values and the binary
// helpers.
#include "ripper/ripper_settings.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "engine/pcm.h"
#include "engine/registry_values.h"
#include "platform/acm/msacm.h"
#include "platform/vcl/registry.h"
#include "ripper/reg_binary.h"

namespace {

std::vector<BYTE> Bytes(const void* Data, std::size_t Size) {
  const BYTE* B = static_cast<const BYTE*>(Data);
  return std::vector<BYTE>(B, B + Size);
}

std::vector<BYTE> PcmFormat(WORD Bits, WORD Channels, DWORD Rate) {
  WAVEFORMATEX F{};
  MakePcmFormat(F, Bits, Channels, Rate);
  return Bytes(&F, sizeof F);
}

std::vector<BYTE> ImaFormat() {
  IMAADPCMWAVEFORMAT F{};
  F.wfx = {WAVE_FORMAT_IMA_ADPCM, 1, 22050, 11100, 512, 4, 2};
  F.wSamplesPerBlock = 1017;
  return Bytes(&F, sizeof F);
}

void DeleteKey() {
  TRegistry R;
  R.DeleteKey(RipperKey);
}

TRipperSettings Defaults(int Devices) {
  TRipperSettings D;
  D.DeviceTypes.assign(static_cast<std::size_t>(Devices), 0);
  return D;
}

class RipperSettings : public ::testing::Test {
 protected:
  void SetUp() override { DeleteKey(); }
  void TearDown() override { DeleteKey(); }
};

// Every field is moved off its default before the save, so a load that skipped a value would show
// as a mismatch; UseCDText is set false for that reason.
TEST_F(RipperSettings, RoundTripKeepsEveryValueWithTheBinaryFormat) {
  TRipperSettings S = Defaults(3);
  S.WaveFormat = ImaFormat();
  S.DeviceID = 2;
  S.BlockCount = 27;
  S.CopyMode = 2;
  S.IgnoreSpeed = true;
  S.UseCDText = false;
  S.DeviceTypes = {0, 21, 24};
  SaveRipperSettings(S);
  // The defaults handed to the load hold three devices, as many as the saved DeviceTypes, so
  // DeviceType0 to DeviceType2 are all read back.
  const TRipperSettings R = LoadRipperSettings(Defaults(3));
  EXPECT_EQ(R.WaveFormat, S.WaveFormat);
  EXPECT_EQ(R.DeviceID, 2);
  EXPECT_EQ(R.BlockCount, 27);
  EXPECT_EQ(R.CopyMode, 2);
  EXPECT_TRUE(R.IgnoreSpeed);
  EXPECT_FALSE(R.UseCDText);
  EXPECT_EQ(R.DeviceTypes, S.DeviceTypes);
}

// The close's values reach the store in one replace of its file (all old or all new after a
// crash), each in the type it has always been stored in.
TEST_F(RipperSettings, OneSaveIsOneReplaceOfTheStoreWithEveryValueInItsType) {
  // The first save makes the store file and the key, so the watch set up afterwards sees only the
  // second save.
  TRipperSettings S = Defaults(2);
  S.WaveFormat = ImaFormat();
  S.DeviceID = 1;
  S.BlockCount = 33;
  S.IgnoreSpeed = true;
  S.DeviceTypes = {7, 24};
  SaveRipperSettings(S);
  const std::filesystem::path Store = RegistryStoreFile(HKEY_CURRENT_USER);
  // Non-blocking, so the read loop below ends as soon as the queue is empty instead of waiting for
  // more events.
  const int Watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(Watch, 0);
  // The watch is on the store's folder: a replace by rename shows there as IN_MOVED_TO under the
  // store's name, while IN_CLOSE_WRITE under that name would mean the file was written in place.
  ASSERT_GE(inotify_add_watch(Watch, Store.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  // Every value changes (the store skips a write that changes nothing).
  S.WaveFormat = PcmFormat(16, 1, 22050);
  S.DeviceID = 0;
  S.BlockCount = 34;
  S.CopyMode = 1;
  S.IgnoreSpeed = false;
  S.UseCDText = false;
  S.DeviceTypes = {24, 3};
  SaveRipperSettings(S);
  int Replaces = 0;
  alignas(inotify_event) char Events[8192];
  // The loop drains the queue; with a non-blocking descriptor read gives -1 once no event is left.
  for (ssize_t Got; (Got = read(Watch, Events, sizeof Events)) > 0;)
    for (char* P = Events; P < Events + Got;) {
      const auto* E = reinterpret_cast<const inotify_event*>(P);
      // Only events that carry the store's own name count; events for a file written beside it
      // carry another name.
      if ((E->mask & IN_MOVED_TO) && E->len > 0 && Store.filename() == E->name) ++Replaces;
      EXPECT_FALSE((E->mask & IN_CLOSE_WRITE) && E->len > 0 && Store.filename() == E->name)
          << "the store is replaced, never written in place";
      // Each event is a fixed header followed by len bytes of name, so the next one starts at
      // sizeof(inotify_event) + len.
      P += sizeof(inotify_event) + E->len;
    }
  close(Watch);
  // Exactly one rename onto the store for one save means every value went in with that single
  // replace.
  EXPECT_EQ(Replaces, 1);

  TRegistry R(KEY_READ);
  ASSERT_TRUE(R.OpenKeyReadOnly(RipperKey));
  EXPECT_EQ(R.GetDataType("WaveFormat"), TRegDataType::rdBinary);
  // DeviceType1 exists because the settings hold two devices; the booleans are read back as 0 or 1
  // like the other integers.
  for (const char* Name : {"BlockCount", "CopyMode", "DeviceID", "IgnoreSpeed", "UseCDText", "DeviceType0", "DeviceType1"})
    EXPECT_EQ(R.GetDataType(Name), TRegDataType::rdInteger) << Name;
  EXPECT_EQ(R.ReadInteger("BlockCount"), 34);
  EXPECT_EQ(R.ReadInteger("CopyMode"), 1);
  EXPECT_EQ(R.ReadInteger("IgnoreSpeed"), 0);
  EXPECT_EQ(R.ReadInteger("UseCDText"), 0);
  EXPECT_EQ(R.ReadInteger("DeviceType0"), 24);
  std::vector<BYTE> Format(64);
  // The 64-byte buffer is larger than the value, so the call returns the stored length: 18 bytes
  // here, the size of a WAVEFORMATEX.
  EXPECT_EQ(R.ReadBinaryData("WaveFormat", Format.data(), 64), static_cast<int>(S.WaveFormat.size()));
  // Cut the buffer to the length read before comparing byte for byte.
  Format.resize(S.WaveFormat.size());
  EXPECT_EQ(Format, S.WaveFormat);
}

TEST_F(RipperSettings, NothingStoredGivesTheDefaults) {
  TRipperSettings D = Defaults(2);
  D.BlockCount = 12;
  D.WaveFormat = PcmFormat(16, 2, 44100);
  // With nothing stored, every field comes from D: BlockCount 12, the PCM format and DeviceID 0.
  const TRipperSettings R = LoadRipperSettings(D);
  EXPECT_EQ(R.BlockCount, 12);
  EXPECT_EQ(R.WaveFormat, D.WaveFormat);
  EXPECT_EQ(R.DeviceID, 0);
}

TEST_F(RipperSettings, ADeviceBeyondTheListSelectsTheLast) {
  // A stored DeviceID outside 0 .. devices - 1 is clamped, not reset: with two devices, 5 becomes
  // 1 and -4 becomes 0.
  WriteRegistryValue(HKEY_CURRENT_USER, RipperKey, "DeviceID", TVariant(std::int32_t{5}));
  EXPECT_EQ(LoadRipperSettings(Defaults(2)).DeviceID, 1);
  WriteRegistryValue(HKEY_CURRENT_USER, RipperKey, "DeviceID", TVariant(std::int32_t{-4}));
  EXPECT_EQ(LoadRipperSettings(Defaults(2)).DeviceID, 0);
}

TEST_F(RipperSettings, DamagedValuesFallBackToTheDefaults) {
  const std::vector<BYTE> Default = PcmFormat(16, 2, 44100);
  std::vector<BYTE> LongClaim = PcmFormat(16, 1, 22050);
  LongClaim[16] = 0xD0;  // cbSize 2000 with no bytes behind it
  LongClaim[17] = 0x07;
  // Byte 12 is the low byte of nBlockAlign; 16-bit stereo needs 4, so 3 disagrees with the
  // channels and bits.
  std::vector<BYTE> BadAlign = PcmFormat(16, 2, 44100);
  BadAlign[12] = 3;
  // One byte more than the IMA record and its cbSize account for.
  std::vector<BYTE> Trailing = ImaFormat();
  Trailing.push_back(0);
  // Ten bytes, shorter than the WAVEFORMATEX header.
  std::vector<BYTE> Short = PcmFormat(8, 1, 8000);
  Short.resize(10);
  // The last entry is 2000 bytes, which ReadRegBinary refuses with a MaxStoredWaveFormat buffer,
  // as the helper test below shows.
  const std::vector<std::vector<BYTE>> BadFormats = {Short, LongClaim, BadAlign, Trailing, std::vector<BYTE>(2000, 1)};
  for (const std::vector<BYTE>& Bad : BadFormats) {
    // Each bad value overwrites the same name, so nothing from an earlier iteration lingers.
    WriteRegBinary(HKEY_CURRENT_USER, RipperKey, "WaveFormat", static_cast<std::int32_t>(Bad.size()), Bad.data());
    TRipperSettings D = Defaults(1);
    D.WaveFormat = Default;
    EXPECT_EQ(LoadRipperSettings(D).WaveFormat, Default) << Bad.size() << " bytes";
  }
  // Defaults does not set BlockCount, so 10 is the settings' own default; 0, negatives, 51 and
  // larger all fall back to it.
  for (std::int32_t Bad : {0, -3, 51, 100000}) {
    WriteRegistryValue(HKEY_CURRENT_USER, RipperKey, "BlockCount", TVariant(Bad));
    EXPECT_EQ(LoadRipperSettings(Defaults(1)).BlockCount, 10) << Bad;
  }
  for (std::int32_t Bad : {-1, 3, 7}) {
    WriteRegistryValue(HKEY_CURRENT_USER, RipperKey, "CopyMode", TVariant(Bad));
    EXPECT_EQ(LoadRipperSettings(Defaults(1)).CopyMode, 0) << Bad;
  }
  // 24 passes in the tests above while 25 does not, so a device type above 24 falls back to 0.
  for (std::int32_t Bad : {-1, 25, 1000}) {
    WriteRegistryValue(HKEY_CURRENT_USER, RipperKey, "DeviceType0", TVariant(Bad));
    EXPECT_EQ(LoadRipperSettings(Defaults(1)).DeviceTypes[0], 0) << Bad;
  }
  // Values of the wrong type are damaged too: a string for the integer BlockCount and an integer
  // for the binary WaveFormat.
  WriteRegistryValue(HKEY_CURRENT_USER, RipperKey, "BlockCount", TVariant("twelve"));
  WriteRegistryValue(HKEY_CURRENT_USER, RipperKey, "WaveFormat", TVariant(std::int32_t{7}));
  TRipperSettings D = Defaults(1);
  D.WaveFormat = Default;
  EXPECT_EQ(LoadRipperSettings(D).BlockCount, 10) << "a value of another type";
  EXPECT_EQ(LoadRipperSettings(D).WaveFormat, Default);
}

TEST_F(RipperSettings, BinaryHelpersFollowTheirSizeRules) {
  const std::vector<BYTE> Value(40, 0x5A);
  WriteRegBinary(HKEY_CURRENT_USER, RipperKey, "Blob", 40, Value.data());
  EXPECT_EQ(ReadRegBinary(HKEY_CURRENT_USER, RipperKey, "Blob", 0, nullptr), 40) << "size 0 asks for the size";
  std::vector<BYTE> Read(64, 0);
  // When the buffer is larger than the value, the call copies it and returns its 40 bytes.
  EXPECT_EQ(ReadRegBinary(HKEY_CURRENT_USER, RipperKey, "Blob", 64, Read.data()), 40);
  EXPECT_TRUE(std::equal(Value.begin(), Value.end(), Read.begin()));
  // A buffer one byte short gives 0 and no partial read.
  EXPECT_EQ(ReadRegBinary(HKEY_CURRENT_USER, RipperKey, "Blob", 39, Read.data()), 0) << "a value longer than Size";

  const std::vector<BYTE> Big(2000, 1);
  WriteRegBinary(HKEY_CURRENT_USER, RipperKey, "Big", 2000, Big.data());
  std::vector<BYTE> Buffer(MaxStoredWaveFormat);
  EXPECT_EQ(ReadRegBinary(HKEY_CURRENT_USER, RipperKey, "Big", MaxStoredWaveFormat, Buffer.data()), 0);

  // Writing 0 bytes stores nothing, so the size query afterwards finds no value and gives 0.
  WriteRegBinary(HKEY_CURRENT_USER, RipperKey, "Empty", 0, Value.data());
  EXPECT_EQ(ReadRegBinary(HKEY_CURRENT_USER, RipperKey, "Empty", 0, nullptr), 0) << "size 0 writes nothing";

  // Another root than the seven predefined ones is the current user's.
  const HKEY Odd = reinterpret_cast<HKEY>(std::uintptr_t{0x1234});
  WriteRegBinary(Odd, RipperKey, "Odd", 3, Value.data());
  EXPECT_EQ(ReadRegBinary(HKEY_CURRENT_USER, RipperKey, "Odd", 0, nullptr), 3);

  // Reading a key that is missing gives 0, and the check below shows the read did not create it.
  const char* Missing = "Software\\Vantric\\Missing";
  EXPECT_EQ(ReadRegBinary(HKEY_CURRENT_USER, Missing, "Blob", 0, nullptr), 0);
  TRegistry R;
  EXPECT_FALSE(R.KeyExists(Missing)) << "reading never makes the key";
}

}  // namespace
