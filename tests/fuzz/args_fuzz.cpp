// Fuzzes the tool's command line: the input, split at NUL and line feed bytes, becomes the arguments after
// "brinsql --library <the library built with this target>". An argument of the input that names a library
// is dropped, so that nothing else is ever loaded. Servers are never reached: both connectors throw as an
// unreachable server does.
//
// Every run checks that the exit code is one of the tool's (0..4, 7, 8) and that nothing the tool prints, on
// either stream, holds a password given in a connection string: "PWD=secret" (at the start of an argument
// or of the value of an --option=value argument, or after a ';'), "postgresql://user:secret@" (starting
// one, the scheme in any case), "postgresql://user:secret/" (no '@': the client takes the secret for a port)
// or "password=first secret" (at the start or after a blank: each word up to the next keyword=value is part
// of the password as typed), for secrets of six or more letters and digits. Values of --schema, --grantee and
// --index-storage are names and SQL that the tool prints as given, so a connection string there is not
// counted; nor is a secret whose text the input also carries anywhere but in those places, since the tool
// masks a password where a connection string writes it, not its text wherever it occurs.
//
// The tool's output goes to a memory file during each run and is read back for that check. libFuzzer's
// own output stays visible: the target asks for -close_fd_mask=3, with which libFuzzer writes its reports
// to a copy of the original stderr and sends file descriptors 1 and 2 to /dev/null between runs.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "session.h"

#ifndef BRINSQL_FUZZ_LIBRARY
#error "BRINSQL_FUZZ_LIBRARY must name the library to load"
#endif

namespace {

using brinsql::tool::DatabaseError;
using brinsql::tool::Session;

constexpr std::size_t kMaxArguments = 16;
constexpr std::size_t kMaxArgumentLength = 256;
constexpr std::size_t kMinSecret = 6;

int g_capture = -1;  // the memory file that receives fds 1 and 2 during a run
int g_stdout = -1;   // what fds 1 and 2 are between runs
int g_stderr = -1;
int g_report = -1;  // the original stderr, for the property reports

std::unique_ptr<Session> unreachable(const std::string&) { throw DatabaseError("unreachable"); }

const brinsql::tool::Connectors kConnectors{unreachable, unreachable};

[[noreturn]] void fail(const std::string& message, const std::vector<std::string>& args) {
  std::string text = "args_fuzz: property violated: " + message + "\n  command line:";
  for (const std::string& a : args) text += " [" + a + "]";
  text += "\n";
  if (write(g_report, text.data(), text.size()) < 0) std::perror("args_fuzz");
  std::abort();
}

bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool iprefix(std::string_view s, std::size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[at + i])) != prefix[i]) return false;
  return true;
}

// The run of letters and digits at `at`, if it is a secret long enough and ends where `ends` allows.
std::string secret_at(std::string_view s, std::size_t at, std::string_view ends, bool end_of_text) {
  std::size_t stop = at;
  while (stop < s.size() && alnum(s[stop])) ++stop;
  if (stop - at < kMinSecret) return {};
  if (stop == s.size() ? !end_of_text : ends.find(s[stop]) == std::string_view::npos) return {};
  return std::string(s.substr(at, stop - at));
}

// A secret and where the command line carries it: argument `arg`, from `begin` to `end`.
struct Found {
  std::string secret;
  std::size_t arg = 0, begin = 0, end = 0;
};

// The secrets of one connection string in the forms above, found as (secret, position in `value`).
void secrets_of(std::string_view value, std::vector<std::pair<std::string, std::size_t>>& out) {
  for (std::string_view scheme : {"POSTGRESQL://", "POSTGRES://"}) {
    if (!iprefix(value, 0, scheme)) continue;
    const std::size_t colon = value.find_first_of(":@/?", scheme.size());
    const std::size_t authority_end = std::min(value.find_first_of("/?", scheme.size()), value.size());
    const bool has_at = value.substr(0, authority_end).find('@', scheme.size()) != std::string_view::npos;
    if (colon != std::string_view::npos && value[colon] == ':')
      if (std::string s = secret_at(value, colon + 1, has_at ? "@" : "/?", !has_at); !s.empty())
        out.emplace_back(s, colon + 1);
    return;
  }
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (!iprefix(value, at, "PASSWORD=") || (at > 0 && value[at - 1] != ' ')) continue;
    // The words of an unquoted value, each up to a blank, until one is a keyword=value setting (or, after
    // the first, a keyword followed by blanks and "=", as libpq reads "keyword = value").
    for (std::size_t word = at + 9; word < value.size();) {
      const std::size_t end = std::min(value.find(' ', word), value.size());
      const std::size_t next = value.find_first_not_of(' ', end);
      if (value.substr(word, end - word).find('=') != std::string_view::npos ||
          (word > at + 9 && next != std::string_view::npos && value[next] == '='))
        break;
      if (std::string s = secret_at(value, word, " ", true); !s.empty() && word + s.size() == end)
        out.emplace_back(s, word);
      word = end + 1;
    }
  }
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (!iprefix(value, at, "PWD=")) continue;
    std::size_t before = at;
    while (before > 0 && value[before - 1] == ' ') --before;
    if (before == 0 || value[before - 1] == ';')
      if (std::string s = secret_at(value, at + 4, ";", true); !s.empty()) out.emplace_back(s, at + 4);
  }
}

bool names_option(std::string_view arg) {
  for (std::string_view option : {"--schema", "--grantee", "--index-storage"})
    if (arg == option || (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '='))
      return true;
  return false;
}

// The secrets that the tool must not print, given the arguments of the input.
std::vector<std::string> secrets_in(const std::vector<std::string>& args) {
  std::vector<Found> found;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (names_option(arg) || (i > 0 && names_option(args[i - 1]))) continue;
    std::vector<std::pair<std::string, std::size_t>> here;
    secrets_of(arg, here);
    for (auto& [s, at] : here) found.push_back({s, i, at, at + s.size()});
    if (const std::size_t eq = arg.find('='); arg.starts_with("-") && eq != std::string_view::npos) {
      here.clear();
      secrets_of(arg.substr(eq + 1), here);
      for (auto& [s, at] : here) found.push_back({s, i, eq + 1 + at, eq + 1 + at + s.size()});
    }
  }
  // The command line without the places that carry a secret: a secret whose text stands there too may be
  // printed from there.
  std::vector<std::string> rest = args;
  for (const Found& f : found) std::fill(rest[f.arg].begin() + f.begin, rest[f.arg].begin() + f.end, '\0');
  std::vector<std::string> secrets;
  for (const Found& f : found) {
    const bool elsewhere = std::any_of(rest.begin(), rest.end(), [&](const std::string& r) {
      return r.find(f.secret) != std::string::npos;
    });
    if (!elsewhere && std::find(secrets.begin(), secrets.end(), f.secret) == secrets.end())
      secrets.push_back(f.secret);
  }
  return secrets;
}

std::string captured() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::string text;
  char buffer[65536];
  if (lseek(g_capture, 0, SEEK_SET) < 0) std::abort();
  for (ssize_t n; (n = read(g_capture, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args(*argv, *argv + *argc);
  static char close_fd_mask[] = "-close_fd_mask=3";
  args.push_back(close_fd_mask);  // the last setting wins
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size() - 1);
  *argv = args.data();

  g_report = dup(STDERR_FILENO);
  g_capture = memfd_create("args_fuzz-output", MFD_CLOEXEC);
  // Loaded once and kept, so that the tool's own loading of it in every run is cheap.
  if (g_report < 0 || g_capture < 0 || dlopen(BRINSQL_FUZZ_LIBRARY, RTLD_NOW | RTLD_LOCAL) == nullptr) {
    std::perror("args_fuzz: set-up");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (g_stdout < 0) {  // libFuzzer has redirected both by now
    g_stdout = dup(STDOUT_FILENO);
    g_stderr = dup(STDERR_FILENO);
  }
  std::vector<std::string> args;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t start = 0; start <= input.size() && args.size() < kMaxArguments;) {
    const std::size_t end = std::min(input.find_first_of(std::string_view("\0\n", 2), start), input.size());
    std::string arg(input.substr(start, std::min(end - start, kMaxArgumentLength)));
    if (!arg.starts_with("--library")) args.push_back(std::move(arg));
    start = end + 1;
  }
  if (!args.empty() && args.back().empty()) args.pop_back();  // a final line feed ends the last argument

  std::vector<std::string> argv_text = {"brinsql", "--library", BRINSQL_FUZZ_LIBRARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::fflush(stdout);
  std::fflush(stderr);
  dup2(g_capture, STDOUT_FILENO);
  dup2(g_capture, STDERR_FILENO);
  const int rc = brinsql::tool::main_cli(static_cast<int>(argv.size() - 1), argv.data(), kConnectors);
  const std::vector<std::string> secrets = secrets_in(args);
  const std::string output = secrets.empty() ? std::string() : captured();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(g_stdout, STDOUT_FILENO);
  dup2(g_stderr, STDERR_FILENO);
  if (ftruncate(g_capture, 0) < 0 || lseek(g_capture, 0, SEEK_SET) < 0) std::abort();

  using namespace brinsql::tool;
  bool known = false;
  for (const ExitStatus& s : exit_statuses()) known = known || s.code == rc;
  if (!known) fail("exit code " + std::to_string(rc) + " is none of the tool's", args);
  for (const std::string& s : secrets)
    if (const std::size_t at = output.find(s); at != std::string::npos) {
      const std::size_t from = at < 300 ? 0 : at - 300;
      fail("the secret \"" + s + "\" shows in the output:\n" + output.substr(from, 600), args);
    }
  return 0;
}
