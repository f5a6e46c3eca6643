/*
 * Opens the resource library with dlopen, looks up its exports by name and calls them once, all in
 * the constructor. The tables they return are kept as spans, with nothing copied. The spans are
 * therefore usable only while the Library object lives, because its destructor closes the handle.
 */
#include "loader.h"

#include <dlfcn.h>

#include <cstdlib>

namespace brinsql::tool {

namespace {

template <typename Fn>
Fn resolve(void* handle, const std::string& path, const char* name) {
  dlerror();
  void* sym = dlsym(handle, name);
  if (sym == nullptr) throw LoadError(path + ": the library does not export " + name);
  return reinterpret_cast<Fn>(sym);
}

template <typename T>
std::span<const T> table(const T* first, std::int32_t count, const std::string& path, const char* name) {
  // The count is signed, and a negative one would become a huge size in the cast below. A null
  // pointer is accepted with a count of zero and gives an empty span.
  if (count < 0) throw LoadError(path + ": " + name + " returns a negative count");
  if (count > 0 && first == nullptr) throw LoadError(path + ": " + name + " returns no table");
  return {first, static_cast<std::size_t>(count)};
}

}  // namespace

Library::Library(const std::string& path) : path_(path) {
  // RTLD_NOW makes an unresolved function fail here instead of at a later call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw LoadError("cannot load the library: " + std::string(why ? why : path));
  }
  try {
    auto install = resolve<GetInstallArrayFn>(handle_, path, "GetInstallArray");
    auto num_install = resolve<GetCountFn>(handle_, path, "GetNumInstallSteps");
    auto upgrade = resolve<GetUpgradeArrayFn>(handle_, path, "GetUpgradeArray");
    auto num_upgrade = resolve<GetCountFn>(handle_, path, "GetNumUpgradeSteps");
    auto header = resolve<GetLinesFn>(handle_, path, "GetBatchUserPackageHeader");
    auto num_header = resolve<GetCountFn>(handle_, path, "GetNumStringsInHeader");
    auto body = resolve<GetLinesFn>(handle_, path, "GetBatchUserPackageBody");
    auto num_body = resolve<GetCountFn>(handle_, path, "GetNumStringsInBody");
    install_ = table(install(), num_install(), path, "GetInstallArray");
    upgrade_ = table(upgrade(), num_upgrade(), path, "GetUpgradeArray");
    header_ = table(header(), num_header(), path, "GetBatchUserPackageHeader");
    body_ = table(body(), num_body(), path, "GetBatchUserPackageBody");
  } catch (...) {
    // The destructor does not run when a constructor throws, so the handle is closed here.
    dlclose(handle_);
    throw;
  }
}

Library::~Library() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::string default_library_path() {
  // A variable set to nothing counts as unset.
  if (const char* env = std::getenv("BRINSQL_LIBRARY"); env != nullptr && *env != '\0') return env;
  return "libbrinsql.so.1";
}

}  // namespace brinsql::tool
