// The library's own PL/SQL of the two stored decoding functions and of the upgrade chain's key function,
// run by the executor, against the functions that the stand-in installs in their place and the tool's C++
// reference.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "decode.h"
#include "dialect/postgresql/standin.h"
#include "plsql_fixture.h"

namespace brinsql::test {
namespace {

// Reads the file as it is, without converting line ends. A file that cannot be opened gives an
// empty string, not an error.
std::string read_source(const std::string& relative) {
  std::ifstream in(std::string(BRINSQL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes a SQL literal: O'Brien becomes 'O''Brien', and a missing value becomes the bare word
// NULL, which is not the same as the empty literal ''.
std::string literal(const std::optional<std::string>& text) {
  if (!text) return "NULL";
  std::string out = "'";
  for (char c : *text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// What a call gives: a value, null, or a failure.
struct Outcome {
  // A failure carries no message or code, so two failures compare equal whatever caused them.
  bool failed = false;
  std::optional<std::string> value;
  bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this overload by the argument's namespace and uses it to show both outcomes
// when a comparison fails.
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << (o.failed ? "failure" : o.value ? "\"" + *o.value + "\"" : "null");
}

// Brings the ways to compute a function to one Outcome type: the library's PL/SQL in the executor,
// the function on the server, and the C++ reference. Tests can then compare them directly, nulls
// and failures included.
class ShippedFunctions : public PlsqlServerTest {
 protected:
  // Ends the transaction either way, so that a failed call does not affect the next one. Only a
  // PlsqlError counts as an outcome; other exceptions reach the test and fail it.
  Outcome executor(const std::string& name, const std::vector<plsql::Value>& args) {
    try {
      const plsql::Value v = executor_->call_function(name, args);
      port_->commit();
      return {false, v.is_null() ? std::nullopt : std::optional<std::string>(plsql::to_text(v))};
    } catch (const plsql::PlsqlError&) {
      port_->rollback();
      return {true, std::nullopt};
    }
  }

  Outcome server(const std::string& call) {
    try {
      return {false, scalar("SELECT " + call)};
    } catch (const tool::DatabaseError&) {
      return {true, std::nullopt};
    }
  }

  // An empty string from the C++ code counts as null, because PL/SQL does not tell the two apart.
  // Any standard exception counts as a failure.
  template <typename F>
  static Outcome reference(F f) {
    try {
      std::string s = f();
      return {false, s.empty() ? std::nullopt : std::optional<std::string>(std::move(s))};
    } catch (const std::exception&) {
      return {true, std::nullopt};
    }
  }

  // One statistics row whose lists are the given hexadecimal digits, spread over the eight columns.
  void insert_stats(int id, const std::string& dimensions, const std::string& measures) {
    std::string names =
        "qs_id, qs_act_elap_time, qs_est_elap_time, qs_object_use_key, qs_created_by, qs_created_date";
    std::string values = std::to_string(id) + ", 0, 0, '1', 'u', now()";
    for (const auto& [list, hex] : {std::pair{"d", dimensions}, std::pair{"m", measures}}) {
      // Digits per column: the bytes are divided by eight, rounded up, and doubled, so no byte is
      // split. 100 digits are 50 bytes, so seven columns take 7 bytes and the last takes 1. A
      // single chunk of 10 digits fills five columns with a byte each and leaves three NULL, so a
      // chunk may run across columns. An empty list gives 0, and all eight columns become NULL.
      const std::size_t per = (hex.size() / 2 + 7) / 8 * 2;
      for (std::size_t i = 0; i < 8; ++i) {
        const std::string part = i * per < hex.size() ? hex.substr(i * per, per) : "";
        names += fmt::format(", qs_{}bmp{}", list, i);
        values += part.empty() ? ", NULL" : ", X'" + part + "'";
      }
    }
    session_->execute("INSERT INTO vor4_qpp_stats (" + names + ") VALUES (" + values + ")");
  }
};

// One list entry as ten hexadecimal digits, with the id above the low seven bits: chunk(9, 38) is
// 9 * 128 + 38 = 1190, or "00000004A6". low_bits must stay below 128, or it would change the id,
// and the id below 2^33, or the text would grow past ten digits.
std::string chunk(std::uint64_t id, unsigned low_bits) { return fmt::format("{:010X}", id * 128 + low_bits); }

TEST_P(ShippedFunctions, ItemKeysAgree) {
  ASSERT_EQ(compile(read_source("src/catalogue/functions/vor4_get_item_name.sql")), "");
  struct Row {
    std::string dimensions, measures;
  };
  // The first row holds id 100000 with low bits 0 and id 100005 with low bits 34. The others cover
  // an empty list on either side or both, runs of zero chunks before and between entries, and
  // large ids: 2^31 - 1, and a chunk with all 40 bits set.
  std::vector<Row> rows = {
      {"0000C35000", "0000C352A2"},
      {"", chunk(9, 38)},
      {std::string(90, '0') + chunk(5, 0), chunk(6, 34)},
      {std::string(100, '0') + chunk(5, 0), ""},
      {chunk(1, 0) + std::string(50, '0') + chunk(2, 0), chunk(3, 127) + chunk(4, 16) + chunk(5, 17)},
      {"3FFFFFFF80", "FFFFFFFFFF"},
      {"", ""},
  };
  // Generated lists: random items, codes and empty chunks.
  std::mt19937 random(14);
  // The fixed seed lets a failing list come up again on the next run. Each list has up to 11
  // entries, about a quarter of them zero chunks, and ids go up to nearly 3000000000, beyond a
  // signed 32-bit integer.
  for (int n = 0; n < 40; ++n) {
    Row r;
    for (std::string* list : {&r.dimensions, &r.measures}) {
      const int items = static_cast<int>(random() % 12);
      for (int i = 0; i < items; ++i)
        *list += random() % 4 == 0 ? std::string(10, '0') : chunk(random() % 3000000000u, random() % 128);
    }
    rows.push_back(std::move(r));
  }
  for (std::size_t i = 0; i < rows.size(); ++i)
    insert_stats(static_cast<int>(i + 1), rows[i].dimensions, rows[i].measures);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int id = static_cast<int>(i + 1);
    const Outcome ours = executor("VOR4_GET_ITEM_NAME", {plsql::Value::number(id)});
    EXPECT_EQ(ours, server(fmt::format("vor4_get_item_name({})", id)))
        << rows[i].dimensions << " / " << rows[i].measures;
    EXPECT_EQ(ours, reference([&] { return tool::item_key(rows[i].dimensions, rows[i].measures); }))
        << rows[i].dimensions << " / " << rows[i].measures;
  }
  // The rows above are numbered from 1, so id 0 has none. The expected outcome is null, not a
  // failure.
  EXPECT_EQ(executor("VOR4_GET_ITEM_NAME", {plsql::Value::number(0)}), Outcome{});
}

TEST_P(ShippedFunctions, ObjectNamesAgree) {
  ASSERT_EQ(compile(read_source("src/catalogue/functions/vor4_get_object_name.sql")), "");
  // These maps fill the tables and also answer the lookup given to the C++ reference, so all sides
  // see the same names. The 99-character folder name makes long results when a key repeats it, and
  // O'Brien tests quoting.
  std::map<std::int64_t, std::string> folders = {{12, "Sales"}, {34, "Stores"}, {1, std::string(99, 'b')}};
  std::map<std::int64_t, std::string> items = {{100000, "Region"}, {100005, "Revenue"}, {7, "O'Brien"}};
  for (const auto& [id, name] : folders)
    session_->execute(
        fmt::format("INSERT INTO vor4_objs (obj_id, obj_type, obj_name, obj_developer_key, obj_hidden, "
                    "obj_distinct_flag, "
                    "obj_ndeterministic, obj_element_state, obj_created_by, obj_created_date) "
                    "VALUES ({0}, 'COBJ', {1}, 'F{0}', 0, 0, 0, 0, 'u', now())",
                    id, literal(name)));
  for (const auto& [id, name] : items)
    session_->execute(fmt::format(
        "INSERT INTO vor4_expressions (exp_id, exp_type, exp_name, exp_developer_key, exp_data_type, "
        "exp_element_state, exp_created_by, exp_created_date) VALUES ({0}, 'CO', {1}, 'I{0}', 1, 0, 'u', "
        "now())",
        id, literal(name)));
  // Each key is paired with its type. The list covers null and empty keys, ids without a name,
  // empty entries as in "12..34", lower-case types, a type that is neither F nor I, entries with a
  // number after the comma in a folder key, and text where a number belongs.
  std::vector<std::pair<std::optional<std::string>, std::string>> keys = {
      {"12.34", "F"},      {"12.34", "f"},        {"", "F"},
      {std::nullopt, "F"}, {"12.99.34", "F"},     {"99.12", "F"},
      {"12.", "F"},        {"12..34", "F"},       {"100000,0.100005,1", "I"},
      {"100005,2", "i"},   {"7,3.100005,9", "I"}, {"100000,0.100005,1", "X"},
      {"12,0", "F"},       {"abc,1", "I"},        {"12.a", "F"},
  };
  std::mt19937 random(15);
  // Even rounds build folder keys such as "12.99.1", odd rounds item keys such as "7,3.100005,0".
  // The ids mix folders, items and the unknown 99, so many lookups find nothing in the map for
  // their type.
  for (int n = 0; n < 30; ++n) {
    std::string key;
    const int entries = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < entries; ++i) {
      static const std::int64_t kIds[] = {12, 34, 1, 100000, 100005, 7, 99};
      key += (i ? "." : "") + std::to_string(kIds[random() % 7]) +
             (n % 2 ? "," + std::to_string(random() % 8) : "");
    }
    keys.emplace_back(key, n % 2 ? "I" : "F");
  }
  const tool::NameLookup lookup = [&](tool::KeyKind kind, std::int64_t id) -> std::optional<std::string> {
    const auto& rows = kind == tool::KeyKind::Folder ? folders : items;
    const auto it = rows.find(id);
    return it == rows.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  for (const auto& [key, type] : keys) {
    const Outcome ours =
        executor("VOR4_GET_OBJECT_NAME", {key ? plsql::Value(*key) : plsql::Value(), plsql::Value(type)});
    EXPECT_EQ(ours, server(fmt::format("vor4_get_object_name({}, {})", literal(key), literal(type))))
        << key.value_or("null") << " " << type;
    // The reference takes a plain string, so a null key is passed to it as an empty one.
    EXPECT_EQ(ours, reference([&] { return tool::object_names(key.value_or(""), type, lookup); }))
        << key.value_or("null") << " " << type;
  }
}

TEST_P(ShippedFunctions, DeveloperKeysAgree) {
  std::string chain_text;
  // Each matching step overwrites the text, so the last definition in the chain is the one tested.
  // The null check must come before strstr, which cannot take a null pointer.
  for (const UpgradeStep& s : library().upgrade())
    if (s.sqlText && std::strstr(s.sqlText, "CREATE OR REPLACE FUNCTION MakeDeveloperKeyUpperValid"))
      chain_text = s.sqlText;
  ASSERT_FALSE(chain_text.empty());
  ASSERT_EQ(compile(chain_text), "");
  // Creates the function on the server that server() calls below, to be compared with the chain's
  // own text.
  session_->execute(tool::kStandin_make_developer_key_upper_valid);
  // Null and empty, names of 150 and 110 characters, the latter with its blank at position 100, a
  // leading digit, doubled and trailing blanks, quotes, a tab, punctuation alone, and letters
  // outside ASCII.
  const std::optional<std::string> names[] = {
      std::nullopt,
      "",
      std::string(150, 'a'),
      std::string(99, 'b') + " " + std::string(10, 'c'),
      "123 Sales",
      "Net  Revenue ",
      "O'Neil's \"quoted\" name",
      "Ærø Straße café",
      "tab\there",
      "(a)*b~c!d-e_f",
      "%$#@",
      "日本語",
  };
  for (const auto& name : names) {
    const Outcome ours =
        executor("MAKEDEVELOPERKEYUPPERVALID", {name ? plsql::Value(*name) : plsql::Value()});
    // Only the executor and the server are compared in this test; there is no C++ reference call
    // here.
    EXPECT_EQ(ours, server("MakeDeveloperKeyUpperValid(" + literal(name) + ")")) << name.value_or("null");
  }
}

BRINSQL_PLSQL_PORTS(ShippedFunctions);

}  // namespace
}  // namespace brinsql::test
