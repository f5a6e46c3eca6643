// The tool's exit statuses: each outcome of a command has one, the same for every command. The manual
// page's EXIT STATUS section lists this table, in this order.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brinsql::tool {

enum ExitCode {
  kExitOk = 0,
  kExitFailed = 1,           // a statement or the work failed on the server; what it did was rolled back
  kExitUsage = 2,            // bad command line or input refused before any SQL was built
  kExitLibrary = 3,          // the library cannot be loaded or lacks an export (--version too)
  kExitConnection = 4,       // the server cannot be reached
  kExitUnknown = 5,          // the connection was lost during the commit and its outcome cannot be learnt
  kExitInterrupted = 6,      // SIGINT or SIGTERM before the commit: the operation was rolled back
  kExitNoRepository = 7,     // the schema named does not exist or holds no repository (or report)
  kExitNewerRepository = 8,  // the repository's release is above the end of the library's upgrade chain
  kExitDenied = 9,           // the connected user lacks a right the command needs; nothing was changed
  kExitRefused = 10,         // the target is not in a state the command can start from; nothing was changed
  kExitDifferences = 11,     // verify: the repository differs from what the catalogue makes
  kExitJobFailed = 12,       // jobs: a job, or the report run it made, failed
};

struct ExitStatus {
  ExitCode code;
  std::string_view name;     // a short name, for JSON and tests
  std::string_view meaning;  // one sentence, as the manual gives it
};

// Every status, in the order of their codes.
std::span<const ExitStatus> exit_statuses();

// Ends a command with a status other than success; the message is its one line on the standard error
// (none where it is empty: the command has said what there is to say).
class CommandEnded : public std::runtime_error {
 public:
  CommandEnded(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

// Bad command line or input refused before any SQL was built.
struct UsageError : CommandEnded {
  explicit UsageError(const std::string& message) : CommandEnded(kExitUsage, message) {}
};

// A server that cannot be reached.
struct Unreachable : CommandEnded {
  explicit Unreachable(const std::string& message) : CommandEnded(kExitConnection, message) {}
};

}  // namespace brinsql::tool
