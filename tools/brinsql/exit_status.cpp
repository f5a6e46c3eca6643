/*
 * Pairs each exit code with a short name and a one-sentence meaning, and hands the table out as a
 * read-only view. The rows follow the codes, which run from 0 without a gap, so a row's index
 * equals its code: row 7 is not-found.
 */
#include "exit_status.h"

#include <array>

namespace brinsql::tool {

std::span<const ExitStatus> exit_statuses() {
  // The size must match the rows: one row too many does not compile, but one too few leaves a last
  // entry with code 0 and empty texts.
  static constexpr std::array<ExitStatus, 13> kTable = {{
      {kExitOk, "ok", "Success."},
      {kExitFailed, "failed",
       "A statement failed on the server, or the work did while it ran; what it had done was rolled back "
       "and nothing was changed."},
      {kExitUsage, "usage", "Bad usage, or input refused before any SQL was built or sent."},
      {kExitLibrary, "library",
       "The resource library cannot be found or loaded, or breaks what it promises."},
      {kExitConnection, "unreachable", "The server cannot be reached."},
      {kExitUnknown, "unknown",
       "The connection was lost while the commit was in flight, and the outcome is unknown."},
      {kExitInterrupted, "interrupted",
       "Interrupted by SIGINT or SIGTERM before the commit was sent; the operation was rolled back."},
      {kExitNoRepository, "not-found",
       "The schema named does not exist or holds no repository, or the report named does not exist."},
      {kExitNewerRepository, "newer",
       "The repository's release is above the one at which the library's upgrade chain ends."},
      {kExitDenied, "denied", "The connected user lacks a right the command needs; nothing was changed."},
      {kExitRefused, "refused",
       "The target is not in a state the command can start from; nothing was changed."},
      {kExitDifferences, "differences", "The repository differs from what the catalogue makes."},
      {kExitJobFailed, "job-failed", "A job that the queue ran failed."},
  }};
  // The span points into static storage, so it stays valid after the call.
  return kTable;
}

}  // namespace brinsql::tool
