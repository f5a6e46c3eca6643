// markers.h -- the markers of the template language, by their exact text (the language itself is
// described in brinsql.h). One table for the generator, which writes the markers into the templates, and
// for the tool, which expands them; everything here is a compile-time constant. A header of the build, for
// C++ only: it is not installed with brinsql.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brinsql::markers {

// Every marker, in the order of kText. The tool's expansion relies on this order: the markers from
// Number to EndFunc each stand for one fixed text of the target.
enum class Marker : std::uint8_t {
  Number,
  Varchar,
  Date,
  Raw,
  Long,
  LongRaw,
  NotNull,
  Null,
  IndConStore,
  Disable,
  IfNull,
  EndFunc,
  Schema,
  User,
  NonOdbc,
  Odbc,
  EndNonOdbc,
  None
};

inline constexpr std::string_view kText[] = {
    "<NUMBER>",   "<VARCHAR>", "<DATE>",        "<RAW>",     "<LONG>",       "<LONGRAW>",
    "<not null>", "<null>",    "<INDCONSTORE>", "<DISABLE>", "<IFNULL>",     "<ENDFUNC>",
    "<SCHEMA>",   "<USER>",    "<NONODBC>",     "<ODBC>",    "<ENDNONODBC>",
};
static_assert(std::size(kText) == static_cast<std::size_t>(Marker::None));

// The text of a marker, and its length in bytes.
constexpr std::string_view text(Marker m) { return kText[static_cast<std::size_t>(m)]; }
constexpr std::size_t length(Marker m) { return text(m).size(); }

// The shortest marker: a text of n bytes holds at most n / kShortest markers.
inline constexpr std::size_t kShortest = [] {
  std::size_t n = kText[0].size();
  for (std::string_view t : kText) n = t.size() < n ? t.size() : n;
  return n;
}();

}  // namespace brinsql::markers
