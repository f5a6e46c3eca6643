/*
 * Lists and runs the upgrade of a repository from the prior layout to the current one on
 * PostgreSQL. A chain step either carries a statement, which is rewritten from its native spelling
 * and sent to the server, or names an operation by code, and many operations replay selected steps
 * of the install catalogue. run_upgrade works in one transaction: it sets the search path, locks
 * and reads the version row, chooses the start, runs the steps in order and records the release
 * reached. A Run carries what the operations share, above all which install steps have been
 * executed, and the closing check compares that with the catalogue. list_upgrade makes the same
 * choice of start from a release it is given, without a session.
 */
#include "upgrade_run.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <set>
#include <sstream>

#include "classes.h"
#include "not_in_rewrite.h"
#include "operation.h"
#include "standin.h"
#include "upgrade_plan.h"

namespace brinsql::tool {

namespace {

// ---------------------------------------------------------------------------------------------------------
// Rewrites of the chain's native spellings.

bool identifier_char(char c) {
  // isalnum is undefined for negative values, hence the cast. '$' and '#' count as part of a name,
  // so the end of a name such as X$DECODE is not taken for a call of DECODE.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  // A text of blanks alone ends here; substr at npos would throw.
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

// The end of the string literal that opens at `open` (the position of its closing quote), or npos.
std::size_t literal_end(std::string_view s, std::size_t open) {
  for (std::size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] != '\'') continue;
    // A doubled quote stands for one quote inside the literal. In 'it''s' the pair at offsets 3
    // and 4 is passed over and the closing quote is found at 6.
    if (i + 1 < s.size() && s[i + 1] == '\'') {
      ++i;
      continue;
    }
    return i;
  }
  return std::string_view::npos;
}

// The arguments of the call whose opening parenthesis is at `open`, split at its own commas, and the
// position of the closing parenthesis. Nothing where parentheses or quotes do not balance.
std::optional<std::pair<std::vector<std::string>, std::size_t>> call_arguments(std::string_view s,
                                                                               std::size_t open) {
  std::vector<std::string> args;
  // Counts the parentheses opened inside the arguments, so that only commas at depth 0 split.
  // DECODE(a, f(b, c), 'x,y') gives three arguments: a, f(b, c) and 'x,y'. An empty pair of
  // parentheses gives one empty argument, not none.
  int depth = 0;
  std::size_t start = open + 1;
  for (std::size_t i = open + 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\'') {
      // Jumps to the closing quote, and the loop's increment steps past it, so commas and
      // parentheses inside a literal are not seen.
      i = literal_end(s, i);
      if (i == std::string_view::npos) return std::nullopt;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) {
        args.push_back(trimmed(s.substr(start, i - start)));
        return std::make_pair(std::move(args), i);
      }
      --depth;
    } else if (c == ',' && depth == 0) {
      args.push_back(trimmed(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  return std::nullopt;
}

using CallBuilder = std::function<std::optional<std::string>(const std::vector<std::string>&)>;

// Rebuilds every call of the function `name` outside string literals, the calls inside its arguments
// first. Nothing where a call does not parse or `build` refuses its arguments.
std::optional<std::string> rebuild_calls(std::string_view sql, std::string_view name,
                                         const CallBuilder& build) {
  std::string out;
  // The header has no increment because each branch moves i by its own amount: a literal, one
  // character or a whole call.
  for (std::size_t i = 0; i < sql.size();) {
    if (sql[i] == '\'') {
      const std::size_t end = literal_end(sql, i);
      if (end == std::string_view::npos) return std::nullopt;
      out.append(sql, i, end - i + 1);
      i = end + 1;
      continue;
    }
    // The name must match in case, must not be the tail of a longer name and must be followed
    // directly by the parenthesis: MYDECODE( and DECODE ( with a blank are both copied unchanged.
    const bool call = sql.compare(i, name.size(), name) == 0 && (i == 0 || !identifier_char(sql[i - 1])) &&
                      i + name.size() < sql.size() && sql[i + name.size()] == '(';
    if (!call) {
      out += sql[i++];
      continue;
    }
    auto parsed = call_arguments(sql, i + name.size());
    if (!parsed) return std::nullopt;
    std::vector<std::string> args;
    // The arguments are rebuilt before the call that holds them, so `build` sees finished text. In
    // DECODE(a, 1, DECODE(b, 2, x), y) the inner call is CASE b WHEN 2 THEN x END by the time the
    // outer one is built.
    for (const std::string& arg : parsed->first) {
      auto inner = rebuild_calls(arg, name, build);
      if (!inner) return std::nullopt;
      args.push_back(std::move(*inner));
    }
    auto rebuilt = build(args);
    if (!rebuilt) return std::nullopt;
    out += *rebuilt;
    // Goes on after the closing parenthesis in the source. The rebuilt text is not scanned again,
    // which matters for TO_CHAR, whose builder can write a TO_CHAR( of its own.
    i = parsed->second + 1;
  }
  return out;
}

// DECODE(e, s1, r1, ..., sn, rn [, d]) is CASE e WHEN s1 THEN r1 ... [ELSE d] END. The two differ only for
// a null search value (DECODE matches a null e with it, CASE does not); no search value of the chain is null.
std::optional<std::string> decode_as_case(const std::string& sql) {
  return rebuild_calls(sql, "DECODE", [](const std::vector<std::string>& a) -> std::optional<std::string> {
    // An expression and one search-result pair are the least that a CASE can be made of.
    if (a.size() < 3) return std::nullopt;
    std::string out = "CASE " + a[0];
    std::size_t i = 1;
    // Takes pairs while both halves are there. Six arguments use up 1 to 4 as two pairs and leave
    // argument 5 for ELSE; five arguments leave nothing, and an unmatched value then gives null,
    // as it does in DECODE.
    for (; i + 1 < a.size(); i += 2) out += " WHEN " + a[i] + " THEN " + a[i + 1];
    if (i < a.size()) out += " ELSE " + a[i];
    return out + " END";
  });
}

// TO_CHAR(n) of one argument is the number's text; the two-argument form exists here as it is.
std::optional<std::string> to_char_one_argument(const std::string& sql) {
  return rebuild_calls(sql, "TO_CHAR", [](const std::vector<std::string>& a) -> std::optional<std::string> {
    if (a.size() == 1) return "CAST(" + a[0] + " AS VARCHAR)";
    std::string out = "TO_CHAR(";
    // Put together from the arguments and not copied from the source, because a one-argument call
    // inside them may already have been rebuilt.
    for (std::size_t i = 0; i < a.size(); ++i) out += (i ? ", " : "") + a[i];
    return out + ")";
  });
}

// Each rewrite written out here is bound to kChainStatement. The order counts, since a rewrite
// works on the text that those before it have left. The sequence edit names VOR4_ID_SEQ alone,
// although its condition is any ".NEXTVAL": a chain that draws from another sequence needs an edit
// of its own.
std::vector<Rewrite> chain_rewrites() {
  return {
      {.name = "key-derivation-function",
       .reason =
           "the chain's temporary function is PL/SQL; the stand-in creates the same derivation in PL/pgSQL",
       .classes = {kChainStatement},
       .replacement = std::string(kStandin_make_developer_key_upper_valid),
       .only_if_contains = "FUNCTION MakeDeveloperKeyUpperValid("},
      {.name = "decode-as-case",
       .reason =
           "there is no DECODE; CASE e WHEN s THEN r ... ELSE d END says the same for non-null searches",
       .classes = {kChainStatement},
       .transform = decode_as_case,
       .only_if_contains = "DECODE("},
      {.name = "nvl-as-coalesce",
       .reason = "there is no NVL; COALESCE of the same two arguments is the same",
       .classes = {kChainStatement},
       .edits = {{"NVL(", "COALESCE("}},
       .only_if_contains = "NVL("},
      {.name = "sysdate",
       .reason = "there is no SYSDATE; LOCALTIMESTAMP(0) is the current date and time to the second",
       .classes = {kChainStatement},
       .edits = {{"SYSDATE", "LOCALTIMESTAMP(0)"}},
       .only_if_contains = "SYSDATE"},
      {.name = "sequence-nextval",
       .reason = "a sequence's next value is drawn by nextval('name'), not name.NEXTVAL",
       .classes = {kChainStatement},
       .edits = {{"VOR4_ID_SEQ.NEXTVAL", "nextval('VOR4_ID_SEQ')"}},
       .only_if_contains = ".NEXTVAL"},
      {.name = "to-char-one-argument",
       .reason = "TO_CHAR needs a format here; the text of a number is CAST(n AS VARCHAR)",
       .classes = {kChainStatement},
       .transform = to_char_one_argument,
       .only_if_contains = "TO_CHAR("},
      not_in_anti_join_rewrite(kChainStatement),
  };
}

// ---------------------------------------------------------------------------------------------------------
// Reading statements.

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  // Without this test the loop would read past the end of the shorter text.
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Works byte by byte, so the result is as long as the input and a position found in it also holds
// in the original text. constraint_kind relies on that.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The identifier at `pos`, after blanks.
std::string identifier_at(std::string_view s, std::size_t pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  std::size_t end = pos;
  while (end < s.size() && identifier_char(s[end])) ++end;
  // Empty where something other than an identifier character comes next, for example a quoted
  // name.
  return std::string(s.substr(pos, end - pos));
}

// The table that an INSERT statement fills, in upper case; empty for any other statement.
std::string insert_target(std::string_view sql) {
  // The offset 12 is the length of "INSERT INTO ", so the verb must be written with single blanks.
  // The upper-case result is what the table sets of this code are compared with.
  const std::string text = trimmed(sql);
  if (!starts_with_ci(text, "INSERT INTO ")) return {};
  return upper(identifier_at(text, 12));
}

// A short description of a chain statement: its verb and object.
std::string describe_statement(std::string_view sql) {
  const std::string text = trimmed(sql);
  if (starts_with_ci(text, "CREATE OR REPLACE FUNCTION "))
    return "create function " + identifier_at(text, 27);
  if (starts_with_ci(text, "DROP FUNCTION ")) return "drop function " + identifier_at(text, 14);
  if (starts_with_ci(text, "INSERT INTO ")) return "insert into " + identifier_at(text, 12);
  if (starts_with_ci(text, "UPDATE ")) {
    const std::string table = identifier_at(text, 7);
    // Only the first column assigned is named: "UPDATE T SET A = 1, B = 2" is described as "update
    // T: A".
    const auto set = text.find(" SET ");
    return "update " + table + (set == std::string::npos ? "" : ": " + identifier_at(text, set + 5));
  }
  return text.substr(0, 40);
}

// A foreign key can be added only once the key it refers to exists, so the constraint steps are
// told apart by kind and added in separate passes.
enum class ConstraintKind { Key, Foreign, Check, Unknown };

// Takes the name after ADD CONSTRAINT and judges by the word that follows it. "ALTER TABLE T ADD
// CONSTRAINT T_PK PRIMARY KEY (ID)" yields T_PK, then PRIMARY, hence Key. Anything it cannot read
// this way is Unknown, which add_constraints turns into an error.
ConstraintKind constraint_kind(std::string_view sql) {
  const std::string marker = "ADD CONSTRAINT ";
  const auto at = upper(std::string(sql)).find(marker);
  if (at == std::string::npos) return ConstraintKind::Unknown;
  std::size_t pos = at + marker.size();
  const std::string name = identifier_at(sql, pos);
  // identifier_at skips blanks without saying how many, so the name is searched for again to find
  // where it ends.
  pos = sql.find(name, pos) + name.size();
  const std::string kind = upper(identifier_at(sql, pos));
  if (kind == "PRIMARY" || kind == "UNIQUE") return ConstraintKind::Key;
  if (kind == "FOREIGN") return ConstraintKind::Foreign;
  if (kind == "CHECK") return ConstraintKind::Check;
  return ConstraintKind::Unknown;
}

// Doubles each quote, so it's becomes 'it''s'.
std::string sql_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// ---------------------------------------------------------------------------------------------------------
// The operations.

// The function registry: its built-in rows come from the install catalogue; the copy brings the rest.
const std::set<std::string>& registry_tables() {
  // Used in two ways that must agree: insert_registry_rows inserts the seed rows of these tables,
  // and seed_left_out does not excuse them in the closing check.
  static const std::set<std::string> tables = {"VOR4_FUNCTIONS", "VOR4_FUN_ARGUMENTS", "VOR4_FUN_CTGS",
                                               "VOR4_FUN_FC_LINKS"};
  return tables;
}

// Every prior-release table whose rows carry a repository identifier, with that identifier's column, and
// the prior document store's document ids, which become DOC_ID. The sequence starts above all of them.
constexpr std::pair<const char*, const char*> kPriorIdentifiers[] = {
    {"VOR_ACCESS_PRIVS", "AP_ID"},    {"VOR_APP_PARAMS", "APP_ID"},     {"VOR_BUSINESS_AREAS", "BA_ID"},
    {"VOR_BA_OBJ_LINKS", "BOL_ID"},   {"VOR_DBH_NODES", "DHN_ID"},      {"VOR_DOMAINS", "DOM_ID"},
    {"VOR_VOR_USERS", "EU_ID"},       {"VOR_EXPRESSIONS", "EXP_ID"},    {"VOR_EXP_DEPS", "ED_ID"},
    {"VOR_FUNCTIONS", "FUN_ID"},      {"VOR_FUN_ARGUMENTS", "FA_ID"},   {"VOR_FUN_CATEGORIES", "FC_ID"},
    {"VOR_FUN_FC_LINKS", "FFL_ID"},   {"VOR_GATEWAYS", "GW_ID"},        {"VOR_HIERARCHIES", "HI_ID"},
    {"VOR_HI_NODES", "HN_ID"},        {"VOR_HI_SEGMENTS", "HS_ID"},     {"VOR_IG_EXP_LINKS", "IEL_ID"},
    {"VOR_JC_JOIN_LINKS", "JJL_ID"},  {"VOR_JOIN_COMBS", "JC_ID"},      {"VOR_KEY_CONS", "KEY_ID"},
    {"VOR_OBJS", "OBJ_ID"},           {"VOR_OBJ_DEPS", "OD_ID"},        {"VOR_OBJ_JOIN_USGS", "OJU_ID"},
    {"VOR_QPP_STATISTICS", "QS_ID"},  {"VOR_SEGMENTS", "OSS_ID"},       {"VOR_SEQUENCES", "SEQ_ID"},
    {"VOR_SQ_CRRLTNS", "SQC_ID"},     {"VOR_SUB_QUERIES", "SQ_ID"},     {"VOR_SUMMARY_OBJS", "SUMO_ID"},
    {"VOR_SUMO_ITEM_USGS", "SIU_ID"}, {"VOR_SBO_DSGN_ELEMS", "SDE_ID"}, {"VOR_SUM_BITMAPS", "SB_ID"},
    {"VOR_SUM_RFRSH_SETS", "SRS_ID"}, {"KEM_DOCS_", "DOCUMENT_ID"},
};

// The content type recorded for a document moved from the prior store, which records none.
constexpr const char* kMovedDocumentType = "application/octet-stream";

// The state that the operations of one upgrade share. The references and the span own nothing, so
// the session, the install steps and the target must outlive the run. `executed` is indexed like
// `install` and needs one entry for each of its steps.
struct Run {
  Session& session;
  std::span<const InstallStep> install;
  const Target& target;
  std::set<std::string> copied_tables;  // the tables that the chain's inserts fill
  std::vector<bool> executed;           // the install steps that the operations have executed
  std::string detail;                   // what the current operation is executing
};

// Takes exactly one row of one column that is not null, and throws otherwise. Queries passed here
// therefore use count(*), COALESCE or IS NOT NULL where an empty table or a missing object is
// possible. The value comes back as text, a boolean as "t".
std::string scalar(Session& session, const std::string& sql) {
  const ResultRows rows = session.query(sql);
  if (rows.size() != 1 || rows[0].size() != 1 || !rows[0][0])
    throw DatabaseError("no single value from: " + sql);
  return *rows[0][0];
}

std::string describe_install_step(std::span<const InstallStep> install, std::size_t i) {
  const InstallStep& s = install[i];
  std::string out =
      "install step " + std::to_string(i) + " " + std::string(class_name(s.stepClass).value_or("?"));
  if (s.objectName != nullptr && *s.objectName != '\0') out += std::string(" ") + s.objectName;
  return out;
}

// The detail is set before the statement is sent: if the statement throws, run_upgrade reads it to
// say what was being done.
void execute(Run& run, const std::string& sql, std::string detail) {
  run.detail = std::move(detail);
  run.session.execute(sql);
}

// Executes, in array order, the install steps that `take` selects, expanded for the target.
void install_steps(Run& run, const std::function<bool(const InstallStep&)>& take) {
  // A step that has already been executed is not skipped, so two operations of a run must not
  // select the same one.
  for (std::size_t i = 0; i < run.install.size(); ++i) {
    const InstallStep& s = run.install[i];
    // Demo data is passed over before `take` is asked, so no operation can select it.
    if (s.stepClass == DemoDataScript || !take(s)) continue;
    execute(run, expand(s.sqlText, s.stepClass, run.target), describe_install_step(run.install, i));
    // Reached only when the statement did not throw. check_catalogue_complete depends on this
    // flag.
    run.executed[i] = true;
  }
}

bool of_class(const InstallStep& s, std::initializer_list<int> classes) {
  return std::find(classes.begin(), classes.end(), s.stepClass) != classes.end();
}

// Empty for steps of another class and for text that is not a plain INSERT INTO. Callers that look
// the result up in a set of tables rely on the empty name not being in it.
std::string seed_target(const InstallStep& s) {
  return s.stepClass == InsertRows ? insert_target(s.sqlText) : "";
}

// A seed row that the upgrade leaves out: the copy fills its table from the prior repository, whose own
// rows stand for it, except in the function registry, whose built-in rows the copy leaves out.
bool seed_left_out(const Run& run, const InstallStep& s) {
  // The closing check asks this to excuse steps that no operation has executed. A table filled by
  // the chain's inserts excuses its seed rows; a registry table does not, even if the chain fills
  // it as well.
  const std::string table = seed_target(s);
  return !table.empty() && run.copied_tables.count(table) && !registry_tables().count(table);
}

// Sets the detail by hand because scalar goes to the session directly and not through execute. The
// count is compared as text.
void check_prior_version_row(Run& run) {
  run.detail = "the prior version row";
  const std::string rows = scalar(run.session, "SELECT count(*) FROM VOR_VERSIONS");
  if (rows != "1") throw DatabaseError("VOR_VERSIONS holds " + rows + " rows; the prior release records one");
}

// Keys, foreign keys and checks are AddConstraint steps of their own and are left for
// add_constraints, so the rows can be loaded before any of them is enforced.
void create_tables(Run& run) {
  install_steps(run, [](const InstallStep& s) { return of_class(s, {CreateTable, CreateStatsTable}); });
}

// Creates the sequence from its install step and then moves it past every number the prior
// repository has used, so that identifiers drawn later do not collide with copied ones.
void create_sequence(Run& run) {
  install_steps(run, [](const InstallStep& s) { return s.stepClass == CreateSequence; });
  std::string ids;
  // One SELECT MAX per table, joined by UNION ALL. An empty table contributes a null, which the
  // outer MAX ignores.
  for (const auto& [table, column] : kPriorIdentifiers)
    ids += std::string(ids.empty() ? "" : " UNION ALL ") + "SELECT MAX(" + column + ") FROM " + table;
  run.detail = "the highest identifier of the prior repository";
  // Takes the largest of three numbers: a floor of 100000, the highest identifier plus one, and
  // the highest SEQ_NEXTVAL on record. With a highest identifier of 250312 and no SEQ_NEXTVAL that
  // is GREATEST(100000, 250313, 0), so 250313; with no identifiers at all it is 100000.
  const std::string start =
      scalar(run.session,
             "SELECT GREATEST(100000, COALESCE(MAX(id), 0) + 1, COALESCE((SELECT MAX(SEQ_NEXTVAL) FROM "
             "VOR_SEQUENCES), 0)) FROM (" +
                 ids + ") AS prior_ids(id)");
  // The third argument, false, marks the value as not yet drawn: the first nextval returns `start`
  // itself and not the number after it.
  execute(run, "SELECT setval('VOR4_ID_SEQ', " + start + ", false)", "starting VOR4_ID_SEQ at " + start);
}

// This row has to exist by the end of the run, because run_upgrade records the release reached by
// updating VOR4_VERSIONS and inserts nothing there.
void insert_version_row(Run& run) {
  install_steps(run, [](const InstallStep& s) { return seed_target(s) == "VOR4_VERSIONS"; });
}

// Leaves out VOR4_VERSIONS, which insert_version_row fills, and every table that the chain's own
// inserts fill, where the seed rows would stand beside the copied ones.
void insert_uncopied_seed_rows(Run& run) {
  install_steps(run, [&run](const InstallStep& s) {
    const std::string table = seed_target(s);
    return !table.empty() && table != "VOR4_VERSIONS" && !run.copied_tables.count(table);
  });
}

// A step that is no seed insert has an empty target, which is not in the set, so it is not
// selected.
void insert_registry_rows(Run& run) {
  install_steps(run, [](const InstallStep& s) { return registry_tables().count(seed_target(s)) > 0; });
}

void move_documents(Run& run) {
  // Needs two things in place: the rows of VOR4_VOR_USERS, since the join turns the owner's name
  // into EU_ID and yields no row for an owner not found there, and the function
  // MakeDeveloperKeyUpperValid, which a statement of the chain creates. Names are cut to 100
  // characters and descriptions to 240; a null document gets length 0.
  execute(run,
          "INSERT INTO VOR4_DOCUMENTS (DOC_ID, DOC_NAME, DOC_DEVELOPER_KEY, DOC_DESCRIPTION, DOC_EU_ID, "
          "DOC_LENGTH, "
          "DOC_BATCH, DOC_CONTENT_TYPE, DOC_DOCUMENT, DOC_ELEMENT_STATE, DOC_CREATED_BY, DOC_CREATED_DATE, "
          "DOC_UPDATED_BY, DOC_UPDATED_DATE, NOTM) SELECT D.DOCUMENT_ID, SUBSTR(D.NAME, 1, 100), "
          "MakeDeveloperKeyUpperValid(D.NAME), SUBSTR(D.DESCRIPTION, 1, 240), U.EU_ID, "
          "COALESCE(OCTET_LENGTH(D.DOCUMENT), 0), 0, " +
              sql_literal(kMovedDocumentType) +
              ", D.DOCUMENT, 0, CURRENT_USER, LOCALTIMESTAMP(0), CURRENT_USER, LOCALTIMESTAMP(0), 0 "
              "FROM KEM_DOCS_ D JOIN VOR4_VOR_USERS U ON U.EU_USERNAME = D.OWNER",
          "moving the documents of KEM_DOCS_");
}

// The copy takes the segments and item usages of every prior summary, also of those it leaves out itself.
void remove_dependents_of_left_out_summaries(Run& run) {
  // The ids are read from the prior table because the summaries left out have no row in the
  // current layout. These deletes must come before the foreign keys: a row that points to a
  // missing summary would fail any key that refers to it.
  const std::string left_out = "(SELECT SUMO_ID FROM VOR_SUMMARY_OBJS WHERE SUMO_TYPE = 'NMSDO')";
  execute(run, "DELETE FROM VOR4_SEGMENTS WHERE SEG_SUMO_ID IN " + left_out,
          "removing the segments of NMSDO summaries");
  execute(run, "DELETE FROM VOR4_SUMO_EXP_USGS WHERE SEU_SUMO_ID IN " + left_out,
          "removing the item usages of NMSDO summaries");
}

void add_constraints(Run& run, ConstraintKind kind) {
  install_steps(run, [kind](const InstallStep& s) {
    if (s.stepClass != AddConstraint) return false;
    // Each pass classifies every AddConstraint step, so a statement of unknown kind stops the
    // first pass and is not silently passed over by all three.
    const ConstraintKind k = constraint_kind(s.sqlText);
    if (k == ConstraintKind::Unknown)
      throw DatabaseError(std::string("the constraint statement is of no known kind: ") + s.sqlText);
    return k == kind;
  });
}

void create_indexes(Run& run) {
  install_steps(run, [](const InstallStep& s) { return of_class(s, {CreateIndex, CreateStatsIndex}); });
}

void create_functions(Run& run) {
  install_steps(run, [](const InstallStep& s) { return s.stepClass == CreateFunction; });
}

// A view that calls a stored function needs it at creation, so the functions have to be created
// before this runs.
void create_views(Run& run) {
  install_steps(run, [](const InstallStep& s) { return s.stepClass == CreateView; });
}

// The repository holds what the install catalogue creates: every step of the create operation has been
// executed, save the seed rows that the prior repository's own rows stand for.
void check_catalogue_complete(Run& run) {
  run.detail = "the install catalogue's creation steps";
  const Operation* create = find_operation("create");
  if (create == nullptr) throw DatabaseError("the tool knows no create operation");
  // Goes by the flags of this run and does not ask the server. Steps of classes outside the create
  // operation are ignored, and the first missing step ends the check with an error that names it.
  for (std::size_t i = 0; i < run.install.size(); ++i) {
    const InstallStep& s = run.install[i];
    const bool creates =
        std::find(create->classes.begin(), create->classes.end(), s.stepClass) != create->classes.end();
    if (creates && !run.executed[i] && !seed_left_out(run, s))
      throw DatabaseError(describe_install_step(run.install, i) + " has not been executed");
  }
}

// Serves the codes that call for no work here. They still need an entry in kOperations, since
// run_upgrade refuses a chain with a code it cannot find.
void nothing(Run&) {}

// `code` is matched against the action of an upgrade step. `summary` appears in listings and in
// failure messages. `perform` is called without a null test, so each entry must set it; lambdas
// that capture nothing convert to it.
struct ToolOperation {
  int code;
  std::string_view summary;
  void (*perform)(Run&);
};

// The operations in the order of the chain.
constexpr ToolOperation kOperations[] = {
    {23, "checks the single prior version row; the stand-in converts no prior layout",
     check_prior_version_row},
    {11, "creates the current-release tables beside the prior ones, without keys", create_tables},
    {6, "creates VOR4_ID_SEQ, started above every identifier the copy brings over", create_sequence},
    {22, "writes the current-release version row", insert_version_row},
    {9, "nothing left to prepare before the copy", nothing},
    {12, "inserts the seed rows of the tables that no copy fills (frequency units)",
     insert_uncopied_seed_rows},
    {17, "inserts the built-in functions, arguments, categories and their links", insert_registry_rows},
    {16, "nothing: unique keys and key item links are not carried over", nothing},
    {18, "moves the prior documents into VOR4_DOCUMENTS", move_documents},
    {13, "removes the segments and item usages of the NMSDO summaries left out",
     remove_dependents_of_left_out_summaries},
    {10, "nothing left before the document key repair", nothing},
    {8, "nothing left before the document key repair", nothing},
    {24, "adds the primary and unique keys", [](Run& run) { add_constraints(run, ConstraintKind::Key); }},
    {19, "adds the foreign keys", [](Run& run) { add_constraints(run, ConstraintKind::Foreign); }},
    {21, "adds the checks", [](Run& run) { add_constraints(run, ConstraintKind::Check); }},
    {20, "creates the indexes", create_indexes},
    {15, "creates the stored functions", create_functions},
    {14, "creates the views", create_views},
    {4, "checks that every object of the install catalogue is in place", check_catalogue_complete},
};

// Null for an unknown code, which run_upgrade uses to refuse the chain before it begins a
// transaction.
const ToolOperation* find_tool_operation(int code) {
  for (const ToolOperation& op : kOperations)
    if (op.code == code) return &op;
  return nullptr;
}

// Actions 1 to 3 mean a statement and any other value is an operation code, so kOperations must
// not use 1, 2 or 3. A step may pass this test and still have a null sqlText, which callers test
// separately.
bool carries_statement(const UpgradeStep& s) { return s.action >= 1 && s.action <= 3; }

std::string set_search_path(const std::string& schema) {
  return "SET LOCAL search_path TO " + (schema.empty() ? std::string("\"$user\", public") : schema) + ", " +
         kStandinSchema;
}

// to_regclass gives null for a name it cannot resolve; a cast to regclass would raise an error and
// abort the transaction.
bool relation_exists(Session& session, const char* name) {
  return scalar(session, std::string("SELECT to_regclass('") + name + "') IS NOT NULL") == "t";
}

// The version row, inside a transaction whose search path is set. Locks the version table, so that a
// second upgrade of the same repository waits for the first and then finds it upgraded.
RepositoryRelease read_release(Session& session, const std::string& schema, bool lock) {
  RepositoryRelease r;
  // current_schema() is null when no schema of the search path exists. The schema asked for then
  // takes its place, so that the refusal below can name it.
  r.schema = scalar(session, "SELECT COALESCE(current_schema(), '')");
  if (r.schema.empty()) r.schema = schema;
  // The lock is taken before anything is read and lasts until the transaction ends. EXCLUSIVE mode
  // conflicts with itself and with writers but lets plain reads go on.
  for (const char* table : {"VOR4_VERSIONS", "VOR_VERSIONS"})
    if (lock && relation_exists(session, table))
      session.execute(std::string("LOCK TABLE ") + table + " IN EXCLUSIVE MODE");
  // Asked again after the lock. A run that waited on VOR_VERSIONS for another upgrade may now find
  // the VOR4_VERSIONS which that one created, and must read the release from there.
  const bool current = relation_exists(session, "VOR4_VERSIONS");
  if (!current && !relation_exists(session, "VOR_VERSIONS"))
    throw UpgradeRefused("schema \"" + r.schema +
                         "\" holds no repository: neither VOR4_VERSIONS nor VOR_VERSIONS exists");
  r.layout = current ? "current" : "prior";
  const std::string table = current ? "VOR4_VERSIONS" : "VOR_VERSIONS";
  // A prior version table may lack VER_MIN_CODE_VER, and selecting a missing column would be an
  // error, so the catalogue is asked first. attisdropped excludes columns that have been dropped.
  const bool has_min =
      current || scalar(session,
                        "SELECT count(*) FROM pg_attribute WHERE attrelid = 'VOR_VERSIONS'::regclass "
                        "AND attname = 'ver_min_code_ver' AND NOT attisdropped") == "1";
  const ResultRows rows = session.query("SELECT VER_RELEASE" +
                                        std::string(has_min ? ", VER_MIN_CODE_VER" : "") + " FROM " + table);
  if (rows.size() != 1)
    throw UpgradeRefused(table + " holds " + std::to_string(rows.size()) +
                         " rows; a repository records one release");
  // A null release becomes an empty text, which is no version label, so choose_start answers
  // NotALabel for it.
  r.release = rows[0][0].value_or("");
  if (has_min) r.min_code_version = rows[0][1];
  return r;
}

// The names of the rewrites that change a chain statement, in the order in which they apply: each is tried
// on the text that the rewrites before it have left.
std::vector<std::string> standin_rewrites(const char* sql, const Profile& profile) {
  std::vector<std::string> names;
  // `before` starts without rewrites and gains one per round, so it produces the text as each
  // rewrite finds it. `alone` holds just the rewrite under test, so a non-empty result can only
  // come from that one.
  Target before{profile, {}, {}, {}};
  before.profile.rewrites.clear();
  for (const Rewrite& r : profile.rewrites) {
    Profile alone = profile;
    alone.rewrites = {r};
    if (!rewrites_applied(expand(sql, kChainStatement, before), kChainStatement, alone).empty())
      names.push_back(r.name);
    // Added whether or not it changed the text, to keep the same order as in a real expansion.
    before.profile.rewrites.push_back(r);
  }
  return names;
}

}  // namespace

// The chain's rewrites are appended, so those that the PostgreSQL profile brings along come before
// them.
Profile upgrade_profile() {
  Profile p = make_profile(Dialect::PostgreSql, Connection::Native);
  for (Rewrite& r : chain_rewrites()) p.rewrites.push_back(std::move(r));
  return p;
}

std::string standin_statement(const char* sql, const Target& target) {
  return expand(sql, kChainStatement, target);
}

// The view points at a string literal in kOperations and stays valid. An unknown code gives an
// empty one, which list_upgrade replaces with a text of its own.
std::string_view operation_summary(int action) {
  const ToolOperation* op = find_tool_operation(action);
  return op ? op->summary : std::string_view{};
}

// Without a default case, a compiler can warn when an enumerator is added and not handled. The "?"
// is for a value outside the enumeration.
std::string_view to_string(UpgradeState state) {
  switch (state) {
    case UpgradeState::Pending:
      return "pending";
    case UpgradeState::UpToDate:
      return "up-to-date";
    case UpgradeState::NoStep:
      return "no-step";
    case UpgradeState::NotALabel:
      return "not-a-label";
  }
  return "?";
}

// Needs no session: the caller passes the release. Only a Pending listing gets steps; in the other
// three states the function returns early with none.
UpgradeListing list_upgrade(std::span<const UpgradeStep> chain, std::string_view release) {
  UpgradeListing listing;
  listing.release = release;
  if (const char* end =
          chain.empty() ? nullptr : version_reached(chain.data(), chain.size(), chain.size() - 1))
    listing.chain_end = end;
  const StartChoice start = choose_start(release, chain.data(), chain.size());
  switch (start.outcome) {
    case StartOutcome::Start:
      listing.state = UpgradeState::Pending;
      break;
    case StartOutcome::UpToDate:
      listing.state = UpgradeState::UpToDate;
      return listing;
    case StartOutcome::NoStep:
      listing.state = UpgradeState::NoStep;
      return listing;
    case StartOutcome::NotALabel:
      listing.state = UpgradeState::NotALabel;
      return listing;
  }
  const Profile profile = upgrade_profile();
  for (std::size_t i = start.index; i < chain.size(); ++i) {
    const UpgradeStep& s = chain[i];
    ListedStep l;
    l.index = i;
    l.version = s.version;
    // `target` is what the step itself names, while `reaches` falls back on the version of the
    // next step.
    if (s.targetVersion) l.target = s.targetVersion;
    if (const char* reached = version_reached(chain.data(), chain.size(), i)) l.reaches = reached;
    l.action = s.action;
    l.mode = s.mode;
    // A step with a statement action but no text takes the other branch and is described like an
    // operation.
    if (carries_statement(s) && s.sqlText) {
      l.statement = s.sqlText;
      l.description = describe_statement(s.sqlText);
      l.standin_rewrites = standin_rewrites(s.sqlText, profile);
    } else {
      const std::string_view summary = operation_summary(s.action);
      l.description = summary.empty() ? "an operation the tool does not know" : std::string(summary);
    }
    listing.steps.push_back(std::move(l));
  }
  return listing;
}

// Prints aligned key and value lines, the caller's facts first, and then a table of the steps if
// there are any.
std::string format_listing(const UpgradeListing& listing,
                           const std::vector<std::pair<std::string, std::string>>& facts) {
  std::vector<std::pair<std::string, std::string>> head = facts;
  head.emplace_back("Release", listing.release);
  if (listing.min_code_version) head.emplace_back("Minimum code version", *listing.min_code_version);
  head.emplace_back("Chain ends at", listing.chain_end);
  std::string state;
  switch (listing.state) {
    case UpgradeState::Pending:
      // Pending must come with at least one step, since front and back are read without a test.
      // Three steps from index 4 read "pending: 3 steps, index 4 to 6".
      state = listing.steps.size() == 1
                  ? "pending: 1 step, index " + std::to_string(listing.steps.front().index)
                  : "pending: " + std::to_string(listing.steps.size()) + " steps, index " +
                        std::to_string(listing.steps.front().index) + " to " +
                        std::to_string(listing.steps.back().index);
      state += ", reaching " + listing.steps.back().reaches;
      break;
    case UpgradeState::UpToDate:
      state = "up to date: nothing to run";
      break;
    case UpgradeState::NoStep:
      state = "no step of the chain applies to this release";
      break;
    case UpgradeState::NotALabel:
      state = "not a version label: no step applies";
      break;
  }
  head.emplace_back("State", state);
  std::size_t key_width = 0;
  // The widest key sets the column, so the subtraction below cannot wrap around.
  for (const auto& [key, value] : head) key_width = std::max(key_width, key.size());
  std::ostringstream out;
  for (const auto& [key, value] : head)
    out << key << std::string(key_width - key.size() + 2, ' ') << value << '\n';
  if (listing.steps.empty()) return out.str();

  const std::vector<std::string> titles = {"Index", "Version", "Reaches",    "Action",
                                           "Mode",  "Kind",    "Description"};
  std::vector<std::vector<std::string>> rows;
  for (const ListedStep& s : listing.steps)
    rows.push_back({std::to_string(s.index), s.version, s.reaches, std::to_string(s.action),
                    std::to_string(s.mode), s.statement ? "statement" : "operation", s.description});
  std::vector<std::size_t> width;
  for (const std::string& t : titles) width.push_back(t.size());
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  // One flag per title, in the same order; true puts the padding on the left, for the numeric
  // columns. A new column needs an entry here, in `titles` and in the rows.
  const std::vector<bool> right = {true, false, false, true, true, false, false};
  auto rule = [&] {
    // Each cell has a blank on both sides, hence the two extra dashes.
    out << '+';
    for (std::size_t w : width) out << std::string(w + 2, '-') << '+';
    out << '\n';
  };
  auto line = [&](const std::vector<std::string>& cells) {
    out << '|';
    for (std::size_t c = 0; c < cells.size(); ++c) {
      // `width` is the largest size over the title and every row of the column, so this difference
      // is not negative.
      const std::string pad(width[c] - cells[c].size(), ' ');
      out << ' ' << (right[c] ? pad + cells[c] : cells[c] + pad) << " |";
    }
    out << '\n';
  };
  out << '\n';
  rule();
  line(titles);
  rule();
  for (const auto& row : rows) line(row);
  rule();
  return out.str();
}

// Ends in a rollback even on success: there is nothing to keep, and the rollback also undoes the
// search path. It takes no lock, so it does not wait for an upgrade that is running.
RepositoryRelease read_repository(Session& session, const std::string& schema) {
  session.begin();
  try {
    session.execute(set_search_path(schema));
    RepositoryRelease r = read_release(session, schema, false);
    session.rollback();
    return r;
  } catch (...) {
    // A rollback that fails as well, for instance on a lost connection, must not replace the error
    // that led here.
    try {
      session.rollback();
    } catch (const std::exception&) {
    }
    throw;
  }
}

// The base class is initialised before the members, so the text is built while `version` and
// `message` are still whole; only then are they moved.
UpgradeFailed::UpgradeFailed(std::size_t index, std::string version, int action, std::string detail,
                             std::string message)
    : std::runtime_error("step " + std::to_string(index) + " (" + version + ", action " +
                         std::to_string(action) + (detail.empty() ? "" : ", " + detail) +
                         ") failed: " + message),
      index_(index),
      version_(std::move(version)),
      action_(action),
      message_(std::move(message)) {}

UpgradeResult run_upgrade(Session& session, std::span<const InstallStep> install,
                          std::span<const UpgradeStep> chain, const Target& target,
                          const UpgradeOptions& options) {
  // A copy, so the caller's target keeps its own profile. `run` refers to this object, not to the
  // parameter.
  Target standin = target;
  standin.profile = upgrade_profile();
  Run run{session, install, standin, {}, std::vector<bool>(install.size(), false), {}};
  // Collects the targets from the whole chain, also from steps before the start. Other statements
  // give an empty name, which is erased afterwards.
  for (const UpgradeStep& s : chain)
    if (carries_statement(s) && s.sqlText) run.copied_tables.insert(insert_target(s.sqlText));
  run.copied_tables.erase("");
  // Every statement is expanded, and every operation known, before the first statement reaches the server.
  std::vector<std::string> statements(chain.size());
  for (std::size_t i = 0; i < chain.size(); ++i) {
    // A step with action 1 to 3 but no text fails this test, and as no operation has such a code
    // it is refused below.
    if (carries_statement(chain[i]) && chain[i].sqlText)
      statements[i] = standin_statement(chain[i].sqlText, standin);
    else if (find_tool_operation(chain[i].action) == nullptr)
      throw UpgradeRefused("step " + std::to_string(i) + " names operation " +
                           std::to_string(chain[i].action) + ", which the tool does not know");
  }

  const char* chain_end =
      chain.empty() ? nullptr : version_reached(chain.data(), chain.size(), chain.size() - 1);
  // The release to record at the end must be known before any work starts, so the last step needs
  // a targetVersion. Past this line the chain is not empty.
  if (chain_end == nullptr) throw UpgradeRefused("the upgrade chain names no release at which it ends");

  auto roll_back = [&session] {
    try {
      session.rollback();
    } catch (const std::exception&) {
    }
  };
  UpgradeResult result;
  session.begin();
  std::string phase = "reading the repository's release";
  // chain.size() means that no step is running. The handler at the end goes by this value: a real
  // index becomes UpgradeFailed for that step, chain.size() a DatabaseError that names the phase.
  std::size_t current = chain.size();
  try {
    // Comes first because the statements that follow name their tables without a schema.
    session.execute(set_search_path(standin.schema));
    session.execute(prelude_installer(standin.profile));
    const RepositoryRelease found = read_release(session, standin.schema, true);
    result.from = found.release;
    const StartChoice start = choose_start(found.release, chain.data(), chain.size());
    if (start.outcome == StartOutcome::UpToDate) {
      // Gives back the lock and undoes what the transaction has set up so far.
      roll_back();
      result.reached = found.release;
      return result;
    }
    if (start.outcome != StartOutcome::Start)
      throw UpgradeRefused(
          "no step of the upgrade chain applies to release \"" + found.release + "\" of schema \"" +
          found.schema + "\"" +
          (found.release == kInterimRelease ? ": an upgrade of it began and did not finish" : ""));
    result.first = start.index;
    const std::size_t total = chain.size() - start.index;
    for (std::size_t i = start.index; i < chain.size(); ++i) {
      current = i;
      const UpgradeStep& s = chain[i];
      // Reports before the step runs: the first argument is the number of steps done, from 0, and
      // the third the index in the whole chain.
      if (options.progress) options.progress(i - start.index, total, i, s.version);
      // Otherwise a failing step could be reported with the detail of an operation before it.
      run.detail.clear();
      // A substitute replaces the step, statement or operation alike, and is sent as given,
      // without the chain's rewrites. An operation replaced this way marks no install step as
      // executed, which the closing check will notice.
      if (auto instead = options.substitute ? options.substitute(i) : std::nullopt)
        session.execute(*instead);
      else if (carries_statement(s))
        session.execute(statements[i]);
      else
        find_tool_operation(s.action)->perform(run);
    }
    // From here on a failure belongs to the recording of the release and not to the last step.
    current = chain.size();
    result.reached = chain_end;
    phase = "recording the release reached";
    // There is no WHERE because the table holds a single row. It is in the same transaction as the
    // steps, so the new release and the new layout become visible together.
    session.execute("UPDATE VOR4_VERSIONS SET VER_RELEASE = " + sql_literal(result.reached));
    session.commit();
    result.count = total;
    if (options.progress) options.progress(total, total, chain.size() - 1, chain.back().version);
    return result;
  } catch (const UpgradeRefused&) {
    // A refusal has its own handler so that it reaches the caller unchanged and not wrapped as a
    // failed step.
    roll_back();
    throw;
  } catch (const std::exception& e) {
    roll_back();
    if (current == chain.size()) throw DatabaseError(phase + ": " + e.what());
    const UpgradeStep& s = chain[current];
    // An operation adds its summary to the message and a statement has none. What the operation
    // was doing follows after a semicolon, as in "creates the views; install step 210 ..." for a
    // view that fails.
    const ToolOperation* op = carries_statement(s) ? nullptr : find_tool_operation(s.action);
    std::string detail = op ? std::string(op->summary) : "";
    if (!run.detail.empty()) detail += (detail.empty() ? "" : "; ") + run.detail;
    throw UpgradeFailed(current, s.version, s.action, detail, e.what());
  }
}

}  // namespace brinsql::tool
