// Where the tool finds its own parts: the resource library and the data directory.
//
// Run from its build tree, the tool uses that build's library and the source tree's data; installed, the
// library and data installed beside it (found relative to the program's own file, so that an installed
// tree can be moved). The library is named explicitly by --library or BRINSQL_LIBRARY; failing both and
// the copy beside the tool, the platform loader looks for it by its soname on its own search path.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace brinsql::tool {

// The library to load: `given` (--library) where set, else BRINSQL_LIBRARY, else the one beside the tool,
// else its soname, for the platform loader to find on its search path.
std::string locate_library(const std::string& given);

// Where the library was looked for and how to name it, for the message of a library that cannot be loaded;
// empty where it was named (--library, BRINSQL_LIBRARY) or found beside the tool.
std::string library_lookup_hint(const std::string& given);

// The data directory (the demonstration data script): `given` (--script-dir) where set, else the build
// tree's or the installed one beside the tool, else the configured installation directory.
std::filesystem::path locate_data_dir(const std::string& given);

// A data file of that directory; UsageError-worthy text in `fault` where it is missing, naming where the
// tool looked and --script-dir. Empty `fault` when the file is there.
std::filesystem::path locate_data_file(const std::string& given_dir, const std::string& name,
                                       std::string& fault);

}  // namespace brinsql::tool
