// What an upgrade from a release would run: the steps from the one where it starts, each described.
#include <string>
#include <vector>

#include "upgrade/actions.h"
#include "upgrade/statements.h"
#include "upgrade/upgrade.h"
#include "upgrade/versions.h"

namespace brinsql::tool {

namespace {

// The names of the rewrites that change a chain statement, in the order in which they apply: each is tried
// on the text that the rewrites before it have left.
std::vector<std::string> standin_rewrites(const char* sql, const Profile& profile) {
  std::vector<std::string> names;
  // Holds the rewrites tried so far, so expanding with it gives the text they have left. With
  // rewrites A, B and C, A is tried on the statement expanded without rewrites, B on the text
  // after A, and C on the text after A and B.
  Target before{profile, {}, {}, {}};
  before.profile.rewrites.clear();
  for (const Rewrite& r : profile.rewrites) {
    // A profile with just this rewrite, so a non-empty answer can come from no other one.
    Profile alone = profile;
    alone.rewrites = {r};
    if (!rewrites_applied(expand(sql, kChainStatement, before), kChainStatement, alone).empty())
      names.push_back(r.name);
    // Added whether or not it matched, which keeps `before` equal to the full prefix of the list.
    before.profile.rewrites.push_back(r);
  }
  return names;
}

}  // namespace

std::string_view to_string(UpgradeState state) {
  switch (state) {
    case UpgradeState::Pending:
      return "pending";
    case UpgradeState::UpToDate:
      return "up-to-date";
    case UpgradeState::Newer:
      return "newer";
    case UpgradeState::NoStep:
      return "no-step";
    case UpgradeState::NotALabel:
      return "not-a-label";
  }
  return "?";
}

UpgradeListing list_upgrade(std::span<const UpgradeStep> chain, std::string_view release,
                            const Profile& profile) {
  UpgradeListing listing;
  listing.release = release;
  // The test for an empty chain comes first because size() - 1 would wrap around on zero. Without
  // an end, `chain_end` keeps its initial value.
  if (const char* end =
          chain.empty() ? nullptr : version_reached(chain.data(), chain.size(), chain.size() - 1))
    listing.chain_end = end;
  const StartChoice start = choose_start(release, chain.data(), chain.size());
  switch (start.outcome) {
    case StartOutcome::Start:
      listing.state = UpgradeState::Pending;
      break;
    case StartOutcome::UpToDate:
      // choose_start() also answers UpToDate for a release beyond the chain's end, so the
      // comparison tells the two apart. As in the other early returns, the list of steps stays
      // empty.
      listing.state = compare_releases(release, listing.chain_end) == std::strong_ordering::greater
                          ? UpgradeState::Newer
                          : UpgradeState::UpToDate;
      return listing;
    case StartOutcome::NoStep:
      listing.state = UpgradeState::NoStep;
      return listing;
    case StartOutcome::NotALabel:
      listing.state = UpgradeState::NotALabel;
      return listing;
  }
  for (std::size_t i = start.index; i < chain.size(); ++i) {
    const UpgradeStep& s = chain[i];
    ListedStep l;
    l.index = i;
    l.version = s.version;
    if (s.targetVersion) l.target = s.targetVersion;
    // Null for a step that completes no release; `reaches` is then left unset.
    if (const char* reached = version_reached(chain.data(), chain.size(), i)) l.reaches = reached;
    l.action = s.action;
    l.action_name = action_name(s.action);
    l.mode = s.mode;
    // A step whose code should carry a statement but has no text is described by its code's
    // summary instead. An unknown code is still listed here, whereas run_upgrade() refuses the
    // whole chain for it.
    if (carries_statement(s) && s.sqlText) {
      l.statement = s.sqlText;
      l.description = describe_statement(s.sqlText);
      l.standin_rewrites = standin_rewrites(s.sqlText, profile);
    } else {
      const std::string_view summary = operation_summary(s.action);
      l.description = summary.empty() ? "an operation the tool does not know" : std::string(summary);
    }
    listing.steps.push_back(std::move(l));
  }
  return listing;
}

}  // namespace brinsql::tool
