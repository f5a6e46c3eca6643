// Stopping a run on SIGINT or SIGTERM without leaving half of it behind.
//
// While an InterruptWatch lives, the first SIGINT or SIGTERM does not end the process: it is noted, and
// every session that has a CancelHook asks its server to cancel the statement that is running. The
// session's own code then sees the cancelled statement (or, between statements, the noted signal), rolls
// its transaction back instead of committing it, and throws Interrupted. A second signal ends the process
// as the signal normally does; a transaction whose commit was not yet sent then ends with the connection.
//
// The signal handler only writes the signal's number to a pipe; a thread of the watch reads it and calls
// the hooks, so that the cancelling (which connects to the server) never runs inside a signal handler.
#pragma once

#include <functional>
#include <thread>

namespace brinsql::tool {

class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  std::thread thread_;
};

// The signal that arrived while a watch was active (SIGINT or SIGTERM), or 0.
int interrupt_signal();
// "SIGINT" or "SIGTERM".
const char* signal_name(int signal);

// While it lives, an interrupt calls `cancel`, from the watch's thread.
class CancelHook {
 public:
  explicit CancelHook(std::function<void()> cancel);
  ~CancelHook();
  CancelHook(const CancelHook&) = delete;
  CancelHook& operator=(const CancelHook&) = delete;

 private:
  std::function<void()> cancel_;
};

}  // namespace brinsql::tool
