// Learning what became of a transaction whose commit did not report success, on a PostgreSQL server: the
// session notes the transaction's id at its start and, after a failed commit, asks the server for that
// transaction's status.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "session.h"

namespace brinsql::tool {

// The query whose one value is the current transaction's id as text (assigning one), or null on a server in
// recovery, which can change nothing; for a server of this version (PQserverVersion's number).
std::string transaction_id_query(int server_version);

// The query whose one value is the status of transaction `id` ("committed", "aborted", "in progress"), or
// null where the server no longer knows it. `id` must be the digits that transaction_id_query gave.
std::string transaction_status_query(int server_version, std::string_view id);

// Asks `status` (which returns the value of transaction_status_query, and throws DatabaseError when it
// cannot) until the server reports the transaction committed or aborted, for a few seconds at most while
// it reports it in progress. `why` says why the outcome stays unknown.
CommitOutcome ask_outcome(const std::function<std::optional<std::string>()>& status, std::string& why);

// The CommitFailed for a commit that failed with `cause` (with the connection lost, or not): the outcome
// learnt by asking the server about transaction `id` (none: its id is not known, so the outcome is not
// either) through `status`.
CommitFailed commit_failure(const std::string& cause, bool connection_lost,
                            const std::optional<std::string>& id,
                            const std::function<std::optional<std::string>()>& status);

}  // namespace brinsql::tool
