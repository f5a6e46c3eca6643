#include "session.h"

namespace brinsql::tool {

void Session::run_transaction(const std::vector<std::string_view>& statements,
                              const std::function<void(std::size_t done)>& done) {
  begin();
  std::size_t i = 0;
  auto roll_back = [this] {
    try {
      rollback();
    } catch (const DatabaseError&) {  // the connection is gone, and the transaction with it
    }
  };
  try {
    for (; i < statements.size(); ++i) {
      execute(std::string(statements[i]));
      if (done) done(i + 1);
    }
  } catch (const Interrupted&) {
    roll_back();
    throw;
  } catch (const DatabaseError& e) {
    roll_back();
    throw BatchFailed(i, e.what());
  }
  commit();  // a CommitFailed or Interrupted goes to the caller as it is
}

}  // namespace brinsql::tool
