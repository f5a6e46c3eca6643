// The command line of the brinsql tool.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "exit_status.h"
#include "session.h"

namespace brinsql::tool {

// How the tool reaches a server: over libpq from a connection URI, over ODBC from a connection string.
// A failure to reach it is a DatabaseError.
struct Connectors {
  std::function<std::unique_ptr<Session>(const std::string&)> libpq = connect_libpq;
  std::function<std::unique_ptr<Session>(const std::string&)> odbc = connect_odbc;
};

// Runs one command line. No message or output shows a password from a connection string given on it.
int main_cli(int argc, char** argv, const Connectors& connectors = {});

}  // namespace brinsql::tool
