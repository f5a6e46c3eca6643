// Expansion of statement templates for one target: a server dialect reached over one kind of connection.
//
// Markers are recognised by their exact text only; every other "<" and ">" is SQL and stays as it is.
// A profile says what each marker becomes for its target. Profiles exist for the native server (over its
// own client interface and over ODBC) and for the PostgreSQL stand-in (over libpq and over ODBC). The
// stand-in also needs a few statements spelled its own way; each such rewrite is named, limited to the
// statement classes it concerns, and must find its text, so that a changed catalogue cannot slip past it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinsql::tool {

class ExpandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Connection { Native, Odbc };
enum class Dialect { Native, PostgreSql };

std::optional<Connection> parse_connection(std::string_view name);
std::string_view to_string(Connection c);

// A named change of statement text for the stand-in server.
struct Rewrite {
  std::string name;
  std::string reason;
  std::vector<int> classes;                                // the classes it applies to
  std::vector<std::pair<std::string, std::string>> edits;  // each text must occur; all occurrences change
  std::optional<std::string> replacement;                  // or: the whole statement is replaced
  // or: the statement is rebuilt; returns nullopt when the statement is not of the form it rebuilds
  std::function<std::optional<std::string>(const std::string&)> transform;
  std::string only_if_contains;  // apply only to statements holding this text
};

struct Profile {
  Dialect dialect{};
  Connection connection{};
  std::string number, varchar, date, raw, long_text, long_raw;  // type names behind the type markers
  std::string not_null, null;                                   // nullability clauses
  std::string disable;                                          // what <DISABLE> becomes
  std::string ifnull_open, ifnull_close;                        // <IFNULL> and <ENDFUNC>
  bool odbc_branch = false;                                     // which branch of an alternation
  // Native branches that the target spells differently, matched against the whole branch text. When not
  // empty, a native branch without an entry is an error rather than passed through.
  std::vector<std::pair<std::string, std::string>> native_branches;
  std::vector<Rewrite> rewrites;
  std::size_t max_identifier = 30;
  std::string note;  // what the target cannot reproduce, shown with the script
  // Run before the statements of every operation, in the same transaction: the objects the native
  // statements expect of the server. The schema that holds them goes last on the search path.
  std::string prelude;
  std::string prelude_schema;
  // The width of <RAW>(n) is in bytes; a target whose binary type counts bits multiplies it.
  unsigned raw_width_factor = 1;
  // Whether a plain identifier may hold '#'.
  bool identifier_hash = false;
};

// The profile of a dialect for a kind of connection (from the dialect registry, dialect/dialect.h).
Profile make_profile(Dialect dialect, Connection connection);
// The name of a dialect (from the registry).
std::string_view to_string(Dialect d);

// What a template is expanded for: the profile, the owner's schema (empty: unqualified), the grantee and
// the storage clause for key indexes.
struct Target {
  Profile profile;
  std::string schema;
  std::string user;
  std::string index_storage;
  // The statement classes (codes 0 to 63) that some rewrite of the profile names; any other class goes
  // through the rewrites' own test. make_target fills it in; all bits set means "test every class".
  std::uint64_t rewritten_classes = ~std::uint64_t{0};
  // How much longer than its marker a replacement can be; make_target fills it in.
  static constexpr std::size_t kUnknownGrowth = static_cast<std::size_t>(-1);
  std::size_t replacement_growth = kUnknownGrowth;
};

// Refuses, with a message naming `what`, a value that is not a plain identifier or, where the profile
// allows it, a double-quoted one without quotes inside.
void check_identifier(const Profile& profile, std::string_view value, std::string_view what);

// The storage clause for the indexes of keys from the text a caller gives: empty (or only spaces), or the
// keyword TABLESPACE and one tablespace name, optionally after USING INDEX; keywords in any case, the name
// as check_identifier takes it. Returns the clause as a key's statement carries it, "USING INDEX TABLESPACE"
// and the name, or "" for none; refuses anything else, so that nothing but a name reaches the statement.
std::string storage_clause(const Profile& profile, std::string_view value);

// Builds a target after checking its schema, grantee and storage clause (see storage_clause), which it
// holds in the form that storage_clause returns.
Target make_target(Profile profile, std::string schema, std::string user, std::string index_storage = {});

// Expands one template of the given statement class. Throws ExpandError for a malformed template, a
// marker that needs a value the target lacks (a grantee), or a rewrite that does not find its text.
std::string expand(std::string_view text, int step_class, const Target& target);

// A growing buffer of expansions that keeps its memory from one use to the next and is not cleared when
// it grows: where many templates are expanded one after another.
class ExpansionBuffer {
 public:
  std::string_view view() const { return {data_.get(), size_}; }
  void clear();
  // At least n writable bytes after the content, which commit(k) then adds to it.
  char* room(std::size_t n);
  void commit(std::size_t n);

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The same, appending the expansion to `out`. On an error `out` is as it was.
void expand_into(ExpansionBuffer& out, std::string_view text, int step_class, const Target& target);

// The names of the rewrites that apply to a statement of this class and text (for reporting).
std::vector<std::string> rewrites_applied(std::string_view text, int step_class, const Profile& profile);

}  // namespace brinsql::tool
