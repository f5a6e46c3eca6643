// Loading through the platform loader: the four tables by their eight names, and the refusal of a
// missing file or of a library that lacks an export.
#include "loader.h"

#include <gtest/gtest.h>

#include <string>

namespace brinsql::tool {
namespace {

TEST(Loader, ReadsTheFourTables) {
  Library lib(BRINSQL_TEST_LIBRARY);
  EXPECT_EQ(lib.install().size(), 1674u);
  EXPECT_EQ(lib.upgrade().size(), 76u);
  EXPECT_EQ(lib.header().size(), 58u);
  EXPECT_EQ(lib.body().size(), 1192u);
}

TEST(Loader, MissingFileIsOneClearError) {
  try {
    Library lib("/nonexistent/libbrinsql.so");
    FAIL() << "loaded";
  } catch (const LoadError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("cannot load the library"), std::string::npos) << what;
    EXPECT_NE(what.find("/nonexistent/libbrinsql.so"), std::string::npos) << what;
  }
}

TEST(Loader, LibraryWithoutAllExportsIsRefused) {
  try {
    Library lib(BRINSQL_TEST_PARTIAL_LIBRARY);
    FAIL() << "loaded";
  } catch (const LoadError& e) {
    EXPECT_NE(std::string(e.what()).find("does not export GetUpgradeArray"), std::string::npos) << e.what();
  }
}

TEST(Loader, FileThatIsNoLibraryIsRefused) {
  EXPECT_THROW(Library lib(BRINSQL_TEST_NOT_A_LIBRARY), LoadError);
}

}  // namespace
}  // namespace brinsql::tool
