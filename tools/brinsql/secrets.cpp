#include "secrets.h"

#include <algorithm>
#include <cctype>

namespace brinsql::tool {

namespace {

constexpr std::string_view kMask = "********";

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Whether the text is what a URI's host may carry after its ':': nothing, or a port number.
bool port_number(std::string_view s) {
  if (s.size() > 5) return false;
  unsigned value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

// The length of the URI scheme that starts at `at`, in any case; 0 where none does.
std::size_t scheme_at(std::string_view s, std::size_t at) {
  for (std::string_view scheme : {std::string_view("postgresql://"), std::string_view("postgres://")})
    if (s.size() - at >= scheme.size() && iequals(s.substr(at, scheme.size()), scheme)) return scheme.size();
  return 0;
}

// Finds `c` in s[from, to), or npos; `last` for the last one.
std::size_t find_in(std::string_view s, char c, std::size_t from, std::size_t to, bool last = false) {
  const std::string_view range = s.substr(from, to - from);
  const std::size_t at = last ? range.rfind(c) : range.find(c);
  return at == std::string_view::npos ? at : from + at;
}

class Fields {
 public:
  explicit Fields(std::string_view s) : s_(s) {}

  void add(std::size_t begin, std::size_t end) {
    if (end > begin) fields_.push_back({begin, end});
  }

  // The URI s[b, e), its scheme `scheme` characters long.
  void uri(std::size_t b, std::size_t e, std::size_t scheme) {
    const std::size_t rest = b + scheme;
    std::size_t authority_end = e;
    for (char stop : {'/', '?'})
      if (const std::size_t at = find_in(s_, stop, rest, e); at != std::string_view::npos)
        authority_end = std::min(authority_end, at);
    if (const std::size_t at = find_in(s_, '@', rest, authority_end, true); at != std::string_view::npos) {
      // The user information: the client ends it at the first '@', a reader of the authority at the
      // last. The password of either reading lies between the first ':' and the last '@'.
      if (const std::size_t colon = find_in(s_, ':', rest, at); colon != std::string_view::npos)
        add(colon + 1, at);
    } else {
      hosts(rest, authority_end, e);
    }
    query(find_in(s_, '?', rest, e), e);
  }

  // Keyword settings and ODBC attributes: the assignment to a password keyword that starts at `i`, if one
  // does; returns where the scan goes on.
  std::size_t assignment(std::size_t i) {
    static constexpr std::string_view kKeys[] = {"sslpassword", "password", "pwd"};
    if (i > 0 && word_char(s_[i - 1])) return i + 1;
    std::size_t j = i;
    for (std::string_view key : kKeys)
      if (s_.size() - i >= key.size() && iequals(s_.substr(i, key.size()), key)) {
        j = i + key.size();
        break;
      }
    if (j == i || (j < s_.size() && word_char(s_[j]))) return i + 1;
    while (j < s_.size() && is_space(s_[j])) ++j;
    if (j >= s_.size() || s_[j] != '=') return i + 1;
    ++j;
    while (j < s_.size() && is_space(s_[j])) ++j;
    if (j >= s_.size()) return j;
    if (s_[j] == '{') {  // ODBC: in braces, a doubled closing brace standing for one
      std::size_t k = j + 1;
      while (k < s_.size() && !(s_[k] == '}' && (k + 1 >= s_.size() || s_[k + 1] != '}')))
        k += s_[k] == '}' ? 2 : 1;
      add(j + 1, std::min(k, s_.size()));
      return k + 1;
    }
    if (s_[j] == '\'') {  // libpq: in single quotes, a backslash taking the next character
      std::size_t k = j + 1;
      while (k < s_.size() && s_[k] != '\'') k += s_[k] == '\\' ? 2 : 1;
      add(j + 1, std::min(k, s_.size()));
      return k + 1;
    }
    // Unquoted. ODBC's PWD runs to a ';'. libpq reads a password up to a blank, ODBC's PASSWORD up to a
    // ';': what the user typed as one runs on to the next setting, so that every word of it is masked.
    std::size_t k = j;
    if (iequals(s_.substr(i, 3), "pwd")) {
      k = std::min(s_.find(';', j), s_.size());
      std::size_t end = k;
      while (end > j && is_space(s_[end - 1])) --end;
      add(j, end);
      return k;
    }
    while (k < s_.size()) {
      const char c = s_[k];
      if (c == '\\' && k + 1 < s_.size()) {
        k += 2;
        continue;
      }
      if (c == ';' && setting_follows(k + 1, true)) break;
      if (is_space(c) && setting_follows(k, false)) break;
      ++k;
    }
    std::size_t end = k;
    while (end > j && is_space(s_[end - 1])) --end;
    add(j, end);
    return k;
  }

  std::vector<PasswordField> take() { return std::move(fields_); }
  // The fields of `more` that overlap none of these.
  void add_apart(const std::vector<PasswordField>& more) {
    const std::vector<PasswordField> mine = fields_;
    for (const PasswordField& f : more) {
      bool apart = true;
      for (const PasswordField& m : mine) apart = apart && (f.end <= m.begin || m.end <= f.begin);
      if (apart) fields_.push_back(f);
    }
  }

 private:
  // Without an '@' the client reads "user:password" as a host and its port: a "port" that is no port
  // number is a password as the user typed it. One holding a '/' or a '?' ends the authority early,
  // and the '@' the user meant follows.
  void hosts(std::size_t b, std::size_t authority_end, std::size_t e) {
    const std::size_t later_at = find_in(s_, '@', authority_end, e, true);
    for (std::size_t host = b; host < authority_end;) {
      std::size_t comma = find_in(s_, ',', host, authority_end);
      if (comma == std::string_view::npos) comma = authority_end;
      const std::size_t bracket = find_in(s_, ']', host, comma, true);
      const std::size_t port =
          find_in(s_, ':', bracket == std::string_view::npos ? host : bracket, comma, true);
      if (port != std::string_view::npos && !port_number(s_.substr(port + 1, comma - port - 1))) {
        if (later_at != std::string_view::npos) return add(port + 1, later_at);
        add(port + 1, comma);
      }
      host = comma + 1;
    }
  }

  // The query parameters from the '?' at `q` to `e`: password and sslpassword, their names decoded.
  void query(std::size_t q, std::size_t e) {
    if (q == std::string_view::npos) return;
    for (std::size_t p = q + 1; p < e;) {
      std::size_t amp = find_in(s_, '&', p, e);
      if (amp == std::string_view::npos) amp = e;
      if (const std::size_t eq = find_in(s_, '=', p, amp); eq != std::string_view::npos) {
        const std::string key = percent_decoded(s_.substr(p, eq - p));
        if (iequals(key, "password") || iequals(key, "sslpassword")) add(eq + 1, amp);
      }
      p = amp + 1;
    }
  }

  // Whether, after blanks from `k`, the text ends or a `keyword=` setting starts (or, after a ';', an
  // empty attribute).
  bool setting_follows(std::size_t k, bool after_semicolon) const {
    while (k < s_.size() && is_space(s_[k])) ++k;
    if (k >= s_.size()) return true;
    if (after_semicolon && s_[k] == ';') return true;
    if (!std::isalpha(static_cast<unsigned char>(s_[k])) && s_[k] != '_') return false;
    while (k < s_.size() && word_char(s_[k])) ++k;
    while (k < s_.size() && is_space(s_[k])) ++k;
    return k < s_.size() && s_[k] == '=';
  }

  std::string_view s_;
  std::vector<PasswordField> fields_;
};

std::string masked(std::string_view text, std::vector<PasswordField> fields) {
  std::sort(fields.begin(), fields.end(),
            [](const PasswordField& a, const PasswordField& b) { return a.begin < b.begin; });
  std::string out;
  std::size_t at = 0;
  for (std::size_t i = 0; i < fields.size();) {
    // Overlapping fields are masked as one.
    const std::size_t begin = fields[i].begin;
    std::size_t end = fields[i].end;
    for (++i; i < fields.size() && fields[i].begin <= end; ++i) end = std::max(end, fields[i].end);
    out.append(text.substr(at, begin - at));
    out += kMask;
    at = end;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::vector<PasswordField> password_fields(std::string_view text, bool embedded) {
  Fields fields(text);
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t scheme = scheme_at(text, i)) {
      // A URI inside other text ends at a blank (a space, a tab, a line feed); one that is the whole
      // string, as the client reads it, at its end. Both readings count where they differ.
      std::size_t blank = i;
      while (blank < text.size() && text[blank] != ' ' && text[blank] != '\t' && text[blank] != '\n') ++blank;
      fields.uri(i, blank, scheme);
      if (!embedded && i == 0 && blank < text.size()) fields.uri(i, text.size(), scheme);
      // A keyword or ODBC password that the URI's text holds (where the URI is not one) is masked too,
      // where the URI's own reading masks nothing there.
      Fields inner(text);
      for (std::size_t j = i + scheme; j < blank;) j = inner.assignment(j);
      fields.add_apart(inner.take());
      i = blank;
    } else {
      i = fields.assignment(i);
    }
  }
  return fields.take();
}

std::string masked_connection(std::string_view connection) {
  return masked(connection, password_fields(connection, false));
}

std::string masked_connections(std::string_view message) {
  return masked(message, password_fields(message, true));
}

}  // namespace brinsql::tool
