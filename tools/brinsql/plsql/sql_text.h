// The native SQL that the code issues, made ready for the stand-in: bind variables numbered, SYSDATE read
// from the stand-in's session clock, sequence references as function calls; and the SQLCODE a native
// caller would see for an error of the server.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lexer.h"
#include "port.h"

namespace brinsql::plsql {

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

// Refuses (ServerError, insufficient privilege) a statement that would change who the session is or reset
// its settings: SET ROLE, SET SESSION AUTHORIZATION, RESET, DISCARD. A job runs with its submitter's
// rights, and nothing the job's code executes may take them back; the tool's own settings go through
// Port::configure.
void refuse_session_control(const std::string& text);
Statement classify(const std::string& text);

// The native error code of a server error, by its SQLSTATE (and, for a foreign key, by which side failed).
int native_code(const ServerError& e);

}  // namespace brinsql::plsql
