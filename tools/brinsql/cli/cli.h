// The command line of the brinsql tool.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "session.h"

namespace brinsql::tool {

// Exit codes, as the manual page lists them.
enum ExitCode {
  kExitOk = 0,
  kExitFailed = 1,           // a statement failed; the operation was rolled back
  kExitUsage = 2,            // bad command line or input refused before any SQL was built
  kExitLibrary = 3,          // the library cannot be loaded or lacks an export (--version too)
  kExitConnection = 4,       // the server cannot be reached
  kExitUnknown = 5,          // the connection was lost during the commit and its outcome cannot be learnt
  kExitInterrupted = 6,      // SIGINT or SIGTERM before the commit: the operation was rolled back
  kExitNoRepository = 7,     // info: the schema holds no repository
  kExitNewerRepository = 8,  // the repository's release is above the end of the library's upgrade chain
};

// How the tool reaches a server: over libpq from a connection URI, over ODBC from a connection string.
// A failure to reach it is a DatabaseError.
struct Connectors {
  std::function<std::unique_ptr<Session>(const std::string&)> libpq = connect_libpq;
  std::function<std::unique_ptr<Session>(const std::string&)> odbc = connect_odbc;
};

// Runs one command line. No message or output shows a password from a connection string given on it.
int main_cli(int argc, char** argv, const Connectors& connectors = {});

}  // namespace brinsql::tool
