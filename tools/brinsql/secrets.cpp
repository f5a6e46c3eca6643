#include "secrets.h"

#include <algorithm>
#include <cctype>

namespace brinsql::tool {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() + 0 && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

void add(std::vector<std::string>& secrets, std::string value) {
  if (!value.empty() && std::find(secrets.begin(), secrets.end(), value) == secrets.end())
    secrets.push_back(std::move(value));
}

void add_encoded(std::vector<std::string>& secrets, std::string_view raw) {
  add(secrets, std::string(raw));
  add(secrets, percent_decoded(raw));
}

bool port_number(std::string_view s) {
  if (s.empty() || s.size() > 5) return s.empty();
  unsigned value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

// postgresql://user:password@host/db?password=...&sslpassword=...
void uri_secrets(std::string_view uri, std::vector<std::string>& secrets) {
  const std::size_t scheme = uri.find("://");  // found by the caller
  std::string_view rest = uri.substr(scheme + 3);
  const std::size_t authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  // The user information ends at an '@': the client reads it up to the first, a reader of the whole
  // authority up to the last; the password of either reading is a secret.
  for (const std::size_t at : {authority.find('@'), authority.rfind('@')}) {
    if (at == std::string_view::npos) continue;
    std::string_view userinfo = authority.substr(0, at);
    if (const std::size_t colon = userinfo.find(':'); colon != std::string_view::npos)
      add_encoded(secrets, userinfo.substr(colon + 1));
  }
  // Without an '@' the client reads "user:password" as host and port: a "port" that is no port number
  // is a password as the user typed it.
  if (authority.find('@') == std::string_view::npos) {
    // A password holding a '/' ends the authority early: the client then reads what follows it, up to the
    // last '@', as the start of the database name.
    const std::string_view before_query = rest.substr(0, rest.find('?'));
    const std::size_t last_at = before_query.rfind('@');
    const std::size_t colon = authority.find(':');
    if (authority_end != std::string_view::npos && last_at != std::string_view::npos &&
        last_at > authority_end && colon != std::string_view::npos &&
        !port_number(authority.substr(colon + 1))) {
      add_encoded(secrets, rest.substr(colon + 1, last_at - colon - 1));
      add_encoded(secrets, rest.substr(authority_end + 1, last_at - authority_end - 1));
    }
    while (!authority.empty()) {
      const std::size_t comma = authority.find(',');
      const std::string_view host = authority.substr(0, comma);
      const std::size_t bracket = host.rfind(']');
      const std::size_t colon = host.rfind(':');
      if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket) &&
          !port_number(host.substr(colon + 1)))
        add_encoded(secrets, host.substr(colon + 1));
      if (comma == std::string_view::npos) break;
      authority.remove_prefix(comma + 1);
    }
  }
  const std::size_t query = rest.find('?');
  if (query == std::string_view::npos) return;
  std::string_view params = rest.substr(query + 1);
  while (!params.empty()) {
    const std::size_t amp = params.find('&');
    std::string_view param = params.substr(0, amp);
    const std::size_t eq = param.find('=');
    if (eq != std::string_view::npos) {
      const std::string key = percent_decoded(param.substr(0, eq));
      if (iequals(key, "password") || iequals(key, "sslpassword")) add_encoded(secrets, param.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    params = params.substr(amp + 1);
  }
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Every assignment to a password keyword anywhere in the text, in any of the forms a connection string
// writes one: libpq's `password = value` or `password='quoted \' value'`, ODBC's `PWD=value;` or
// `PWD={braced;}} value}`, and `password=value&` in a URI's query. Where the forms read a value
// differently (up to a blank, or up to a ';'), each reading is a secret.
void assignment_secrets(std::string_view s, std::vector<std::string>& secrets) {
  static constexpr std::string_view kKeys[] = {"sslpassword", "password", "pwd"};
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i > 0 && word_char(s[i - 1])) continue;
    std::size_t j = i;
    for (std::string_view key : kKeys)
      if (s.size() - i >= key.size() && iequals(s.substr(i, key.size()), key)) {
        j = i + key.size();
        break;
      }
    if (j == i || (j < s.size() && word_char(s[j]))) continue;
    while (j < s.size() && is_space(s[j])) ++j;
    if (j >= s.size() || s[j] != '=') continue;
    ++j;
    while (j < s.size() && is_space(s[j])) ++j;
    if (j >= s.size()) continue;
    std::string value;
    if (s[j] == '{') {  // ODBC: braces, a doubled closing brace stands for one
      for (std::size_t k = j + 1; k < s.size(); ++k) {
        if (s[k] == '}' && !(k + 1 < s.size() && s[k + 1] == '}')) break;
        if (s[k] == '}') ++k;
        value += s[k];
      }
      add(secrets, value);
    } else if (s[j] == '\'') {  // libpq: single quotes, backslash escapes
      for (std::size_t k = j + 1; k < s.size() && s[k] != '\''; ++k) {
        if (s[k] == '\\' && k + 1 < s.size()) ++k;
        value += s[k];
      }
      add(secrets, value);
    }
    // Unquoted, and as written: up to a blank, up to a ';', up to a '&' (each also decoded).
    for (std::string_view stops :
         {std::string_view(" \t\n\r\f\v"), std::string_view(";"), std::string_view("&;")}) {
      std::size_t end = j;
      while (end < s.size() && stops.find(s[end]) == std::string_view::npos) ++end;
      std::string_view raw = s.substr(j, end - j);
      while (!raw.empty() && is_space(raw.back())) raw.remove_suffix(1);
      add_encoded(secrets, raw);
      std::string unescaped;
      for (std::size_t k = 0; k < raw.size(); ++k) {
        if (raw[k] == '\\' && k + 1 < raw.size()) ++k;
        unescaped += raw[k];
      }
      add(secrets, unescaped);
    }
    // Unquoted with blanks: the client reads the first word as the password and refuses the rest, which
    // the user typed as part of it, up to the next keyword assignment.
    if (s[j] != '\'' && s[j] != '{') {
      std::size_t end = j;
      while (end < s.size() && !is_space(s[end])) ++end;
      while (end < s.size()) {
        std::size_t start = end;
        while (start < s.size() && is_space(s[start])) ++start;
        std::size_t stop = start;
        while (stop < s.size() && !is_space(s[stop]) && s[stop] != '=') ++stop;
        if (stop == start || (stop < s.size() && s[stop] == '=')) break;
        add_encoded(secrets, s.substr(start, stop - start));
        add_encoded(secrets, s.substr(j, stop - j));
        end = stop;
      }
    }
  }
}

}  // namespace

std::vector<std::string> connection_secrets(std::string_view connection) {
  std::vector<std::string> secrets;
  // A URI may stand anywhere in the text (a misplaced argument, an option's value).
  // The scheme in any case: the client takes only the lower-case one as a URI, and quotes the others whole
  // in its complaint.
  for (std::string_view scheme : {std::string_view("postgresql://"), std::string_view("postgres://")})
    for (std::size_t at = 0; at + scheme.size() <= connection.size(); ++at) {
      if (!iequals(connection.substr(at, scheme.size()), scheme)) continue;
      // Up to a blank, as a URI inside other text ends, and whole, as the client reads an argument.
      const std::string_view uri = connection.substr(at);
      uri_secrets(uri.substr(0, uri.find_first_of(" \t\n\r")), secrets);
      uri_secrets(uri, secrets);
    }
  assignment_secrets(connection, secrets);
  return secrets;
}

std::string redact(std::string message, const std::vector<std::string>& secrets) {
  static constexpr std::string_view kMask = "********";
  // Longer secrets first, so that one secret holding another is masked whole. One pass over the message:
  // what a mask writes is never searched again, whatever the secrets hold.
  std::vector<std::string_view> order;
  for (const std::string& s : secrets)
    if (!s.empty()) order.push_back(s);
  if (order.empty()) return message;
  std::sort(order.begin(), order.end(),
            [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size();) {
    const std::string_view rest = std::string_view(message).substr(i);
    const auto hit = std::find_if(order.begin(), order.end(),
                                  [&](std::string_view secret) { return rest.starts_with(secret); });
    if (hit == order.end()) {
      out += message[i++];
    } else {
      out += kMask;
      i += hit->size();
    }
  }
  return out;
}

}  // namespace brinsql::tool
