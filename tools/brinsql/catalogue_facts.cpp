#include "catalogue_facts.h"

#include <string>

namespace brinsql::tool {

namespace {

// The facts, where `steps` are the steps that they describe, step by step as `same` compares them.
template <class Step, class Fact, class Same>
std::span<const Fact> checked(std::span<const Step> steps, std::span<const Fact> facts, const char* what,
                              Same same) {
  bool match = steps.size() == facts.size();
  for (std::size_t i = 0; match && i < steps.size(); ++i) match = same(steps[i], facts[i]);
  if (!match)
    throw FactsMismatch(std::string("the library's ") + what + " (" + std::to_string(steps.size()) +
                        " steps) is not the one this tool was built with (" + std::to_string(facts.size()) +
                        " steps)");
  return facts;
}

}  // namespace

std::span<const InstallFact> install_facts(std::span<const InstallStep> install) {
  return checked(install, std::span<const InstallFact>(facts::kInstall, facts::kNumInstall),
                 "install catalogue",
                 [](const InstallStep& s, const InstallFact& f) { return s.stepClass == f.step_class; });
}

std::span<const UpgradeFact> upgrade_facts(std::span<const UpgradeStep> chain) {
  return checked(chain, std::span<const UpgradeFact>(facts::kUpgrade, facts::kNumUpgrade), "upgrade chain",
                 [](const UpgradeStep& s, const UpgradeFact& f) { return s.action == f.action; });
}

std::span<const DemoForeignKeyFact> demo_foreign_keys() {
  return {facts::kDemoForeignKeys, facts::kNumDemoForeignKeys};
}

std::span<const PriorIdentifierFact> prior_identifiers() {
  return {facts::kPriorIdentifiers, facts::kNumPriorIdentifiers};
}

std::span<const PriorReadFact> prior_reads() { return {facts::kPriorReads, facts::kNumPriorReads}; }

bool is_prior_view(std::string_view relation) {
  for (std::size_t i = 0; i < facts::kNumPriorViews; ++i)
    if (relation == facts::kPriorViews[i]) return true;
  return false;
}

std::span<const char* const> registry_tables() { return {facts::kRegistryTables, facts::kNumRegistryTables}; }

std::optional<KeyNulls> composite_key_nulls(std::string_view constraint_name) {
  for (std::size_t i = 0; i < facts::kNumCompositeKeys; ++i)
    if (constraint_name == facts::kCompositeKeys[i].constraint_name) return facts::kCompositeKeys[i].nulls;
  return std::nullopt;
}

std::string_view meaning_of(std::string_view table, std::string_view column) {
  for (std::size_t i = 0; i < facts::kNumMeanings; ++i)
    if (table == facts::kMeanings[i].table && column == facts::kMeanings[i].column)
      return facts::kMeanings[i].text;
  return {};
}

}  // namespace brinsql::tool
