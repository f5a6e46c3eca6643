#include "locate.h"

#include <cstdlib>
#include <system_error>

#include "regular_file.h"

// The build defines these; the fallbacks describe an installation under /usr.
#ifndef BRINSQL_SONAME
#define BRINSQL_SONAME "libbrinsql.so.1"
#endif
#ifndef BRINSQL_LIBDIR_FROM_BINDIR
#define BRINSQL_LIBDIR_FROM_BINDIR "../lib"
#endif
#ifndef BRINSQL_DATADIR_FROM_BINDIR
#define BRINSQL_DATADIR_FROM_BINDIR "../share/brinsql"
#endif
#ifndef BRINSQL_DATA_DIR
#define BRINSQL_DATA_DIR "/usr/share/brinsql"
#endif

namespace brinsql::tool {

namespace fs = std::filesystem;

namespace {

// The directory of the running program's own file, empty where the system does not tell it.
fs::path program_dir() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

// Whether the program runs from the build tree it was built in.
bool in_build_tree(const fs::path& dir) {
#ifdef BRINSQL_BUILD_TOOL_DIR
  std::error_code ec;
  return !dir.empty() && fs::equivalent(dir, BRINSQL_BUILD_TOOL_DIR, ec);
#else
  (void)dir;
  return false;
#endif
}

// The library beside the tool: the build tree's, or the one installed under the tool's prefix.
fs::path library_beside(const fs::path& dir) {
#ifdef BRINSQL_BUILD_LIBRARY
  if (in_build_tree(dir)) return BRINSQL_BUILD_LIBRARY;
#endif
  return dir.empty() ? fs::path() : (dir / BRINSQL_LIBDIR_FROM_BINDIR / BRINSQL_SONAME).lexically_normal();
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

}  // namespace

std::string locate_library(const std::string& given) {
  if (!given.empty()) return given;
  if (const char* env = std::getenv("BRINSQL_LIBRARY"); env != nullptr && *env != '\0') return env;
  const fs::path beside = library_beside(program_dir());
  return is_file(beside) ? beside.string() : BRINSQL_SONAME;
}

std::string library_lookup_hint(const std::string& given) {
  if (locate_library(given) != BRINSQL_SONAME) return {};
  const fs::path beside = library_beside(program_dir());
  return "the tool looked for " BRINSQL_SONAME " " +
         (beside.empty() ? std::string("beside itself") : "at " + beside.string()) +
         " and on the loader's search path; name the library with --library PATH or BRINSQL_LIBRARY";
}

fs::path locate_data_dir(const std::string& given) {
  if (!given.empty()) return given;
  const fs::path dir = program_dir();
#ifdef BRINSQL_BUILD_DATA_DIR
  if (in_build_tree(dir)) return BRINSQL_BUILD_DATA_DIR;
#endif
  if (!dir.empty()) {
    const fs::path beside = (dir / BRINSQL_DATADIR_FROM_BINDIR).lexically_normal();
    std::error_code ec;
    if (fs::is_directory(beside, ec)) return beside;
  }
  return BRINSQL_DATA_DIR;
}

fs::path locate_data_file(const std::string& given_dir, const std::string& name, std::string& fault) {
  const fs::path dir = locate_data_dir(given_dir);
  const fs::path file = dir / name;
  fault.clear();
  if (!is_file(file)) {
    // Why it cannot be read, as the reader of data scripts says it, then where the tool looked.
    std::string why;
    read_regular_file(file.string(), 0, why);
    fault = "cannot read the data script \"" + file.string() +
            "\": " + (why.empty() ? "not a regular file" : why) + "; the data script " + name +
            " is not in " + dir.string() +
            (given_dir.empty() ? " (the tool's data directory)" : " (named by --script-dir)") +
            "; give --script-dir DIR, the directory that holds it";
  }
  return file;
}

}  // namespace brinsql::tool
