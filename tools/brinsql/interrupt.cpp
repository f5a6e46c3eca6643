/*
 * Turns the first SIGINT or SIGTERM into calls of the registered cancel functions and gives a
 * second one its default effect. The handler only notes the signal and writes a byte to a pipe; a
 * thread reads it and runs the hooks, since a handler may not take locks. The pipe and the noted
 * signal are process-wide, so watches must not overlap.
 */
#include "interrupt.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace brinsql::tool {

namespace {

std::atomic<int> noted_signal{0};
int wake[2] = {-1, -1};  // the handler writes to wake[1], the watch's thread reads wake[0]
struct sigaction previous_int, previous_term;

std::mutex& hooks_mutex() {
  static std::mutex m;
  return m;
}
std::vector<const std::function<void()>*>& hooks() {
  static std::vector<const std::function<void()>*> h;
  return h;
}

extern "C" void on_signal(int signal) {
  const int saved_errno = errno;
  int none = 0;
  // The swap succeeds only from 0: after SIGINT, a SIGTERM leaves SIGINT noted and takes this
  // branch.
  if (!noted_signal.compare_exchange_strong(none, signal)) {
    // The second signal: what it would have done without the watch.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
    // The signal is blocked while its handler runs, so this one is delivered when the handler
    // returns.
    raise(signal);
  } else {
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(wake[1], &byte, 1);
  }
  errno = saved_errno;
}

void watch_thread() {
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, SIGINT);
  sigaddset(&both, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &both, nullptr);
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = read(wake[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == 0) return;  // the watch ends
    // Held during the calls, so a CancelHook's destructor waits for them; a cancel function that
    // creates or destroys a CancelHook would deadlock.
    std::lock_guard lock(hooks_mutex());
    for (const std::function<void()>* cancel : hooks()) (*cancel)();
  }
}

}  // namespace

InterruptWatch::InterruptWatch() {
  noted_signal = 0;
  if (pipe2(wake, O_CLOEXEC) != 0) return;  // without a pipe, signals keep their usual effect
  thread_ = std::thread(watch_thread);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previous_int);
  sigaction(SIGTERM, &action, &previous_term);
}

InterruptWatch::~InterruptWatch() {
  if (!thread_.joinable()) return;
  // The handlers go back before the pipe closes, because on_signal writes to it.
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
  // No signal has the number 0, so this byte can only mean stop.
  const unsigned char stop = 0;
  [[maybe_unused]] const ssize_t written = write(wake[1], &stop, 1);
  thread_.join();
  close(wake[0]);
  close(wake[1]);
  wake[0] = wake[1] = -1;
  noted_signal = 0;
}

int interrupt_signal() { return noted_signal.load(); }

const char* signal_name(int signal) {
  return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

CancelHook::CancelHook(std::function<void()> cancel) : cancel_(std::move(cancel)) {
  std::lock_guard lock(hooks_mutex());
  hooks().push_back(&cancel_);
}

CancelHook::~CancelHook() {
  std::lock_guard lock(hooks_mutex());
  auto& h = hooks();
  h.erase(std::remove(h.begin(), h.end(), &cancel_), h.end());
}

}  // namespace brinsql::tool
