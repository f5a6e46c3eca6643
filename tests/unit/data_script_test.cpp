// The demonstration data script is read only from a regular file: a directory, a FIFO, an unreadable or
// missing file in its place is a usage error that names the path, before any statement is sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "loader.h"
#include "operation.h"
#include "session.h"
#include "tool_process.h"

namespace brinsql::tool {
namespace {

namespace fs = std::filesystem;

// A server that records what reaches it and accepts everything.
struct Recorder {
  std::vector<std::string> sent;
};

class RecordingSession final : public Session {
 public:
  explicit RecordingSession(Recorder& r) : r_(r) {}
  void execute(const std::string& sql) override { r_.sent.push_back(sql); }
  ResultRows query(const std::string& sql) override {
    r_.sent.push_back(sql);
    return {};
  }
  void begin() override { r_.sent.emplace_back("BEGIN"); }
  void commit() override { r_.sent.emplace_back("COMMIT"); }
  void rollback() override { r_.sent.emplace_back("ROLLBACK"); }

 private:
  Recorder& r_;
};

class DataScript : public ::testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_ / "demodata.sql", fs::perms::owner_all, ignored);
  }

  // run demo-create with the script directory; the exit code, and what the tool wrote to stderr.
  int run(std::string& err) {
    const Connectors connectors{
        [this](const std::string&) { return std::make_unique<RecordingSession>(server_); },
        [this](const std::string&) { return std::make_unique<RecordingSession>(server_); }};
    std::vector<std::string> args = {
        "brinsql",      "--library",    BRINSQL_TEST_LIBRARY, "run",    "demo-create", "--server",
        "host=nowhere", "--script-dir", dir_.path().string(), "--quiet"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path captured = dir_ / "stderr";
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int fd = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
    const int rc = main_cli(static_cast<int>(args.size()), argv.data(), connectors);
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::ifstream in(captured);
    err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return rc;
  }

  ScratchDir dir_{"data-script"};
  Recorder server_;
};

TEST_F(DataScript, WhatIsNoReadableFileIsRefusedBeforeAnythingIsSent) {
  const fs::path script = dir_ / "demodata.sql";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"directory", [&] { fs::create_directory(script); }, "a directory, not a file"},
      {"fifo", [&] { ASSERT_EQ(mkfifo(script.c_str(), 0600), 0); }, "not a regular file"},
      {"missing", [] {}, "No such file or directory"},
      {"unreadable",
       [&] {
         std::ofstream(script) << "INSERT INTO PRODUCT VALUES (1);\n";
         fs::permissions(script, fs::perms::none);
       },
       "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(script);
    c.make();
    if (std::string(c.name) == "unreadable" && access(script.c_str(), R_OK) == 0) continue;  // run as root
    server_.sent.clear();
    std::string err;
    EXPECT_EQ(run(err), kExitUsage) << err;
    EXPECT_NE(err.find("cannot read the data script \"" + script.string() + "\": " + c.says),
              std::string::npos)
        << err;
    EXPECT_TRUE(server_.sent.empty())
        << server_.sent.size() << " statements sent, the first " << server_.sent[0];
    std::error_code ignored;
    fs::permissions(script, fs::perms::owner_all, ignored);
  }
}

TEST_F(DataScript, ARegularFileIsRun) {
  std::ofstream(dir_ / "demodata.sql")
      << "INSERT INTO PRODUCT VALUES (1);\nINSERT INTO PRODUCT VALUES (2);\n";
  // The operation's own path, on a server that accepts everything (the command would first read where
  // the target stands).
  const Operation& op = operation(OperationId::DemoCreate);
  const Target target = make_target(make_profile(Dialect::PostgreSql, Connection::Native), "", "");
  const Library lib(BRINSQL_TEST_LIBRARY);
  RecordingSession session(server_);
  ::brinsql::tool::run(session, plan(lib.install(), op, target), run_options(op, target, dir_.path()));
  EXPECT_NE(std::find(server_.sent.begin(), server_.sent.end(), "INSERT INTO PRODUCT VALUES (2)"),
            server_.sent.end());
}

}  // namespace
}  // namespace brinsql::tool
