#include "commit_outcome.h"

#include <chrono>
#include <thread>

namespace brinsql::tool {

std::string transaction_id_query(int server_version) {
  return std::string("SELECT CASE WHEN pg_catalog.pg_is_in_recovery() THEN NULL ELSE ") +
         (server_version >= 130000 ? "pg_catalog.pg_current_xact_id()" : "pg_catalog.txid_current()") +
         "::text END";
}

std::string transaction_status_query(int server_version, std::string_view id) {
  for (char c : id)
    if (c < '0' || c > '9') throw DatabaseError("not a transaction id: " + std::string(id));
  const std::string digits(id);
  return server_version >= 130000 ? "SELECT pg_catalog.pg_xact_status('" + digits + "'::pg_catalog.xid8)"
                                  : "SELECT pg_catalog.txid_status(" + digits + ")";
}

CommitOutcome ask_outcome(const std::function<std::optional<std::string>()>& status, std::string& why) {
  // A backend that is ending may hold its transaction for a moment; one that lost its client in the
  // middle of the commit may hold it much longer, and then the outcome is not known yet.
  constexpr auto kPatience = std::chrono::seconds(10);
  const auto until = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    std::optional<std::string> s;
    try {
      s = status();
    } catch (const DatabaseError& e) {
      why = std::string("the server could not be asked what became of it: ") + e.what();
      return CommitOutcome::Unknown;
    }
    if (!s) {
      why = "the server no longer knows the transaction";  // too old, or its id is not the server's
      return CommitOutcome::Unknown;
    }
    if (*s == "committed") return CommitOutcome::Committed;
    if (*s == "aborted") return CommitOutcome::RolledBack;
    if (std::chrono::steady_clock::now() >= until) {
      why = "the server still reports the transaction " + *s + " after " + std::to_string(kPatience.count()) +
            " seconds";
      return CommitOutcome::Unknown;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

CommitFailed commit_failure(const std::string& cause, bool connection_lost,
                            const std::optional<std::string>& id,
                            const std::function<std::optional<std::string>()>& status) {
  std::string why = "the transaction's id is not known";
  const CommitOutcome outcome = id ? ask_outcome(status, why) : CommitOutcome::Unknown;
  // The client library's first line says what happened; the lines after it only guess why.
  const std::string what = std::string(connection_lost ? "the connection was lost after the commit was sent"
                                                       : "the commit did not report success") +
                           " (" + cause.substr(0, cause.find('\n')) + ")";
  switch (outcome) {
    case CommitOutcome::Committed:
      return CommitFailed(outcome, what + "; the server reports transaction " + *id + " committed");
    case CommitOutcome::RolledBack:
      return CommitFailed(outcome, what + "; the server reports transaction " + *id + " rolled back");
    case CommitOutcome::Unknown:
      break;
  }
  return CommitFailed(outcome, what + ", and " + why.substr(0, why.find('\n')));
}

}  // namespace brinsql::tool
