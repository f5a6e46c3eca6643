/*
 * Finds a resource library, vets its file, loads it and publishes its four tables as spans. The
 * order matters: the bytes are read and checked before dlopen, then the exports are resolved and
 * their tables bounds-checked, and only then are the strings inside the records followed. The
 * spans point into the mapped library, not into copies, so the handle stays open until the Library
 * is destroyed.
 */
#include "loader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "library_image.h"
#include "printable.h"
#include "regular_file.h"

#ifndef BRINSQL_LIBRARY_DIR
#define BRINSQL_LIBRARY_DIR "/usr/local/lib"
#endif

namespace brinsql::tool {

namespace {

// These names are checked in the file before dlopen and looked up again by literal in the Library
// constructor, so a change to an export has to be made in both places.
constexpr const char* kExports[] = {
    "GetInstallArray",           "GetNumInstallSteps",    "GetUpgradeArray",         "GetNumUpgradeSteps",
    "GetBatchUserPackageHeader", "GetNumStringsInHeader", "GetBatchUserPackageBody", "GetNumStringsInBody"};

// More than a library of constant tables can be.
constexpr std::uint64_t kMaxLibrarySize = std::uint64_t{1} << 30;

// A library named without a directory, as the loader would find it: in the directories it searches for
// this program (LD_LIBRARY_PATH, the program's run path, the system's directories), then where the tool
// installs it. Empty where none holds it.
std::string locate(const std::string& name) {
  std::vector<std::string> dirs;
  if (void* self = dlopen(nullptr, RTLD_LAZY)) {
    // The search list takes two queries: the first yields its byte size and entry count, which
    // must be set in the buffer before the second fills it.
    Dl_serinfo size{};
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
      // Allocating whole Dl_serpath elements gives the buffer suitable alignment, and the extra
      // one covers the division's remainder: with 16-byte entries, 100 bytes need 100 / 16 + 1 = 7
      // elements, or 112 bytes.
      std::vector<Dl_serpath> storage(size.dls_size / sizeof(Dl_serpath) + 1);
      auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
      info->dls_size = size.dls_size;
      info->dls_cnt = size.dls_cnt;
      if (dlinfo(self, RTLD_DI_SERINFO, info) == 0)
        for (unsigned i = 0; i < info->dls_cnt; ++i) dirs.emplace_back(info->dls_serpath[i].dls_name);
    }
    dlclose(self);
  }
  dirs.emplace_back(BRINSQL_LIBRARY_DIR);
  for (const std::string& dir : dirs) {
    // An empty entry stands for the current directory. The result always contains a slash, so
    // dlopen later opens this path instead of searching again.
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (access(candidate.c_str(), F_OK) == 0) return candidate;
  }
  return {};
}

// The loaded library's segments, as the platform loader mapped them.
struct Segment {
  std::uintptr_t start, end;
  bool readable, executable;
};

struct Mapped {
  const link_map* map;
  std::vector<Segment> segments;
};

std::vector<Segment> segments_of(const link_map* map) {
  Mapped m{map, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* m = static_cast<Mapped*>(data);
        if (info->dlpi_addr != m->map->l_addr || info->dlpi_name == nullptr ||
            std::strcmp(info->dlpi_name, m->map->l_name) != 0)
          return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& p = info->dlpi_phdr[i];
          // Only PT_LOAD entries describe mapped segments. p_memsz, unlike the size in the file,
          // includes the zero-filled tail: a base of 0x10000 with p_vaddr 0x1000 and p_memsz 0x500
          // gives 0x11000 up to, but not including, 0x11500.
          if (p.p_type == PT_LOAD)
            m->segments.push_back({info->dlpi_addr + p.p_vaddr, info->dlpi_addr + p.p_vaddr + p.p_memsz,
                                   (p.p_flags & PF_R) != 0, (p.p_flags & PF_X) != 0});
        }
        return 1;
      },
      &m);
  return m.segments;
}

// Tests what the loaded library hands out against its mapped segments, so that a wrong pointer or
// count becomes a LoadError instead of a stray read. It borrows the handle; closing it is left to
// Library.
class Checker {
 public:
  Checker(void* handle, const std::string& path) : handle_(handle), path_(path) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) fail("the loader does not describe it");
    map_ = map;
    segments_ = segments_of(map_);
    if (segments_.empty()) fail("the loader does not describe its segments");
  }

  [[noreturn]] void fail(const std::string& why) const {
    throw LoadError("cannot load the library: " + printable(path_) + ": " + why);
  }

  // The export by name: a function of this library, in its code.
  template <typename Fn>
  Fn function(const char* name) const {
    dlerror();
    void* sym = dlsym(handle_, name);
    if (sym == nullptr) fail(std::string("the library does not export ") + name);
    Dl_info info{};
    ElfW(Sym)* entry = nullptr;
    link_map* owner = nullptr;
    // dlsym on a handle also searches the library's dependencies, so the address may belong to
    // another object; comparing link maps rules that out. Two calls are needed because dladdr1
    // returns one kind of extra information at a time.
    if (dladdr1(sym, &info, reinterpret_cast<void**>(&entry), RTLD_DL_SYMENT) == 0 || entry == nullptr ||
        dladdr1(sym, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 || owner != map_)
      fail(std::string(name) + " is not the library's own");
    if (ELF64_ST_TYPE(entry->st_info) != STT_FUNC)
      fail(std::string(name) + " is exported as data, not as a function");
    if (!inside(reinterpret_cast<std::uintptr_t>(sym), 1, true))
      fail(std::string(name) + " does not lie in the library's code");
    return reinterpret_cast<Fn>(sym);
  }

  // `count` records from `first`, all inside one readable segment of the library.
  template <typename T>
  std::span<const T> table(const T* first, std::int32_t count, const char* count_name,
                           const char* name) const {
    // The sign is tested before the cast below, which would turn -1 into a huge unsigned count.
    if (count < 0)
      fail(std::string(count_name) + " returns a negative count (" + std::to_string(count) + ")");
    // With no records the pointer is not looked at, so a null table is accepted here.
    if (count == 0) return {};
    if (first == nullptr) fail(std::string(name) + " returns no table");
    const auto at = reinterpret_cast<std::uintptr_t>(first);
    if (at % alignof(T) != 0) fail(std::string(name) + " returns a misaligned table");
    if (!inside(at, static_cast<std::uintptr_t>(count) * sizeof(T), false))
      fail(std::string(count_name) + " returns " + std::to_string(count) + ", but " + name + "'s table of " +
           std::to_string(count) + " records does not fit in the library's data");
    return {first, static_cast<std::size_t>(count)};
  }

  // A string of the library: NUL-terminated inside one readable segment.
  void text(const char* s, const std::string& what, bool may_be_null, bool may_be_empty) const {
    if (s == nullptr) {
      if (may_be_null) return;
      fail(what + " is null");
    }
    const auto at = reinterpret_cast<std::uintptr_t>(s);
    const Segment* seg = segment(at, false);
    if (seg == nullptr) fail(what + " points outside the library's data");
    // The search is limited to the rest of the segment: a string at 0x114f0 in a segment ending at
    // 0x11500 must have its terminator within 16 bytes.
    if (std::memchr(s, '\0', seg->end - at) == nullptr)
      fail(what + " does not end inside the library's data");
    if (!may_be_empty && *s == '\0') fail(what + " is empty");
  }

 private:
  // With `executable` false any readable segment matches, code included, since constants may be
  // placed beside code.
  const Segment* segment(std::uintptr_t at, bool executable) const {
    for (const Segment& s : segments_)
      if (s.readable && (!executable || s.executable) && at >= s.start && at < s.end) return &s;
    return nullptr;
  }

  bool inside(std::uintptr_t at, std::uintptr_t size, bool executable) const {
    const Segment* s = segment(at, executable);
    // Comparing with the room left avoids the overflow that at + size could have: 16 bytes before
    // the end, a size of 16 passes and 17 fails.
    return s != nullptr && size <= s->end - at;
  }

  void* handle_;
  std::string path_;
  const link_map* map_ = nullptr;
  std::vector<Segment> segments_;
};

}  // namespace

Library::Library(const std::string& path) : path_(path) {
  if (path.empty()) throw LoadError("cannot load the library: the path is empty");
  const std::string file = path.find('/') == std::string::npos ? locate(path) : path;
  if (file.empty())
    throw LoadError("cannot load the library: " + printable(path) +
                    " is in none of the loader's directories (name it with --library or BRINSQL_LIBRARY)");
  std::string fault;
  const std::string image = read_regular_file(file, kMaxLibrarySize, fault);
  if (fault.empty())
    fault =
        library_image_fault({reinterpret_cast<const unsigned char*>(image.data()), image.size()}, kExports);
  if (!fault.empty()) throw LoadError("cannot load the library: " + printable(file) + ": " + fault);
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps the
  // library's symbols from being used by libraries loaded afterwards.
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw LoadError("cannot load the library: " + printable(why ? why : file));
  }
  // The destructor does not run when this constructor throws, so the catch block below has to
  // close the handle itself.
  try {
    const Checker c(handle_, file);
    // All eight exports are resolved before the first is called, so a missing one is reported
    // without running any of these functions.
    auto install = c.function<GetInstallArrayFn>("GetInstallArray");
    auto num_install = c.function<GetCountFn>("GetNumInstallSteps");
    auto upgrade = c.function<GetUpgradeArrayFn>("GetUpgradeArray");
    auto num_upgrade = c.function<GetCountFn>("GetNumUpgradeSteps");
    auto header = c.function<GetLinesFn>("GetBatchUserPackageHeader");
    auto num_header = c.function<GetCountFn>("GetNumStringsInHeader");
    auto body = c.function<GetLinesFn>("GetBatchUserPackageBody");
    auto num_body = c.function<GetCountFn>("GetNumStringsInBody");
    install_ = c.table(install(), num_install(), "GetNumInstallSteps", "GetInstallArray");
    upgrade_ = c.table(upgrade(), num_upgrade(), "GetNumUpgradeSteps", "GetUpgradeArray");
    header_ = c.table(header(), num_header(), "GetNumStringsInHeader", "GetBatchUserPackageHeader");
    body_ = c.table(body(), num_body(), "GetNumStringsInBody", "GetBatchUserPackageBody");
    // Which pointers a record must carry: every install field and package line; an upgrade step's
    // version (its target and statement may be null). An install statement is never empty.
    for (std::size_t i = 0; i < install_.size(); ++i) {
      const std::string step = "GetInstallArray: step " + std::to_string(i) + "'s ";
      c.text(install_[i].objectName, step + "objectName", false, true);
      c.text(install_[i].sqlText, step + "sqlText", false, false);
    }
    for (std::size_t i = 0; i < upgrade_.size(); ++i) {
      const std::string step = "GetUpgradeArray: step " + std::to_string(i) + "'s ";
      c.text(upgrade_[i].version, step + "version", false, true);
      c.text(upgrade_[i].targetVersion, step + "targetVersion", true, true);
      c.text(upgrade_[i].sqlText, step + "sqlText", true, true);
    }
    for (std::size_t i = 0; i < header_.size(); ++i)
      c.text(header_[i], "GetBatchUserPackageHeader: line " + std::to_string(i), false, true);
    for (std::size_t i = 0; i < body_.size(); ++i)
      c.text(body_[i], "GetBatchUserPackageBody: line " + std::to_string(i), false, true);
  } catch (...) {
    dlclose(handle_);
    throw;
  }
}

Library::~Library() {
  if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace brinsql::tool
