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

// postgresql://user:password@host/db?password=...&sslpassword=...
void uri_secrets(std::string_view uri, std::vector<std::string>& secrets) {
  const std::size_t scheme = uri.find("://");
  std::string_view rest = uri.substr(scheme + 3);
  const std::size_t authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    if (const std::size_t colon = userinfo.find(':'); colon != std::string_view::npos)
      add_encoded(secrets, userinfo.substr(colon + 1));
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

// keyword = value pairs; a value is single-quoted (with backslash escapes) or runs to the next blank.
void keyword_secrets(std::string_view s, std::vector<std::string>& secrets) {
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    const std::size_t key_start = i;
    while (i < s.size() && !is_space(s[i]) && s[i] != '=') ++i;
    const std::string_view key = s.substr(key_start, i - key_start);
    while (i < s.size() && is_space(s[i])) ++i;
    if (i >= s.size() || s[i] != '=') {  // not a pair: skip the word
      if (i == key_start) ++i;
      continue;
    }
    ++i;
    while (i < s.size() && is_space(s[i])) ++i;
    std::string value, written;
    const std::size_t value_start = i;
    if (i < s.size() && s[i] == '\'') {
      for (++i; i < s.size() && s[i] != '\''; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        value += s[i];
      }
      if (i < s.size()) ++i;
    } else {
      while (i < s.size() && !is_space(s[i])) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        value += s[i++];
      }
    }
    written = std::string(s.substr(value_start, i - value_start));
    if (iequals(key, "password") || iequals(key, "sslpassword")) {
      add(secrets, value);
      add(secrets, written);
    }
  }
}

// KEY=value;KEY={value; with braces}}...
void odbc_secrets(std::string_view s, std::vector<std::string>& secrets) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t eq = s.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string_view key = s.substr(i, eq - i);
    while (!key.empty() && is_space(key.front())) key.remove_prefix(1);
    while (!key.empty() && is_space(key.back())) key.remove_suffix(1);
    std::size_t j = eq + 1;
    std::string value;
    const std::size_t value_start = j;
    if (j < s.size() && s[j] == '{') {
      for (++j; j < s.size(); ++j) {
        if (s[j] == '}') {
          if (j + 1 < s.size() && s[j + 1] == '}') {
            value += '}';
            ++j;
            continue;
          }
          ++j;
          break;
        }
        value += s[j];
      }
    }
    const std::size_t semi = s.find(';', j);
    const std::size_t end = semi == std::string_view::npos ? s.size() : semi;
    if (value_start >= s.size() || s[value_start] != '{')
      value = std::string(s.substr(value_start, end - value_start));
    if (iequals(key, "PWD") || iequals(key, "PASSWORD")) {
      add(secrets, value);
      add(secrets, std::string(s.substr(value_start, end - value_start)));
      std::string trimmed = value;
      while (!trimmed.empty() && is_space(trimmed.back())) trimmed.pop_back();
      while (!trimmed.empty() && is_space(trimmed.front())) trimmed.erase(0, 1);
      add(secrets, trimmed);
    }
    i = end + 1;
  }
}

}  // namespace

std::vector<std::string> connection_secrets(std::string_view connection) {
  std::vector<std::string> secrets;
  const std::size_t scheme = connection.find("://");
  if (scheme != std::string_view::npos &&
      (connection.substr(0, scheme) == "postgresql" || connection.substr(0, scheme) == "postgres")) {
    uri_secrets(connection, secrets);
    return secrets;
  }
  // A string may be read either way; a password found by either reading is a secret.
  keyword_secrets(connection, secrets);
  odbc_secrets(connection, secrets);
  return secrets;
}

std::string redact(std::string message, const std::vector<std::string>& secrets) {
  static const std::string kMask = "********";
  // Longer secrets first, so that one secret holding another is masked whole.
  std::vector<const std::string*> order;
  for (const std::string& s : secrets)
    if (!s.empty()) order.push_back(&s);
  std::sort(order.begin(), order.end(),
            [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
  for (const std::string* secret : order)
    for (std::size_t at = message.find(*secret); at != std::string::npos;
         at = message.find(*secret, at + kMask.size()))
      message.replace(at, secret->size(), kMask);
  return message;
}

}  // namespace brinsql::tool
