// Any number of threads may load the library and read its tables at once; all of them see the same data,
// and none of it can be written. Run under the ThreadSanitizer preset, this also shows that loading and
// reading take no lock of the library's and race with nothing.
#include <gtest/gtest.h>

#include <barrier>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loader.h"

namespace brinsql::tool {
namespace {

std::uint64_t checksum(const Library& lib) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](const char* s) {
    for (; s && *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
    h = (h ^ 0xff) * 1099511628211ull;  // a null pointer and an empty string differ from the next text
  };
  for (const InstallStep& s : lib.install()) {
    h ^= static_cast<std::uint64_t>(s.stepClass);
    mix(s.objectName);
    mix(s.sqlText);
  }
  for (const UpgradeStep& s : lib.upgrade()) {
    h ^= static_cast<std::uint64_t>(s.action) << 8 ^ static_cast<std::uint64_t>(s.mode);
    mix(s.version);
    mix(s.targetVersion);
    mix(s.sqlText);
  }
  for (const char* line : lib.header()) mix(line);
  for (const char* line : lib.body()) mix(line);
  return h;
}

TEST(Threads, LoadAndReadEveryTableAtOnce) {
  const Library reference(BRINSQL_TEST_LIBRARY);
  const std::uint64_t expected = checksum(reference);
  constexpr std::size_t kThreads = 16;
  constexpr int kRounds = 4;
  std::vector<std::uint64_t> seen(kThreads * kRounds);
  std::vector<const InstallStep*> first(kThreads * kRounds);
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        start.arrive_and_wait();  // every thread loads at the same moment
        const Library lib(BRINSQL_TEST_LIBRARY);
        seen[t * kRounds + round] = checksum(lib);
        first[t * kRounds + round] = lib.install().data();
      }
    });
  for (auto& th : threads) th.join();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], expected) << "reader " << i;
    // The reference keeps the library loaded: every load is the one object.
    EXPECT_EQ(first[i], reference.install().data()) << "reader " << i;
  }
}

// The permissions of the mapping that holds an address, from the process's own memory map.
std::string permissions_at(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  for (std::string line; std::getline(maps, line);) {
    unsigned long long lo = 0, hi = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s", &lo, &hi, perms) == 3 && a >= lo && a < hi) return perms;
  }
  return "unmapped";
}

TEST(Memory, EveryTableAndStringLiesInReadOnlyPages) {
  const Library lib(BRINSQL_TEST_LIBRARY);
  std::vector<std::pair<std::string, const void*>> places = {
      {"install array", lib.install().data()}, {"install array end", &lib.install().back()},
      {"upgrade array", lib.upgrade().data()}, {"last upgrade step", &lib.upgrade().back()},
      {"header lines", lib.header().data()},   {"body lines", &lib.body().back()},
  };
  for (std::size_t i = 0; i < lib.install().size(); i += 97) {
    places.emplace_back("statement " + std::to_string(i), lib.install()[i].sqlText);
    places.emplace_back("object " + std::to_string(i), lib.install()[i].objectName);
  }
  places.emplace_back("last target", lib.upgrade().back().targetVersion);
  places.emplace_back("last statement", lib.upgrade().back().sqlText);
  places.emplace_back("body line", lib.body()[600]);
  for (const auto& [what, address] : places) {
    const std::string perms = permissions_at(address);
    EXPECT_EQ(perms.size(), 4u) << what << ": " << perms;
    EXPECT_EQ(perms.find('w'), std::string::npos) << what << " is writable: " << perms;
  }
}

TEST(MemoryDeathTest, WritingToATableFaults) {
  const Library lib(BRINSQL_TEST_LIBRARY);
  auto* step = const_cast<InstallStep*>(lib.install().data());
  auto* line = const_cast<char*>(lib.body()[0]);
  EXPECT_DEATH(
      {
        *static_cast<volatile std::int32_t*>(&step->stepClass) = 99;
        std::fprintf(stderr, "written\n");
      },
      "");
  EXPECT_DEATH(
      {
        *static_cast<volatile char*>(line) = 'x';
        std::fprintf(stderr, "written\n");
      },
      "");
  EXPECT_EQ(lib.install()[0].stepClass, 0);
}

}  // namespace
}  // namespace brinsql::tool
