// The native server: the dialect the catalogue is written in. Its profiles only fill in the markers; its
// client runs a PL/SQL unit at the slash after it.
#include "dialect/native/native.h"

#include "brinsql/brinsql.h"

namespace brinsql::tool {

namespace {

class NativeDialect final : public ServerDialect {
 public:
  Dialect id() const override { return Dialect::Native; }
  std::string_view name() const override { return "native"; }

  Profile profile(Connection connection) const override {
    Profile p;
    p.dialect = Dialect::Native;
    p.connection = connection;
    p.number = "NUMBER";
    p.varchar = "VARCHAR2";
    p.date = "DATE";
    p.raw = "RAW";
    p.long_text = "LONG";
    p.long_raw = "LONG RAW";
    p.not_null = "NOT NULL";
    p.null = "NULL";
    p.disable = "DISABLE";
    p.odbc_branch = connection == Connection::Odbc;
    if (p.odbc_branch) {  // the driver's escape for the null-substitution function
      p.ifnull_open = "{fn IFNULL";
      p.ifnull_close = "}";
    } else {
      p.ifnull_open = "nvl";
    }
    p.max_identifier = 30;
    p.identifier_hash = true;
    return p;
  }

  std::string script_usage() const override { return {}; }

  std::string script_statement(const std::string& sql, int step_class) const override {
    // A PL/SQL unit ends in its own semicolon; the client runs it at the slash that follows.
    if (step_class == CreateFunction) return sql + "\n/\n";
    return sql + ";\n";
  }

  // The owner's schema qualifies the names where the catalogue asks for it; nothing else is set up.
  std::vector<std::string> session_setup(const Target&) const override { return {}; }
  std::string prelude_installer(const Profile&) const override { return {}; }
  std::vector<std::string> prologue(OperationId, const Target&) const override { return {}; }
  std::vector<std::string> epilogue(OperationId, const Target&) const override { return {}; }
  std::optional<TargetState> read_target(Session&, const Target&,
                                         const std::vector<std::string>&) const override {
    return std::nullopt;
  }
  StandinState read_standin(Session&) const override { return {}; }
  std::vector<std::string> standin_install() const override { return {}; }
  std::vector<std::string> standin_remove() const override { return {}; }
  const CatalogQueries* catalog() const override { return nullptr; }
  const ExecutorQueries* executor() const override { return nullptr; }
};

}  // namespace

const ServerDialect& native_dialect() {
  static const NativeDialect dialect;
  return dialect;
}

}  // namespace brinsql::tool
