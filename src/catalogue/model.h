// The table model of the repository catalogue.
//
// Each group of tables is declared once, in a definition file of its own, with these types. The build-time
// generator (tools/gen) reads the declarations and derives every phase of the install catalogue from them:
// creates, keys, checks, foreign keys, their drops, the index per foreign key, grants, revokes, drops and the
// seed rows. Nothing in this header is part of the shipped library; it is compiled into the generator only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinsql::catalogue {

// ---------------------------------------------------------------------------------------------------------
// Columns

enum class TypeMarker { Number, Varchar, Date, Raw, Long, LongRaw };

// A type marker with the width that follows it: "" for none, "10", "22,2".
struct ColumnType {
  TypeMarker marker{};
  std::string_view width;
};

constexpr ColumnType number() { return {TypeMarker::Number, ""}; }
constexpr ColumnType number(std::string_view width) { return {TypeMarker::Number, width}; }
constexpr ColumnType varchar(std::string_view width) { return {TypeMarker::Varchar, width}; }
constexpr ColumnType date() { return {TypeMarker::Date, ""}; }
constexpr ColumnType raw(std::string_view width) { return {TypeMarker::Raw, width}; }
constexpr ColumnType long_text() { return {TypeMarker::Long, ""}; }
constexpr ColumnType long_raw() { return {TypeMarker::LongRaw, ""}; }

enum class Nullability { NotNull, Null };
inline constexpr Nullability not_null = Nullability::NotNull;
inline constexpr Nullability null = Nullability::Null;

// One entry of a table's column list: either a column, or one of the standard blocks below, which the
// model expands with the table's column prefix.
enum class ColumnBlock {
  None,
  Audit,            // p_ELEMENT_STATE, p_CREATED_BY, p_CREATED_DATE, p_UPDATED_BY, p_UPDATED_DATE, NOTM
  UserProps1Then2,  // p_USER_PROP1, p_USER_PROP2
  UserProps2Then1,  // p_USER_PROP2, p_USER_PROP1
};

struct Column {
  std::string name;
  ColumnType type{};
  Nullability nullability = Nullability::Null;
  std::string meaning;  // what the column holds, one line for the schema reference; "" for none
  ColumnBlock block = ColumnBlock::None;
};

// The meanings of two standard columns that a few tables also declare one by one, outside the block.
inline constexpr std::string_view kElementStateMeaning =
    "Bit set; bit 0 (value 1) marks the developer key frozen; rows the system writes start at 0";
inline constexpr std::string_view kNotmMeaning =
    "A number carried by every row, without prefix; the data migration copies it, nothing else sets it";

inline const Column audit_block{"", {}, Nullability::Null, "", ColumnBlock::Audit};
inline const Column user_props_1_then_2{"", {}, Nullability::Null, "", ColumnBlock::UserProps1Then2};
inline const Column user_props_2_then_1{"", {}, Nullability::Null, "", ColumnBlock::UserProps2Then1};

// ---------------------------------------------------------------------------------------------------------
// Constraints and indexes

enum class ConstraintKind { PrimaryKey, Unique, ForeignKey, Check };

struct Constraint {
  ConstraintKind kind{};
  std::string name;  // given for foreign keys; derived for the others by resolved_constraints

  std::vector<std::string> columns;  // key columns; the one referring column of a foreign key
  std::string references;            // foreign key: the referenced table
  std::string condition;             // check: the condition, exactly as the server receives it
  bool disabled = false;             // check created without being enforced
  int number = 0;                    // unique key or check number; 0 for a primary key or foreign key
};

// The primary key on the table's identifier column p_ID, named VOR4_short_PK.
Constraint primary_key();
// Unique key number n, named VOR4_short_UK_n.
Constraint unique(int n, std::vector<std::string> columns);
// Foreign key from one column to the primary key of another repository table. The name follows the
// house rule VOR4_A_B[_Q]_FK and is written out, since A and B name kinds of row, not only tables.
Constraint foreign_key(std::string name, std::string column, std::string references);
// Check number n, named VOR4_short_CHECK_n.
Constraint check(int n, std::string condition);
// The one kind of check that is created but not enforced.
Constraint disabled_check(int n, std::string condition);

// An index other than the one that every foreign key receives by rule.
struct Index {
  std::string name;
  std::vector<std::string> columns;
};

// ---------------------------------------------------------------------------------------------------------
// Seed rows

// A connection alternation of the template language: the native text on a native connection, the ODBC
// text on an ODBC connection.
std::string alternation(std::string_view native, std::string_view odbc);

// Values of seed rows are SQL text exactly as the statement carries it: numbers as digits, strings with
// their quotes, and the audit alternations below.
inline const std::string kUserValue = alternation("USER", "{fn USER()}");
inline const std::string kSysdateValue = alternation("SYSDATE", "{fn NOW()}");

// The lowest client code version that a repository of the current release accepts; written by the version
// row and by the last upgrade step.
inline constexpr std::string_view kMinimumCodeVersion = "4.1.35.0.0";

// A string literal: the text in single quotes, inner quotes doubled.
std::string quoted(std::string_view text);

struct Row {
  std::int64_t id = 0;               // fixed identifier of the row (0 where the table has none)
  std::vector<std::string> columns;  // the insert's column list
  std::vector<std::string> values;   // VALUES (...) in column order; empty when `select` is used
  std::string select;                // a one-row SELECT supplying the values, in place of VALUES
};

// The audit block of a seed row for the table prefix ("FUN"): its five columns, and their values (element
// state 0, the connected user and the current time, through the connection's alternations).
std::vector<std::string> seed_audit_columns(std::string_view prefix);
std::vector<std::string> seed_audit_values();

// A seed row: the listed columns and values, then the audit block of the table prefix.
Row seed_row(std::int64_t id, std::string_view prefix,
             std::initializer_list<std::pair<std::string_view, std::string>> fields);

// The seed rows of one table, in insert order (ascending identifier).
struct SeedRows {
  std::string table;
  std::vector<Row> rows;
};

// ---------------------------------------------------------------------------------------------------------
// Tables

struct Table {
  std::string name;
  std::string short_name;  // column prefix and key name stem; empty for a table without one
  std::vector<Column> columns;
  std::vector<Constraint> constraints;
  std::vector<Index> indexes;  // only the indexes that are not derived from foreign keys
  bool stats = false;          // a statistics table: its steps carry the statistics classes
  std::string purpose;         // what the table is for, one line for the schema reference; "" for none
};

// Columns of the table with the standard blocks expanded, in table order.
std::vector<Column> expanded_columns(const Table& table);

// The prefix that the table's own columns carry ("BA_"), empty for a table without a short name.
std::string column_prefix(const Table& table);

// The table's constraints with every name and primary key column filled in.
std::vector<Constraint> resolved_constraints(const Table& table);

// ---------------------------------------------------------------------------------------------------------
// The demonstration data set: a small star schema outside the repository, without prefixes.

// A key of a demonstration table: a primary key (no storage marker) or a foreign key to another
// demonstration table's primary key column.
struct DemoKey {
  std::string name;
  std::string table;
  ConstraintKind kind{};  // PrimaryKey or ForeignKey
  std::vector<std::string> columns;
  std::string references;         // foreign key: referenced table
  std::string referenced_column;  // foreign key: referenced column
};

struct DemoIndex {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
};

struct DemoSet {
  std::vector<Table> tables;  // columns only; short_name stays empty
  std::vector<DemoIndex> indexes;
  std::vector<DemoKey> keys;  // in catalogue order: primary keys, then foreign keys
  std::string data_script;    // name of the script that loads the data
};

DemoSet demo_set();

// ---------------------------------------------------------------------------------------------------------
// The definition files. Each group of tables lives in one file under tables/; the seed rows in seed/.

std::vector<Table> system_tables();         // versions, gateways, sequence bookkeeping
std::vector<Table> business_area_tables();  // business areas, folders, segments, subqueries
std::vector<Table> expression_tables();     // domains, expressions, expression dependencies
std::vector<Table> join_tables();           // keys and join usages
std::vector<Table> hierarchy_tables();      // hierarchies, nodes, segments, links
std::vector<Table> user_tables();           // users, privileges, parameters, documents, cross-references
std::vector<Table> function_tables();       // the function registry
std::vector<Table> summary_tables();        // summary objects, refresh sets, frequency units
std::vector<Table> policy_tables();         // summary policies
std::vector<Table> statistics_tables();     // query statistics and the plan table
std::vector<Table> batch_report_tables();   // scheduled reports and their runs

// The groups of tables, one per definition file, in the order the schema reference shows them: the name
// the tool knows a group by, what it holds, and its tables.
struct TableGroupFile {
  const char* name;
  const char* summary;
  std::vector<Table> (*tables)();
};
std::span<const TableGroupFile> table_group_files();

std::vector<SeedRows> system_rows();             // sequence bookkeeping row, gateways, version row
std::vector<SeedRows> function_registry_rows();  // functions, categories, links, arguments
std::vector<SeedRows> default_rows();            // parameters, frequency units, public user, date hierarchy

}  // namespace brinsql::catalogue
