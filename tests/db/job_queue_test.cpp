// The stand-in's job queue on a real server: submissions belong to their transaction, users reach only
// their own jobs, and the runner runs due jobs oldest first with their submitter's rights, removes those
// that completed, and retries failing ones with a growing delay until they are broken.
//
// The runner is given a block runner that executes the job's text as SQL, so that these tests see the
// queue's own behaviour; running PL/SQL jobs is the executor's, tested with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "jobs/queue.h"
#include "server.h"

namespace brinsql::test {

namespace {

// Runs "BEGIN <sql> END;" as the SQL between BEGIN and END, in one transaction in the job's schema.
void run_as_sql(Session& s, const std::string& schema, const std::string& block,
                const std::optional<std::string>&) {
  const std::string sql = block.substr(6, block.size() - 6 - 5);
  s.execute("BEGIN");
  s.execute("SET LOCAL search_path TO " + schema);
  s.execute(sql);
  s.execute("COMMIT");
}

class JobQueue : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    session_->execute(tool::job_queue_installer());
    owner_ = make_role("job_owner");
    other_ = make_role("job_other");
    session_->execute("CREATE SCHEMA " + owner_ + " AUTHORIZATION " + owner_);
    session_->execute("CREATE TABLE " + owner_ + ".runs (who text, in_schema text, at integer)");
    session_->execute("GRANT ALL ON " + owner_ + ".runs TO " + owner_);
  }

  // Submits a job as the owner, in the owner's schema.
  std::string submit(const std::string& what, const std::string& date, const std::string& as = "") {
    auto s = connect_as(as.empty() ? owner_ : as);
    s->execute("SET search_path TO " + owner_);
    return s->query("SELECT vor4_standin.job_submit(" + quote(what) + ", '" + date + "')")[0][0].value_or("");
  }

  static std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? "''" : std::string(1, c);
    return out + "'";
  }

  tool::JobRunner runner() {
    return tool::JobRunner([this] { return connect(); }, run_as_sql);
  }

  std::string owner_, other_;
};

TEST_F(JobQueue, SubmissionBelongsToItsTransaction) {
  auto s = connect_as(owner_);
  s->execute("BEGIN");
  s->query("SELECT vor4_standin.job_submit('NULL;', '2027-01-01 08:00:00')");
  s->execute("ROLLBACK");
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.jobs"), 0);
  s->execute("BEGIN");
  s->query("SELECT vor4_standin.job_submit('NULL;', '2027-01-01 08:00:00')");
  s->execute("COMMIT");
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.jobs"), 1);
}

TEST_F(JobQueue, UsersReachOnlyTheirOwnJobs) {
  const std::string job = submit("NULL;", "2027-01-01 08:00:00");
  auto other = connect_as(other_);
  EXPECT_EQ(other->query("SELECT count(*) FROM vor4_standin.jobs")[0][0], "0");
  for (const std::string& sql : std::vector<std::string>{
           "SELECT vor4_standin.job_remove(" + job + ")",
           "SELECT vor4_standin.job_next_date(" + job + ", now()::timestamp)",
           std::string("SELECT vor4_standin.job_remove(999999)"),
           "INSERT INTO vor4_standin.jobs (job, log_user, schema_user, what, next_date) VALUES (77, '" +
               owner_ + "', 'x', 'NULL;', now())",
           std::string("UPDATE vor4_standin.jobs SET failures = 0")}) {
    SCOPED_TRACE(sql);
    EXPECT_THROW(other->query(sql), tool::DatabaseError);
  }
  EXPECT_EQ(count("SELECT count(*) FROM vor4_standin.jobs WHERE job = " + job), 1);
  // Its owner may move and remove it; a job that is gone is an error.
  auto own = connect_as(owner_);
  own->query("SELECT vor4_standin.job_next_date(" + job + ", '2027-02-01 09:00:00')");
  EXPECT_EQ(scalar("SELECT next_date::text FROM vor4_standin.jobs WHERE job = " + job),
            "2027-02-01 09:00:00");
  own->query("SELECT vor4_standin.job_remove(" + job + ")");
  try {
    own->query("SELECT vor4_standin.job_remove(" + job + ")");
    ADD_FAILURE() << "a removed job was removed again";
  } catch (const tool::DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("job number " + job + " is not a job in the job queue"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(JobQueue, DueJobsRunOldestFirstWithTheirSubmittersRightsAndLeaveTheQueue) {
  const std::string later =
      submit("INSERT INTO runs VALUES (current_user, current_schema(), 2)", "2027-01-01 09:00:00");
  const std::string first =
      submit("INSERT INTO runs VALUES (current_user, current_schema(), 1)", "2027-01-01 08:00:00");
  const std::string future =
      submit("INSERT INTO runs VALUES (current_user, current_schema(), 3)", "2027-01-02 08:00:00");
  std::vector<std::string> order;
  auto r = runner();
  EXPECT_EQ(r.run_due(std::string("2027-01-01 10:00:00"),
                      [&](const tool::JobOutcome& o) {
                        EXPECT_EQ(o.kind, tool::JobOutcome::Completed) << o.message;
                        order.push_back(o.job.job);
                      }),
            2u);
  EXPECT_EQ(order, (std::vector<std::string>{first, later}));
  EXPECT_EQ(scalar("SELECT string_agg(who || ':' || in_schema || ':' || at, ',' ORDER BY at) FROM " + owner_ +
                   ".runs"),
            owner_ + ":" + owner_ + ":1," + owner_ + ":" + owner_ + ":2");
  EXPECT_EQ(scalar("SELECT string_agg(job::text, ',') FROM vor4_standin.jobs"), future);
}

TEST_F(JobQueue, AFailingJobIsRetriedWithAGrowingDelayAndBrokenAfterSixteenFailures) {
  const std::string job = submit("INSERT INTO no_such_table VALUES (1)", "2027-01-01 08:00:00");
  auto r = runner();
  // Each run at the moment it falls due again: 1, 2, 4, 8 … minutes later, at most a day.
  std::string clock = "2027-01-01 08:00:00";
  for (int failure = 1; failure <= tool::kBrokenAfter; ++failure) {
    SCOPED_TRACE(failure);
    std::vector<tool::JobOutcome> outcomes;
    r.run_due(clock, [&](const tool::JobOutcome& o) { outcomes.push_back(o); });
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind,
              failure < tool::kBrokenAfter ? tool::JobOutcome::Failed : tool::JobOutcome::Broken);
    EXPECT_NE(outcomes[0].message.find("no_such_table"), std::string::npos) << outcomes[0].message;
    EXPECT_EQ(count("SELECT failures FROM vor4_standin.jobs WHERE job = " + job), failure);
    const long minutes = std::min(1L << (failure - 1), 1440L);
    EXPECT_EQ(count("SELECT extract(epoch FROM next_date - '" + clock +
                    "'::timestamp)::bigint FROM vor4_standin.jobs WHERE job = " + job),
              minutes * 60);
    // Not due again before its delay has passed.
    EXPECT_EQ(r.run_due(clock, {}), 0u);
    clock = *scalar("SELECT next_date::text FROM vor4_standin.jobs WHERE job = " + job);
  }
  EXPECT_EQ(scalar("SELECT broken::text FROM vor4_standin.jobs WHERE job = " + job), "true");
  EXPECT_EQ(r.run_due(std::string("2030-01-01 00:00:00"), {}), 0u);
}

TEST_F(JobQueue, AJobLeftRunningByARunnerCutShortCountsAsFailedAndAnotherRunnersJobIsSkipped) {
  const std::string job =
      submit("INSERT INTO runs VALUES (current_user, current_schema(), 1)", "2027-01-01 08:00:00");
  // A runner that holds the job's lock: the job is not taken twice.
  auto holder = connect();
  holder->query("SELECT pg_advisory_lock(hashtext('brinsql job queue'), " + job + ")");
  auto r = runner();
  auto due = tool::due_jobs(*session_, std::string("2027-01-01 08:00:00"), 5);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(r.run(due[0], std::string("2027-01-01 08:00:00")).kind, tool::JobOutcome::Skipped);
  // That runner marked it running and died: its lock goes with its session.
  holder->execute("UPDATE vor4_standin.jobs SET this_date = '2027-01-01 08:00:00' WHERE job = " + job);
  auto control = connect();
  EXPECT_EQ(r.recover(*control, std::string("2027-01-01 08:00:30")), 0u);  // still held
  holder.reset();
  // The server lets the lock go once that backend has gone, which it does on its own time.
  for (int i = 0;
       i < 200 && count("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objid = " + job) != 0;
       ++i)
    usleep(20000);
  EXPECT_EQ(r.recover(*control, std::string("2027-01-01 08:00:30")), 1u);
  EXPECT_EQ(
      scalar("SELECT failures || ' ' || (this_date IS NULL) || ' ' || next_date FROM vor4_standin.jobs"),
      "1 true 2027-01-01 08:01:30");
  EXPECT_EQ(count("SELECT count(*) FROM " + owner_ + ".runs"), 0);
}

}  // namespace

}  // namespace brinsql::test
