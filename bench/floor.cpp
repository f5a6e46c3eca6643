// The physical floor of the library's size: what any object holding these tables must contain. Loads the
// library through the platform loader by the eight export names, walks every table and adds up each
// distinct string once (with its terminating NUL) and the records themselves (the two step arrays and the
// two arrays of line pointers).
//   floor LIBRARY
// prints one line of key=value pairs for bench/measure.sh.
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "brinsql/brinsql.h"

namespace {

template <typename Fn>
Fn look_up(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (p == nullptr) {
    std::fprintf(stderr, "floor: missing export %s\n", name);
    std::exit(1);
  }
  Fn fn;
  static_assert(sizeof(fn) == sizeof(p));
  std::memcpy(&fn, &p, sizeof(fn));
  return fn;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor LIBRARY\n");
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "floor: %s\n", dlerror());
    return 1;
  }
  const auto install = look_up<GetInstallArrayFn>(lib, "GetInstallArray")();
  const int32_t num_install = look_up<GetCountFn>(lib, "GetNumInstallSteps")();
  const auto upgrade = look_up<GetUpgradeArrayFn>(lib, "GetUpgradeArray")();
  const int32_t num_upgrade = look_up<GetCountFn>(lib, "GetNumUpgradeSteps")();
  const auto header = look_up<GetLinesFn>(lib, "GetBatchUserPackageHeader")();
  const int32_t num_header = look_up<GetCountFn>(lib, "GetNumStringsInHeader")();
  const auto body = look_up<GetLinesFn>(lib, "GetBatchUserPackageBody")();
  const int32_t num_body = look_up<GetCountFn>(lib, "GetNumStringsInBody")();

  std::unordered_set<std::string_view> distinct;
  std::size_t references = 0;
  const auto add = [&](const char* s) {
    if (s == nullptr) return;
    ++references;
    distinct.insert(s);
  };
  for (int32_t i = 0; i < num_install; ++i) {
    add(install[i].objectName);
    add(install[i].sqlText);
  }
  for (int32_t i = 0; i < num_upgrade; ++i) {
    add(upgrade[i].version);
    add(upgrade[i].targetVersion);
    add(upgrade[i].sqlText);
  }
  for (int32_t i = 0; i < num_header; ++i) add(header[i]);
  for (int32_t i = 0; i < num_body; ++i) add(body[i]);

  std::size_t string_bytes = 0;
  for (const std::string_view s : distinct) string_bytes += s.size() + 1;
  const std::size_t record_bytes = static_cast<std::size_t>(num_install) * sizeof(InstallStep) +
                                   static_cast<std::size_t>(num_upgrade) * sizeof(UpgradeStep) +
                                   static_cast<std::size_t>(num_header + num_body) * sizeof(const char*);
  std::printf(
      "install=%d upgrade=%d header=%d body=%d references=%zu distinct=%zu string_bytes=%zu "
      "record_bytes=%zu floor=%zu\n",
      num_install, num_upgrade, num_header, num_body, references, distinct.size(), string_bytes, record_bytes,
      string_bytes + record_bytes);
  dlclose(lib);
  return 0;
}
