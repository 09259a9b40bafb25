/*
 * Tests TStringList: splitting text at CR, LF or CRLF and joining with CRLF, loading and saving
 * files, and sorted lists under each duplicates mode. It also covers index checks and case-blind
 * search in unsorted lists, Assign, and quoting in comma text. Errors are checked by their
 * EListError text or by exception type.
 */
#include "platform/vcl/string_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/exceptions.h"
#include "support/file_text.h"
#include "support/raised_text.h"
#include "support/string_items.h"
#include "support/temp_dir.h"

namespace {

using testsupport::Items;

// Runs f and returns the message of the EListError it raises.
std::string ListError(const std::function<void()>& f) { return testsupport::RaisedText<EListError>(f); }

TEST(StringList, TextSplitsAtAnyLineEndAndJoinsWithCrLf) {
  struct Case {
    std::string text;
    std::vector<std::string> items;
  };
  // A line end after the last line adds no empty item, so a single CRLF is one empty line. In one,
  // CR, CRLF, two, the lone CR and the CRLF count as two breaks, leaving an empty item between.
  // Empty text has no items.
  const std::vector<Case> cases = {
      {"", {}},
      {"one", {"one"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"one\r\r\ntwo", {"one", "", "two"}},
      {"\r\n", {""}},
      {"a=b \"q\"\n\n", {"a=b \"q\"", ""}},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(Items(list), c.items) << c.text;
  }
  TStringList list;
  list.SetText("Default\nSpeech level");
  // Every item, the last included, is followed by CRLF.
  EXPECT_EQ(list.GetText(), "Default\r\nSpeech level\r\n");
}

TEST(StringList, FilesRoundTripAndFailuresNameTheFile) {
  testsupport::TempDir dir;
  const std::string name = dir.File("Equalizer.cob");
  // Binary mode keeps the mixed line ends exactly as written.
  std::ofstream(name, std::ios::binary) << "Default\nRock Ballad\r\nGrüße\r";
  TStringList names;
  names.LoadFromFile(name);
  EXPECT_EQ(Items(names), (std::vector<std::string>{"Default", "Rock Ballad", "Grüße"}));

  names.Add("New preset");
  names.SaveToFile(name);
  // Saving writes every line end as CRLF and keeps the non-ASCII bytes.
  EXPECT_EQ(testsupport::FileText(name), "Default\r\nRock Ballad\r\nGrüße\r\nNew preset\r\n");

  EXPECT_THROW(names.LoadFromFile(dir.File("missing.cob")), EFOpenError);
  EXPECT_THROW(names.SaveToFile(dir.File("no/folder.cob")), EFCreateError);
  // Neither the failed load nor the failed save changed the four items.
  EXPECT_EQ(names.Count(), 4);
}

TEST(StringList, SortedListsKeepOrderAndHandleDuplicatesAsAsked) {
  TStringList list;
  // Sorted lists order without regard to case, so Alpha comes before beta.
  list.SetSorted(true);
  list.AddObject("beta", 2);
  list.AddObject("Alpha", 1);
  list.AddObject("gamma", 3);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"Alpha", "beta", "gamma"}));

  // Matching is case-blind, so BETA counts as a duplicate of beta.
  EXPECT_EQ(list.AddObject("BETA", 99), 1) << "dupIgnore answers the index of the one there";
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Objects(1), 2);

  list.SetDuplicates(TDuplicates::dupAccept);
  list.Add("Beta");
  EXPECT_EQ(list.Count(), 4);
  // IndexOf answers 1, the lower of the two equal entries.
  EXPECT_EQ(list.IndexOf("BETA"), 1);

  list.SetDuplicates(TDuplicates::dupError);
  EXPECT_EQ(ListError([&] { list.Add("alpha"); }), "String list does not allow duplicates");
  // Insert and SetStrings are refused on a sorted list whatever the duplicates mode.
  EXPECT_EQ(ListError([&] { list.Insert(0, "zulu"); }), "Operation not allowed on sorted list");
  EXPECT_EQ(ListError([&] { list.SetStrings(0, "zulu"); }), "Operation not allowed on sorted list");
  EXPECT_EQ(list.IndexOf("delta"), -1);
}

TEST(StringList, UnsortedListsFindWithoutRegardToCaseAndCheckIndexes) {
  TStringList list;
  list.Add("Speed");
  list.AddObject("Default", 0xFFFF);
  // The items now stand as first, Speed, Default, so Default is at 2.
  list.Insert(0, "first");
  EXPECT_EQ(list.IndexOf("DEFAULT"), 2);
  EXPECT_EQ(list.IndexOfObject(0xFFFF), 2);
  EXPECT_EQ(list.IndexOfObject(7), -1);
  list.SetStrings(2, "Max");
  EXPECT_EQ(list.Objects(2), 0xFFFF) << "renaming keeps the value";
  // Index errors carry the bad index. Insert accepts 0 up to Count, here 3, so 5 fails.
  EXPECT_EQ(ListError([&] { list.Strings(3); }), "List index out of bounds (3)");
  EXPECT_EQ(ListError([&] { list.Delete(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(ListError([&] { list.Insert(5, "x"); }), "List index out of bounds (5)");
  // Inserting at Count appends.
  list.Insert(3, "appended");
  list.Delete(0);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"Speed", "Max", "appended"}));

  TStringList copy;
  copy.Assign(&list);
  EXPECT_EQ(Items(copy), Items(list));
  EXPECT_EQ(copy.Objects(1), 0xFFFF);
  TComponentPtr<TComponent> component(new TComponent(nullptr));
  // Assign accepts another string list but raises EConvertError for a plain component.
  EXPECT_THROW(copy.Assign(component.get()), EConvertError);
}

TEST(StringList, CommaTextQuotesWhatNeedsItAndReadsItBack) {
  TStringList genres;
  // Quotes group text, and doubled quotes inside them give one quote. Spaces around an unquoted
  // item are dropped, and an unquoted space splits like a comma, so Hip Hop gives two items. A
  // trailing comma yields a last empty item.
  genres.SetCommaText("\"Blues\",\"Classic Rock\", Country ,\"Say \"\"hi\"\"\",Hip Hop,");
  EXPECT_EQ(Items(genres),
            (std::vector<std::string>{"Blues", "Classic Rock", "Country", "Say \"hi\"", "Hip", "Hop", ""}));

  const std::vector<std::string> tricky = {"plain", "", "two words", "a,b", "\"quoted\"", "tab\there", "Grüße"};
  TStringList list;
  for (const std::string& s : tricky) list.Add(s);
  // Items with a space, comma, quote or tab are quoted, with inner quotes doubled. An empty item
  // between others is written as nothing.
  EXPECT_EQ(list.GetCommaText(), "plain,,\"two words\",\"a,b\",\"\"\"quoted\"\"\",\"tab\there\",Grüße");
  TStringList back;
  back.SetCommaText(list.GetCommaText());
  EXPECT_EQ(Items(back), tricky);

  TStringList one;
  one.Add("");
  // A lone empty item is written as a pair of quotes, which reads back as one empty item.
  EXPECT_EQ(one.GetCommaText(), "\"\"");
  back.SetCommaText(one.GetCommaText());
  EXPECT_EQ(Items(back), (std::vector<std::string>{""}));
}

}  // namespace
