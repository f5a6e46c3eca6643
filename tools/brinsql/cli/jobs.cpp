// jobs: the stand-in's job queue, listed, run once for what is due, or served as a long-running process.
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "batch/executor_binding.h"
#include "batch/report.h"
#include "cli/command.h"
#include "output/render.h"

namespace brinsql::tool {

namespace {

// One instance serves list, run-due and serve: each binds its own --server to the same field, and
// an option the chosen subcommand lacks keeps its default.
struct JobsOptions {
  ServerOptions server;
  bool json = false;
  std::string clock;
  int jobs = 1;
};

std::atomic<bool> stop_serving{false};
// Does nothing but set the atomic flag, since little else is allowed in a signal handler; serve
// polls the flag between jobs.
extern "C" void on_stop_signal(int) { stop_serving = true; }

// Rethrows a DatabaseError as Unreachable so that guarded ends with kExitConnection and not with
// the general kExitFailed.
std::unique_ptr<Session> connect_queue(const ServerOptions& o) {
  try {
    return executor_binding().connect(o.server);
  } catch (const DatabaseError& e) {
    throw Unreachable(e.what());
  }
}

// list, run_due and serve each call this on their new session before touching the queue, so the
// installer has to cope with a queue that already exists. The commit makes the installed queue
// visible to the other sessions that run jobs.
void install_queue(Session& s) {
  s.begin();
  s.execute(job_queue_installer());
  s.commit();
}

std::optional<std::string> clock_of(const JobsOptions& o) {
  if (o.clock.empty()) return std::nullopt;
  if (!is_timestamp(o.clock))
    throw UsageError("--clock takes a date and time written 'YYYY-MM-DD HH24:MI:SS'");
  return o.clock;
}

std::string outcome_line(const JobOutcome& o) {
  const std::string head = "job " + o.job.job + " (" + o.job.schema_user + ") " + o.job.what + ": ";
  switch (o.kind) {
    case JobOutcome::Completed:
      return head + "completed";
    case JobOutcome::Failed:
      // The job carries its failure count from before this run, hence the + 1: a job with 2
      // earlier failures shows as failed 3.
      return head + "failed (" + std::to_string(o.job.failures + 1) + " of " + std::to_string(kBrokenAfter) +
             "), retried later: " + one_line(o.message);
    case JobOutcome::Broken:
      return head + "failed " + std::to_string(kBrokenAfter) + " times, now broken: " + one_line(o.message);
    case JobOutcome::Skipped:
      return head + "taken by another runner";
  }
  return head;
}

int list(const JobsOptions& o) {
  auto s = connect_queue(o.server);
  install_queue(*s);
  const std::vector<Job> jobs = list_jobs(*s);
  if (o.json) {
    fmt::print("{}\n", jobs_json(jobs).dump(2));
    return kExitOk;
  }
  fmt::print("{}", jobs_table(jobs));
  return kExitOk;
}

// The factory holds its own copy of the server string, so the runner does not depend on the
// options object, and opens a new session at each call.
JobRunner runner_for(const JobsOptions& o) {
  const std::string server = o.server.server;
  return JobRunner([server] { return executor_binding().connect(server); }, executor_binding().run_block);
}

int run_due(const JobsOptions& o) {
  // Checked before connecting, so a malformed --clock is refused without reaching the server.
  const auto clock = clock_of(o);
  auto s = connect_queue(o.server);
  install_queue(*s);
  bool failed = false;
  runner_for(o).run_due(clock, [&](const JobOutcome& outcome) {
    // Failed and Broken make the exit code kExitFailed, even when later jobs complete; a Skipped
    // job does not.
    failed = failed || outcome.kind == JobOutcome::Failed || outcome.kind == JobOutcome::Broken;
    say(stdout, "{}\n", outcome_line(outcome));
  });
  return failed ? kExitFailed : kExitOk;
}

// The queue as a process: due jobs run as their time comes, up to --jobs at once, each in a session of its
// own; SIGINT or SIGTERM stops taking jobs, and the running ones finish before it exits.
int serve(const JobsOptions& o) {
  if (o.jobs < 1 || o.jobs > 64) throw UsageError("--jobs takes 1 to 64");
  auto control = connect_queue(o.server);
  install_queue(*control);
  JobRunner runner = runner_for(o);
  runner.recover(*control, std::nullopt);
  // Cleared before the handlers are installed; clearing it afterwards could lose a signal that had
  // just arrived.
  stop_serving = false;
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  std::mutex lock;
  // Numbers of the jobs that workers hold now. The loop and the workers both change it, so it is
  // touched only under lock.
  std::set<std::string> running;
  std::vector<std::thread> workers;
  while (!stop_serving) {
    // Asks for twice the limit, 8 with --jobs 4, because jobs already running may be among those
    // returned and are passed over below.
    std::vector<Job> due = due_jobs(*control, std::nullopt, static_cast<std::size_t>(o.jobs) * 2);
    bool started = false;
    for (const Job& job : due) {
      std::lock_guard<std::mutex> guard(lock);
      if (stop_serving || running.size() >= static_cast<std::size_t>(o.jobs)) break;
      // A job already held by a worker is not started twice. The number goes in before the thread
      // starts, so the limit check above counts it at once.
      if (!running.insert(job.job).second) continue;
      started = true;
      // The job is captured by value because due is rebuilt each round; runner, lock and running
      // are captured by reference and outlive the workers, which are joined before serve returns.
      workers.emplace_back([&, job] {
        JobOutcome outcome;
        try {
          outcome = runner.run(job, std::nullopt);
        } catch (const std::exception& e) {
          // An exception leaving a thread's function would end the whole process, so it is
          // reported as a failed outcome instead.
          outcome = {job, JobOutcome::Failed, e.what()};
        }
        std::lock_guard<std::mutex> done(lock);
        if (outcome.kind != JobOutcome::Skipped) say(stdout, "{}\n", outcome_line(outcome));
        std::fflush(stdout);
        // Frees the slot, under the same lock that keeps the output of two workers from mixing.
        running.erase(job.job);
      });
    }
    // Pauses when nothing was started, whether no job is due, all due ones are running or the
    // limit is reached; after a start the queue is read again at once.
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  for (std::thread& t : workers) t.join();
  say(stderr, "brinsql: the job queue stopped; no job is left running\n");
  return kExitOk;
}

}  // namespace

Command jobs_command() {
  return {
      "jobs", "the stand-in's job queue: list it, run what is due, or serve it",
      [](CLI::App& cmd, const GlobalOptions&) -> Handler {
        auto o = std::make_shared<JobsOptions>();
        cmd.require_subcommand(1);
        CLI::App* list_cmd =
            cmd.add_subcommand("list", "every job: number, schema, text, next date, failures");
        o->server.add_to(*list_cmd, false);
        list_cmd->add_flag("--json", o->json, "machine-readable output");
        CLI::App* due_cmd = cmd.add_subcommand("run-due", "run every job whose date has come, oldest first");
        o->server.add_to(*due_cmd, false);
        due_cmd->add_option("--clock", o->clock, "run as at this time: 'YYYY-MM-DD HH24:MI:SS'");
        CLI::App* serve_cmd = cmd.add_subcommand("serve", "run due jobs as their time comes, until stopped");
        o->server.add_to(*serve_cmd, false);
        serve_cmd->add_option("--jobs", o->jobs, "how many jobs run at once")->capture_default_str();
        return [o, list_cmd, due_cmd, serve_cmd] {
          // Refuses an empty --server here, so the PG* defaults do not apply to these subcommands.
          if (o->server.server.empty()) throw UsageError("the job queue needs --server URI");
          if (*list_cmd) return list(*o);
          if (*due_cmd) return run_due(*o);
          if (*serve_cmd) return serve(*o);
          return static_cast<int>(kExitUsage);
        };
      }};
}

}  // namespace brinsql::tool
