// The command line of the brinsql tool.
#pragma once

namespace brinsql::tool {

// Exit codes, as the manual page lists them.
enum ExitCode {
  kExitOk = 0,
  kExitFailed = 1,      // a statement failed; the operation was rolled back
  kExitUsage = 2,       // bad command line or input refused before any SQL was built
  kExitLibrary = 3,     // the library cannot be loaded or lacks an export
  kExitConnection = 4,  // the server cannot be reached
};

int main_cli(int argc, char** argv);

}  // namespace brinsql::tool
