#include "catalogue_facts.h"

#include <string>

namespace brinsql::tool {

std::span<const InstallFact> install_facts(std::span<const InstallStep> install) {
  const std::span<const InstallFact> out(facts::kInstall, facts::kNumInstall);
  bool same = install.size() == out.size();
  for (std::size_t i = 0; same && i < install.size(); ++i) same = install[i].stepClass == out[i].step_class;
  if (!same)
    throw FactsMismatch("the library's install catalogue (" + std::to_string(install.size()) +
                        " steps) is not the one this tool was built with (" + std::to_string(out.size()) +
                        " steps)");
  return out;
}

std::span<const UpgradeFact> upgrade_facts(std::span<const UpgradeStep> chain) {
  const std::span<const UpgradeFact> out(facts::kUpgrade, facts::kNumUpgrade);
  bool same = chain.size() == out.size();
  for (std::size_t i = 0; same && i < chain.size(); ++i) same = chain[i].action == out[i].action;
  if (!same)
    throw FactsMismatch("the library's upgrade chain (" + std::to_string(chain.size()) +
                        " steps) is not the one this tool was built with (" + std::to_string(out.size()) +
                        " steps)");
  return out;
}

std::span<const DemoForeignKeyFact> demo_foreign_keys() {
  return {facts::kDemoForeignKeys, facts::kNumDemoForeignKeys};
}

std::span<const PriorIdentifierFact> prior_identifiers() {
  return {facts::kPriorIdentifiers, facts::kNumPriorIdentifiers};
}

}  // namespace brinsql::tool
