/*
 * Tests TObjectList: capacity growth, index errors, ownership (Delete detaches, FreeAt frees),
 * Pack, change events and the binary stream format. The format is "OBJ\0", an owns byte, a 16-bit
 * count low byte first, then per item a length-prefixed class name followed by the data of its
 * registered writer. The fixture registers TTestPoint and counts live instances, so teardown
 * proves every item was freed exactly once. Malformed streams pin both the error text and what the
 * list holds afterwards.
 */
#include "engine/object_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/exceptions.h"
#include "platform/vcl/streams.h"

namespace {

// LivePoints is the number of live TTestPoint objects. SetUp resets it and TearDown expects 0.
int LivePoints = 0;

// An item with a little data of its own, registered with the list's class registry.
class TTestPoint : public TPersistent {
 public:
  TTestPoint() { ++LivePoints; }
  // Delegating to the default constructor keeps the count to one increment per object.
  explicit TTestPoint(std::int32_t V) : TTestPoint() { Value = V; }
  ~TTestPoint() override { --LivePoints; }
  std::string ClassName() const override { return "TTestPoint"; }
  std::int32_t Value = 0;
};

// This class is never registered, so writing it takes the class-not-found path.
class TUnregistered : public TPersistent {
 public:
  std::string ClassName() const override { return "TUnregistered"; }
};

void RegisterTestPoint() {
  // The reader and writer move the four raw bytes of Value, which are all the item data the stream
  // holds.
  RegisterObjectClass<TTestPoint>(
      [](TObject* Item, TStream* S) { S->ReadBuffer(&static_cast<TTestPoint*>(Item)->Value, 4); },
      [](TObject* Item, TStream* S) { S->WriteBuffer(&static_cast<TTestPoint*>(Item)->Value, 4); });
}

struct TObjectListTest : ::testing::Test {
  void SetUp() override {
    RegisterTestPoint();
    LivePoints = 0;
  }
  void TearDown() override { EXPECT_EQ(LivePoints, 0) << "every item was freed exactly once"; }
};

std::vector<std::uint8_t> Bytes(std::initializer_list<int> List) {
  std::vector<std::uint8_t> B;
  for (int V : List) B.push_back(static_cast<std::uint8_t>(V));
  return B;
}

void Append(std::vector<std::uint8_t>& B, const std::string& Text) { B.insert(B.end(), Text.begin(), Text.end()); }

TMemoryStream StreamOf(const std::vector<std::uint8_t>& B) {
  TMemoryStream S;
  // An empty vector leaves the stream empty, and rewinding makes reads start at byte 0.
  if (!B.empty()) S.WriteBuffer(B.data(), static_cast<std::int64_t>(B.size()));
  S.SetPosition(0);
  return S;
}

// "OBJ\0", owns, count, then one TTestPoint item per value.
std::vector<std::uint8_t> Container(int Count, std::initializer_list<std::int32_t> Values, bool Owns = true) {
  // The count is written low byte first: -1 becomes 0xFF 0xFF and 32767 becomes 0xFF 0x7F.
  auto B = Bytes({'O', 'B', 'J', 0, Owns ? 1 : 0, Count & 0xFF, (Count >> 8) & 0xFF});
  for (std::int32_t V : Values) {
    // 10 is the length of "TTestPoint", and Value follows low byte first.
    B.push_back(10);
    Append(B, "TTestPoint");
    for (int i = 0; i < 4; ++i) B.push_back(static_cast<std::uint8_t>(V >> (8 * i)));
  }
  return B;
}

TEST_F(TObjectListTest, CapacityGrowsByFourEightThenSixteen) {
  TObjectList L;
  L.SetOwnsObjects(false);
  std::vector<int> Seen{L.GetCapacity()};
  for (int i = 0; i < 40; ++i) {
    L.Add(nullptr);
    if (L.GetCapacity() != Seen.back()) Seen.push_back(L.GetCapacity());
  }
  // Capacity goes 0, 4, 8, 16, then grows in steps of 16: 32, 48.
  EXPECT_EQ(Seen, (std::vector<int>{0, 4, 8, 16, 32, 48}));
}

TEST_F(TObjectListTest, IndexErrorsNameTheIndex) {
  TObjectList L;
  L.Add(new TTestPoint(1));
  // Inserting at an index equal to Count appends.
  L.Insert(1, new TTestPoint(2));  // at Count: appends
  const std::pair<std::function<void()>, std::string> Cases[] = {
      {[&] { L.Insert(3, nullptr); }, "List index out of bounds (3)"},
      {[&] { L.Get(2); }, "List index out of bounds (2)"},
      {[&] { L.Put(-1, nullptr); }, "List index out of bounds (-1)"},
      {[&] { L.Delete(2); }, "List index out of bounds (2)"},
      {[&] { L.SetCount(-1); }, "List index out of bounds (-1)"},
      {[&] { L.SetCapacity(1); }, "List index out of bounds (1)"},
  };
  for (const auto& [Op, Text] : Cases) {
    try {
      Op();
      ADD_FAILURE() << "no error for " << Text;
    } catch (const EListError& E) {
      EXPECT_EQ(E.Message(), Text);
    }
  }
  // The failing calls left the list unchanged.
  EXPECT_EQ(L.GetCount(), 2);
  EXPECT_EQ(static_cast<TTestPoint*>(L[1])->Value, 2);
}

TEST_F(TObjectListTest, DeleteKeepsTheItemFreeAtFreesIt) {
  TObjectList L;
  auto* Kept = new TTestPoint(1);
  L.Add(Kept);
  L.Add(new TTestPoint(2));
  // Delete drops the slot without freeing the item even though the list owns it, so two objects
  // are still alive.
  L.Delete(0);
  EXPECT_EQ(LivePoints, 2);
  // FreeAt both frees the item and removes its slot.
  L.FreeAt(0);
  EXPECT_EQ(LivePoints, 1);
  EXPECT_EQ(L.GetCount(), 0);
  // Kept was detached by Delete, so the test frees it itself.
  delete Kept;
}

TEST_F(TObjectListTest, PackRemovesEmptySlots) {
  TObjectList L;
  auto* A = new TTestPoint(1);
  auto* B = new TTestPoint(2);
  // SetCount(2) adds two nil slots. With A, nil and B added, there are five slots, and Pack leaves
  // only A and B.
  L.SetCount(2);
  L.Add(A);
  L.Add(nullptr);
  L.Add(B);
  L.Pack();
  ASSERT_EQ(L.GetCount(), 2);
  EXPECT_EQ(L[0], A);
  EXPECT_EQ(L[1], B);
  EXPECT_EQ(L.IndexOf(B), 1);
  EXPECT_EQ(L.IndexOf(nullptr), -1);
}

TEST_F(TObjectListTest, AddListFiresOneChange) {
  TObjectList Source;
  Source.SetOwnsObjects(false);
  // Source does not own its items because P1 and P2 live on the stack.
  TTestPoint P1(1), P2(2);
  Source.Add(&P1);
  Source.Add(&P2);
  TObjectList L;
  L.SetOwnsObjects(false);
  int Changes = 0;
  L.OnChange = [&](TObject*) { ++Changes; };
  // AddList wraps all its additions in one update, so OnChange fires once.
  L.AddList(Source);
  EXPECT_EQ(L.GetCount(), 2);
  EXPECT_EQ(Changes, 1);
}

TEST_F(TObjectListTest, StreamRoundTrip) {
  TObjectList L;
  EXPECT_FALSE(L.HasObjectContainer()) << "an empty list stores nothing";
  for (std::int32_t V : {7, -1, 0x12345678}) L.Add(new TTestPoint(V));
  EXPECT_TRUE(L.HasObjectContainer());
  TMemoryStream S;
  L.WriteData(&S);
  // The expected stream is 7 header bytes plus 3 × (1 + 10 + 4) = 52 bytes.
  EXPECT_EQ(S.Bytes(), Container(3, {7, -1, 0x12345678}));

  TObjectList Back;
  // ReadData replaces this item; the teardown count proves it was freed.
  Back.Add(new TTestPoint(99));  // replaced by what is read
  int Changes = 0;
  Back.OnChange = [&](TObject*) { ++Changes; };
  S.SetPosition(0);
  Back.ReadData(&S);
  ASSERT_EQ(Back.GetCount(), 3);
  EXPECT_EQ(static_cast<TTestPoint*>(Back[0])->Value, 7);
  EXPECT_EQ(static_cast<TTestPoint*>(Back[1])->Value, -1);
  EXPECT_EQ(static_cast<TTestPoint*>(Back[2])->Value, 0x12345678);
  EXPECT_EQ(Changes, 1);
  // The read consumes exactly the bytes that were written.
  EXPECT_EQ(S.GetPosition(), S.GetSize());
}

TEST_F(TObjectListTest, WritingUnknownOrMissingItemsFails) {
  TObjectList L;
  L.SetOwnsObjects(false);
  TUnregistered U;
  L.Add(&U);
  TMemoryStream S;
  try {
    L.WriteData(&S);
    ADD_FAILURE();
  } catch (const EClassNotFound& E) {
    EXPECT_EQ(E.Message(), "Source Class <TUnregistered> not registered");
  }
  // The list does not own U, which lives on the stack, so putting nil does not free it.
  L.Put(0, nullptr);
  try {
    L.WriteData(&S);
    ADD_FAILURE();
  } catch (const EClassNotFound& E) {
    EXPECT_EQ(E.Message(), "Nil Source Class!");
  }
}

TEST_F(TObjectListTest, MalformedStreamsGiveAnErrorAndLeaveTheListAsSaid) {
  // The name is 70 bytes long, but the error shows only 63, so the reader keeps the first 63
  // characters.
  const std::string LongName(70, 'T');
  auto LongNameStream = Container(1, {});
  LongNameStream.push_back(70);
  Append(LongNameStream, LongName);

  auto UnknownStream = Container(2, {5});
  UnknownStream.push_back(5);
  Append(UnknownStream, "TNope");

  auto Truncated = Container(2, {5});
  Truncated.push_back(10);
  Append(Truncated, "TTestPoint");
  // This is one of the four Value bytes.
  Truncated.push_back(1);  // three bytes short

  auto CutName = Container(1, {});
  CutName.push_back(10);
  Append(CutName, "TTest");

  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Data;
    std::string Message;
    bool Untouched;     // the list still holds its old item
    int ItemsAfter;     // else: the items read before the error
  };
  // Header faults, including a count that the remaining bytes cannot hold, are rejected before the
  // list is touched. Faults inside items keep the items read so far and fire one change.
  const TCase Cases[] = {
      {"bad magic", Bytes({'O', 'B', 'X', 0, 1, 0, 0}), "Invalid Object stream", true, 0},
      {"empty stream", {}, "Invalid Object stream", true, 0},
      {"header cut short", Bytes({'O', 'B', 'J', 0, 1}), "Invalid Object stream", true, 0},
      {"negative count", Container(-1, {5}), "Invalid Object stream", true, 0},
      {"count beyond the data", Container(32767, {5}), "Invalid Object stream", true, 0},
      {"unknown class", UnknownStream, "Class <TNope> not registered", false, 1},
      {"name longer than 63", LongNameStream, "Class <" + std::string(63, 'T') + "> not registered", false, 0},
      {"item cut short", Truncated, "Stream read error", false, 1},
      {"name cut short", CutName, "Stream read error", false, 0},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    TObjectList L;
    L.Add(new TTestPoint(42));
    int Changing = 0, Changes = 0;
    L.OnChanging = [&](TObject*) { ++Changing; };
    L.OnChange = [&](TObject*) { ++Changes; };
    TMemoryStream S = StreamOf(Case.Data);
    try {
      L.ReadData(&S);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), Case.Message);
    }
    // The update count returns to 0 even after a throw, so ReadData ends its update on failure.
    EXPECT_EQ(L.GetUpdateCount(), 0);
    if (Case.Untouched) {
      ASSERT_EQ(L.GetCount(), 1);
      EXPECT_EQ(static_cast<TTestPoint*>(L[0])->Value, 42);
      EXPECT_EQ(Changing + Changes, 0);
    } else {
      EXPECT_EQ(L.GetCount(), Case.ItemsAfter);
      EXPECT_EQ(Changes, 1) << "the list changed and says so once";
    }
  }
}

}  // namespace
