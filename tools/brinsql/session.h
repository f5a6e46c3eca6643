// A connection to a database server on which the tool executes statements.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brinsql::tool {

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Value = std::optional<std::string>;
using ResultRows = std::vector<std::vector<Value>>;

class Session {
 public:
  virtual ~Session() = default;
  // Executes one statement; throws DatabaseError with the server's message.
  virtual void execute(const std::string& sql) = 0;
  // Executes a query and returns its rows, every value as text or null.
  virtual ResultRows query(const std::string& sql) = 0;
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
};

// libpq, from a connection URI or keyword string. Throws DatabaseError when the server cannot be reached.
std::unique_ptr<Session> connect_libpq(const std::string& conninfo);
// ODBC through the driver manager, from an ODBC connection string.
std::unique_ptr<Session> connect_odbc(const std::string& connection_string);

}  // namespace brinsql::tool
