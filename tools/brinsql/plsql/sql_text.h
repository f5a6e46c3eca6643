// The native SQL that the code issues, made ready for the stand-in: bind variables numbered, SYSDATE read
// from the stand-in's session clock, sequence references as function calls; and the SQLCODE a native
// caller would see for an error of the server.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lexer.h"
#include "port.h"

namespace brinsql::tool {
class ExecutorQueries;
}

namespace brinsql::plsql {

// The statements and spellings of the server that the executor talks to: its dialect's.
const tool::ExecutorQueries& server_queries();

struct SqlPlan {
  std::string text;                       // with $1, $2, ... in place of the bind variables
  std::vector<std::string> placeholders;  // ":NAME" of each $n, upper case, for dynamic SQL
};

// Rewrites a statement given as tokens of `source`. `local` may claim the identifier at tokens[i] (and the
// ones after it, advancing i) as a value of the code; it returns the value to bind.
using LocalBinder = std::function<std::optional<Bind>(const std::vector<Token>& tokens, std::size_t& i)>;
SqlPlan rewrite_sql(const std::string& source, const std::vector<Token>& tokens, const LocalBinder& local,
                    std::vector<Bind>* binds);

// A dynamic statement's text; a text that does not lex is passed on unchanged for the server to judge.
SqlPlan rewrite_dynamic(const std::string& text);

enum class Statement { Query, Dml, Ddl, Block };

Statement classify(const std::string& text);

// A simple SQL name: a letter, then letters, digits, _, $ and #.
bool is_simple_sql_name(std::string_view s);
// What DBMS_ASSERT.SIMPLE_SQL_NAME takes: a simple SQL name, or a quoted name without quotes inside.
bool is_simple_or_quoted_sql_name(std::string_view s);
// `text` as a string literal in the escape form, quotes and backslashes doubled: the server reads E'...'
// alike whatever standard_conforming_strings says, which a role, a database or the code may turn off.
std::string escaped_literal(std::string_view text);

// The object that an unquoted simple SQL name stands for, named by a quoted identifier: the name folded to
// lower case, as the server folds an unquoted name, in double quotes.
std::string folded_identifier(std::string_view simple_name);

// The native error code of a server error, by its SQLSTATE (and, for a foreign key, by which side failed).
int native_code(const ServerError& e);

}  // namespace brinsql::plsql
