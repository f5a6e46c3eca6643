// DBMS_OUTPUT, DBMS_ASSERT and the place of DBMS_JOB.
#include "packages.h"

#include <cctype>
#include <iostream>

#include "dialect/executor_queries.h"
#include "sql_text.h"

namespace brinsql::plsql {

namespace {

// DBMS_OUTPUT: what it takes is held in bytes, as natively, up to a limit, and a line up to 32767 bytes.
class DbmsOutput final : public BuiltinPackage {
 public:
  std::string name() const override { return "DBMS_OUTPUT"; }
  // Gives an empty Value for a procedure it has carried out and nullopt for a name it does not
  // have. Text goes straight to the stream; only byte counts are kept here.
  std::optional<Value> call(Executor& ex, const std::string& m, std::vector<CallArg>& a) override {
    std::ostream& out = ex.options().out ? *ex.options().out : std::cout;
    // The limit is read on the first call because the executor's options arrive only with a call.
    // Later calls keep what ENABLE has set.
    if (!started_) {
      limit_ = ex.options().output_limit;
      started_ = true;
    }
    ex.complete();  // what the code did before a line is done before the line shows
    if (m == "PUT_LINE" || m == "PUT") {
      if (a.size() != 1) ex.raise(-6550, "wrong number of arguments in the call of DBMS_OUTPUT." + m);
      const std::string text = to_text(a[0].value);
      // Counted before writing, so a line that breaks a limit raises and none of it is shown.
      take(ex, text.size(), m == "PUT_LINE");
      out << text;
      if (m == "PUT_LINE") out << '\n';
      return Value();
    }
    if (m == "NEW_LINE") {
      if (!a.empty()) ex.raise(-6550, "wrong number of arguments in the call of DBMS_OUTPUT.NEW_LINE");
      take(ex, 0, true);
      out << '\n';
      return Value();
    }
    if (m == "ENABLE") {
      if (a.size() > 1) ex.raise(-6550, "wrong number of arguments in the call of DBMS_OUTPUT.ENABLE");
      const std::optional<std::size_t> ceiling = ex.options().output_limit;
      // ENABLE starts again from the limit in the options. With NULL as its argument nothing
      // narrows it further.
      limit_ = ceiling;
      if (a.empty() || !a[0].value.is_null()) {
        // The native sizes: 20000 bytes when none is given, otherwise 2000 to 1000000.
        const Number n = a.empty() ? Number(20000) : to_number(a[0].value);
        // Both bounds are compared before the conversion, so to_int64 always has a value here.
        // ENABLE(500) gives 2000, and 50000.9 gives 50000.
        const long size = n.compare(Number(2000)) < 0      ? 2000
                          : n.compare(Number(1000000)) > 0 ? 1000000
                                                           : static_cast<long>(*n.trunc(0).to_int64());
        // The code can lower the limit of the options but not raise it: with a ceiling of 10000,
        // ENABLE(50000) leaves 10000.
        if (!ceiling || static_cast<std::size_t>(size) < *ceiling) limit_ = static_cast<std::size_t>(size);
      }
      return Value();
    }
    if (m == "DISABLE") return Value();
    return std::nullopt;
  }

 private:
  // Counts a piece of a line (and the line's end); raises before the limit is passed.
  void take(Executor& ex, std::size_t bytes, bool ends_line) {
    constexpr std::size_t kMaxLine = 32767;
    // line_ adds up the PUT calls since the last line end, so pieces that are short alone can
    // overflow together. The line end itself does not count here.
    if (line_ + bytes > kMaxLine)
      ex.raise(-20000, "ORU-10028: line length overflow, limit of 32767 bytes per line");
    // The line end counts towards the total: PUT_LINE of a three-byte text adds 4.
    const std::size_t more = bytes + (ends_line ? 1 : 0);
    if (limit_ && held_ + more > *limit_)
      ex.raise(-20000, "ORU-10027: buffer overflow, limit of " + std::to_string(*limit_) + " bytes");
    // The counters change only after both checks, so a refused piece leaves them as they were.
    held_ += more;
    line_ = ends_line ? 0 : line_ + bytes;
  }

  bool started_ = false;
  std::optional<std::size_t> limit_;
  std::size_t held_ = 0, line_ = 0;
};

class DbmsAssert final : public BuiltinPackage {
 public:
  std::string name() const override { return "DBMS_ASSERT"; }
  std::optional<Value> call(Executor& ex, const std::string& m, std::vector<CallArg>& a) override {
    if (m != "SIMPLE_SQL_NAME") return std::nullopt;
    if (a.size() != 1) ex.raise(-6550, "wrong number of arguments in the call of DBMS_ASSERT." + m);
    std::string s = to_text(a[0].value);
    const auto b = s.find_first_not_of(" \t\n"), e = s.find_last_not_of(" \t\n");
    // A text of blanks alone has no first character to keep, and substr from npos would throw
    // std::out_of_range.
    s = b == std::string::npos ? "" : s.substr(b, e - b + 1);
    if (!is_simple_or_quoted_sql_name(s)) ex.raise(-44003, "invalid SQL name");
    // The result is the trimmed text, not the argument as it was passed.
    return Value(s);
  }
};

// DBMS_JOB over the stand-in's job table. Its statements run in the caller's transaction, so that a
// submission is committed with it and gone with its rollback.
class DbmsJob final : public BuiltinPackage {
 public:
  std::string name() const override { return "DBMS_JOB"; }
  std::optional<Value> call(Executor& ex, const std::string& m, std::vector<CallArg>& a) override {
    // Checks the argument count against both bounds, inclusive. It has to run before a[0] or a[1]
    // is read.
    auto need = [&](std::size_t lo, std::size_t hi) {
      if (a.size() < lo || a.size() > hi)
        ex.raise(-6550, "wrong number of arguments in the call of DBMS_JOB." + m);
    };
    if (m == "SUBMIT") {
      need(2, 5);
      // The job number is written back through this argument, so a plain expression will not do.
      if (!a[0].target) ex.raise(-6550, "the first argument of DBMS_JOB.SUBMIT is a variable");
      if (a[1].value.is_null()) ex.raise(-23420, "the job's text is empty");
      // A next date that is left out means now, but one given as NULL is an error.
      const Value next = a.size() > 2 ? a[2].value : Value(ex.sysdate());
      if (next.is_null()) ex.raise(-23420, "the job's next date is NULL");
      const Value interval = a.size() > 3 ? a[3].value : Value();
      // The binds follow the order of the statement's parameters: schema, job text, next date,
      // interval. The first column of the first returned row is then converted to the type of the
      // caller's variable and stored there; at() throws if no row came back.
      const Outcome o = run(ex, server_queries().submit_job(),
                            {Bind{Value(ex.options().schema)}, Bind{Value(to_text(a[1].value))},
                             Bind{Value(to_date(next))}, Bind{interval, Kind::Varchar2}});
      *a[0].target->value = coerce(o.rows.at(0).at(0), *a[0].target->type);
      return Value();
    }
    if (m == "REMOVE" || m == "NEXT_DATE" || m == "BROKEN") {
      // REMOVE takes exactly one argument, NEXT_DATE exactly two, and BROKEN two or three.
      need(m == "REMOVE" ? 1 : 2, m == "BROKEN" ? 3 : (m == "REMOVE" ? 1 : 2));
      if (a[0].value.is_null()) ex.raise(-23421, "job number NULL is not a job in the job queue");
      Outcome o;
      if (m == "REMOVE") {
        o = run(ex, server_queries().remove_job(), {Bind{a[0].value}});
      } else if (m == "NEXT_DATE") {
        if (a[1].value.is_null()) ex.raise(-23420, "the job's next date is NULL");
        o = run(ex, server_queries().set_job_next_date(),
                {Bind{a[0].value}, Bind{Value(to_date(a[1].value))}});
      } else {
        o = run(ex, server_queries().set_job_broken(), {Bind{a[0].value}, Bind{Value(to_bool(a[1].value))}});
      }
      // The statements succeed even when they match no row, so the affected count is what tells
      // that the job number is unknown.
      if (o.affected == 0)
        ex.raise(-23421, "job number " + to_text(a[0].value) + " is not a job in the job queue");
      return Value();
    }
    return std::nullopt;
  }

 private:
  // Runs one statement on the executor's port and turns a server error into an exception with the
  // native code, so that PL/SQL handlers can deal with it.
  static Outcome run(Executor& ex, std::string_view sql, const std::vector<Bind>& binds) {
    try {
      return ex.port().run(std::string(sql), binds);
    } catch (const ServerError& e) {
      ex.raise(native_code(e), e.what());
    }
  }
};

}  // namespace

// Each call makes a new object with its own limit and byte counts.
std::unique_ptr<BuiltinPackage> make_dbms_output() { return std::make_unique<DbmsOutput>(); }
std::unique_ptr<BuiltinPackage> make_dbms_assert() { return std::make_unique<DbmsAssert>(); }
std::unique_ptr<BuiltinPackage> make_dbms_job() { return std::make_unique<DbmsJob>(); }

}  // namespace brinsql::plsql
