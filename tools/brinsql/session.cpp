#include "session.h"

namespace brinsql::tool {

void Session::run_transaction(const std::vector<std::string_view>& statements,
                              const std::function<void(std::size_t done)>& done) {
  begin();
  std::size_t i = 0;
  try {
    for (; i < statements.size(); ++i) {
      execute(std::string(statements[i]));
      if (done) done(i + 1);
    }
  } catch (const DatabaseError& e) {
    try {
      rollback();
    } catch (const DatabaseError&) {  // the connection is gone, and the transaction with it
    }
    throw BatchFailed(i, e.what());
  }
  try {
    commit();
  } catch (const DatabaseError& e) {
    throw BatchFailed(statements.size(), e.what());
  }
}

}  // namespace brinsql::tool
