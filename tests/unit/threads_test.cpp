// Any number of threads may load the library and read its tables at once; all of them see the same data.
// Run under the ThreadSanitizer preset, this also shows that reading takes no lock and races with nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "loader.h"

namespace brinsql::tool {
namespace {

std::uint64_t checksum(const Library& lib) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](const char* s) {
    for (; s && *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
  };
  for (const InstallStep& s : lib.install()) {
    h ^= static_cast<std::uint64_t>(s.stepClass);
    mix(s.objectName);
    mix(s.sqlText);
  }
  for (const UpgradeStep& s : lib.upgrade()) {
    mix(s.version);
    mix(s.targetVersion);
    mix(s.sqlText);
  }
  for (const char* line : lib.header()) mix(line);
  for (const char* line : lib.body()) mix(line);
  return h;
}

TEST(Threads, ReadTheSameTablesConcurrently) {
  const std::uint64_t expected = checksum(Library(BRINSQL_TEST_LIBRARY));
  std::vector<std::uint64_t> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&seen, t] {
      Library lib(BRINSQL_TEST_LIBRARY);  // each thread loads it too: the loader counts references
      seen[t] = checksum(lib);
    });
  for (auto& th : threads) th.join();
  for (std::uint64_t h : seen) EXPECT_EQ(h, expected);
}

}  // namespace
}  // namespace brinsql::tool
