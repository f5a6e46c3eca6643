// The model of the upgrade chain, read by the build-time generator.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brinsql::upgrade {

struct StepDef {
  std::string version;                // version label at which the step applies
  std::optional<std::string> target;  // label reached after the step (milestones only)
  int action = 0;
  int mode = 0;
  std::optional<std::string> sql;  // the statement, one line, or none where the action needs none
};

// The whole chain in order of application, the last step included.
std::vector<StepDef> upgrade_steps();

}  // namespace brinsql::upgrade
