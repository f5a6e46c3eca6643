// The demonstration data set: a small sales star (products, stores, days and their sales facts, with
// sales targets by day) and four summary tables holding the sales measures at four grouping levels. The
// tables live in the connected schema, carry no repository prefix and none of the standard columns.
#include <string>
#include <utility>
#include <vector>

#include "catalogue/model.h"

namespace brinsql::catalogue {

namespace {

// The eight measure columns that end every summary table: sum and count of each sales measure.
std::vector<Column> measure_columns() {
  return {
      {"SALES_SUM", number("22,2"), null},  {"SALES_COUNT", number(), null},
      {"UNIT_SALES_SUM", number(), null},   {"UNIT_SALES_COUNT", number(), null},
      {"COST_SUM", number("22,2"), null},   {"COST_COUNT", number(), null},
      {"PROFIT_SUM", number("22,2"), null}, {"PROFIT_COUNT", number(), null},
  };
}

// A demonstration table: columns only, no short name, no constraint of the repository kind.
Table demo_table(std::string name, std::vector<Column> columns) {
  Table table;
  table.name = std::move(name);
  table.columns = std::move(columns);
  return table;
}

Table summary_table(std::string name, std::vector<Column> grouping) {
  std::vector<Column> columns = std::move(grouping);
  for (Column& c : measure_columns()) columns.push_back(std::move(c));
  return demo_table(std::move(name), std::move(columns));
}

const Column kRegion{"REGION", varchar("20"), null};
const Column kCity{"CITY", varchar("30"), null};
const Column kStoreName{"STORE_NAME", varchar("30"), null};
const Column kCalDateYr{"CAL_DATE_YR", date(), null};
const Column kCalDateQtr{"CAL_DATE_QTR", date(), null};
const Column kCalDateMon{"CAL_DATE_MON", date(), null};
const Column kDepartment{"DEPARTMENT", varchar("15"), null};

DemoKey demo_primary_key(std::string name, std::string table, std::string column) {
  DemoKey key;
  key.name = std::move(name);
  key.table = std::move(table);
  key.kind = ConstraintKind::PrimaryKey;
  key.columns = {std::move(column)};
  return key;
}

// A foreign key on one column, referring to the column of the same name in the other table.
DemoKey demo_foreign_key(std::string name, std::string table, std::string column, std::string references) {
  DemoKey key;
  key.name = std::move(name);
  key.table = std::move(table);
  key.kind = ConstraintKind::ForeignKey;
  key.referenced_column = column;
  key.columns = {std::move(column)};
  key.references = std::move(references);
  return key;
}

}  // namespace

DemoSet demo_set() {
  DemoSet set;
  set.tables = {
      demo_table("PRODUCT",
                 {
                     {"PRODUCT_KEY", number("10"), not_null},
                     {"DESCRIPTION", varchar("30"), null},
                     {"FULL_DESCRIPTION", varchar("50"), null},
                     {"PRODUCT_TYPE", varchar("20"), null},
                     {"BRAND", varchar("20"), null},
                     {"PRODUCT_CATEGORY", varchar("20"), null},
                     {"AGE_CATEGORY", varchar("20"), null},
                     {"DEPARTMENT", varchar("15"), null},
                 }),
      demo_table("SALES_FACT",
                 {
                     {"TIME_KEY", number("10"), null},
                     {"PRODUCT_KEY", number("10"), null},
                     {"STORE_KEY", number("10"), null},
                     {"SALES", number("22,2"), null},
                     {"UNIT_SALES", number("22"), null},
                     {"COST", number("22,2"), null},
                     {"CUSTOMER_COUNT", number("22"), null},
                     {"PROFIT", number("22,2"), null},
                 }),
      demo_table("STORE",
                 {
                     {"STORE_KEY", number("10"), not_null},
                     {"STORE_NAME", varchar("30"), null},
                     {"CITY", varchar("30"), null},
                     {"REGION", varchar("20"), null},
                     {"FLOOR_PLAN_TYPE", varchar("30"), null},
                     {"STORE_SIZE", varchar("25"), null},
                     {"REPORTS", varchar("60"), null},
                 }),
      demo_table("TARGET_SALES",
                 {
                     {"TIME_KEY", number("10"), null},
                     {"TARGET_SALES", number("22,2"), null},
                 }),
      demo_table("TIMES",
                 {
                     {"TIME_KEY", number("10"), not_null},
                     {"TRANSACTION_DATE", date(), null},
                     {"DAY_OF_WEEK", varchar("20"), null},
                     {"HOLIDAY_FLAG", varchar("3"), null},
                 }),
      summary_table("VIDEO_SUMM_ALL",
                    {kRegion, kCity, kStoreName, kCalDateYr, kCalDateQtr, kCalDateMon, kDepartment}),
      summary_table("VIDEO_SUMM_DEPT_REG", {kRegion, kCalDateYr, kCalDateQtr, kCalDateMon, kDepartment}),
      summary_table("VIDEO_SUMM_DEPT_REG_YR", {kRegion, kCalDateYr, kDepartment}),
      summary_table("VIDEO_SUMM_YR", {kRegion, kCity, kStoreName, kCalDateYr, kDepartment}),
  };
  set.indexes = {
      DemoIndex{"SF_IND1", "SALES_FACT", {"TIME_KEY", "STORE_KEY", "PRODUCT_KEY"}},
  };
  // Every primary key before the first foreign key that needs it.
  set.keys = {
      demo_primary_key("PK_PRODUCT", "PRODUCT", "PRODUCT_KEY"),
      demo_primary_key("PK_STORE", "STORE", "STORE_KEY"),
      demo_primary_key("PK_TIME", "TIMES", "TIME_KEY"),
      demo_foreign_key("FK_PRODUCT", "SALES_FACT", "PRODUCT_KEY", "PRODUCT"),
      demo_foreign_key("FK_STORE", "SALES_FACT", "STORE_KEY", "STORE"),
      demo_foreign_key("FK_TIME", "SALES_FACT", "TIME_KEY", "TIMES"),
      demo_foreign_key("FK_TARG_TIME", "TARGET_SALES", "TIME_KEY", "TIMES"),
  };
  set.data_script = "demodata.sql";
  return set;
}

}  // namespace brinsql::catalogue
