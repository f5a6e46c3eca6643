// Operations at once on one database: repositories created in two schemas together, each with its own
// connection, while the stand-in schema is still missing (the two race to install it) and once it is in
// place; and a hundred roles opened to the repository and closed again, one after the other and from
// several connections at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server.h"
#include "snapshot.h"

namespace brinsql::test {
namespace {

// Runs `op` over `session` for a repository in `schema`, for `grantee` where the operation names one.
void run_in_schema(Session& session, const std::string& op, const std::string& schema,
                   const std::string& grantee = "") {
  const tool::Operation* operation = tool::find_operation(op);
  if (operation == nullptr) throw std::runtime_error("no operation " + op);
  const auto target =
      tool::make_target(tool::make_profile(tool::Dialect::PostgreSql, Connection::Native), schema, grantee);
  const auto steps = tool::plan(library().install(), *operation, target);
  tool::run(session, steps,
            tool::run_options(*operation, target, std::string(BRINSQL_SOURCE_DIR) + "/src/demo"));
}

// Runs `work(i)` for i in [0, n) on `threads` threads, each with a connection of its own made before any
// of them starts, so that they begin together. Returns the failures, one line each.
std::vector<std::string> at_once(std::size_t n, std::size_t threads,
                                 const std::function<std::unique_ptr<Session>()>& connect,
                                 const std::function<void(Session&, std::size_t)>& work) {
  library();  // loaded before the threads start
  std::vector<std::unique_ptr<Session>> sessions;
  for (std::size_t t = 0; t < threads; ++t) sessions.push_back(connect());
  std::latch start(static_cast<std::ptrdiff_t>(threads));
  std::mutex mutex;
  std::vector<std::string> failures;
  std::vector<std::thread> running;
  for (std::size_t t = 0; t < threads; ++t)
    running.emplace_back([&, t] {
      start.arrive_and_wait();
      for (std::size_t i = t; i < n; i += threads) {
        try {
          work(*sessions[t], i);
        } catch (const std::exception& e) {
          const std::lock_guard lock(mutex);
          failures.push_back("item " + std::to_string(i) + ": " + e.what());
        }
      }
    });
  for (std::thread& t : running) t.join();
  return failures;
}

// The number of lines only in `a` and only in `b`, with the first few of each, or "" when the two sorted
// lists are equal.
std::string difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> gone, added;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(gone));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(added));
  if (gone.empty() && added.empty()) return "";
  std::string out = std::to_string(gone.size()) + " gone, " + std::to_string(added.size()) + " added\n";
  for (std::size_t i = 0; i < gone.size() && i < 10; ++i) out += "- " + gone[i] + "\n";
  for (std::size_t i = 0; i < added.size() && i < 10; ++i) out += "+ " + added[i] + "\n";
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Two repositories at once.

struct Race {
  const char* name;
  bool standin_installed;  // the stand-in schema is in place before the two start
};

void PrintTo(const Race& r, std::ostream* os) { *os << r.name; }

class TwoRepositoriesAtOnce : public ServerTest, public ::testing::WithParamInterface<Race> {
 protected:
  Snapshot repository(const std::string& schema) {
    auto session = connect();
    return take_snapshot(*session, {.schema = schema, .without_clock = true});
  }

  long standin_schemas() { return count("SELECT count(*) FROM pg_namespace WHERE nspname = 'vor4_standin'"); }
};

TEST_P(TwoRepositoriesAtOnce, EachSchemaHoldsTheWholeRepositoryAndNeitherDisturbsTheOther) {
  constexpr int kRounds = 4;
  const bool installed = GetParam().standin_installed;
  // A repository created alone is what each of the two must look like; created first where the stand-in
  // is to be in place, last otherwise.
  auto create_alone = [&] {
    session_->execute("CREATE SCHEMA brinsql_alone");
    auto session = connect();
    run_in_schema(*session, "create", "brinsql_alone");
    return repository("brinsql_alone");
  };
  Snapshot alone;
  if (installed) alone = create_alone();

  std::vector<std::pair<std::string, Snapshot>> raced;
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<std::string> schemas = {"brinsql_race_a" + std::to_string(round),
                                              "brinsql_race_b" + std::to_string(round)};
    for (const std::string& s : schemas) session_->execute("CREATE SCHEMA " + s);
    ASSERT_EQ(standin_schemas(), installed ? 1 : 0);
    const auto failures = at_once(
        2, 2, [&] { return connect(); },
        [&](Session& session, std::size_t i) { run_in_schema(session, "create", schemas[i]); });
    EXPECT_TRUE(failures.empty()) << "round " << round << ":\n" << joined(failures);
    EXPECT_EQ(standin_schemas(), 1);
    EXPECT_EQ(count("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                    "WHERE n.nspname = 'public'"),
              0);
    for (const std::string& s : schemas) raced.emplace_back(s, repository(s));
    if (!installed) {
      // Back to a database without the stand-in (its removal takes the catalogue views that read it).
      for (const std::string& s : schemas) session_->execute("DROP SCHEMA " + s + " CASCADE");
      session_->execute("DROP SCHEMA vor4_standin CASCADE");
    }
  }
  if (!installed) alone = create_alone();

  // The repository alone is complete: 47 tables with their rows, 3 views, 283 constraints, the sequence,
  // the two functions.
  EXPECT_EQ(count_lines(alone, "content"), 47u);
  EXPECT_EQ(count_lines(alone, "view"), 3u);
  EXPECT_EQ(count_lines(alone, "constraint"), 283u);
  EXPECT_EQ(count_lines(alone, "sequence"), 1u);
  EXPECT_EQ(count_lines(alone, "function"), 2u);
  for (const auto& [schema, snapshot] : raced) {
    const std::string difference = snapshot_difference(alone, snapshot);
    EXPECT_TRUE(difference.empty()) << schema << ":\n" << difference;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoRepositoriesAtOnce,
                         ::testing::Values(Race{"stand_in_missing", false}, Race{"stand_in_installed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------
// A hundred roles.

class HundredRoles : public RepositoryTest, public ::testing::WithParamInterface<std::size_t> {
 protected:
  static constexpr std::size_t kRoles = 100;

  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (std::size_t i = 0; i < kRoles; ++i) hundred_.push_back(make_role("brinsql_many"));
    for (const InstallStep& s : library().install())
      if (s.stepClass == GrantTable || s.stepClass == GrantStatsTable) tables_.push_back(s.objectName);
  }

  std::vector<std::string> operate(const std::string& op, std::size_t threads) {
    return at_once(
        kRoles, threads, [&] { return connect(); },
        [&](Session& session, std::size_t i) { run_in_schema(session, op, "public", hundred_[i]); });
  }

  static std::string values(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += std::string(out.empty() ? "" : ", ") + "('" + item + "')";
    return out;
  }

  // The privileges of the hundred roles on the tables, the sequence, the functions and the views that do
  // not match `granted`: their number, then the first few. Views are never granted.
  std::string mismatches(bool granted) {
    std::vector<std::string> tables, views;
    for (const std::string& t : tables_) tables.push_back("public." + t);
    for (const InstallStep& s : library().install())
      if (s.stepClass == CreateView) views.push_back(std::string("public.") + s.objectName);
    const std::string expect = granted ? "" : "false AND ";
    const std::string sql =
        "WITH r(role) AS (VALUES " + values(hundred_) + "), t(obj) AS (VALUES " + values(tables) +
        "), v(obj) AS (VALUES " + values(views) +
        "), tp(priv) AS (VALUES ('SELECT'), ('INSERT'), ('UPDATE'), ('DELETE'), ('TRUNCATE'), "
        "('REFERENCES'), "
        "('TRIGGER')), "
        "f(obj) AS (VALUES ('public.vor4_get_item_name(numeric)'), "
        "('public.vor4_get_object_name(varchar, varchar)')), "
        "checks(role, obj, priv, has, want) AS ("
        "  SELECT role, obj, priv, has_table_privilege(role, obj, priv), " +
        expect +
        "priv IN ('SELECT', 'INSERT', 'UPDATE', 'DELETE') FROM r, t, tp"
        "  UNION ALL SELECT role, obj, priv, has_table_privilege(role, obj, priv), false FROM r, v, tp"
        "  UNION ALL SELECT role, 'public.vor4_id_seq', priv, has_sequence_privilege(role, "
        "'public.vor4_id_seq', "
        "priv), " +
        expect +
        "priv IN ('SELECT', 'USAGE') FROM r, (VALUES ('SELECT'), ('USAGE'), ('UPDATE')) s(priv)"
        "  UNION ALL SELECT role, obj, 'EXECUTE', has_function_privilege(role, obj, 'EXECUTE'), " +
        expect +
        "true FROM r, f), "
        "bad AS (SELECT * FROM checks WHERE has <> want) "
        "SELECT (SELECT count(*) FROM bad) || coalesce((SELECT ': ' || string_agg(role || ' ' || obj || ' ' "
        "|| "
        "priv || ' ' || has, '; ') FROM (SELECT * FROM bad LIMIT 5) b), '')";
    return scalar(sql).value_or("(null)");
  }

  // Every privilege entry of the objects outside the server's own schemas (relations, functions, schemas),
  // grantee by name. An object that was never granted on has the default entries of its kind, so that an
  // object's first grant, which writes its owner's entries down, changes nothing else.
  std::vector<std::string> acl_entries() {
    std::vector<std::string> out;
    for (const auto& row : session_->query(
             "SELECT CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE pg_get_userbyid(a.grantee) END, o.kind || ' "
             "' || "
             "o.name || ' ' || a.privilege_type FROM ("
             "  SELECT 'relation' AS kind, c.oid::regclass::text AS name, coalesce(c.relacl, acldefault(CASE "
             "WHEN c.relkind = 'S' THEN 's' ELSE 'r' END::\"char\", c.relowner)) AS acl, c.relnamespace AS "
             "ns "
             "FROM pg_class c WHERE c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f')"
             "  UNION ALL SELECT 'function', p.oid::regprocedure::text, coalesce(p.proacl, acldefault('f', "
             "p.proowner)), p.pronamespace FROM pg_proc p"
             "  UNION ALL SELECT 'schema', n.nspname::text, coalesce(n.nspacl, acldefault('n', n.nspowner)), "
             "n.oid FROM pg_namespace n) o JOIN pg_namespace n ON n.oid = o.ns, LATERAL aclexplode(o.acl) a "
             "WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname NOT LIKE 'pg\\_%'"))
      out.push_back(row[0].value_or("") + " " + row[1].value_or(""));
    std::sort(out.begin(), out.end());
    return out;
  }

  // The entries whose grantee is (`of_hundred`) or is not one of the hundred.
  std::vector<std::string> entries(bool of_hundred) {
    const std::set<std::string> hundred(hundred_.begin(), hundred_.end());
    std::vector<std::string> out;
    for (const std::string& e : acl_entries())
      if (hundred.count(e.substr(0, e.find(' '))) == (of_hundred ? 1u : 0u)) out.push_back(e);
    return out;
  }

  std::vector<std::string> hundred_;
  std::vector<std::string> tables_;
};

// Run from several connections at once, the grants and revokes queue: the server refuses a GRANT or
// REVOKE on an object whose privileges another open transaction has just changed ("tuple concurrently
// updated"), so the tool's privilege operations on one schema take turns; without that, about half of the
// hundred grants failed at their first step (1526, GrantTable VOR4_ACCESS_PRIVS).
TEST_P(HundredRoles, EachGetsExactlyTheGrantedPrivilegesAndLosesThemAgain) {
  const std::size_t threads = GetParam();
  ASSERT_EQ(tables_.size(), 47u);
  const std::vector<std::string> others = entries(false);
  ASSERT_EQ(difference({}, entries(true)), "");

  const auto granting = operate("grant", threads);
  EXPECT_TRUE(granting.empty()) << granting.size() << " grants failed:\n" << joined(granting);
  EXPECT_EQ(mismatches(true), "0");
  // Each role's entries: four per table, select and usage on the sequence, execute on the two functions,
  // usage on the schema; nothing more.
  EXPECT_EQ(entries(true).size(), kRoles * (47 * 4 + 2 + 2 + 1));
  EXPECT_EQ(difference(others, entries(false)), "");

  const auto revoking = operate("revoke", threads);
  EXPECT_TRUE(revoking.empty()) << revoking.size() << " revokes failed:\n" << joined(revoking);
  EXPECT_EQ(mismatches(false), "0");
  EXPECT_EQ(difference({}, entries(true)), "");
  EXPECT_EQ(difference(others, entries(false)), "");
}

INSTANTIATE_TEST_SUITE_P(Threads, HundredRoles, ::testing::Values(std::size_t{1}, std::size_t{4}),
                         [](const auto& info) {
                           return info.param == 1 ? std::string("one_after_the_other")
                                                  : std::to_string(info.param) + "_connections_at_once";
                         });

}  // namespace
}  // namespace brinsql::test
