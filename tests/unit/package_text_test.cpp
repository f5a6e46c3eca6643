// Rule tests over the two texts of the batch user package VOR4_BATCH_USER, read through the library's
// exports. The package itself cannot run here; these tests check its text only.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brinsql/brinsql.h"

namespace {

// -------------------------------------------------------------------------------------------------------
// Reading the texts

struct PackageText {
  // Serves twice: it is what PrintTo shows in a failure, and it becomes the suffix of the
  // parameterised test names, so it must be unique and hold just letters, digits or underscores.
  const char* label;
  const char* const* (*lines)();
  int32_t (*count)();
  // Fixed here on its own and compared with count(), so adding or removing a line of the package
  // text means changing this number too.
  int32_t expectedLines;
  const char* packageStatement;
  // Written without line feeds, because the comparison is made with the result of Lines, entry by
  // entry from index 0.
  std::vector<std::string> firstLines;
};

// These are compared with whole lines, so the lengths matter: the banner has 3 + 81 = 84
// characters and the routine separator 3 + 69 = 72, and one does not pass for the other.
const std::string kBanner = "-- " + std::string(81, '=');
const std::string kRoutineSeparator = "-- " + std::string(69, '=');
const std::string kEndLine = "END VOR4_BATCH_USER;";

// Built on the first call and kept until the program ends, so the pointers handed to the
// parameterised suite stay valid. It copies kBanner, so it must not be called before that constant
// is initialised. The empty last entry of firstLines also fixes the blank line after the banner.
const PackageText& Header() {
  static const PackageText text{"header",
                                GetBatchUserPackageHeader,
                                GetNumStringsInHeader,
                                58,
                                "CREATE OR REPLACE PACKAGE VOR4_BATCH_USER AS",
                                {kBanner, "-- VOR4_BATCH_USER SPECIFICATION", kBanner, ""}};
  return text;
}

// Here firstLines stops at the closing banner, so the line after it is left open, unlike in the
// header.
const PackageText& Body() {
  static const PackageText text{"body",
                                GetBatchUserPackageBody,
                                GetNumStringsInBody,
                                1192,
                                "CREATE OR REPLACE PACKAGE BODY VOR4_BATCH_USER AS",
                                {kBanner, "-- VOR4_BATCH_USER BODY", kBanner}};
  return text;
}

// GoogleTest finds this overload by argument-dependent lookup and prints the label instead of a
// pointer value when a parameterised test fails.
void PrintTo(const PackageText* text, std::ostream* os) { *os << text->label; }

// The lines without their line feeds.
std::vector<std::string> Lines(const PackageText& text) {
  // Takes off at most one line feed per string, so the result has one entry for each array string
  // and a blank line "\n" becomes "". A second feed would stay in the entry; the format test looks
  // for that separately.
  std::vector<std::string> out;
  const char* const* lines = text.lines();
  for (int32_t i = 0; i < text.count(); ++i) {
    std::string line = lines[i];
    if (!line.empty() && line.back() == '\n') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// The complete text, as a caller joins it.
std::string Joined(const PackageText& text) {
  // Adds no separator: the line breaks of the result are the ones the array strings carry
  // themselves.
  std::string out;
  const char* const* lines = text.lines();
  for (int32_t i = 0; i < text.count(); ++i) out += lines[i];
  return out;
}

// The text with comments removed and the contents of string literals blanked, so that only PL/SQL code
// remains. Quotes are kept; a doubled quote inside a literal disappears with the literal's contents.
std::string CodeOnly(const std::string& text) {
  // For example, "x := 'it''s'; -- note" becomes "x := ''; ". Line feeds inside literals and after
  // comments are kept, so words on neighbouring lines do not run together. Positions in the result
  // differ from those in the input and must not be mixed with them.
  std::string out;
  bool inLiteral = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inLiteral) {
      // This test has to come before the one for a closing quote. Otherwise the pair in 'it''s'
      // would close the literal and open it again, and the output would hold four quotes instead
      // of two.
      if (c == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
        ++i;
      } else if (c == '\'') {
        inLiteral = false;
        out += c;
      } else if (c == '\n') {
        out += c;
      }
    } else if (c == '\'') {
      inLiteral = true;
      out += c;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      while (i < text.size() && text[i] != '\n') ++i;
      // The inner loop stops on the line feed and the outer loop then steps past it, so it has to
      // be written here. A comment that ends the text without a feed adds nothing.
      if (i < text.size()) out += '\n';
    } else {
      out += c;
    }
  }
  return out;
}

// The text with comments removed and string literals kept.
std::string WithoutComments(const std::string& text) {
  // Needed beside CodeOnly because the SQL statements, job text and replacement arguments that the
  // tests look for stand inside string literals, which CodeOnly blanks.
  std::string out;
  bool inLiteral = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') inLiteral = !inLiteral;  // a doubled quote toggles twice
    // Two dashes inside a literal are text and stay. Skipping a real comment as a whole also keeps
    // an apostrophe in it, as in "-- don't", from reaching the toggle above and turning the rest
    // of the text into a literal.
    if (!inLiteral && c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      while (i < text.size() && text[i] != '\n') ++i;
      if (i < text.size()) out += '\n';
      // Without this the first dash, still held in c, would be appended after the line feed.
      continue;
    }
    out += c;
  }
  return out;
}

// Turns each run of blanks, tabs and line feeds into one blank and drops those at both ends, so "
// a \n  b " gives "a b". This lets parameters be compared as plain strings however the package
// text aligns or wraps them.
std::string Squeeze(const std::string& s) {
  std::string out;
  for (char c : s) {
    const bool blank = c == ' ' || c == '\t' || c == '\n';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// -------------------------------------------------------------------------------------------------------
// Routines: every PROCEDURE or FUNCTION heading, with its parameters as "name MODE TYPE [DEFAULT x]".

struct Routine {
  std::string kind;
  std::string name;
  std::vector<std::string> params;
  // Empty when the heading has no RETURN part, which is how a procedure appears.
  std::string returns;
  // Counts from the start of the string given to Routines and may be used only with that same
  // string.
  std::size_t offset;  // in the code-only text
};

// A heading counts when it ends in IS or in a semicolon, so this finds both the declarations of
// the header and the definitions of the body. The parameter list may hold no parentheses: a
// heading with a type such as NUMBER(1) or a default that calls a function would not be matched
// and would be absent from the result.
std::vector<Routine> Routines(const std::string& code) {
  static const std::regex heading(
      R"(\b(PROCEDURE|FUNCTION)\s+([A-Za-z_][A-Za-z0-9_]*)\s*(\(([^()]*)\))?)"  // kind, name, parameters
      R"(\s*(RETURN\s+([A-Z0-9_]+))?\s*(IS\b|;))");                             // result, then body or end
  std::vector<Routine> out;
  for (auto it = std::sregex_iterator(code.begin(), code.end(), heading); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    // Groups that took no part in the match convert to empty strings, which gives a procedure its
    // empty result type.
    Routine r{m[1], m[2], {}, m[6], static_cast<std::size_t>(m.position(0))};
    const std::string params = m[4];
    std::size_t start = 0;
    // Group 3 tells whether there was a parameter list, so a heading without one yields no
    // parameters instead of one empty entry. For "a IN NUMBER, b OUT DATE" the first piece ends at
    // the comma at 11 and start becomes 12; the second ends at the size, 23, and start becomes 24,
    // which ends the loop.
    while (m[3].matched && start <= params.size()) {
      const std::size_t comma = params.find(',', start);
      const std::size_t end = comma == std::string::npos ? params.size() : comma;
      r.params.push_back(Squeeze(params.substr(start, end - start)));
      start = end + 1;
    }
    out.push_back(r);
  }
  return out;
}

// Relies on Squeeze having removed leading blanks: the name is what stands before the first blank,
// or the whole entry if there is none.
std::vector<std::string> ParamNames(const Routine& r) {
  std::vector<std::string> names;
  for (const std::string& p : r.params) names.push_back(p.substr(0, p.find(' ')));
  return names;
}

// Returns a pointer into the given vector, so the vector must outlive its use and stay unchanged.
// The first match in text order wins, upper and lower case count as different, and nullptr means
// that there is none.
const Routine* Find(const std::vector<Routine>& routines, const std::string& name) {
  for (const Routine& r : routines)
    if (r.name == name) return &r;
  return nullptr;
}

// The code of one routine of the body, from its heading to its END line.
std::string RoutineCode(const std::string& code, const std::string& name) {
  // Gives an empty string when the heading or its END line is not found, so a later search in the
  // result finds nothing. The result starts at the heading, so the parameter names in it count as
  // mentions, and it stops before the END line.
  const std::vector<Routine> routines = Routines(code);
  const Routine* r = Find(routines, name);
  if (r == nullptr) return "";
  // The name and semicolon keep the search from stopping at an inner END such as "END LOOP;" or
  // "END IF;".
  const std::size_t end = code.find("END " + name + ";", r->offset);
  return end == std::string::npos ? "" : code.substr(r->offset, end - r->offset);
}

// Moves on by one character after each hit, so overlapping hits count separately: "aa" occurs
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// -------------------------------------------------------------------------------------------------------
// Line format, counts, banner and end lines

class PackageTextTest : public ::testing::TestWithParam<const PackageText*> {};

TEST_P(PackageTextTest, CountMatchesTheLinesAndEveryLineEndsInOneLineFeed) {
  const PackageText& text = *GetParam();
  // Stops the test on a mismatch, since the loop below would otherwise read the array with a bound
  // already known to be wrong.
  ASSERT_EQ(text.count(), text.expectedLines);
  const char* const* lines = text.lines();
  ASSERT_NE(lines, nullptr);
  for (int32_t i = 0; i < text.count(); ++i) {
    ASSERT_NE(lines[i], nullptr) << "line " << i;
    // The null check above has to stop the test first, because a string_view cannot be built from
    // a null pointer. In the same way the check for an empty line comes before back().
    const std::string_view line = lines[i];
    ASSERT_FALSE(line.empty()) << "line " << i;
    EXPECT_EQ(line.back(), '\n') << "line " << i;
    // The first line feed is also the last character, so there is exactly one.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "line " << i << " holds a second line feed";
    for (char c : line) {
      // A plain char may be signed; through this cast a byte such as 0xE9 is compared and printed
      // as 233 and not as -23. What passes is tab, line feed and 0x20 to 0x7e, so a carriage
      // return or an accented letter fails.
      const auto u = static_cast<unsigned char>(c);
      EXPECT_TRUE(u == '\n' || u == '\t' || (u >= 0x20 && u < 0x7f))
          << "line " << i << " holds character " << static_cast<int>(u);
    }
  }
}

TEST_P(PackageTextTest, StartsWithTheBannerAndEndsWithTheEndLine) {
  const PackageText& text = *GetParam();
  const std::vector<std::string> lines = Lines(text);
  // Guards the indexing in the next loop against a text shorter than its expected beginning.
  ASSERT_GE(lines.size(), text.firstLines.size());
  for (std::size_t i = 0; i < text.firstLines.size(); ++i) EXPECT_EQ(lines[i], text.firstLines[i]) << i;
  EXPECT_EQ(lines.back(), kEndLine);
  // Checks the raw ending, which Lines has already trimmed: the end line has 20 characters, so the
  // last 21 must be that line and one line feed, with nothing after it.
  EXPECT_EQ(Joined(text).substr(Joined(text).size() - kEndLine.size() - 1), kEndLine + "\n");
}

TEST_P(PackageTextTest, IsOneCreateStatementPrecededOnlyByComments) {
  const PackageText& text = *GetParam();
  const std::vector<std::string> lines = Lines(text);
  // The number of lines stands for "not found yet", as no index can reach it. The loop uses this
  // to tell the first CREATE from a second one, and the assertion after it to see that there was
  // one.
  std::size_t create = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A slash alone on a line makes SQL*Plus run the statement read so far. Squeezing the line
    // first catches an indented slash as well.
    EXPECT_NE(Squeeze(lines[i]), "/") << "line " << i << " would end the statement";
    if (lines[i].find("CREATE OR REPLACE") != std::string::npos) {
      EXPECT_EQ(create, lines.size()) << "second CREATE OR REPLACE at line " << i;
      if (create == lines.size()) create = i;
    }
  }
  ASSERT_LT(create, lines.size());
  EXPECT_EQ(lines[create], text.packageStatement);
  // The two dashes must stand in the first column; an indented comment before the statement fails.
  for (std::size_t i = 0; i < create; ++i)
    EXPECT_TRUE(lines[i].empty() || lines[i].rfind("--", 0) == 0) << "line " << i;
}

// The text goes through the tool's placeholder expansion unchanged: the only marker-like token is the
// package's own schema token, which the package replaces at run time.
TEST_P(PackageTextTest, HoldsNoTemplateMarkerOfTheInstallCatalogue) {
  // Comments are searched too, since the expansion works on the complete text. The schema token
  // does not trip the "<SCHEMA>" entry below, because in "<VOR_SCHEMA>" no angle bracket stands
  // directly before "SCHEMA".
  const std::string text = Joined(*GetParam());
  for (const char* marker :
       {"<NUMBER>", "<VARCHAR>", "<DATE>", "<RAW>", "<LONG>", "<LONG RAW>", "<not null>", "<null>",
        "<INDCONSTORE>", "<DISABLE>", "<NONODBC>", "<ODBC>", "<ENDNONODBC>", "<SCHEMA>", "<USER>"})
    EXPECT_EQ(text.find(marker), std::string::npos) << marker;
  // Catches markers beyond the list above: any "<" directly followed by a letter must begin the
  // schema token. Operators such as "<=", "<>" or "< " pass, but a comparison written without a
  // blank, like "a<b", would fail and needs one.
  for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    const char next = at + 1 < text.size() ? text[at + 1] : ' ';
    if ((next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z')) {
      // 12 is the length of "<VOR_SCHEMA>", both brackets included.
      EXPECT_EQ(text.compare(at, 12, "<VOR_SCHEMA>"), 0) << text.substr(at, 20);
    }
  }
}

// Runs each test of the suite once per text; the addresses stay good because both objects are
// function-local statics.
INSTANTIATE_TEST_SUITE_P(BothTexts, PackageTextTest, ::testing::Values(&Header(), &Body()),
                         [](const ::testing::TestParamInfo<const PackageText*>& info) {
                           return std::string(info.param->label);
                         });

// -------------------------------------------------------------------------------------------------------
// The package header: public routines, in order, with their parameters

struct Signature {
  // The parameters are spelled as Routines returns them, with single blanks between name, mode,
  // type and default; returns is "" for a procedure.
  const char* kind;
  const char* name;
  std::vector<std::string> params;
  const char* returns;
};

// The order here is that of the header, whose test walks both lists by index. The body test looks
// these routines up by name and adds their number to the private ones, so a new public routine
// needs an entry here for both tests to pass.
const std::vector<Signature>& PublicRoutines() {
  static const std::vector<Signature> routines = {
      {"FUNCTION", "IsReportValid", {"vorSchemaName IN VARCHAR2", "batchReportId IN NUMBER"}, "BOOLEAN"},
      {"PROCEDURE",
       "GetUserLimits",
       {"vorSchemaName IN VARCHAR2", "batchReportId IN NUMBER", "userName OUT VARCHAR2",
        "commitSize OUT NUMBER", "rowFetchLimit OUT NUMBER"},
       ""},
      {"PROCEDURE", "SetExpiredRuns", {"vorSchemaName IN VARCHAR2", "userName IN VARCHAR2"}, ""},
      {"PROCEDURE",
       "SetBatchReportRunInProgress",
       {"vorSchemaName IN VARCHAR2", "batchReportId IN NUMBER", "batchReportRunNo OUT NUMBER",
        "batchReportRunId OUT NUMBER"},
       ""},
      {"PROCEDURE",
       "ExecuteQuery",
       {"vorSchemaName IN VARCHAR2", "timeStamp IN VARCHAR2", "batchReportRunId IN NUMBER",
        "batchReportRunNo IN NUMBER", "userName IN VARCHAR2", "batchQueryId IN NUMBER",
        "batchQueryNo IN NUMBER", "createTableCols IN VARCHAR2", "insertStatement IN VARCHAR2",
        "commitSize IN NUMBER", "rowFetchLimit IN NUMBER", "sumoId IN NUMBER DEFAULT NULL"},
       ""},
      {"PROCEDURE",
       "ScheduleRun",
       {"vorSchemaName IN VARCHAR2", "timeStamp IN VARCHAR2", "batchReportId IN NUMBER",
        "batchReportRunId IN NUMBER", "batchReportRunNo IN NUMBER", "error IN BOOLEAN", "startDate IN DATE"},
       ""},
      {"PROCEDURE", "SubmitJob", {"jobNo OUT NUMBER", "timeStamp IN VARCHAR2", "runDate IN DATE"}, ""},
      {"PROCEDURE", "RemoveJob", {"jobNo IN NUMBER", "handleExceptions IN BOOLEAN DEFAULT FALSE"}, ""},
      {"PROCEDURE", "SetNextDate", {"jobNo IN NUMBER", "nextDate IN DATE"}, ""},
      {"PROCEDURE", "GetVersion", {"version OUT NUMBER"}, ""},
  };
  return routines;
}

TEST(PackageHeader, DeclaresThePublicRoutinesInOrderWithTheirParameters) {
  const std::vector<Routine> routines = Routines(CodeOnly(Joined(Header())));
  // Must stop the test on a mismatch: the loop indexes the expected list with the number of
  // routines found.
  ASSERT_EQ(routines.size(), PublicRoutines().size());
  for (std::size_t i = 0; i < routines.size(); ++i) {
    const Signature& expected = PublicRoutines()[i];
    EXPECT_EQ(routines[i].kind, expected.kind) << expected.name;
    EXPECT_EQ(routines[i].name, expected.name);
    EXPECT_EQ(routines[i].params, expected.params) << expected.name;
    EXPECT_EQ(routines[i].returns, expected.returns) << expected.name;
  }
}

TEST(PackageHeader, SeparatesTheAdministratorMethodsFromTheRunTimeRoutines) {
  const std::string text = Joined(Header());
  // Searches the text with its comments, as the mark is itself a comment. The line feeds at both
  // ends require it to fill its line alone.
  const std::size_t separator = text.find("\n-- A D M I N I S T R A T O R   M E T H O D S\n");
  ASSERT_NE(separator, std::string::npos);
  EXPECT_EQ(Count(text, "A D M I N I S T R A T O R"), 1u);
  EXPECT_LT(text.find("PROCEDURE ScheduleRun"), separator);
  EXPECT_GT(text.find("PROCEDURE SubmitJob"), separator);
}

TEST(PackageHeader, HoldsNoStateValue) {
  // The state values belong to the body, where the next test expects them; comments of the header
  // may not name them either.
  EXPECT_EQ(Joined(Header()).find("BATCH_STATE_"), std::string::npos);
}

// -------------------------------------------------------------------------------------------------------
// The body: state values, routines, comment blocks

TEST(PackageBody, DeclaresTheNineStateValuesOnceUnderTheirComment) {
  const std::vector<std::string> lines = Lines(Body());
  const std::vector<std::pair<std::string, int>> states = {
      {"BATCH_STATE_SUBMITTED", 1}, {"BATCH_STATE_IN_PROGRESS", 2},    {"BATCH_STATE_SUBMISSION_ERROR", 3},
      {"BATCH_STATE_RUN_ERROR", 4}, {"BATCH_STATE_REPORT_DELETED", 5}, {"BATCH_STATE_VOR_CHANGED", 6},
      {"BATCH_STATE_EXPIRED", 7},   {"BATCH_STATE_ROW_LIMIT", 8},      {"BATCH_STATE_READY", 9},
  };
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "-- Global Batch States") ++at;
  // Fails when the comment line is missing, since at is then the number of lines, and also when
  // too few lines follow it for the indexing below.
  ASSERT_LT(at + states.size(), lines.size());
  const std::regex declaration(R"(([A-Z_]+)\s+CONSTANT NUMBER\(1\) := (\d);)");
  const std::string code = CodeOnly(Joined(Body()));
  for (std::size_t i = 0; i < states.size(); ++i) {
    std::smatch m;
    // The whole line must match, and state i must stand i + 1 lines below the comment, so a blank
    // line, a trailing remark or a changed order fails.
    ASSERT_TRUE(std::regex_match(lines[at + 1 + i], m, declaration)) << lines[at + 1 + i];
    EXPECT_EQ(m[1].str(), states[i].first);
    EXPECT_EQ(std::stoi(m[2]), states[i].second) << states[i].first;
    // Counts pattern hits in the code without comments and literals. The word boundary in the
    // patterns keeps a longer name that merely ends in a state's name from being counted.
    const auto matches = [&](const std::string& pattern) {
      const std::regex re(pattern);
      return std::distance(std::sregex_iterator(code.begin(), code.end(), re), std::sregex_iterator());
    };
    EXPECT_EQ(matches("\\b" + states[i].first + "\\s+CONSTANT\\b"), 1) << states[i].first;
    // The declaration does not count as an assignment here, because CONSTANT stands between its
    // name and the ":=".
    EXPECT_EQ(matches("\\b" + states[i].first + "\\s*:="), 0) << states[i].first << " is assigned";
  }
  // Package-level: before the first routine.
  std::size_t firstRoutine = 0;
  while (firstRoutine < lines.size() && lines[firstRoutine].rfind("PROCEDURE ", 0) != 0 &&
         lines[firstRoutine].rfind("FUNCTION ", 0) != 0)
    ++firstRoutine;
  // at + 9 is the line of the last state, and it must come before the first heading that starts in
  // column one.
  EXPECT_LT(at + states.size(), firstRoutine);
}

// Private routines in the body's order, with the parameter names their callers rely on.
const std::vector<std::pair<std::string, std::vector<std::string>>>& PrivateRoutines() {
  // The order is checked as well as the names. An empty list means that the parameter names are
  // not compared, not that the routine takes none.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> routines = {
      {"DynamicExecute", {"sqlStatement"}},
      {"ReplaceVORSchema", {}},
      {"SetStatusExpired", {"vorSchemaName", "batchReportRunId"}},
      {"SetStatusSubmissionError", {"vorSchemaName", "batchReportRunId"}},
      {"SetBatchReportCompletionInfo",
       {"vorSchemaName", "batchReportId", "batchReportRunId", "startDate", "throwException", "nextRunDate",
        "jobNo"}},
      {"SetStatusReady", {"vorSchemaName", "batchReportRunId"}},
      {"DropTable", {"tableName"}},
      {"DeleteBatchQueryEntries", {"vorSchemaName", "batchReportRunId"}},
      {"SetStatusRowLimit", {"vorSchemaName", "batchReportRunId"}},
      {"SetStatusRunError", {"vorSchemaName", "batchReportRunId", "sqlCode", "sqlErrm"}},
      {"InitializeJobNextRun", {}},
      {"CreateObjectPrefix", {"timeStamp", "batchQueryNo"}},
      {"CreateTableName", {"timeStamp", "batchQueryNo", "batchReportRunNo"}},
      {"CreateTableSQL",
       {"timeStamp", "batchQueryNo", "batchReportRunNo", "createTableCols", "tableName", "createTableSQL"}},
      {"InsertBatchQueryTable",
       {"vorSchemaName", "timeStamp", "userName", "batchReportRunId", "batchReportRunNo", "batchQueryId",
        "batchQueryNo", "createTableCols"}},
      {"GetViewName", {"timeStamp", "batchQueryNo", "base"}},
      {"GetSummaryState", {"vorSchemaName", "sumoId"}},
      {"UseSummary", {"vorSchemaName", "sumoId"}},
      {"TryExecuteQuery",
       {"vorSchemaName", "timeStamp", "batchReportRunId", "batchQueryId", "batchQueryNo",
        "resultSetTableName", "insertStatement", "commitSize", "rowFetchLimit", "sumoId", "summaryUsed"}},
      {"IsRescheduled",
       {"vorSchemaName", "batchReportId", "refreshFrequencyUnit", "numFrequencyUnits", "nextRunDate"}},
      {"CalculateNextRunDate", {"refreshFrequencyUnit", "numFrequencyUnits", "calcRunDate"}},
      {"InsertBatchReportRunSubmitted", {"vorSchemaName", "batchReportId", "currentbatchReportRunNo"}},
  };
  return routines;
}

TEST(PackageBody, DefinesEveryRoutineOnceWithTheDeclaredParameters) {
  const std::vector<Routine> body = Routines(CodeOnly(Joined(Body())));
  // Routines also matches headings that end in a semicolon, so a forward declaration adds a second
  // entry under the same name and shows up here as a count of 2.
  std::map<std::string, int> definitions;
  for (const Routine& r : body) ++definitions[r.name];
  for (const auto& [name, count] : definitions) EXPECT_EQ(count, 1) << name << " has a forward declaration";
  // Catches a routine that stands in neither list, which the lookups by name would not notice.
  EXPECT_EQ(definitions.size(), PublicRoutines().size() + PrivateRoutines().size());

  for (const Signature& expected : PublicRoutines()) {
    const Routine* r = Find(body, expected.name);
    ASSERT_NE(r, nullptr) << expected.name;
    EXPECT_EQ(r->kind, expected.kind) << expected.name;
    EXPECT_EQ(r->params, expected.params) << expected.name;
    EXPECT_EQ(r->returns, expected.returns) << expected.name;
  }
}

TEST(PackageBody, PlacesThePrivateRoutinesInOrderEachBeforeItsFirstCaller) {
  const std::string code = CodeOnly(Joined(Body()));
  const std::vector<Routine> body = Routines(code);
  std::size_t previous = 0;
  for (const auto& [name, params] : PrivateRoutines()) {
    const Routine* r = Find(body, name);
    ASSERT_NE(r, nullptr) << name;
    // Offsets must rise strictly along the list. Public routines may stand in between, as they are
    // not part of this comparison.
    EXPECT_GT(r->offset, previous) << name << " out of order";
    previous = r->offset;
    if (!params.empty()) {
      EXPECT_EQ(ParamNames(*r), params) << name;
    }
    std::smatch first;
    ASSERT_TRUE(std::regex_search(code, first, std::regex("\\b" + name + "\\b")));
    // The first mention of the name must be the one in its own heading: behind "PROCEDURE" and one
    // blank it starts at offset + 10, behind "FUNCTION" at offset + 9. A call further up would
    // give a smaller position. PL/SQL needs a routine declared before it is used, and the body has
    // no forward declarations to allow another order.
    EXPECT_EQ(static_cast<std::size_t>(first.position(0)), r->offset + r->kind.size() + 1)
        << name << " is used before its definition";
  }
}

TEST(PackageBody, KeepsTheDefaultsOfTheOptionalPrivateParameters) {
  const std::vector<Routine> body = Routines(CodeOnly(Joined(Body())));
  // Whole parameters are compared, so besides defaults this fixes modes and types, which the list
  // of private routines leaves out. The OUT and IN OUT entries are the ways in which these
  // routines hand values back to their callers.
  const std::vector<std::pair<std::string, std::string>> defaults = {
      {"SetBatchReportCompletionInfo", "throwException IN BOOLEAN DEFAULT FALSE"},
      {"SetBatchReportCompletionInfo", "nextRunDate IN DATE DEFAULT NULL"},
      {"SetBatchReportCompletionInfo", "jobNo IN NUMBER DEFAULT NULL"},
      {"TryExecuteQuery", "summaryUsed IN BOOLEAN DEFAULT TRUE"},
      {"IsRescheduled", "refreshFrequencyUnit IN OUT VARCHAR2"},
      {"IsRescheduled", "numFrequencyUnits OUT NUMBER"},
      {"IsRescheduled", "nextRunDate IN OUT DATE"},
      {"CalculateNextRunDate", "calcRunDate IN OUT DATE"},
      {"CreateTableSQL", "tableName OUT VARCHAR2"},
      {"CreateTableSQL", "createTableSQL OUT VARCHAR2"},
  };
  for (const auto& [name, param] : defaults) {
    const Routine* r = Find(body, name);
    ASSERT_NE(r, nullptr) << name;
    bool found = false;
    for (const std::string& p : r->params) found = found || p == param;
    EXPECT_TRUE(found) << name << ": " << param;
  }
  // The list of private routines holds no kinds, so those that must return a value are named here.
  for (const char* function : {"IsRescheduled", "InsertBatchQueryTable", "GetSummaryState", "UseSummary",
                               "CreateObjectPrefix", "CreateTableName", "GetViewName"}) {
    const Routine* r = Find(body, function);
    ASSERT_NE(r, nullptr) << function;
    EXPECT_EQ(r->kind, "FUNCTION") << function;
  }
}

TEST(PackageBody, PrecedesEveryRoutineWithItsCommentBlock) {
  const std::vector<std::string> lines = Lines(Body());
  std::size_t routines = 0;
  // Works on the lines with their comments. A heading is recognised only in the first column, so
  // an indented local routine would not be counted or need a block.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string kind;
    if (lines[i].rfind("PROCEDURE ", 0) == 0) kind = "PROCEDURE";
    if (lines[i].rfind("FUNCTION ", 0) == 0) kind = "FUNCTION";
    if (kind.empty()) continue;
    ++routines;
    // "PROCEDURE DropTable (" leaves "DropTable (", and the name is then cut at the first blank or
    // parenthesis.
    const std::string rest = lines[i].substr(kind.size() + 1);
    const std::string name = rest.substr(0, rest.find_first_of(" ("));
    // Climbs through the unbroken run of comment lines directly above the heading. A blank line
    // between block and heading leaves top equal to i, which the next assertion reports as a
    // missing block.
    std::size_t top = i;
    while (top > 0 && lines[top - 1].rfind("--", 0) == 0) --top;
    ASSERT_LT(top, i) << name << " has no comment block";
    EXPECT_EQ(lines[top], kRoutineSeparator) << name;
    bool named = false;
    bool described = false;
    for (std::size_t j = top; j < i; ++j) {
      named = named || lines[j] == "-- " + kind + ": " + name;
      described = described || lines[j].rfind("-- DESCRIPTION: ", 0) == 0;
    }
    EXPECT_TRUE(named) << name;
    EXPECT_TRUE(described) << name;
  }
  // Uses the same total as the regex-based test, so a heading that this scan overlooks, for
  // instance an indented one, shows up as a difference.
  EXPECT_EQ(routines, PublicRoutines().size() + PrivateRoutines().size());
}

// -------------------------------------------------------------------------------------------------------
// Statements: schema token, dynamic SQL, hardening

// Every repository object is written as the schema token, a dot and its lower-case name; the only other
// VOR4_ names are the package's own, the report packages' and the prefix of generated objects.
TEST(PackageBody, WritesEveryRepositoryObjectAsTheSchemaTokenAndItsLowerCaseName) {
  const std::set<std::string> ownNames = {"VOR4_BATCH_USER", "VOR4_BATCH_PACKAGE", "VOR4_B"};
  const std::set<std::string> expectedObjects = {"vor4_batch_reports", "vor4_br_runs",    "vor4_bq_tables",
                                                 "vor4_vor_users",     "vor4_freq_units", "vor4_summary_objs",
                                                 "vor4_id_seq"};
  // Takes the complete identifier around "VOR4_" in any mix of case, so a miswritten name is found
  // and reported instead of being passed over.
  const std::regex name("[A-Za-z0-9_]*[Vv][Oo][Rr]4_[A-Za-z0-9_]*");
  const std::string token = "<VOR_SCHEMA>.";
  std::set<std::string> objects;
  for (const PackageText* text : {&Header(), &Body()}) {
    // Literals and comments stay in, because the object names stand inside the SQL strings.
    const std::string joined = Joined(*text);
    for (auto it = std::sregex_iterator(joined.begin(), joined.end(), name); it != std::sregex_iterator();
         ++it) {
      const std::string found = it->str();
      if (ownNames.count(found) != 0) continue;
      const auto at = static_cast<std::size_t>(it->position(0));
      // The length is compared first because the subtraction is unsigned and would wrap for a name
      // near the start of the text.
      EXPECT_TRUE(at >= token.size() && joined.compare(at - token.size(), token.size(), token) == 0)
          << text->label << ": " << found << " without the schema token";
      std::string lower = found;
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      EXPECT_EQ(found, lower) << text->label;
      // The lower-case form goes into the set, so a wrongly cased name fails above without causing
      // a second failure in the comparison of the sets.
      objects.insert(lower);
    }
  }
  // Works both ways: a new object must be added to the expected set, and one that is no longer
  // used must be taken out.
  EXPECT_EQ(objects, expectedObjects);

  // In the code the token always qualifies a name, apart from the one text that ReplaceVORSchema replaces.
  const std::string code = WithoutComments(Joined(Body()));
  // If n tokens qualify a name, the total must be n + 1; the next check places the extra one,
  // alone between its quotes, in ReplaceVORSchema.
  EXPECT_EQ(Count(code, "<VOR_SCHEMA>"), Count(code, "<VOR_SCHEMA>.vor4_") + 1);
  EXPECT_EQ(Count(RoutineCode(code, "ReplaceVORSchema"), "'<VOR_SCHEMA>'"), 1u);
}

TEST(PackageBody, RunsEveryStatementThroughDbmsSqlParsedWithTheV7Flag) {
  const std::string code = WithoutComments(Joined(Body()));
  const std::regex parse(R"(DBMS_SQL\.PARSE\(([^;]*)\);)");
  std::size_t parses = 0;
  for (auto it = std::sregex_iterator(code.begin(), code.end(), parse); it != std::sregex_iterator(); ++it) {
    ++parses;
    const std::string args = (*it)[1];
    // The flag is what follows the last comma, including its one leading blank.
    EXPECT_EQ(args.substr(args.rfind(',') + 1), " DBMS_SQL.V7") << args;
  }
  EXPECT_GT(parses, 0u);
  // The pattern sees only calls of the expected form, so this compares its hits with the mentions
  // of PARSE in the code. A call written in another way raises one number and not the other.
  EXPECT_EQ(Count(code, "PARSE"), parses);

  // No static SQL: outside string literals only COMMIT and ROLLBACK touch the database.
  const std::string bare = CodeOnly(Joined(Body()));
  // The keyword must stand as a word of its own and not behind a dot. Names such as DropTable or
  // insertStatement therefore pass, as does a collection's ".DELETE", while case makes no
  // difference.
  for (const char* keyword :
       {"SELECT", "INSERT", "UPDATE", "DELETE", "DROP", "TRUNCATE", "MERGE", "EXECUTE IMMEDIATE"})
    EXPECT_FALSE(std::regex_search(
        bare, std::regex(std::string("(^|[^A-Za-z0-9_.])") + keyword + "\\b", std::regex::icase)))
        << keyword << " outside a string literal";
}

// The caller's schema name and time stamp are checked before they reach any statement.
TEST(PackageBody, ChecksTheSchemaNameAndTheTimeStampBeforeTheyReachAStatement) {
  const std::string code = WithoutComments(Joined(Body()));
  const std::string replace = RoutineCode(code, "ReplaceVORSchema");
  const std::size_t assertion = replace.find("DBMS_ASSERT.SIMPLE_SQL_NAME(vorSchemaName)");
  ASSERT_NE(assertion, std::string::npos);
  // The two mentions are the parameter in the heading and the argument of the assertion; a third
  // would be a use that goes round the check.
  EXPECT_EQ(Count(replace, "vorSchemaName"), 2u) << "the schema name is used unchecked";
  EXPECT_EQ(Count(code, "|| vorSchemaName"), 0u);

  // The time stamp enters texts only in the two routines that check it first.
  const std::regex twelveDigits(R"(LENGTH\(timeStamp\) != 12\s+)"
                                R"(OR TRANSLATE\(timeStamp, '0123456789', '0000000000'\) != '000000000000')");
  // TRANSLATE turns each digit into 0, so twelve characters become twelve zeros just when they are
  // digits throughout: '010315143000' passes, while '01031514300a' becomes '00000000000a' and is
  // refused.
  for (const char* name : {"CreateObjectPrefix", "SubmitJob"}) {
    const std::string routine = RoutineCode(code, name);
    std::smatch check;
    ASSERT_TRUE(std::regex_search(routine, check, twelveDigits)) << name;
    const std::size_t use = routine.find("|| timeStamp");
    ASSERT_NE(use, std::string::npos) << name;
    EXPECT_LT(static_cast<std::size_t>(check.position(0)), use) << name;
    // NULL needs its own test, since in SQL logic LENGTH(NULL) != 12 is NULL and not true. If the
    // test were missing, find would return npos and this comparison would fail.
    EXPECT_LT(routine.find("timeStamp IS NULL"), use) << name;
  }
  // With at least one use found in each of the two routines above, a total of two leaves none
  // elsewhere in the body.
  EXPECT_EQ(Count(code, "|| timeStamp"), 2u);

  // Table names fetched from the repository are checked before DROP TABLE.
  EXPECT_NE(RoutineCode(code, "DropTable").find("'DROP TABLE ' || DBMS_ASSERT.SIMPLE_SQL_NAME(tableName)"),
            std::string::npos);
}

// -------------------------------------------------------------------------------------------------------
// Job text, version, row limit, error text

TEST(PackageBody, BuildsTheJobTextFromTheTimeStamp) {
  const std::string code = WithoutComments(Joined(Body()));
  std::smatch text;
  ASSERT_TRUE(
      std::regex_search(code, text, std::regex(R"(jobText := '([^']*)' \|\| timeStamp \|\| '([^']*)';)")));
  // Puts a sample stamp between the two literals: 18 characters for the package name, 12 digits
  // and 5 for ".RUN;" give the 35 checked below, which fit the variable of 50.
  const std::string job = text[1].str() + "010315143000" + text[2].str();
  EXPECT_EQ(job, "VOR4_BATCH_PACKAGE010315143000.RUN;");
  EXPECT_EQ(job.size(), 35u);
  std::smatch size;
  ASSERT_TRUE(std::regex_search(code, size, std::regex(R"(jobText\s+VARCHAR2\((\d+)\);)")));
  EXPECT_EQ(std::stoi(size[1]), 50);
  EXPECT_NE(RoutineCode(code, "SubmitJob").find("DBMS_JOB.SUBMIT(newJobNo, jobText, runDate);"),
            std::string::npos);
}

TEST(PackageBody, ReturnsVersion312) {
  std::smatch version;
  // Kept in a named variable because the match results point into the searched string and would
  // dangle with a temporary.
  const std::string routine = RoutineCode(WithoutComments(Joined(Body())), "GetVersion");
  ASSERT_TRUE(std::regex_search(routine, version, std::regex(R"(version := (\d+);)")));
  EXPECT_EQ(std::stoi(version[1]), 312);
}

// The generated block and TryExecuteQuery bind the row limit to the same server error.
TEST(PackageBody, CarriesTheRowLimitAsServerError20001) {
  const std::string code = WithoutComments(Joined(Body()));
  const std::string routine = RoutineCode(code, "TryExecuteQuery");
  // The number is what links the two exceptions: the one declared inside the generated block is
  // unknown outside it, so the routine recognises the error by -20001. The next two checks look
  // for lines of that block, quotes and indentation included.
  EXPECT_NE(routine.find("PRAGMA EXCEPTION_INIT (ExceededRow, -20001);"), std::string::npos);
  EXPECT_NE(routine.find("'   PRAGMA EXCEPTION_INIT (Exceeded_Row, -20001);'"), std::string::npos);
  EXPECT_NE(routine.find("'           RAISE Exceeded_Row;'"), std::string::npos);
  const std::size_t handler = routine.find("WHEN ExceededRow THEN");
  ASSERT_NE(handler, std::string::npos);
  const std::size_t others = routine.find("WHEN OTHERS THEN", handler);
  // Cuts out just the handler for the row limit, from its WHEN to the next WHEN OTHERS, so that
  // the checks below do not pick up calls made by the general handler.
  const std::string rowLimit = routine.substr(handler, others - handler);
  EXPECT_NE(rowLimit.find("SetStatusRowLimit(vorSchemaName, batchReportRunId);"), std::string::npos);
  EXPECT_NE(rowLimit.find("RAISE;"), std::string::npos);
  EXPECT_EQ(rowLimit.find("TryExecuteQuery"), std::string::npos) << "a row limit must not be retried";
  EXPECT_EQ(Count(code, "-20001"), 2u);
}

// Server messages are stored as their first 240 characters, the width of the error text column.
TEST(PackageBody, CutsEveryServerMessageTo240Characters) {
  const std::string code = WithoutComments(Joined(Body()));
  std::size_t uses = 0;
  for (std::size_t at = code.find("SQLERRM"); at != std::string::npos; at = code.find("SQLERRM", at + 1)) {
    ++uses;
    // The offsets spell out "SUBSTR(SQLERRM, 1, 240);": 7 characters before the name, then the 7
    // of the name itself, then the 10 that follow. The search is case-sensitive, so the parameter
    // sqlErrm is not counted and has its own check below.
    EXPECT_EQ(code.compare(at - 7, 7, "SUBSTR("), 0) << code.substr(at - 20, 40);
    EXPECT_EQ(code.compare(at + 7, 10, ", 1, 240);"), 0) << code.substr(at - 20, 40);
  }
  EXPECT_EQ(uses, 3u);
  EXPECT_NE(code.find("DBMS_SQL.BIND_VARIABLE(cursorId, ':sqlErrm', SUBSTR(sqlErrm, 1, 240));"),
            std::string::npos);
  const std::regex local(R"(errorText\s+VARCHAR2\((\d+)\);)");
  std::size_t locals = 0;
  for (auto it = std::sregex_iterator(code.begin(), code.end(), local); it != std::sregex_iterator(); ++it) {
    ++locals;
    EXPECT_EQ((*it)[1].str(), "240");
  }
  // Ties the two counts together: there is one errorText variable of width 240 for each use of
  // SQLERRM.
  EXPECT_EQ(locals, uses);
}

// -------------------------------------------------------------------------------------------------------
// Decoding the frequency expressions

// A stored frequency expression is an SQL string literal whose bind variables are marked with "&". The
// four replacements, in this order, turn it into the executable expression.
struct Replacement {
  // Must not be empty, because ReplaceAll would then find a match at every position and not come
  // to an end.
  std::string from;
  std::string to;
};

// For the stored text 'a''b &c' the steps give 'a?b &c', then a?b &c, then a'b &c and last a'b :c.
// The question mark holds the place of a real quote while the outer quotes are removed, so a
// stored expression may not contain a question mark of its own.
const std::vector<Replacement>& ReferenceReplacements() {
  static const std::vector<Replacement> steps = {{"''", "?"}, {"'", ""}, {"?", "'"}, {"&", ":"}};
  return steps;
}

std::string ReplaceAll(std::string text, const Replacement& step) {
  for (std::size_t at = text.find(step.from); at != std::string::npos; at = text.find(step.from, at)) {
    text.replace(at, step.from.size(), step.to);
    // Continues behind the inserted text, so a replacement is not itself searched again.
    at += step.to.size();
  }
  return text;
}

std::string Decode(std::string text, const std::vector<Replacement>& steps) {
  for (const Replacement& step : steps) text = ReplaceAll(text, step);
  return text;
}

// The value of a PL/SQL argument: a quoted literal with doubled quotes, or CHR(n).
std::string ArgumentValue(const std::string& argument) {
  std::smatch chr;
  // A character may also be written by its code: CHR(38) stands for "&".
  if (std::regex_match(argument, chr, std::regex(R"(CHR\((\d+)\))")))
    return std::string(1, static_cast<char>(std::stoi(chr[1])));
  // These are EXPECT checks because the ASSERT macros return without a value and cannot be used in
  // a function that returns one.
  EXPECT_GE(argument.size(), 2u);
  EXPECT_EQ(argument.front(), '\'');
  EXPECT_EQ(argument.back(), '\'');
  // Six quotes in a row lose the outer two, and the four left shrink to two. The search goes on
  // one place behind the quote it kept; starting again at that quote would pair it with the next
  // one and leave a single quote.
  std::string value = argument.substr(1, argument.size() - 2);
  for (std::size_t at = value.find("''"); at != std::string::npos; at = value.find("''", at + 1))
    value.erase(at, 1);
  return value;
}

// The replacements as the package body writes them, in its order.
std::vector<Replacement> BodyReplacements() {
  const std::string routine = RoutineCode(WithoutComments(Joined(Body())), "IsRescheduled");
  // The back-reference accepts only a variable replaced into itself. The third argument is
  // optional, as REPLACE without it deletes what it finds, which becomes an empty "to" below. A
  // replacement written in another form is not collected and shows up as a wrong number of steps.
  const std::regex call(
      R"((\w+) := REPLACE\(\1, ('(?:[^']|'')*'|CHR\(\d+\))(?:, ('(?:[^']|'')*'|CHR\(\d+\)))?\);)");
  std::vector<Replacement> steps;
  for (auto it = std::sregex_iterator(routine.begin(), routine.end(), call); it != std::sregex_iterator();
       ++it)
    steps.push_back({ArgumentValue((*it)[2]), (*it)[3].matched ? ArgumentValue((*it)[3]) : ""});
  return steps;
}

struct SeededUnit {
  int id;
  // The column value itself, with its outer quotes, its doubled inner quotes and "&" before the
  // bind names.
  const char* stored;
  const char* decoded;
};

// Adding to an Oracle date counts in days, so the first four units are a minute (1/1440), an hour
// (1/24), a day and a week (7); the last two go through add_months, with 1 and 12 months per unit.
const std::vector<SeededUnit>& SeededUnits() {
  static const std::vector<SeededUnit> units = {
      {2000,
       "'to_date(to_char( &bind_date ,''dd-mon-yyyy hh24:mi:ss''),"
       "''dd-mon-yyyy hh24:mi:ss'')+( &bind_num_units * 1/1440)'",
       "to_date(to_char( :bind_date ,'dd-mon-yyyy hh24:mi:ss'),"
       "'dd-mon-yyyy hh24:mi:ss')+( :bind_num_units * 1/1440)"},
      {2001,
       "'to_date(to_char( &bind_date ,''dd-mon-yyyy hh24:mi:ss''),"
       "''dd-mon-yyyy hh24:mi:ss'')+( &bind_num_units * 1/24)'",
       "to_date(to_char( :bind_date ,'dd-mon-yyyy hh24:mi:ss'),"
       "'dd-mon-yyyy hh24:mi:ss')+( :bind_num_units * 1/24)"},
      {2002,
       "'to_date(to_char( &bind_date ,''dd-mon-yyyy hh24:mi:ss''),"
       "''dd-mon-yyyy hh24:mi:ss'')+( &bind_num_units)'",
       "to_date(to_char( :bind_date ,'dd-mon-yyyy hh24:mi:ss'),"
       "'dd-mon-yyyy hh24:mi:ss')+( :bind_num_units)"},
      {2003,
       "'to_date(to_char( &bind_date ,''dd-mon-yyyy hh24:mi:ss''),"
       "''dd-mon-yyyy hh24:mi:ss'')+( &bind_num_units * 7)'",
       "to_date(to_char( :bind_date ,'dd-mon-yyyy hh24:mi:ss'),"
       "'dd-mon-yyyy hh24:mi:ss')+( :bind_num_units * 7)"},
      {2004,
       "'add_months(to_date(to_char( &bind_date ,''dd-mon-yyyy hh24:mi:ss''),"
       "''dd-mon-yyyy hh24:mi:ss''), &bind_num_units )'",
       "add_months(to_date(to_char( :bind_date ,'dd-mon-yyyy hh24:mi:ss'),"
       "'dd-mon-yyyy hh24:mi:ss'), :bind_num_units )"},
      {2005,
       "'add_months(to_date(to_char( &bind_date ,''dd-mon-yyyy hh24:mi:ss''),"
       "''dd-mon-yyyy hh24:mi:ss''),( &bind_num_units * 12) )'",
       "add_months(to_date(to_char( :bind_date ,'dd-mon-yyyy hh24:mi:ss'),"
       "'dd-mon-yyyy hh24:mi:ss'),( :bind_num_units * 12) )"},
  };
  return units;
}

TEST(FrequencyDecoding, ReferenceTurnsTheSixSeededExpressionsIntoTheirSqlForm) {
  for (const SeededUnit& unit : SeededUnits()) {
    const std::string decoded = Decode(unit.stored, ReferenceReplacements());
    EXPECT_EQ(decoded, unit.decoded) << unit.id;
    // A "?" left over would be a placeholder that was not turned back into a quote, a "&" an
    // unconverted bind variable.
    EXPECT_EQ(decoded.find_first_of("?&"), std::string::npos) << unit.id;
    EXPECT_LE(std::string(unit.stored).size(), 240u) << unit.id << " does not fit the fetch buffer";
  }
}

// The six values are the ones the install catalogue seeds: each stands, written once more as an SQL
// literal, in the insert of its frequency unit.
TEST(FrequencyDecoding, StoredValuesAreTheSeededOnes) {
  const InstallStep* steps = GetInstallArray();
  for (const SeededUnit& unit : SeededUnits()) {
    // Quotes the value once more, as an INSERT has to: it is wrapped in quotes and its own are
    // doubled, so 'a''b' becomes '''a''''b'''.
    std::string literal = "'";
    for (const char c : std::string(unit.stored))
      literal += c == '\'' ? std::string("''") : std::string(1, c);
    literal += "'";
    int inserts = 0;
    for (int32_t i = 0; i < GetNumInstallSteps(); ++i) {
      // Read before the step's class is looked at, so each step of the catalogue must have a text.
      const std::string sql = steps[i].sqlText;
      if (steps[i].stepClass == InsertRows && std::string(steps[i].objectName) == "VOR4_FREQ_UNITS" &&
          sql.find(literal) != std::string::npos && sql.find(std::to_string(unit.id)) != std::string::npos)
        ++inserts;
    }
    // Expression and id must meet in one statement, exactly once: a missing, changed or repeated
    // seed row fails.
    EXPECT_EQ(inserts, 1) << unit.id;
  }
}

// The order matters: halving the quote pairs after removing the single quotes would lose every quote.
TEST(FrequencyDecoding, ReplacementsInAnotherOrderGiveAnotherText) {
  const std::vector<Replacement>& steps = ReferenceReplacements();
  // With the single quotes removed first, ''dd-mon-yyyy hh24:mi:ss'' becomes a bare dd-mon-yyyy
  // hh24:mi:ss; no pair is left to turn into "?", so no quote comes back.
  const std::vector<Replacement> swapped = {steps[1], steps[0], steps[2], steps[3]};
  EXPECT_NE(Decode(SeededUnits()[0].stored, swapped), SeededUnits()[0].decoded);
}

TEST(FrequencyDecoding, BodyAppliesTheFourReplacementsInOrder) {
  const std::vector<Replacement> steps = BodyReplacements();
  // A replacement that BodyReplacements did not recognise fails here, before the two lists are
  // compared by index.
  ASSERT_EQ(steps.size(), ReferenceReplacements().size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].from, ReferenceReplacements()[i].from) << "replacement " << i;
    EXPECT_EQ(steps[i].to, ReferenceReplacements()[i].to) << "replacement " << i;
  }
  // Runs the steps taken from the package text over the seeded values, which ties the body to the
  // stored data and not just to the reference list.
  for (const SeededUnit& unit : SeededUnits()) EXPECT_EQ(Decode(unit.stored, steps), unit.decoded) << unit.id;

  // The decoded text is what the next run date is computed with, through the two named bind variables.
  const std::string code = WithoutComments(Joined(Body()));
  // The decoded text is placed in the SELECT as code, so the names bound here must be those that
  // the "&" to ":" step leaves in it: ":bind_num_units" and ":bind_date".
  const std::string calculate = RoutineCode(code, "CalculateNextRunDate");
  EXPECT_NE(calculate.find("'SELECT ' || refreshFrequencyUnit || ' FROM DUAL'"), std::string::npos);
  EXPECT_NE(calculate.find("':bind_num_units', numFrequencyUnits"), std::string::npos);
  EXPECT_NE(calculate.find("':bind_date', calcRunDate"), std::string::npos);
}

}  // namespace
