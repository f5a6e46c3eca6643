// Version labels and the choice of where an upgrade starts.
//
// A version label is five non-negative decimal integers joined by single dots, with no blanks and no signs
// ("3.1.14.0.10"). Two labels are ordered by their integers from left to right as numbers, the first
// difference deciding, so "3.1.14.0.9" is below "3.1.14.0.10". Digits are read by value: "3.01.10.0.0"
// equals "3.1.10.0.0".
//
// One other value stands where a release is recorded: "0.0", which the upgrade writes into the version row
// while it runs. It is below every label and matches no step. Any other text (fewer or more than five
// numbers, an empty number, a blank, a sign, a number beyond 64 bits) is not a label: it has no place in
// the order, and no upgrade can start from it.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "brinsql/brinsql.h"

namespace brinsql::tool {

struct VersionLabel {
  std::array<std::uint64_t, 5> numbers{};
  friend auto operator<=>(const VersionLabel&, const VersionLabel&) = default;
};

// The release recorded while an upgrade runs.
inline constexpr std::string_view kInterimRelease = "0.0";

// The label that `text` spells, or nothing where it is not a label ("0.0" included).
std::optional<VersionLabel> parse_version_label(std::string_view text);

// The order of two recorded releases: labels number by number, "0.0" below every label and equal to
// itself. Nothing where either text is neither a label nor "0.0".
std::optional<std::strong_ordering> compare_releases(std::string_view a, std::string_view b);

// The version reached after step `index` of a chain: its targetVersion where present, else the next step's
// version. Null for a last step without a targetVersion and for an index outside the chain.
const char* version_reached(const UpgradeStep* steps, std::size_t count, std::size_t index);

enum class StartOutcome {
  Start,      // `index` is the first step to run; it and every later step run
  UpToDate,   // the release is at or above the version reached after the last step: nothing to run
  NoStep,     // no step's range holds the release: below the first step (as "0.0" always is) or in a gap
  NotALabel,  // the release is neither a label nor "0.0"
};

struct StartChoice {
  StartOutcome outcome = StartOutcome::NoStep;
  std::size_t index = 0;  // meaningful for Start only
};

// The step at which the upgrade of a repository at `release` starts. A step applies to the releases at or
// above its version and below the version reached after it; the run starts at the first step that applies
// (in a well-formed chain exactly one does). A step whose labels cannot be read applies to no release.
// An empty chain, or one whose last step reaches no readable version, knows no end: a release that no step
// holds then gives NoStep.
StartChoice choose_start(std::string_view release, const UpgradeStep* steps, std::size_t count);

// One step of a planned upgrade.
struct ChainStep {
  std::size_t index = 0;
  const UpgradeStep* step = nullptr;
  const char* reached = nullptr;  // version reached after the step (see version_reached)
};

// The steps that an upgrade from `release` would run, in order; empty unless choose_start gives Start.
std::vector<ChainStep> plan_upgrade(std::string_view release, const UpgradeStep* steps, std::size_t count);

}  // namespace brinsql::tool
