// Running the upgrade chain in one transaction.
#include <exception>
#include <string>
#include <vector>

#include "preflight/upgrade_preflight.h"
#include "sql_text.h"
#include "upgrade/actions.h"
#include "upgrade/probe.h"
#include "upgrade/staged.h"
#include "upgrade/upgrade.h"
#include "upgrade/versions.h"

namespace brinsql::tool {

namespace {
// What the staged run throws, carried past the handlers below, which are for this run's own transaction.
struct FromStagedRun {
  // Keeps the original exception with its type. The wrapper does not derive from std::exception,
  // so the general handler in run_upgrade() cannot catch it and report it as a failure of this
  // transaction.
  std::exception_ptr error;
};
}  // namespace

// Step 12 of version "4.1", action 5, with detail "CreateTables" gives "step 12 (4.1, action 5,
// CreateTables) failed: ..."; an empty detail drops its comma too. The base is initialised before
// the members, so the text is built before `version` and `message` are moved from.
UpgradeFailed::UpgradeFailed(std::size_t index, std::string version, int action, std::string detail,
                             std::string message)
    : std::runtime_error("step " + std::to_string(index) + " (" + version + ", action " +
                         std::to_string(action) + (detail.empty() ? "" : ", " + detail) +
                         ") failed: " + message),
      index_(index),
      version_(std::move(version)),
      action_(action),
      message_(std::move(message)) {}

// Everything that can be refused from the arguments alone is checked before the transaction
// begins. After that the run ends in one of three ways: nothing to do and rolled back, handed to
// the staged run, or all steps and the new release committed together.
UpgradeResult run_upgrade(Session& session, std::span<const InstallStep> install,
                          std::span<const UpgradeStep> chain, const Target& target,
                          const UpgradeOptions& options) {
  const CatalogQueries* catalog = dialect_for(target.profile.dialect).catalog();
  if (catalog == nullptr)
    throw UpgradeRefused("the tool runs the upgrade chain on the PostgreSQL stand-in only, not on the " +
                         std::string(to_string(target.profile.dialect)) + " server");
  std::span<const InstallFact> install_known;
  std::span<const UpgradeFact> chain_known;
  try {
    install_known = install_facts(install);
    chain_known = upgrade_facts(chain);
  } catch (const FactsMismatch& e) {
    throw UpgradeRefused(e.what());
  }
  // A copy with the profile the catalog prescribes for upgrades; the caller's target stays as it
  // was. `run` refers to this copy, so it must live as long as `run` does.
  Target standin = target;
  standin.profile = catalog->upgrade_profile();
  Run run{session,
          install,
          install_known,
          standin,
          *catalog,
          copied_tables(chain_known),
          std::vector<bool>(install.size(), false),
          {}};
  // Every statement is expanded, and every operation known, before the first statement reaches the server.
  std::vector<std::string> statements(chain.size());
  // `statements` is parallel to the chain: the entry of an operation stays empty, and
  // statements[i] always belongs to chain[i].
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (carries_statement(chain[i]) && chain[i].sqlText)
      statements[i] = expand(chain[i].sqlText, kChainStatement, standin);
    else if (find_tool_operation(chain[i].action) == nullptr)
      throw UpgradeRefused("step " + std::to_string(i) + " names operation " +
                           std::to_string(chain[i].action) + ", which the tool does not know");
  }

  const std::vector<std::string> labels = step_labels(chain, chain_known);

  const char* chain_end =
      chain.empty() ? nullptr : version_reached(chain.data(), chain.size(), chain.size() - 1);
  if (chain_end == nullptr) throw UpgradeRefused("the upgrade chain names no release at which it ends");

  auto roll_back = [&session] { roll_back_quietly(session); };
  UpgradeResult result;
  session.begin();
  // `phase` and `current` tell the last handler what failed. `current` equal to chain.size() means
  // that no step is running, and the error is reported under `phase`; any smaller value is the
  // index of the running step. In a chain of 40, an error at step 17 becomes an UpgradeFailed for
  // 17, while one in the final UPDATE finds 40 and becomes a DatabaseError.
  std::string phase = "reading the repository's release";
  std::size_t current = chain.size();
  try {
    session.execute(catalog->set_search_path(standin.schema));
    const ServerDialect& dialect = dialect_for(standin.profile.dialect);
    if (std::string installer = dialect.prelude_installer(standin.profile); !installer.empty())
      session.execute(installer);
    // Locks the version table as well, so the start chosen below rests on a release that no other
    // upgrade is changing meanwhile.
    const RepositoryRelease found = read_release(session, *catalog, standin.schema, true);
    result.from = found.release;
    const StartChoice start = choose_start(found.release, chain.data(), chain.size());
    // Must come before the plain up-to-date case, which would otherwise report a newer repository
    // as a success.
    if (start.outcome == StartOutcome::UpToDate &&
        compare_releases(found.release, chain_end) == std::strong_ordering::greater)
      throw NewerRepository("the repository in schema \"" + found.schema + "\" is at release " +
                            found.release + ", newer than " + chain_end +
                            ", where this library's upgrade chain ends; use the library of its release");
    if (start.outcome == StartOutcome::UpToDate) {
      // Nothing is to be kept, and ending the transaction also gives up the version table's lock.
      roll_back();
      result.reached = found.release;
      return result;
    }
    if (start.outcome != StartOutcome::Start)
      throw UpgradeRefused(
          "no step of the upgrade chain applies to release \"" + found.release + "\" of schema \"" +
          found.schema + "\"" +
          (found.release == kInterimRelease ? ": an upgrade of it began and did not finish" : ""));
    if (found.layout == "prior") check_prior_layout(session);
    // Locks the prior tables only when the steps will run in this transaction. For a staged run
    // they would be lost at the rollback below, so the condition is the opposite of the one that
    // follows.
    if (found.layout == "prior" && !(options.connections > 1 && can_stage(chain, start.index, found.layout)))
      lock_prior_tables(session, *catalog, options.lock_timeout_seconds);
    if (options.connections > 1 && can_stage(chain, start.index, found.layout)) {
      // Ends this transaction first, because its locks would hold up the other connections of the
      // staged run. That run gets the release and start index found here.
      roll_back();
      const StagedStart staged{session,     install,   install_known,     chain,        statements,
                               standin,     *catalog,  run.copied_tables, found.schema, found.release,
                               start.index, chain_end, options,           labels};
      try {
        result = run_staged_upgrade(staged);
      } catch (...) {
        throw FromStagedRun{std::current_exception()};
      }
      // The staged result has replaced the whole of `result`, including the `from` set earlier.
      result.from = found.release;
      return result;
    }
    result.first = start.index;
    // Counts from the starting step, not from the chain's beginning: with 40 steps and a start at
    // 12, `total` is 28, and progress goes from 1 at step 12 to 28 at step 39.
    const std::size_t total = chain.size() - start.index;
    for (std::size_t i = start.index; i < chain.size(); ++i) {
      current = i;
      const UpgradeStep& s = chain[i];
      // Without a substitute function, or where it returns nothing for this index, the step runs
      // its own statement or operation.
      run_chain_step(run, s, statements[i], options.substitute ? options.substitute(i) : std::nullopt);
      if (options.progress) options.progress({i - start.index + 1, total, i, s.version, labels[i]});
    }
    // Back to the value for "no step running", so that a failure below is not blamed on the last
    // step.
    current = chain.size();
    result.reached = chain_end;
    phase = "recording the release reached";
    // In the same transaction as the steps, so the new release becomes visible only together with
    // their effects.
    session.execute("UPDATE VOR4_VERSIONS SET VER_RELEASE = " + sql_literal(result.reached));
    session.commit();
    result.count = total;
    return result;
  } catch (const FromStagedRun& staged) {
    // Throws the original exception on; there is nothing to roll back, as this run's transaction
    // ended before the staged run began.
    std::rethrow_exception(staged.error);
  } catch (const UpgradeRefused&) {
    // A refusal reaches the caller unchanged, without the phase or step that the last handler
    // would add.
    roll_back();
    throw;
  } catch (const CommitFailed&) {  // the transaction has ended; the session has learnt how
    throw;
  } catch (const Interrupted&) {
    roll_back();
    throw;
  } catch (const std::exception& e) {
    roll_back();
    if (current == chain.size()) throw DatabaseError(phase + ": " + e.what());
    const UpgradeStep& s = chain[current];
    throw UpgradeFailed(current, s.version, s.action, step_detail(s, run.detail), e.what());
  }
}

}  // namespace brinsql::tool
