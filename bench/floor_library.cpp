// The floor of the load measurement: an object with the library's interface and tables of its shape (the
// same number of records, the same pointer fields null and not null) in which every pointer points to one
// empty string. Loading it costs what any object that hands out these tables must cost: the loader
// relocating one pointer per field, and the caller reading the records. Linked the way the library is.
#include <array>
#include <cstdint>

#include "brinsql/brinsql.h"

namespace {

constexpr char kText[] = "";

constexpr auto install = [] {
  std::array<InstallStep, 1674> a{};
  for (auto& s : a) s = {0, kText, kText};
  return a;
}();

// Milestones at 0, 74 and 75 carry a target; 19 steps carry no statement.
constexpr auto upgrade = [] {
  std::array<UpgradeStep, 76> a{};
  for (std::size_t i = 0; i < a.size(); ++i)
    a[i] = {kText, i == 0 || i >= 74 ? kText : nullptr, 0, 0, i >= 1 && i <= 19 ? nullptr : kText};
  return a;
}();

template <std::size_t N>
constexpr auto lines() {
  std::array<const char*, N> a{};
  for (auto& l : a) l = kText;
  return a;
}
constexpr auto header = lines<58>();
constexpr auto body = lines<1192>();

}  // namespace

extern "C" {
BRINSQL_API const InstallStep* GetInstallArray(void) { return install.data(); }
BRINSQL_API int32_t GetNumInstallSteps(void) { return static_cast<int32_t>(install.size()); }
BRINSQL_API const UpgradeStep* GetUpgradeArray(void) { return upgrade.data(); }
BRINSQL_API int32_t GetNumUpgradeSteps(void) { return static_cast<int32_t>(upgrade.size()); }
BRINSQL_API const char* const* GetBatchUserPackageHeader(void) { return header.data(); }
BRINSQL_API int32_t GetNumStringsInHeader(void) { return static_cast<int32_t>(header.size()); }
BRINSQL_API const char* const* GetBatchUserPackageBody(void) { return body.data(); }
BRINSQL_API int32_t GetNumStringsInBody(void) { return static_cast<int32_t>(body.size()); }
}
