// The statements of a data script that end or open a transaction, which the tool's one transaction per
// operation cannot run.
#include "script_transaction.h"

#include <gtest/gtest.h>

namespace brinsql::tool {
namespace {

TEST(ScriptTransaction, TellsCommitsAndOtherTransactionControl) {
  struct Case {
    const char* statement;
    ScriptTransaction expected;
  };
  const Case cases[] = {
      {"COMMIT", ScriptTransaction::Commit},
      {"commit", ScriptTransaction::Commit},
      {"Commit Work", ScriptTransaction::Commit},
      {"COMMIT TRANSACTION", ScriptTransaction::Commit},
      {"END", ScriptTransaction::Commit},
      {"-- the end of the data\nCOMMIT", ScriptTransaction::Commit},
      {"/* done */ COMMIT\n", ScriptTransaction::Commit},
      {"COMMIT AND CHAIN", ScriptTransaction::Other},
      {"COMMIT PREPARED 'x'", ScriptTransaction::Other},
      {"ROLLBACK", ScriptTransaction::Other},
      {"rollback work", ScriptTransaction::Other},
      {"ABORT", ScriptTransaction::Other},
      {"BEGIN", ScriptTransaction::Other},
      {"BEGIN TRANSACTION", ScriptTransaction::Other},
      {"START TRANSACTION ISOLATION LEVEL SERIALIZABLE", ScriptTransaction::Other},
      {"PREPARE TRANSACTION 'x'", ScriptTransaction::Other},
      {"ROLLBACK TO SAVEPOINT s", ScriptTransaction::None},
      {"SAVEPOINT s", ScriptTransaction::None},
      {"INSERT INTO T VALUES ('COMMIT')", ScriptTransaction::None},
      {"-- COMMIT\nINSERT INTO T VALUES (1)", ScriptTransaction::None},
      {"COMMITS", ScriptTransaction::None},
      {"UPDATE T SET END_DATE = NULL", ScriptTransaction::None},
      {"-- only a comment", ScriptTransaction::None},
  };
  for (const Case& c : cases) EXPECT_EQ(script_transaction(c.statement), c.expected) << c.statement;
}

}  // namespace
}  // namespace brinsql::tool
