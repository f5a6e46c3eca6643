// The decoding of query statistics rows: item keys from the hexadecimal item lists, and names from item
// and folder keys.
#include "decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

namespace brinsql::tool {
namespace {

// The ten-digit chunk that the statistics writer stores for an item: id * 128 + low bits.
std::string chunk(std::uint64_t id, unsigned low_bits = 0) {
  // The sixteen bytes hold the ten digits and the terminator with room to spare; an id of 2^33 or
  // more would need an eleventh digit.
  char buf[16];
  // The low bits are added, not masked, so a value of 128 or more would carry into the id. With id
  // 100005 and low bits 34 this gives 12800674, which prints as 0000C352A2.
  std::snprintf(buf, sizeof buf, "%010llX", static_cast<unsigned long long>(id * 128 + low_bits));
  return buf;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// An all-zero chunk adds no entry to the key, but it counts towards the ten that end a list.
const std::string kEmpty = "0000000000";
// Low bits 34, which decode to code 1, the one with the suffix " SUM".
constexpr unsigned kSum = 32 + 2 * 1;

TEST(AggregateCode, LowBitsGiveTheCode) {
  struct Case {
    unsigned low_bits;
    int code;
  };
  // From 16 upwards the expected codes all fit (n - 32) / 2 with halves rounded away from zero: 17
  // gives -7.5 and so -8, 33 gives 0.5 and so 1, 127 gives 47.5 and so 48. Below 16 nothing is
  // subtracted, so 15 gives 7.5 and so 8.
  const Case cases[] = {
      {32, 0},  {34, 1},  {36, 2},  {38, 3},   {40, 4}, {42, 5}, {46, 7},  // as the writer stores them
      {0, 0},   {1, 1},   {2, 1},   {15, 8},                               // high part 0: n/2, half up
      {16, -8}, {17, -8}, {31, -1},                                        // high part 1: half away from zero
      {33, 1},  {47, 8},  {48, 8},  {127, 48},
  };
  for (const Case& c : cases) EXPECT_EQ(aggregate_code(c.low_bits), c.code) << "low bits " << c.low_bits;
}

TEST(AggregateCode, Suffixes) {
  // Besides the five codes that have a suffix, the table holds -8 and 48, the lowest and highest
  // codes expected above, to show that a code outside the range yields an empty suffix and no
  // error.
  const std::map<int, std::string> suffixes = {{0, ""},     {1, " SUM"}, {2, " AVG"}, {3, " COUNT"},
                                               {4, " MAX"}, {5, " MIN"}, {6, ""},     {7, ""},
                                               {8, ""},     {9, ""},     {-8, ""},    {48, ""}};
  for (const auto& [code, suffix] : suffixes) EXPECT_EQ(aggregate_suffix(code), suffix) << "code " << code;
}

TEST(ItemKey, Cases) {
  struct Case {
    const char* what;
    std::string dimensions;
    std::string measures;
    std::string key;
  };
  // A key is a run of "id,code" entries joined by full stops, dimensions first and with code 0, so
  // "4,-8.5,48" is two entries and not a decimal number. The tenth empty chunk ends its list even
  // when the ten are not adjacent: 5 + 5 of them stop the reading before chunk(3), while nine in
  // each list stop neither. The 409-chunk case gives a key of 408 * 4 + 3 = 1635 characters, short
  // enough that the length limit plays no part.
  const Case cases[] = {
      {"one dimension and one measure", "0000C35000", "0000C352A2", "100000,0.100005,1"},
      {"no row or all columns empty", "", "", ""},
      {"dimensions only", chunk(7) + chunk(8), "", "7,0.8,0"},
      {"measures only", "", chunk(9, 38), "9,3"},
      {"lower bits of a dimension are ignored", "0000C3507F", "", "100000,0"},
      {"lower case digits", "0000c35000", "", "100000,0"},
      {"an empty chunk at the start", kEmpty + chunk(5), "", "5,0"},
      {"nine empty chunks before an item", repeat(kEmpty, 9) + chunk(5), "", "5,0"},
      {"ten empty chunks before an item", repeat(kEmpty, 10) + chunk(5), chunk(6, kSum), "6,1"},
      {"empty chunks count over the whole list",
       chunk(1) + repeat(kEmpty, 5) + chunk(2) + repeat(kEmpty, 5) + chunk(3), "", "1,0.2,0"},
      {"each list has its own empty-chunk count", repeat(kEmpty, 9) + chunk(1),
       repeat(kEmpty, 9) + chunk(2, 42), "1,0.2,5"},
      {"largest identifier", "3FFFFFFF80", "", "2147483647,0"},
      {"codes beyond the writer's range", "", chunk(4, 16) + chunk(5, 127), "4,-8.5,48"},
      {"at most 408 chunks of one list are read", repeat(chunk(1), 409), chunk(2, kSum),
       repeat("1,0.", 408) + "2,1"},
  };
  for (const Case& c : cases) EXPECT_EQ(item_key(c.dimensions, c.measures), c.key) << c.what;
}

TEST(ItemKey, LengthLimit) {
  // Identifier 1000000 makes entries of nine characters: 200 of them fill exactly 1999 characters.
  const std::string id7 = chunk(1000000);
  // The sum is 200 * 9 characters plus 199 full stops. The last character is checked to show that
  // a key of just this length gets no "*".
  const std::string exact = item_key(repeat(id7, 200), "");
  EXPECT_EQ(exact.size(), 1999u);
  EXPECT_EQ(exact.back(), '0');

  // One more dimension does not fit: the key ends in one "*" and the measures are not read.
  const std::string cut = item_key(repeat(id7, 201), chunk(5, kSum));
  // The entry that does not fit is dropped whole, along with its full stop, so the cut key has
  // 2000 characters.
  EXPECT_EQ(cut, exact + "*");
  EXPECT_EQ(std::count(cut.begin(), cut.end(), '*'), 1);

  // A measure that does not fit ends the key the same way.
  EXPECT_EQ(item_key(repeat(id7, 200), chunk(5, kSum)), exact + "*");
}

// The first value is one past the largest identifier accepted above. The two length checks call
// decode_chunk directly, because item_key takes an empty list as valid and returns an empty key.
TEST(ItemKey, Faults) {
  EXPECT_THROW(item_key("4000000000", ""), std::overflow_error);  // identifier 2147483648
  EXPECT_THROW(item_key("", "FFFFFFFFFF"), std::overflow_error);
  EXPECT_THROW(item_key("0000C3500G", ""), std::invalid_argument);
  EXPECT_THROW(decode_chunk("", false), std::invalid_argument);
  EXPECT_THROW(decode_chunk("00000000000", false), std::invalid_argument);
}

class ObjectNames : public ::testing::Test {
 protected:
  std::map<std::int64_t, std::string> folders_ = {{12, "Sales"}, {34, "Stores"}};
  std::map<std::int64_t, std::string> items_ = {{100000, "Region"}, {100005, "Revenue"}};
  // Every call of the lookup in order, including those that find nothing.
  std::vector<std::pair<KeyKind, std::int64_t>> lookups_;

  // The function returned captures this, so it must not outlive the fixture. All functions made by
  // one fixture append to the same lookups_.
  NameLookup lookup() {
    return [this](KeyKind kind, std::int64_t id) -> std::optional<std::string> {
      // Recorded before the search, so that a miss leaves a trace too.
      lookups_.emplace_back(kind, id);
      const auto& rows = kind == KeyKind::Folder ? folders_ : items_;
      auto it = rows.find(id);
      if (it == rows.end()) return std::nullopt;
      return it->second;
    };
  }
};

TEST_F(ObjectNames, Cases) {
  struct Case {
    const char* what;
    std::string key;
    std::string type;
    std::string names;
  };
  // An unknown identifier reuses the name of the entry before it, or nothing when it comes first,
  // and the empty part after a closing full stop acts the same way. With type X the names stay
  // empty but the suffixes are still added: the separator ", " followed by " SUM" gives the two
  // blanks in the last case.
  const Case cases[] = {
      {"folder key", "12.34", "F", "Sales, Stores"},
      {"folder key, lower case type", "12.34", "f", "Sales, Stores"},
      {"item key", "100000,0.100005,1", "I", "Region, Revenue SUM"},
      {"item key, lower case type", "100005,2", "i", "Revenue AVG"},
      {"all suffixes", "100005,1.100005,2.100005,3.100005,4.100005,5", "I",
       "Revenue SUM, Revenue AVG, Revenue COUNT, Revenue MAX, Revenue MIN"},
      {"codes 6 to 9 show the bare name", "100005,6.100005,7.100005,8.100005,9", "I",
       "Revenue, Revenue, Revenue, Revenue"},
      {"empty folder key", "", "F", ""},
      {"empty item key", "", "I", ""},
      {"single folder", "34", "F", "Stores"},
      {"unknown folder repeats the name before", "12.99.34", "F", "Sales, Sales, Stores"},
      {"unknown first folder shows nothing", "99.12", "F", ", Sales"},
      {"a key ending in a full stop", "12.", "F", "Sales, Sales"},
      {"another type looks nothing up", "100000,0.100005,1", "X", ",  SUM"},
  };
  for (const Case& c : cases) EXPECT_EQ(object_names(c.key, c.type, lookup()), c.names) << c.what;
}

TEST_F(ObjectNames, LooksUpByKindAndIdentifier) {
  object_names("12.34", "F", lookup());
  object_names("100005,3", "I", lookup());
  object_names("100005,3", "X", lookup());
  // The call with type X leaves no record, and the order shows that keys are read from left to
  // right.
  const std::vector<std::pair<KeyKind, std::int64_t>> expected = {
      {KeyKind::Folder, 12}, {KeyKind::Folder, 34}, {KeyKind::Item, 100005}};
  EXPECT_EQ(lookups_, expected);
}

TEST_F(ObjectNames, LengthLimit) {
  // The first name (99 characters) and nineteen more of 98 characters, each with ", ", fill exactly 1999.
  folders_[1] = std::string(99, 'b');
  std::string key = "1";
  for (int id = 2; id <= 21; ++id) {
    // This also replaces the fixture's "Sales" under 12, whose five characters would upset the
    // count.
    folders_[id] = std::string(98, 'a');
    key += "." + std::to_string(id);
  }
  // Cuts off ".21", leaving the twenty entries that just fit.
  const std::string twenty = key.substr(0, key.rfind('.'));
  const std::string exact = object_names(twenty, "F", lookup());
  EXPECT_EQ(exact.size(), 1999u);
  EXPECT_EQ(exact.back(), 'a');

  const std::string cut = object_names(key, "F", lookup());
  EXPECT_EQ(cut, exact + "*");

  // A suffix counts: the same twenty entries as items with code 3 do not all fit.
  items_ = folders_;
  std::string item_key = "1,0";
  for (int id = 2; id <= 20; ++id) item_key += "." + std::to_string(id) + (id == 20 ? ",3" : ",0");
  // The suffix " COUNT" would bring the text to 2005 characters. The whole last entry goes, 98
  // characters and its ", ", and not just the suffix, which leaves 1899 and the "*".
  EXPECT_EQ(object_names(item_key, "I", lookup()), exact.substr(0, exact.size() - 100) + "*");
}

// A folder key has no codes, so a comma in it is an error and is not read as the end of the
// number. In an item key both the identifier and the code must be numbers.
TEST_F(ObjectNames, Faults) {
  EXPECT_THROW(object_names("12,0", "F", lookup()), std::invalid_argument);
  EXPECT_THROW(object_names("abc,1", "I", lookup()), std::invalid_argument);
  EXPECT_THROW(object_names("100000,x", "I", lookup()), std::invalid_argument);
}

}  // namespace
}  // namespace brinsql::tool
