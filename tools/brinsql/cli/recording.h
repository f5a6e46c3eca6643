// A session that passes everything on to another and keeps what it executes: how `run` counts the
// statements an upgrade sends, and how `script upgrade` learns them from a transaction it takes back.
#pragma once

#include <string>
#include <vector>

#include "session.h"

namespace brinsql::tool {

class RecordingSession final : public Session {
 public:
  // With `take_back`, the commit rolls the transaction back instead: nothing stays on the server.
  RecordingSession(Session& inner, bool take_back) : inner_(inner), take_back_(take_back) {}

  void execute(const std::string& sql) override {
    inner_.execute(sql);
    if (in_transaction_) executed_.push_back(sql);
  }
  ResultRows query(const std::string& sql) override { return inner_.query(sql); }
  void execute_after_interrupt(const std::string& sql) override { inner_.execute_after_interrupt(sql); }
  void begin() override {
    inner_.begin();
    in_transaction_ = true;
    executed_.clear();
  }
  void commit() override {
    in_transaction_ = false;
    if (take_back_)
      inner_.rollback();
    else
      inner_.commit();
  }
  void rollback() override {
    in_transaction_ = false;
    inner_.rollback();
  }

  // The statements executed inside the last transaction, in order.
  const std::vector<std::string>& executed() const { return executed_; }

 private:
  Session& inner_;
  bool take_back_;
  bool in_transaction_ = false;
  std::vector<std::string> executed_;
};

}  // namespace brinsql::tool
