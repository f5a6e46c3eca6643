// The statements of a data script that would end or open a transaction. The tool runs a data script inside
// the operation's own transaction, which commits at the operation's end: a COMMIT of the script (written
// for the native client, which commits only when told) would commit half of the operation, and a failure
// after it would then leave a part behind.
#pragma once

#include <string_view>

namespace brinsql::tool {

enum class ScriptTransaction {
  None,    // any other statement
  Commit,  // COMMIT or END, with WORK or TRANSACTION or not: the operation's own commit stands for it
  Other,   // any other statement that ends or opens a transaction (ROLLBACK, COMMIT AND CHAIN, BEGIN,
           // START TRANSACTION, PREPARE TRANSACTION): the script cannot be run inside the operation's
};

// What the statement (as split_script gives it, comments before it allowed) does to the transaction.
ScriptTransaction script_transaction(std::string_view statement);

}  // namespace brinsql::tool
