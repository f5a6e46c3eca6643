// The stored decoding functions VOR4_GET_ITEM_NAME and VOR4_GET_OBJECT_NAME on the server, against the
// tool's own decoder: the same statistics rows and keys give the same text, the same failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>

#include "decode.h"
#include "server.h"

namespace brinsql::test {
namespace {

// What a call gives: a value, nothing (null: the native server has no empty text), or a failure.
struct Outcome {
  // A failure carries no value and no message, so two failures compare equal whatever their
  // causes: the tests check that both sides refuse an input, not how they word it.
  bool failed = false;
  std::optional<std::string> value;
  bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by its argument type when a comparison fails. The quotes keep a decoded
// text that reads null apart from a real null.
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << (o.failed ? "failure" : o.value ? "\"" + *o.value + "\"" : "null");
}

// Runs the tool's decoder and puts its result in the form the server gives, so that both sides can
// be compared with ==.
template <typename F>
Outcome reference(F decode) {
  try {
    std::string text = decode();
    // The server cannot give an empty text, so an empty result of the tool counts as null here;
    // without this, every empty key would be reported as a difference.
    return {false, text.empty() ? std::nullopt : std::optional<std::string>(std::move(text))};
  } catch (const std::exception&) {
    return {true, std::nullopt};
  }
}

// Doubles each single quote so that a name can stand inside a statement: O'Neil becomes 'O''Neil'.
std::string literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The ten-digit chunk that the statistics writer stores for an item: id * 128 + low bits.
std::string chunk(std::uint64_t id, unsigned low_bits = 0) {
  // Ten digits and the final zero need 11 of the 16 bytes. For item 100000 the value is 12800000,
  // which prints as 0000C35000; the largest identifier, 2147483647, still fits ten digits with all
  // seven low bits set.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%010llX", static_cast<unsigned long long>(id * 128 + low_bits));
  return buf;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kEmpty = "0000000000";
// The low bits of a measure are 32 plus twice its code, so code 1 is stored as 34 and code 3 as
// 38. Item 100005 with code 1 gives 0000C352A2.
constexpr unsigned kSum = 32 + 2 * 1;
constexpr unsigned kCount = 32 + 2 * 3;

// The eight raw columns of one list as hexadecimal digits: nullopt is a null column, "" an empty one.
using Columns = std::vector<std::optional<std::string>>;

// A list spread over the eight columns in nearly equal whole bytes, the first columns taking the rest.
Columns spread(const std::string& hex) {
  // All eight start as null, and columns that the list does not reach stay so.
  Columns columns(8);
  const std::size_t bytes = hex.size() / 2;
  std::size_t at = 0;
  for (std::size_t i = 0; i < 8 && at < hex.size(); ++i) {
    // Works in bytes, two digits each, so a column never holds half a byte. One chunk of five
    // bytes puts one byte in each of the first five columns; two chunks give 2, 2 and then six
    // times 1. Chunks are thus cut across columns, and the server has to join them before
    // decoding.
    const std::size_t take = 2 * (bytes / 8 + (i < bytes % 8 ? 1 : 0));
    if (take > 0) columns[i] = hex.substr(at, take);
    at += take;
  }
  return columns;
}

// A list as the writer stores it: the columns filled in order, 250 bytes each.
Columns native_width(const std::string& hex) {
  Columns columns(8);
  // 250 bytes are 500 digits, or 50 whole chunks, so no chunk is cut here. The eight columns hold
  // 400 chunks; digits past that are not stored.
  for (std::size_t i = 0; i < 8 && i * 500 < hex.size(); ++i) columns[i] = hex.substr(i * 500, 500);
  return columns;
}

// Builds the single string that the tool's decoder takes. Null and empty columns both add nothing,
// so the reference cannot tell them apart and the server is held to the same.
std::string joined(const Columns& columns) {
  std::string hex;
  for (const auto& c : columns) hex += c.value_or("");
  return hex;
}

struct StatsRow {
  const char* what;
  Columns dimensions;
  Columns measures;
};

class DecodeFunctions : public RepositoryTest {
 protected:
  // Writes the sixteen raw columns, qs_dbmp0 to qs_dbmp7 and qs_mbmp0 to qs_mbmp7, under the given
  // id; the other columns get fixed fillers.
  void insert_stats(int id, const StatsRow& row) {
    std::string names =
        "qs_id, qs_act_elap_time, qs_est_elap_time, qs_object_use_key, qs_created_by, qs_created_date";
    std::string values = std::to_string(id) + ", 0, 0, '1', 'u', now()";
    for (const char* list : {"d", "m"}) {
      const Columns& columns = *list == 'd' ? row.dimensions : row.measures;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        names += std::string(", qs_") + list + "bmp" + std::to_string(i);
        // Null and empty columns are written differently, as NULL and as an empty bit string, so
        // that the server meets both.
        values += !columns[i] ? ", NULL" : columns[i]->empty() ? ", B''" : ", X'" + *columns[i] + "'";
      }
    }
    // A failed assertion leaves only this method, not its caller; a caller that goes on to read
    // the rows must check for it.
    ASSERT_EQ(try_execute("INSERT INTO vor4_qpp_stats (" + names + ") VALUES (" + values + ")"), "")
        << row.what;
  }

  void add_folder(std::int64_t id, const std::string& name) {
    session_->execute(
        "INSERT INTO vor4_objs (obj_id, obj_type, obj_name, obj_developer_key, obj_hidden, "
        "obj_distinct_flag, "
        "obj_ndeterministic, obj_element_state, obj_created_by, obj_created_date) VALUES (" +
        std::to_string(id) + ", 'COBJ', " + literal(name) + ", 'F" + std::to_string(id) +
        "', 0, 0, 0, 0, 'u', now())");
    // The same name goes to the table for the server and to the map for the reference. A row added
    // on one side only would make the two disagree for no fault of the decoder.
    folders_[id] = name;
  }

  void add_item(std::int64_t id, const std::string& name) {
    session_->execute(
        "INSERT INTO vor4_expressions (exp_id, exp_type, exp_name, exp_developer_key, exp_data_type, "
        "exp_element_state, exp_created_by, exp_created_date) VALUES (" +
        std::to_string(id) + ", 'CO', " + literal(name) + ", 'I" + std::to_string(id) +
        "', 1, 0, 'u', now())");
    items_[id] = name;
  }

  // Only a database error counts as a failure of the call. Any other exception passes through and
  // fails the test, so a broken harness is not mistaken for a refused input.
  Outcome server(const std::string& call) {
    try {
      return {false, scalar("SELECT " + call)};
    } catch (const tool::DatabaseError&) {
      return {true, std::nullopt};
    }
  }

  Outcome item_key_of(int id) { return server("vor4_get_item_name(" + std::to_string(id) + ")"); }

  // A null pointer is sent as NULL and an empty string as '', which lets a test try both.
  Outcome names_of(const char* key, const std::string& type) {
    return server("vor4_get_object_name(" + (key ? literal(key) : std::string("NULL")) + ", " +
                  literal(type) + ")");
  }

  Outcome reference_names(const std::string& key, const std::string& type) {
    return reference([&] {
      return tool::object_names(
          key, type, [this](tool::KeyKind kind, std::int64_t id) -> std::optional<std::string> {
            // The callback stands in for the server's table lookups: folders for the folder kind,
            // items for any other. An unknown id gives nullopt rather than an error, leaving the
            // decoder to decide what to show.
            const auto& rows = kind == tool::KeyKind::Folder ? folders_ : items_;
            const auto it = rows.find(id);
            return it == rows.end() ? std::nullopt : std::optional<std::string>(it->second);
          });
    });
  }

  // Stores the rows and compares each row's item key with the reference.
  void expect_item_keys(const std::vector<StatsRow>& rows) {
    // Identifiers start at 1 in the order of the rows, so a test can find a row again by its
    // position, and 0 stays free for a row that does not exist.
    for (std::size_t i = 0; i < rows.size(); ++i) insert_stats(static_cast<int>(i + 1), rows[i]);
    // Stops if a row could not be stored, since its missing key would otherwise show up as a
    // misleading decoding difference.
    if (HasFatalFailure()) return;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const StatsRow& row = rows[i];
      EXPECT_EQ(item_key_of(static_cast<int>(i + 1)),
                reference([&] { return tool::item_key(joined(row.dimensions), joined(row.measures)); }))
          << row.what;
    }
  }

  std::map<std::int64_t, std::string> folders_;
  std::map<std::int64_t, std::string> items_;
};

TEST_F(DecodeFunctions, ItemKeysMatchTheReference) {
  const Columns none(8);
  const std::vector<StatsRow> rows = {
      {"one dimension and one measure", spread("0000C35000"), spread("0000C352A2")},
      {"a measure counted", none, spread(chunk(9, kCount))},
      {"every code the writer stores", spread(chunk(3)),
       spread(chunk(1, 32) + chunk(2, 34) + chunk(3, 36) + chunk(4, 38) + chunk(5, 40) + chunk(6, 42) +
              chunk(7, 44) + chunk(8, 46))},
      {"codes beyond the writer's range round half away from zero", none,
       spread(chunk(4, 16) + chunk(5, 17) + chunk(6, 31) + chunk(7, 1) + chunk(8, 15) + chunk(9, 127))},
      {"the lower bits of a dimension are ignored", spread("0000C3507F"), none},
      {"the largest identifier", spread("3FFFFFFF80"), spread("3FFFFFFFA2")},
      {"an empty chunk at the start", spread(kEmpty + chunk(5)), spread(kEmpty + chunk(6, kSum))},
      {"nine empty chunks before an item", spread(repeat(kEmpty, 9) + chunk(5)), none},
      {"ten empty chunks before an item", spread(repeat(kEmpty, 10) + chunk(5)), spread(chunk(6, kSum))},
      {"empty chunks count over the whole list",
       spread(chunk(1) + repeat(kEmpty, 5) + chunk(2) + repeat(kEmpty, 5) + chunk(3)), none},
      {"each list counts its own empty chunks", spread(repeat(kEmpty, 9) + chunk(1)),
       spread(repeat(kEmpty, 9) + chunk(2, 42))},
      {"all sixteen columns null", none, none},
      {"all sixteen columns empty", Columns(8, ""), Columns(8, "")},
      {"chunks cut by the column bounds, empty and null columns between",
       {"0000", std::nullopt, "", "C350", "00" + chunk(7).substr(0, 6), std::nullopt, chunk(7).substr(6), ""},
       {std::nullopt, chunk(2, kSum).substr(0, 2), "", chunk(2, kSum).substr(2), std::nullopt, std::nullopt,
        std::nullopt, chunk(3, kCount)}},
      {"an item in every column",
       {chunk(1), chunk(2), chunk(3), chunk(4), chunk(5), chunk(6), chunk(7), chunk(8)},
       none},
      {"a last chunk of four bytes",
       spread("0000C35000"
              "00007FFF"),
       none},
      {"forty-eight items in each list",
       spread(repeat(chunk(2147483647), 24) + repeat(chunk(100000, 127), 24)),
       spread(repeat(chunk(2147483647, kCount), 48))},
      {"an identifier beyond 2147483647", spread(chunk(1) + "4000000000"), none},
      {"a measure identifier beyond 2147483647", none, spread("FFFFFFFFFF")},
  };
  expect_item_keys(rows);
  // A missing row.
  EXPECT_EQ(item_key_of(0), reference([] { return tool::item_key("", ""); }));
}

// Long lists, stored as the writer stores them (250 bytes a column), fill the key: it ends in exactly one
// "*", holds at most 2000 characters, and no measure is decoded after the dimensions filled it.
TEST_F(DecodeFunctions, ListsOfTheNativeWidthFillTheKey) {
  // 200 keys of nine characters and 199 full stops make 1999; one more key would need ten further
  // characters and pass the limit of 2000.
  const std::string nine_characters = chunk(1000000);  // "1000000,0" and a full stop: 200 fill 1999
  const std::vector<StatsRow> rows = {
      {"dimensions fill the key exactly", native_width(repeat(nine_characters, 200)), Columns(8)},
      {"a measure after a full key", native_width(repeat(nine_characters, 200)),
       native_width(chunk(5, kSum))},
      {"one dimension too many", native_width(repeat(nine_characters, 201)), native_width(chunk(5, kSum))},
      {"the eight columns full", native_width(repeat(chunk(2147483647), 400)),
       native_width(repeat(chunk(2147483647, kSum), 400))},
  };
  expect_item_keys(rows);
  // Identifiers 2 to 4 are the rows whose lists do not fit. The first row fills the key exactly,
  // so it is only compared with the reference.
  for (int id = 2; id <= 4; ++id) {
    const std::string key = item_key_of(id).value.value_or("");
    EXPECT_LE(key.size(), 2000u) << id;
    // The first "*" found is also the last character, which proves that there is just one.
    EXPECT_EQ(key.find('*'), key.size() - 1) << id;
    // Dimensions are written with ",0", so ",1" could come only from a measure with the sum code,
    // the one used in these rows.
    EXPECT_EQ(key.find(",1"), std::string::npos) << id;
  }
}

TEST_F(DecodeFunctions, ObjectNamesMatchTheReference) {
  add_folder(12, "Sales");
  add_folder(34, "Stores");
  add_item(100000, "Region");
  add_item(100005, "Revenue");
  struct Case {
    const char* key;  // nullptr: null
    std::string type;
  };
  const Case cases[] = {
      {"12.34", "F"},
      {"12.34", "f"},
      {"34", "F"},
      {"", "F"},
      {nullptr, "F"},
      {"", "I"},
      {"12.99.34", "F"},  // an unknown folder repeats the name before it
      {"99.12", "F"},     // ... and shows nothing when it comes first
      {"12.", "F"},
      {"12..34", "F"},
      {"100000,0.100005,1", "I"},
      {"100005,2", "i"},
      {"100005,1.100005,2.100005,3.100005,4.100005,5", "I"},
      {"100005,0.100005,6.100005,7.100005,8.100005,9", "I"},
      {"100000,0.99,1.100005,3", "I"},
      {"100000,0.100005,1", "X"},  // another type looks nothing up
      {"100000,0.100005,1", ""},
      {"12,0", "F"},
      {"abc,1", "I"},
      {"100000,x", "I"},
      {"12.a", "F"},
  };
  // A null key has no counterpart in the tool's decoder, so it is compared with the result for an
  // empty key.
  for (const Case& c : cases)
    EXPECT_EQ(names_of(c.key, c.type), reference_names(c.key ? c.key : "", c.type))
        << (c.key ? c.key : "null") << " " << c.type;

  // The names of the key that the server decoded from a statistics row.
  insert_stats(1, {"one dimension and one measure", spread("0000C35000"), spread("0000C352A2")});
  EXPECT_EQ(server("vor4_get_object_name(vor4_get_item_name(1), 'I')"),
            reference_names(tool::item_key("0000C35000", "0000C352A2"), "I"));
  // A fixed text beside the comparison with the reference: it would catch a mistake that both
  // decoders share.
  EXPECT_EQ(server("vor4_get_object_name(vor4_get_item_name(1), 'I')").value, "Region, Revenue SUM");
}

TEST_F(DecodeFunctions, ObjectNamesStopAtTheLengthLimit) {
  // The first name of 99 characters and nineteen more of 98, each after ", ", fill exactly 1999; the
  // first nineteen leave room for 100 characters: ", ", a name of 92 and " COUNT" fill it exactly.
  add_folder(1, std::string(99, 'b'));
  add_item(1, std::string(99, 'b'));
  std::string folders = "1";
  std::string items = "1,0";
  for (int id = 2; id <= 21; ++id) {
    // Adding 10 keeps the number at two digits, 12 to 31, so every one of these names has 98
    // characters and the sums hold.
    const std::string name = std::string(96, 'a') + std::to_string(10 + id);
    add_folder(id, name);
    add_item(id, name);
    folders += "." + std::to_string(id);
    // Items stop at 19 names: 99 + 18 * 100 = 1899 characters, leaving 100 before 1999.
    if (id <= 19) items += "." + std::to_string(id) + ",0";
  }
  add_item(30, std::string(92, 'c'));
  // One character longer than the name that fits: with ", " and " COUNT" it takes 101 and goes
  // over, while with " SUM" it takes 99 and still fits.
  add_item(31, std::string(93, 'c'));
  // Cuts off the last identifier, 21, leaving the twenty names that fill 1999 exactly; the full
  // list is one name too many.
  const std::string twenty = folders.substr(0, folders.rfind('.'));
  const std::vector<std::pair<std::string, std::string>> keys = {
      {twenty, "F"},          {folders, "F"},         {folders + ".1.2", "F"}, {items + ".30,3", "I"},
      {items + ".31,3", "I"}, {items + ".31,1", "I"}, {items + ".31,9", "I"},  {items + ".20,0.31,0", "I"},
  };
  for (const auto& [key, type] : keys) {
    const Outcome names = names_of(key.c_str(), type);
    EXPECT_EQ(names, reference_names(key, type)) << key;
    EXPECT_LE(names.value.value_or("").size(), 2000u) << key;
  }
  // These fixed results pin both sides of the limit: 1999 characters when the last name just fits,
  // and a closing "*" when it does not.
  EXPECT_EQ(names_of(twenty.c_str(), "F").value.value_or("").size(), 1999u);
  EXPECT_EQ(names_of(folders.c_str(), "F").value.value_or("").back(), '*');
  EXPECT_EQ(names_of((items + ".30,3").c_str(), "I").value.value_or("").size(), 1999u);
  EXPECT_EQ(names_of((items + ".31,3").c_str(), "I").value.value_or("").back(), '*');
}

}  // namespace
}  // namespace brinsql::test
