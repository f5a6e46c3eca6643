// DBMS_OUTPUT, DBMS_ASSERT and the place of DBMS_JOB.
#include "packages.h"

#include <cctype>
#include <iostream>

namespace brinsql::plsql {

namespace {

class DbmsOutput final : public BuiltinPackage {
 public:
  std::string name() const override { return "DBMS_OUTPUT"; }
  std::optional<Value> call(Executor& ex, const std::string& m, std::vector<CallArg>& a) override {
    std::ostream& out = ex.options().out ? *ex.options().out : std::cout;
    ex.complete();  // what the code did before a line is done before the line shows
    if (m == "PUT_LINE" || m == "PUT") {
      if (a.size() != 1) ex.raise(-6550, "wrong number of arguments in the call of DBMS_OUTPUT." + m);
      out << to_text(a[0].value);
      if (m == "PUT_LINE") out << '\n';
      return Value();
    }
    if (m == "NEW_LINE") {
      out << '\n';
      return Value();
    }
    if (m == "ENABLE" || m == "DISABLE") return Value();
    return std::nullopt;
  }
};

// A simple SQL name: a letter, then letters, digits, _, $ and #; or a quoted name without quotes inside.
bool simple_sql_name(const std::string& s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    return s.size() > 2 && s.find('"', 1) == s.size() - 1;
  }
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$' && c != '#') return false;
  return true;
}

class DbmsAssert final : public BuiltinPackage {
 public:
  std::string name() const override { return "DBMS_ASSERT"; }
  std::optional<Value> call(Executor& ex, const std::string& m, std::vector<CallArg>& a) override {
    if (m != "SIMPLE_SQL_NAME") return std::nullopt;
    if (a.size() != 1) ex.raise(-6550, "wrong number of arguments in the call of DBMS_ASSERT." + m);
    std::string s = to_text(a[0].value);
    const auto b = s.find_first_not_of(" \t\n"), e = s.find_last_not_of(" \t\n");
    s = b == std::string::npos ? "" : s.substr(b, e - b + 1);
    if (!simple_sql_name(s)) ex.raise(-44003, "invalid SQL name");
    return Value(s);
  }
};

class DbmsJob final : public BuiltinPackage {
 public:
  std::string name() const override { return "DBMS_JOB"; }
  std::optional<Value> call(Executor& ex, const std::string& m, std::vector<CallArg>&) override {
    ex.raise(-6550, "DBMS_JOB." + m + " is not available: the executor has no job queue yet");
  }
};

}  // namespace

std::unique_ptr<BuiltinPackage> make_dbms_output() { return std::make_unique<DbmsOutput>(); }
std::unique_ptr<BuiltinPackage> make_dbms_assert() { return std::make_unique<DbmsAssert>(); }
std::unique_ptr<BuiltinPackage> make_dbms_job() { return std::make_unique<DbmsJob>(); }

}  // namespace brinsql::plsql
