// On the real server: a demonstration data script that is no readable regular file is refused before
// anything is sent, so the database holds none of the demonstration tables afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "server.h"

namespace brinsql::test {
namespace {

namespace fs = std::filesystem;

class DataScriptOnServer : public ServerTest {};

TEST_F(DataScriptOnServer, NoRegularFileIsAUsageErrorAndChangesNothing) {
  const fs::path dir = fs::temp_directory_path() / ("brinsql-" + database_);
  fs::create_directories(dir);
  const fs::path script = dir / "demodata.sql";
  for (const char* kind : {"directory", "fifo"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(script);
    if (std::string(kind) == "directory")
      fs::create_directory(script);
    else
      ASSERT_EQ(mkfifo(script.c_str(), 0600), 0);
    const ToolResult r = run_tool({"run", "demo-create", "--server", uri(), "--script-dir", dir.string()});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("cannot read the data script \"" + script.string() + "\""), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(count("SELECT count(*) FROM pg_tables WHERE schemaname = 'public' AND tablename = 'product'"),
              0);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brinsql::test
