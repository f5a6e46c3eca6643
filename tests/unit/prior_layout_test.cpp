// The prior release's layout that the upgrade's preflight checks is what the chain's statements and the
// tool's own operations read, no more and no less, and the manual writes it down.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "catalogue_facts.h"
#include "dialect/dialect.h"
#include "loader.h"
#include "upgrade/actions.h"
#include "upgrade/model.h"
#include "upgrade_preflight.h"

namespace brinsql::tool {
namespace {

using upgrade::ColumnRead;
using upgrade::statement_reads;

const Library& library() {
  static const Library lib(BRINSQL_TEST_LIBRARY);
  return lib;
}

// The relations that the install catalogue creates: everything else a statement reads is the prior
// release's.
const std::set<std::string>& created_relations() {
  static const std::set<std::string> created = [] {
    std::set<std::string> out;
    for (const InstallStep& s : library().install())
      if (s.stepClass == CreateTable || s.stepClass == CreateStatsTable || s.stepClass == CreateView)
        out.insert(s.objectName);
    return out;
  }();
  return created;
}

using Layout = std::map<std::string, std::set<std::string>>;  // relation -> columns ("" for itself)

void add_prior(Layout& layout, const std::vector<ColumnRead>& reads) {
  for (const ColumnRead& r : reads)
    if (!created_relations().count(r.relation)) layout[r.relation].insert(r.column);
}

Layout declared_layout() {
  Layout out;
  for (const PriorRelation& r : prior_layout()) {
    out[r.name].insert("");
    for (const std::string& c : r.columns) out[r.name].insert(c);
  }
  return out;
}

// A session that answers every query with the single value 1 and keeps every statement and query it is
// sent: what an operation would send to the server.
class RecordingSession final : public Session {
 public:
  std::vector<std::string> sent;
  void execute(const std::string& sql) override { sent.push_back(sql); }
  ResultRows query(const std::string& sql) override {
    sent.push_back(sql);
    return {{Value("1")}};
  }
  void begin() override {}
  void commit() override {}
  void rollback() override {}
};

// What one operation of the tool sends, run against the recording session with no install steps (an
// operation that executes install steps reads nothing of the prior release through them).
std::vector<std::string> sent_by(const ToolOperation& op) {
  const CatalogQueries& catalog = *dialect_for(Dialect::PostgreSql).catalog();
  RecordingSession session;
  const Target target{catalog.upgrade_profile(), {}, {}, {}};
  Run run{session, {}, {}, target, catalog, {}, {}, {}};
  op.perform(run);
  return session.sent;
}

TEST(PriorLayout, EachOperationDeclaresWhatItsStatementsReadOfThePriorRelease) {
  std::size_t reading = 0;
  for (const ToolOperation& op : chain_actions()) {
    if (op.perform == nullptr) continue;
    Layout read, declared;
    for (const std::string& sql : sent_by(op)) add_prior(read, statement_reads(sql));
    if (op.reads != nullptr)
      for (const PriorColumn& c : op.reads()) declared[c.relation].insert(c.column);
    // A relation that the operation reads columns of counts as read itself.
    for (auto& [relation, columns] : declared) columns.insert("");
    EXPECT_EQ(declared, read) << op.name;
    reading += read.empty() ? 0 : 1;
  }
  EXPECT_EQ(reading, 4u);  // ConvertPrior, CreateSequence, MoveDocuments, RemoveLeftOut
}

// Every column that a statement of the library's chain or an operation reads is in the layout, and every
// column of the layout is read by one of them.
TEST(PriorLayout, IsWhatTheChainAndTheOperationsRead) {
  Layout read;
  for (const UpgradeStep& s : library().upgrade()) {
    if (carries_statement(s)) {
      if (s.sqlText) add_prior(read, statement_reads(s.sqlText));
    } else if (const ToolOperation* op = find_tool_operation(s.action); op && op->reads) {
      for (const PriorColumn& c : op->reads()) read[c.relation].insert({"", c.column});
    }
  }
  EXPECT_EQ(declared_layout(), read);
  // The copy of the hierarchy links joins VOR_JOIN_COMBS by its identifier and takes nothing else of it;
  // the document store's users come from KEM_GRANTS_ by grantee alone.
  EXPECT_EQ(read["VOR_JOIN_COMBS"], (std::set<std::string>{"", "JC_ID"}));
  EXPECT_EQ(read["KEM_GRANTS_"], (std::set<std::string>{"", "GRANTEE"}));
  EXPECT_EQ(prior_layout().size(), 39u);  // 38 tables and the view KEM_GRANTS
  for (const PriorRelation& r : prior_layout()) EXPECT_EQ(r.view, r.name == "KEM_GRANTS") << r.name;
}

TEST(PriorLayout, TheManualListsEveryTableAndColumnThePreflightChecks) {
  std::ifstream in(std::string(BRINSQL_SOURCE_DIR) + "/docs/brinsql.1");
  std::stringstream s;
  s << in.rdbuf();
  const std::string manual = s.str();
  const auto start = manual.find(".SH PRIOR RELEASE LAYOUT\n");
  ASSERT_NE(start, std::string::npos);
  const std::string section = manual.substr(start, manual.find("\n.SH ", start + 1) - start);
  Layout listed;
  std::istringstream lines(section);
  for (std::string line; std::getline(lines, line);) {
    if (line == ".TP") {
      std::string name, columns;
      std::getline(lines, name);
      std::getline(lines, columns);
      std::set<std::string>& c = listed[name.substr(3)];
      c.insert("");
      std::istringstream words(columns);
      for (std::string w; std::getline(words, w, ',');) c.insert(w.substr(w.find_first_not_of(' ')));
    }
  }
  EXPECT_EQ(listed, declared_layout());
}

// The reader of statements, on the forms that the chain and the operations write.
TEST(PriorLayout, TheReaderResolvesEachColumnToItsRelation) {
  struct Case {
    const char* sql;
    std::vector<ColumnRead> reads;
  };
  const Case cases[] = {
      {"SELECT count(*) FROM T", {{"T", ""}}},
      {"INSERT INTO X (A, B) SELECT A, NVL(B, 0), USER, SYSDATE FROM T WHERE C = 'x'",
       {{"T", ""}, {"T", "A"}, {"T", "B"}, {"T", "C"}}},
      {"INSERT INTO X (A) SELECT T.A FROM T, U WHERE U.B = T.C",
       {{"T", ""}, {"U", ""}, {"T", "A"}, {"U", "B"}, {"T", "C"}}},
      {"SELECT D.A, u.b FROM T D JOIN U u ON u.c = D.c",
       {{"T", ""}, {"U", ""}, {"T", "A"}, {"U", "B"}, {"U", "C"}, {"T", "C"}}},
      {"INSERT INTO X (A) SELECT S.NEXTVAL, V FROM (SELECT G V FROM T UNION SELECT H FROM U) W WHERE V NOT "
       "IN "
       "(SELECT K FROM X)",
       {{"T", ""}, {"T", "G"}, {"U", ""}, {"U", "H"}, {"X", ""}, {"X", "K"}}},
      {"UPDATE X SET A = 1 WHERE (SELECT R FROM T) IN ('1', '2')", {{"T", ""}, {"T", "R"}, {"X", ""}}},
      {"DELETE FROM X WHERE A IN (SELECT B FROM T WHERE C = 'y')",
       {{"T", ""}, {"T", "B"}, {"T", "C"}, {"X", ""}, {"X", "A"}}},
      {"SELECT GREATEST(1, MAX(id)) FROM (SELECT MAX(A) FROM T UNION ALL SELECT MAX(B) FROM U) AS p(id)",
       {{"T", ""}, {"T", "A"}, {"U", ""}, {"U", "B"}}},
      {"CREATE OR REPLACE FUNCTION F(x VARCHAR2) RETURN VARCHAR2 IS BEGIN RETURN x; END F;", {}},
      {"DROP FUNCTION F", {}},
      {"SELECT setval('S', (1)::bigint, false)", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(statement_reads(c.sql), c.reads) << c.sql;
  for (const char* unresolved : {"SELECT A FROM T, U", "SELECT Z.A FROM T", "SELECT A"})
    EXPECT_THROW(statement_reads(unresolved), std::invalid_argument) << unresolved;
}

}  // namespace
}  // namespace brinsql::tool
