/*
 * Gives each test an executor on the port its parameter names, and turns what a block or a
 * compilation does into values the test can compare. SetUp calls start(), and a test may call
 * start() again for a fresh session or a fixed clock. run() and compile() then use that executor,
 * whose output gathers in out_.
 */
#include "plsql_fixture.h"

#include "plsql/port.h"

namespace brinsql::test {

void PlsqlServerTest::SetUp() {
  RepositoryTest::SetUp();
  // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
  // asked for here before a session is opened.
  if (IsSkipped() || HasFatalFailure()) return;
  start();
}

void PlsqlServerTest::start(const std::string& clock) {
  // The executor is built on the dictionary and the port, so it goes first, and the port is
  // replaced only when both are gone.
  executor_.reset();
  dictionary_.reset();
  port_ = GetParam() == Connection::Odbc ? plsql::session_port(tool::connect_odbc(odbc()))
                                         : plsql::connect_port(uri());
  plsql::install_standin(*port_);
  plsql::configure_session(*port_, "public", clock);
  dictionary_ = plsql::port_dictionary(*port_, "public");
  plsql::Options options;
  options.schema = "public";
  if (!clock.empty()) options.clock = plsql::parse_iso_date(clock);
  options.out = &out_;
  executor_ = std::make_unique<plsql::Executor>(*port_, *dictionary_, options);
}

BlockResult PlsqlServerTest::run(const std::string& block) {
  // Drops what earlier blocks printed, so the result holds this block's output alone.
  out_.str("");
  try {
    executor_->run_top(*plsql::parse_unit(block));
    port_->commit();
  } catch (const plsql::PlsqlError& e) {
    return {e.code(), e.what(), out_.str()};
  } catch (const plsql::CompileError& e) {
    // A PL/SQL error is a result that tests may expect, but a block that does not compile fails
    // the test here. The nonzero code keeps the result from looking like a completed block.
    ADD_FAILURE() << "line " << e.line() << ": " << e.what() << "\n" << block;
    return {-6550, e.what(), ""};
  }
  return {0, "", out_.str()};
}

std::string PlsqlServerTest::compile(const std::string& text) {
  try {
    executor_->compile(*plsql::parse_unit(text));
  } catch (const plsql::CompileError& e) {
    return "line " + std::to_string(e.line()) + ": " + e.what();
  }
  return "";
}

void PlsqlServerTest::compile_package() {
  std::string spec, body;
  for (const char* line : library().header()) spec += line;
  for (const char* line : library().body()) body += line;
  // The specification is compiled before the body that implements it.
  ASSERT_EQ(compile(spec), "");
  ASSERT_EQ(compile(body), "");
}

}  // namespace brinsql::test
