/*
 * Sorts a statement by its leading words into a plain commit, other transaction control or
 * neither; the words come from a scan that drops comments and ignores case.
 */
#include "script_transaction.h"

#include <string>
#include <vector>

namespace brinsql::tool {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The statement's words, upper-cased, with comments left out.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::string word;
  auto end_word = [&] {
    if (!word.empty()) out.push_back(std::move(word));
    // A moved-from string has an unspecified value, so it is cleared before the next word.
    word.clear();
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 2, "--") == 0) {
      end_word();
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (s.compare(i, 2, "/*") == 0) {
      end_word();
      const std::size_t close = s.find("*/", i + 2);
      // Stops on the closing slash, which the loop's increment then passes; an unclosed comment
      // ends the scan.
      i = close == std::string_view::npos ? s.size() : close + 1;
    } else if (space(s[i])) {
      end_word();
    } else {
      const char c = s[i];
      word += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  end_word();
  return out;
}

}  // namespace

ScriptTransaction script_transaction(std::string_view statement) {
  const std::vector<std::string> w = words(statement);
  if (w.empty()) return ScriptTransaction::None;
  const std::string& first = w[0];
  // COMMIT WORK is plain; COMMIT AND CHAIN has three words and so becomes Other below.
  const bool plain = w.size() == 1 || (w.size() == 2 && (w[1] == "WORK" || w[1] == "TRANSACTION"));
  if ((first == "COMMIT" || first == "END") && plain) return ScriptTransaction::Commit;
  // ROLLBACK TO a savepoint leaves the transaction open, so it gives None.
  const bool to_savepoint = w.size() > 1 && w[1] == "TO";
  if (first == "COMMIT" || ((first == "ROLLBACK" || first == "ABORT") && !to_savepoint) ||
      (first == "BEGIN" && plain) || (first == "START" && w.size() > 1 && w[1] == "TRANSACTION") ||
      (first == "PREPARE" && w.size() > 1 && w[1] == "TRANSACTION"))
    return ScriptTransaction::Other;
  return ScriptTransaction::None;
}

}  // namespace brinsql::tool
