// The tool's own operations of the upgrade chain: what each action code does on the server.
#include "upgrade/actions.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <set>
#include <vector>

#include "classes.h"
#include "sql_text.h"
#include "upgrade/statements.h"
#include "upgrade/upgrade.h"

namespace brinsql::tool {

std::string scalar(Session& session, const std::string& sql) {
  const ResultRows rows = session.query(sql);
  if (rows.size() != 1 || rows[0].size() != 1 || !rows[0][0])
    throw DatabaseError("no single value from: " + sql);
  return *rows[0][0];
}

std::string describe_install_step(std::span<const InstallStep> install, std::size_t i) {
  return describe_install_steps(install, std::span<const std::size_t>(&i, 1));
}

std::string describe_install_steps(std::span<const InstallStep> install, std::span<const std::size_t> steps) {
  std::string out = steps.size() == 1 ? "install step " : "install steps ";
  for (std::size_t k = 0; k < steps.size(); ++k)
    out += (k == 0 ? "" : k + 1 == steps.size() ? " and " : ", ") + std::to_string(steps[k]);
  const InstallStep& s = install[steps.front()];
  out += " " + std::string(class_name(s.stepClass).value_or("?"));
  if (s.objectName != nullptr && *s.objectName != '\0') out += std::string(" ") + s.objectName;
  return out;
}

namespace {

// The function registry: its built-in rows come from the install catalogue; the copy brings the rest.
const std::set<std::string>& registry_table_set() {
  static const std::set<std::string> tables = [] {
    std::set<std::string> out;
    for (const char* t : registry_tables()) out.insert(t);
    return out;
  }();
  return tables;
}

// The content type recorded for a document moved from the prior store, which records none.
constexpr const char* kMovedDocumentType = "application/octet-stream";

void execute(Run& run, const std::string& sql, std::string detail) {
  run.detail = std::move(detail);
  run.session.execute(sql);
}

// Executes, in array order, the install steps that `take` selects, expanded for the target.
void install_steps(Run& run, const std::function<bool(const InstallStep&)>& take) {
  for (std::size_t i = 0; i < run.install.size(); ++i) {
    const InstallStep& s = run.install[i];
    if (s.stepClass == DemoDataScript || !take(s)) continue;
    execute(run, expand(s.sqlText, s.stepClass, run.target), describe_install_step(run.install, i));
    run.executed[i] = true;
  }
}

bool of_class(const InstallStep& s, std::initializer_list<int> classes) {
  return std::find(classes.begin(), classes.end(), s.stepClass) != classes.end();
}

// The facts of a step of run.install.
const InstallFact& fact_of(const Run& run, const InstallStep& s) {
  return run.facts[static_cast<std::size_t>(&s - run.install.data())];
}

std::string seed_target(const Run& run, const InstallStep& s) {
  return s.stepClass == InsertRows ? fact_of(run, s).insert_table : "";
}

// A seed row that the upgrade leaves out: the copy fills its table from the prior repository, whose own
// rows stand for it, except in the function registry, whose built-in rows the copy leaves out.
bool seed_left_out(const Run& run, const InstallStep& s) {
  const std::string table = seed_target(run, s);
  return !table.empty() && run.copied_tables.count(table) && !registry_table_set().count(table);
}

void check_prior_version_row(Run& run) {
  run.detail = "the prior version row";
  const std::string rows = scalar(run.session, "SELECT count(*) FROM VOR_VERSIONS");
  if (rows != "1") throw DatabaseError("VOR_VERSIONS holds " + rows + " rows; the prior release records one");
}

void create_tables(Run& run) {
  install_steps(run, [](const InstallStep& s) { return of_class(s, {CreateTable, CreateStatsTable}); });
}

void create_sequence(Run& run) {
  install_steps(run, [](const InstallStep& s) { return s.stepClass == CreateSequence; });
  std::string ids;
  for (const auto& [table, column] : prior_identifiers())
    ids += std::string(ids.empty() ? "" : " UNION ALL ") + "SELECT MAX(" + column + ") FROM " + table;
  run.detail = "the highest identifier of the prior repository";
  const std::string start =
      scalar(run.session,
             "SELECT GREATEST(100000, COALESCE(MAX(id), 0) + 1, COALESCE((SELECT MAX(SEQ_NEXTVAL) FROM "
             "VOR_SEQUENCES), 0)) FROM (" +
                 ids + ") AS prior_ids(id)");
  execute(run, run.catalog.restart_sequence(kIdSequence, start),
          std::string("starting ") + kIdSequence + " at " + start);
}

void insert_version_row(Run& run) {
  install_steps(run, [&run](const InstallStep& s) { return seed_target(run, s) == "VOR4_VERSIONS"; });
}

void insert_uncopied_seed_rows(Run& run) {
  install_steps(run, [&run](const InstallStep& s) {
    const std::string table = seed_target(run, s);
    return !table.empty() && table != "VOR4_VERSIONS" && !run.copied_tables.count(table);
  });
}

void insert_registry_rows(Run& run) {
  install_steps(run,
                [&run](const InstallStep& s) { return registry_table_set().count(seed_target(run, s)) > 0; });
}

void move_documents(Run& run) {
  const CatalogQueries& q = run.catalog;
  const std::string user(q.current_user()), now(q.current_timestamp());
  execute(
      run,
      "INSERT INTO VOR4_DOCUMENTS (DOC_ID, DOC_NAME, DOC_DEVELOPER_KEY, DOC_DESCRIPTION, DOC_EU_ID, "
      "DOC_LENGTH, DOC_BATCH, DOC_CONTENT_TYPE, DOC_DOCUMENT, DOC_ELEMENT_STATE, DOC_CREATED_BY, "
      "DOC_CREATED_DATE, DOC_UPDATED_BY, DOC_UPDATED_DATE, NOTM) SELECT D.DOCUMENT_ID, "
      "SUBSTR(D.NAME, 1, 100), MakeDeveloperKeyUpperValid(D.NAME), SUBSTR(D.DESCRIPTION, 1, 240), U.EU_ID, "
      "COALESCE(" +
          q.byte_length("D.DOCUMENT") + ", 0), 0, " + sql_literal(kMovedDocumentType) + ", D.DOCUMENT, 0, " +
          user + ", " + now + ", " + user + ", " + now +
          ", 0 FROM KEM_DOCS_ D JOIN VOR4_VOR_USERS U ON U.EU_USERNAME = D.OWNER",
      "moving the documents of KEM_DOCS_");
}

// The copy takes the segments and item usages of every prior summary, also of those it leaves out itself.
void remove_dependents_of_left_out_summaries(Run& run) {
  const std::string left_out = "(SELECT SUMO_ID FROM VOR_SUMMARY_OBJS WHERE SUMO_TYPE = 'NMSDO')";
  execute(run, "DELETE FROM VOR4_SEGMENTS WHERE SEG_SUMO_ID IN " + left_out,
          "removing the segments of NMSDO summaries");
  execute(run, "DELETE FROM VOR4_SUMO_EXP_USGS WHERE SEU_SUMO_ID IN " + left_out,
          "removing the item usages of NMSDO summaries");
}

// The kind of constraint that an AddConstraint step adds.
ConstraintFact constraint_of(const Run& run, const InstallStep& s) {
  const ConstraintFact k = fact_of(run, s).constraint;
  if (k == ConstraintFact::None)
    throw DatabaseError(std::string("the constraint statement is of no known kind: ") + s.sqlText);
  return k;
}

void add_constraints(Run& run, std::initializer_list<ConstraintFact> kinds) {
  install_steps(run, [&run, kinds](const InstallStep& s) {
    return s.stepClass == AddConstraint &&
           std::find(kinds.begin(), kinds.end(), constraint_of(run, s)) != kinds.end();
  });
}

// The checks, those of one table in one ALTER TABLE: the server validates every check that one statement
// adds in a single scan of the table, where a statement per check scans it once per check. Each check keeps
// its own name and condition, and the server's message names the one that a row violates. A check whose
// statement does not begin with its own table's ALTER TABLE goes alone.
void add_checks(Run& run) {
  std::vector<std::size_t> steps;  // the install steps of the statement being gathered
  std::string sql;
  std::string gathered_head;  // "ALTER TABLE [schema.]table " that a next check may join; "" for none
  auto send = [&run, &steps, &sql] {
    if (steps.empty()) return;
    execute(run, sql, describe_install_steps(run.install, steps));
    for (const std::size_t i : steps) run.executed[i] = true;
    steps.clear();
  };
  for (std::size_t i = 0; i < run.install.size(); ++i) {
    const InstallStep& s = run.install[i];
    if (s.stepClass != AddConstraint || constraint_of(run, s) != ConstraintFact::Check) continue;
    const std::string text = expand(s.sqlText, s.stepClass, run.target);
    // The table as the statement names it, schema included when the target has one.
    const std::string table = std::string(s.objectName ? s.objectName : "");
    const auto add = text.find(" ADD CONSTRAINT ");
    const std::string head = add == std::string::npos ? "" : text.substr(0, add + 1);
    const std::size_t at = head.size() - std::min(head.size(), table.size() + 1);
    const bool joins = !table.empty() && starts_with_ci(head, "ALTER TABLE ") && at > 0 &&
                       (head[at - 1] == ' ' || head[at - 1] == '.') &&
                       starts_with_ci(std::string_view(head).substr(at), table);
    if (joins && head == gathered_head) {
      sql += ", " + text.substr(head.size());
    } else {
      send();
      sql = text;
      gathered_head = joins ? head : "";
    }
    steps.push_back(i);
  }
  send();
}

void create_indexes(Run& run) {
  install_steps(run, [](const InstallStep& s) { return of_class(s, {CreateIndex, CreateStatsIndex}); });
}

void create_functions(Run& run) {
  install_steps(run, [](const InstallStep& s) { return s.stepClass == CreateFunction; });
  // What the create operation does after its steps: on the stand-in that takes EXECUTE back from PUBLIC.
  for (const std::string& statement :
       dialect_for(run.target.profile.dialect).epilogue(OperationId::Create, run.target))
    execute(run, statement, "the create operation's closing statements for the stored functions");
}

void create_views(Run& run) {
  install_steps(run, [](const InstallStep& s) { return s.stepClass == CreateView; });
}

// The repository holds what the install catalogue creates: every step of the create operation has been
// executed, save the seed rows that the prior repository's own rows stand for.
void check_catalogue_complete(Run& run) {
  run.detail = "the install catalogue's creation steps";
  const Operation* create = find_operation("create");
  if (create == nullptr) throw DatabaseError("the tool knows no create operation");
  for (std::size_t i = 0; i < run.install.size(); ++i) {
    const InstallStep& s = run.install[i];
    const bool creates =
        std::find(create->classes.begin(), create->classes.end(), s.stepClass) != create->classes.end();
    if (creates && !run.executed[i] && !seed_left_out(run, s))
      throw DatabaseError(describe_install_step(run.install, i) + " has not been executed");
  }
}

void nothing(Run&) {}

// What the operations read of the prior repository, beside the install catalogue's own steps.
std::vector<PriorColumn> version_row_read() { return {{"VOR_VERSIONS", ""}}; }

std::vector<PriorColumn> identifiers_read() {
  std::vector<PriorColumn> out;
  for (const auto& [table, column] : prior_identifiers()) out.push_back({table, column});
  out.push_back({"VOR_SEQUENCES", "SEQ_NEXTVAL"});
  return out;
}

std::vector<PriorColumn> documents_read() {
  return {{"KEM_DOCS_", "DOCUMENT_ID"},
          {"KEM_DOCS_", "NAME"},
          {"KEM_DOCS_", "DESCRIPTION"},
          {"KEM_DOCS_", "DOCUMENT"},
          {"KEM_DOCS_", "OWNER"}};
}

std::vector<PriorColumn> left_out_summaries_read() {
  return {{"VOR_SUMMARY_OBJS", "SUMO_ID"}, {"VOR_SUMMARY_OBJS", "SUMO_TYPE"}};
}

void add_keys(Run& run) { add_constraints(run, {ConstraintFact::PrimaryKey, ConstraintFact::Unique}); }
void add_foreign_keys(Run& run) { add_constraints(run, {ConstraintFact::ForeignKey}); }

// A code and its name, the header's constant without "Action".
#define BRINSQL_ACTION(constant) Action##constant, #constant

// Every action code, in the order of the codes: its name, its summary, its operation and what that reads.
constexpr ToolOperation kActions[] = {
    {BRINSQL_ACTION(DropStatement), "the statement that drops the temporary developer-key function", nullptr},
    {BRINSQL_ACTION(ClosingStatement), "the last statement of a phase: the last copy, the chain's last step",
     nullptr},
    {BRINSQL_ACTION(Statement), "a statement of the chain: a copy, a key repair, a version row update",
     nullptr},
    {BRINSQL_ACTION(CheckComplete), "checks that every object of the install catalogue is in place",
     check_catalogue_complete},
    {BRINSQL_ACTION(CreateSequence),
     "creates VOR4_ID_SEQ, started above every identifier the copy brings over", create_sequence,
     identifiers_read},
    {BRINSQL_ACTION(DocumentsInPlace), "nothing: the moved documents are in place for their key repair",
     nothing},
    {BRINSQL_ACTION(BeforeCopy), "nothing left to prepare before the copy", nothing},
    {BRINSQL_ACTION(AfterLeftOutRemoval), "nothing after the removal of what the copy leaves out", nothing},
    {BRINSQL_ACTION(CreateTables), "creates the current-release tables beside the prior ones, without keys",
     create_tables},
    {BRINSQL_ACTION(SeedUncopiedTables),
     "inserts the seed rows of the tables that no copy fills (frequency units)", insert_uncopied_seed_rows},
    {BRINSQL_ACTION(RemoveLeftOut), "removes the segments and item usages of the NMSDO summaries left out",
     remove_dependents_of_left_out_summaries, left_out_summaries_read},
    {BRINSQL_ACTION(CreateViews), "creates the views", create_views},
    {BRINSQL_ACTION(CreateFunctions), "creates the stored functions", create_functions},
    {BRINSQL_ACTION(SkipKeyItems), "nothing: unique keys and key item links are not carried over", nothing},
    {BRINSQL_ACTION(SeedRegistry), "inserts the built-in functions, arguments, categories and their links",
     insert_registry_rows},
    {BRINSQL_ACTION(MoveDocuments), "moves the prior documents into VOR4_DOCUMENTS", move_documents,
     documents_read},
    {BRINSQL_ACTION(AddForeignKeys), "adds the foreign keys", add_foreign_keys},
    {BRINSQL_ACTION(CreateIndexes), "creates the indexes", create_indexes},
    {BRINSQL_ACTION(AddChecks), "adds the checks, those of one table in one statement", add_checks},
    {BRINSQL_ACTION(WriteVersionRow), "writes the current-release version row", insert_version_row},
    {BRINSQL_ACTION(ConvertPrior),
     "checks the single prior version row; the stand-in converts no prior layout", check_prior_version_row,
     version_row_read},
    {BRINSQL_ACTION(AddKeys), "adds the primary and unique keys", add_keys},
};

#undef BRINSQL_ACTION

const ToolOperation* find_action(int code) {
  for (const ToolOperation& a : kActions)
    if (a.code == code) return &a;
  return nullptr;
}

}  // namespace

std::span<const ToolOperation> chain_actions() { return kActions; }

const ToolOperation* find_tool_operation(int code) {
  const ToolOperation* a = find_action(code);
  return a != nullptr && a->perform != nullptr ? a : nullptr;
}

std::string_view action_name(int action) {
  const ToolOperation* a = find_action(action);
  return a ? a->name : std::string_view{};
}

std::string_view operation_summary(int action) {
  const ToolOperation* op = find_tool_operation(action);
  return op ? op->summary : std::string_view{};
}

void run_chain_step(Run& run, const UpgradeStep& s, const std::string& statement,
                    const std::optional<std::string>& instead) {
  run.detail.clear();
  if (instead)
    run.session.execute(*instead);
  else if (carries_statement(s))
    run.session.execute(statement);
  else
    find_tool_operation(s.action)->perform(run);
}

std::string step_detail(const UpgradeStep& s, const std::string& detail) {
  const ToolOperation* op = carries_statement(s) ? nullptr : find_tool_operation(s.action);
  std::string out = op ? std::string(op->summary) : "";
  if (!detail.empty()) out += (out.empty() ? "" : "; ") + detail;
  return out;
}

bool carries_statement(const UpgradeStep& s) {
  const ToolOperation* a = find_action(s.action);
  return a != nullptr && a->perform == nullptr;
}

std::vector<std::string> step_labels(std::span<const UpgradeStep> chain, std::span<const UpgradeFact> facts) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const UpgradeStep& s = chain[i];
    if (i < facts.size() && *facts[i].copy_target != '\0')
      out.push_back(std::string("fills ") + facts[i].copy_target);
    else if (carries_statement(s) && s.sqlText != nullptr)
      out.push_back(describe_statement(s.sqlText));
    else
      out.emplace_back(action_name(s.action));
  }
  return out;
}

std::set<std::string> copied_tables(std::span<const UpgradeFact> chain) {
  std::set<std::string> tables;
  for (const UpgradeFact& f : chain)
    if (*f.copy_target != '\0') tables.insert(f.copy_target);
  return tables;
}

std::set<std::string> tables_seeded_from_prior(std::span<const UpgradeStep> chain) {
  std::set<std::string> out = copied_tables(upgrade_facts(chain));
  for (const std::string& t : registry_table_set()) out.erase(t);
  return out;
}

}  // namespace brinsql::tool
