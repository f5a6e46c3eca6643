/*
 * Parses version labels, orders recorded releases and works out which steps of an upgrade chain
 * apply to a release. choose_start reads the release and the bounds of a step as labels and looks
 * for the half-open range that holds the release; plan_upgrade takes that step and every later
 * one. The entries of a plan point into the caller's array, so that array must outlive the plan.
 */
#include "upgrade/versions.h"

#include <limits>

namespace brinsql::tool {

namespace {

// version_reached can give null, and a string_view must not be built from a null pointer, so null
// becomes "no label" here.
std::optional<VersionLabel> label_of(const char* text) {
  if (text == nullptr) return std::nullopt;
  return parse_version_label(text);
}

}  // namespace

std::optional<VersionLabel> parse_version_label(std::string_view text) {
  VersionLabel label;
  std::size_t pos = 0;
  for (std::size_t n = 0; n < label.numbers.size(); ++n) {
    if (n > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    const std::size_t first = pos;
    std::uint64_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text[pos] - '0');
      // Tested before the multiplication, so the value cannot wrap. After 1844674407370955161 a
      // digit 5 still passes (it gives the 64-bit maximum), while a digit 6 lowers the bound to
      // 1844674407370955160 and is refused.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
      ++pos;
    }
    // No digit was read, as in "3..1" or in an empty text.
    if (pos == first) return std::nullopt;
    label.numbers[n] = value;
  }
  // Whatever follows the fifth number, such as a sixth number or a blank, is left over here.
  if (pos != text.size()) return std::nullopt;
  return label;
}

std::optional<std::strong_ordering> compare_releases(std::string_view a, std::string_view b) {
  const bool a_interim = a == kInterimRelease;
  const bool b_interim = b == kInterimRelease;
  const std::optional<VersionLabel> x = a_interim ? std::nullopt : parse_version_label(a);
  const std::optional<VersionLabel> y = b_interim ? std::nullopt : parse_version_label(b);
  if ((!a_interim && !x) || (!b_interim && !y)) return std::nullopt;
  if (a_interim || b_interim) {
    if (a_interim == b_interim) return std::strong_ordering::equal;
    return a_interim ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return *x <=> *y;
}

const char* version_reached(const UpgradeStep* steps, std::size_t count, std::size_t index) {
  if (steps == nullptr || index >= count) return nullptr;
  if (steps[index].targetVersion != nullptr) return steps[index].targetVersion;
  if (index + 1 < count) return steps[index + 1].version;
  return nullptr;
}

StartChoice choose_start(std::string_view release, const UpgradeStep* steps, std::size_t count) {
  if (release == kInterimRelease) return {.outcome = StartOutcome::NoStep};
  const std::optional<VersionLabel> at = parse_version_label(release);
  if (!at) return {.outcome = StartOutcome::NotALabel};
  if (steps == nullptr || count == 0) return {.outcome = StartOutcome::NoStep};

  const std::optional<VersionLabel> end = label_of(version_reached(steps, count, count - 1));
  // Where the chain's end has no readable label, the ranges below decide alone.
  if (end && *at >= *end) return {.outcome = StartOutcome::UpToDate};

  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<VersionLabel> from = label_of(steps[i].version);
    const std::optional<VersionLabel> to = label_of(version_reached(steps, count, i));
    // With steps at 3.1.10.0.0 and 3.1.14.0.0, release 3.1.12.0.0 starts at the first and
    // 3.1.14.0.0 itself at the second.
    if (from && to && *from <= *at && *at < *to) return {.outcome = StartOutcome::Start, .index = i};
  }
  return {.outcome = StartOutcome::NoStep};
}

std::vector<ChainStep> plan_upgrade(std::string_view release, const UpgradeStep* steps, std::size_t count) {
  std::vector<ChainStep> plan;
  const StartChoice start = choose_start(release, steps, count);
  if (start.outcome != StartOutcome::Start) return plan;
  for (std::size_t i = start.index; i < count; ++i)
    plan.push_back({.index = i, .step = &steps[i], .reached = version_reached(steps, count, i)});
  return plan;
}

}  // namespace brinsql::tool
