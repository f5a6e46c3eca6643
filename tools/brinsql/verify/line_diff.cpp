/*
 * Turns two definitions into lists of lines and prints the edit between them as hunks. query_lines
 * or text_lines makes the lists, and unified_diff passes both to line_edit, which returns an
 * operation and indexes for each line rather than its text. unified_diff then groups the changes
 * and reads the text back through those indexes, so both spans must stay alive and unchanged until
 * it returns. The functions share no state beyond a constant word list.
 */
#include "line_diff.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace brinsql::tool {

std::vector<DiffLine> line_edit(std::span<const std::string> expected, std::span<const std::string> found,
                                std::size_t max_cells) {
  const std::size_t n = expected.size(), m = found.size();
  std::size_t head = 0;
  while (head < n && head < m && expected[head] == found[head]) ++head;
  // Stopping at n - head and m - head keeps a line from being counted at both ends: for {a, a}
  // against {a}, head is 1 and tail stays 0.
  std::size_t tail = 0;
  while (tail < n - head && tail < m - head && expected[n - 1 - tail] == found[m - 1 - tail]) ++tail;
  std::vector<DiffLine> out;
  for (std::size_t i = 0; i < head; ++i) out.push_back({' ', i, i});
  const std::size_t rows = n - head - tail, columns = m - head - tail;
  const auto a = expected.subspan(head, rows);
  const auto b = found.subspan(head, columns);
  if (rows * columns > max_cells) {
    // The 0 fills the index of the side that lacks the line; it is not a position, so check op
    // before using either index.
    for (std::size_t i = 0; i < rows; ++i) out.push_back({'-', head + i, 0});
    for (std::size_t j = 0; j < columns; ++j) out.push_back({'+', 0, head + j});
  } else {
    // common[i][j]: the length of a longest common subsequence of a[i..] and b[j..].
    const std::size_t width = columns + 1;
    // The extra row and column stay zero for the empty suffixes, so reads at i + 1 and j + 1 need
    // no bounds check. 2000 by 2000 lines take about 16 MB.
    std::vector<std::uint32_t> common((rows + 1) * width, 0);
    // Filled from the end backwards, because each cell depends on cells with a higher i or j.
    for (std::size_t i = rows; i-- > 0;)
      for (std::size_t j = columns; j-- > 0;)
        common[i * width + j] = a[i] == b[j]
                                    ? common[(i + 1) * width + j + 1] + 1
                                    : std::max(common[(i + 1) * width + j], common[i * width + j + 1]);
    std::size_t i = 0, j = 0;
    while (i < rows || j < columns) {
      if (i < rows && j < columns && a[i] == b[j]) {
        out.push_back({' ', head + i++, head + j++});
      } else if (j == columns || (i < rows && common[(i + 1) * width + j] >= common[i * width + j + 1])) {
        // The >= sends ties here, which puts removals first: {x} against {y} gives -x, then +y.
        out.push_back({'-', head + i++, 0});
      } else {
        out.push_back({'+', 0, head + j++});
      }
    }
  }
  for (std::size_t k = 0; k < tail; ++k) out.push_back({' ', n - tail + k, m - tail + k});
  return out;
}

namespace {

std::string range(std::size_t start, std::size_t count) {
  return count == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(count);
}

// `text` cut at `width` bytes, on a boundary of its UTF-8 sequences, marked where it is cut.
std::string cut(const std::string& text, std::size_t width) {
  if (text.size() <= width) return text;
  // text[at] is the first byte dropped; while it is a continuation byte, the cut moves back so
  // that no character is split. The mark comes on top of the width.
  std::size_t at = width;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return text.substr(0, at) + " ...";
}

}  // namespace

std::vector<std::string> unified_diff(std::span<const std::string> expected,
                                      std::span<const std::string> found, std::size_t context,
                                      std::size_t max_lines, std::size_t max_width) {
  const std::vector<DiffLine> edit = line_edit(expected, found);
  std::vector<std::size_t> changes;
  for (std::size_t k = 0; k < edit.size(); ++k)
    if (edit[k].op != ' ') changes.push_back(k);
  std::vector<std::string> out;
  std::size_t c = 0;
  while (c < changes.size()) {
    // A hunk: its changes with `context` kept lines around them; changes closer than twice that share one.
    const std::size_t from = changes[c] > context ? changes[c] - context : 0;
    std::size_t last = changes[c];
    while (c + 1 < changes.size() && changes[c + 1] - last <= 2 * context + 1) last = changes[++c];
    ++c;
    const std::size_t to = std::min(edit.size(), last + context + 1);
    std::size_t before_expected = 0, before_found = 0;
    for (std::size_t k = 0; k < from; ++k) {
      before_expected += edit[k].op != '+';
      before_found += edit[k].op != '-';
    }
    std::size_t count_expected = 0, count_found = 0;
    for (std::size_t k = from; k < to; ++k) {
      count_expected += edit[k].op != '+';
      count_found += edit[k].op != '-';
    }
    // Starts count from 1, but a side with no lines in the hunk gives the number of lines before
    // it: an empty expected against two found lines prints "@@ -0,0 +1,2 @@".
    out.push_back("@@ -" + range(before_expected + (count_expected ? 1 : 0), count_expected) + " +" +
                  range(before_found + (count_found ? 1 : 0), count_found) + " @@");
    for (std::size_t k = from; k < to; ++k) {
      const DiffLine& d = edit[k];
      out.push_back(
          cut(std::string(1, d.op) + (d.op == '+' ? found[d.found] : expected[d.expected]), max_width));
    }
  }
  // A max_lines of 0 means no limit. With 30 lines and a limit of 24, 23 stay and the note counts
  // 7, hunk headers included.
  if (out.size() > max_lines && max_lines > 0) {
    const std::size_t left_out = out.size() - (max_lines - 1);
    out.resize(max_lines - 1);
    // difference_text recognises a shortened diff by the leading "... ", which no hunk header or
    // diff line can start with.
    out.push_back("... " + std::to_string(left_out) + " more line" + (left_out == 1 ? "" : "s"));
  }
  return out;
}

namespace {

bool word_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// The words before which a line begins; a longer one before any that it starts with.
constexpr std::array<std::string_view, 20> kLineStarts = {
    "LEFT JOIN", "RIGHT JOIN", "FULL JOIN", "CROSS JOIN", "INNER JOIN", "JOIN", "GROUP BY",
    "ORDER BY",  "UNION",      "INTERSECT", "EXCEPT",     "SELECT",     "FROM", "WHERE",
    "HAVING",    "LIMIT",      "AND",       "OR",         "WHEN",       "ELSE"};

// Both neighbours must be outside a word, so ORDERS does not match OR, nor t.LIMIT match LIMIT.
// Matching is case-sensitive.
std::string_view line_start_at(std::string_view sql, std::size_t i) {
  if (i > 0 && word_character(sql[i - 1])) return {};
  for (std::string_view word : kLineStarts)
    if (sql.substr(i, word.size()) == word &&
        (i + word.size() == sql.size() || !word_character(sql[i + word.size()])))
      return word;
  return {};
}

}  // namespace

std::vector<std::string> query_lines(std::string_view sql) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t depth = 0, line_depth = 0;
  std::vector<std::size_t> selects;  // the depths of the SELECTs whose lists are open
  auto end_line = [&] {
    const auto first = line.find_first_not_of(' ');
    if (first != std::string::npos) {
      const auto last = line.find_last_not_of(' ');
      lines.push_back(std::string(2 * line_depth, ' ') + line.substr(first, last - first + 1));
    }
    line.clear();
    // The indent is fixed when a line begins, so parentheses opened within it affect only later
    // lines.
    line_depth = depth;
  };
  char quote = 0;
  for (std::size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (quote != 0) {
      // A doubled quote closes and at once reopens the quoted text, so nothing is split between
      // the two.
      if (c == quote) quote = 0;
      line += c;
      ++i;
      continue;
    }
    if (const std::string_view word = line_start_at(sql, i); !word.empty()) {
      end_line();
      if (word == "SELECT") selects.push_back(depth);
      line += word;
      i += word.size();
      continue;
    }
    line += c;
    ++i;
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // An unmatched ')' leaves depth at 0 instead of wrapping round. Leaving a subquery drops its
      // SELECT, so commas are again judged by the outer one.
      if (depth > 0) --depth;
      while (!selects.empty() && selects.back() > depth) selects.pop_back();
    } else if (c == ',' && !selects.empty() && selects.back() == depth) {
      end_line();
    }
  }
  end_line();
  return lines;
}

std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string line;
    for (const char c : text.substr(at, end - at)) line += c == '\t' ? std::string("  ") : std::string(1, c);
    // On a blank line find_last_not_of returns npos, and adding 1 wraps to 0, which erases the
    // whole line.
    line.erase(line.find_last_not_of(" \r") + 1);
    lines.push_back(std::move(line));
    at = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace brinsql::tool
