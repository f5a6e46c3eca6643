// Two definitions as a short unified diff of their lines, for verify's report: a view's query as the
// server prints it (on one line, split here before its clauses) or a stored function (its header and its
// body's lines).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brinsql::tool {

// One line of the edit that turns `expected` into `found`: kept (' '), removed ('-') or added ('+').
struct DiffLine {
  char op;
  std::size_t expected;  // the line's index in `expected` (kept and removed lines)
  std::size_t found;     // its index in `found` (kept and added lines)
};

// A shortest edit from `expected` to `found`: the lines of a longest common subsequence kept, each other
// line removed or added, removals before additions where they meet. Lines that both share at their start
// and end are kept without search; a middle too large to search (more than `max_cells` pairs of lines)
// is all removed and added.
std::vector<DiffLine> line_edit(std::span<const std::string> expected, std::span<const std::string> found,
                                std::size_t max_cells = 4'000'000);

// The edit as unified hunks ("@@ -1,3 +1,4 @@", then each line after ' ', '-' or '+'), with `context`
// lines kept around each change; at most `max_lines` lines (a last line says how many were left out), each
// cut at `max_width` bytes. Empty where the texts' lines are the same.
std::vector<std::string> unified_diff(std::span<const std::string> expected,
                                      std::span<const std::string> found, std::size_t context = 2,
                                      std::size_t max_lines = 24, std::size_t max_width = 160);

// A query on one line split into lines: a line begins at each clause (SELECT, FROM, WHERE, a join, GROUP
// BY, HAVING, ORDER BY, LIMIT, a set operator), each AND, OR, WHEN and ELSE, and after each comma of a
// select or from list; each line indented by its depth of parentheses. Nothing is split inside quotes.
std::vector<std::string> query_lines(std::string_view sql);

// A text of several lines as its lines, each without trailing white space, tabs as two spaces.
std::vector<std::string> text_lines(std::string_view text);

}  // namespace brinsql::tool
