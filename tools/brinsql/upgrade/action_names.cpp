// The names of the chain's action codes, as listings show them beside the codes.
#include <array>
#include <utility>

#include "upgrade/upgrade.h"

namespace brinsql::tool {

std::string_view action_name(int action) {
  // 1 to 3 carry a statement and differ only in where they stand; every other code is one operation of the
  // tool (upgrade/actions.cpp), used on one step.
  static constexpr std::array<std::pair<int, std::string_view>, 22> kNames = {{
      {1, "DropStatement"},    {2, "ClosingStatement"},
      {3, "Statement"},        {4, "CheckComplete"},
      {6, "CreateSequence"},   {8, "AfterDocumentMove"},
      {9, "BeforeCopy"},       {10, "SettleDocuments"},
      {11, "CreateTables"},    {12, "SeedUncopiedTables"},
      {13, "RemoveLeftOut"},   {14, "CreateViews"},
      {15, "CreateFunctions"}, {16, "SkipKeyItems"},
      {17, "SeedRegistry"},    {18, "MoveDocuments"},
      {19, "AddForeignKeys"},  {20, "CreateIndexes"},
      {21, "AddChecks"},       {22, "WriteVersionRow"},
      {23, "ConvertPrior"},    {24, "AddKeys"},
  }};
  for (const auto& [code, name] : kNames)
    if (code == action) return name;
  return {};
}

}  // namespace brinsql::tool
