// Expansion speed against its physical limit: expanding every install template for a target, side by side
// with copying the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "brinsql/brinsql.h"
#include "expand.h"

namespace {

using brinsql::tool::Connection;
using brinsql::tool::Dialect;

// Adds up the template lengths without their terminating NULs. Both benchmarks report this sum as
// the bytes of one pass, so their rates can be compared directly.
std::size_t payload_bytes() {
  std::size_t n = 0;
  for (int i = 0; i < GetNumInstallSteps(); ++i) n += std::strlen(GetInstallArray()[i].sqlText);
  return n;
}

void BM_CopyTemplates(benchmark::State& state) {
  const InstallStep* steps = GetInstallArray();
  const int count = GetNumInstallSteps();
  // The copies are packed end to end without NULs and take payload_bytes() in all; the count bytes
  // on top are slack.
  std::vector<char> buffer(payload_bytes() + count);
  for (auto _ : state) {
    char* out = buffer.data();
    for (int i = 0; i < count; ++i) {
      const std::size_t len = std::strlen(steps[i].sqlText);
      std::memcpy(out, steps[i].sqlText, len);
      out += len;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload_bytes()));
}
BENCHMARK(BM_CopyTemplates);

void BM_ExpandTemplates(benchmark::State& state) {
  // Built before the timed loop, so that making the profile and target stays out of the result.
  // The two ranges are the Args pairs registered below, dialect first, then connection.
  const auto target =
      brinsql::tool::make_target(brinsql::tool::make_profile(static_cast<Dialect>(state.range(0)),
                                                             static_cast<Connection>(state.range(1))),
                                 "OWNER", "SCOTT");
  const InstallStep* steps = GetInstallArray();
  const int count = GetNumInstallSteps();
  // Every expansion lands in one buffer, as the copy does: what is measured is the expansion, not the
  // allocator.
  brinsql::tool::ExpansionBuffer out;
  for (auto _ : state) {
    out.clear();
    for (int i = 0; i < count; ++i) {
      // The sqlText of this step is the name of a script file, not a statement template, so there
      // is nothing to expand.
      if (steps[i].stepClass == DemoDataScript) continue;
      brinsql::tool::expand_into(out, steps[i].sqlText, steps[i].stepClass, target);
    }
    benchmark::DoNotOptimize(out.view().data());
  }
  // Counts the template bytes, not the length of the expanded output, so that the figure stands
  // beside that of BM_CopyTemplates.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload_bytes()));
}
BENCHMARK(BM_ExpandTemplates)
    ->ArgNames({"dialect", "connection"})
    ->Args({static_cast<int>(Dialect::Native), static_cast<int>(Connection::Native)})
    ->Args({static_cast<int>(Dialect::Native), static_cast<int>(Connection::Odbc)})
    ->Args({static_cast<int>(Dialect::PostgreSql), static_cast<int>(Connection::Native)});

}  // namespace

BENCHMARK_MAIN();
