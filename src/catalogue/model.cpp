#include "catalogue/model.h"

#include <stdexcept>
#include <utility>

#include "brinsql/markers.h"

namespace brinsql::catalogue {

std::string alternation(std::string_view native, std::string_view odbc) {
  using markers::Marker;
  return std::string(markers::text(Marker::NonOdbc)) + std::string(native) +
         std::string(markers::text(Marker::Odbc)) + std::string(odbc) +
         std::string(markers::text(Marker::EndNonOdbc));
}

// Carries neither name nor column until resolved_constraints supplies them.
Constraint primary_key() { return Constraint{.kind = ConstraintKind::PrimaryKey}; }

Constraint unique(int n, std::vector<std::string> columns) {
  return Constraint{.kind = ConstraintKind::Unique, .columns = std::move(columns), .number = n};
}

Constraint foreign_key(std::string name, std::string column, std::string references) {
  return Constraint{.kind = ConstraintKind::ForeignKey,
                    .name = std::move(name),
                    .columns = {std::move(column)},
                    .references = std::move(references)};
}

Constraint check(int n, std::string condition) {
  return Constraint{.kind = ConstraintKind::Check, .condition = std::move(condition), .number = n};
}

Constraint disabled_check(int n, std::string condition) {
  Constraint c = check(n, std::move(condition));
  c.disabled = true;
  return c;
}

// Doubles each inner quote, so that it's becomes 'it''s'.
std::string quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

std::vector<std::string> seed_audit_columns(std::string_view prefix) {
  const std::string p{prefix};
  return {p + "_ELEMENT_STATE", p + "_CREATED_BY", p + "_CREATED_DATE", p + "_UPDATED_BY",
          p + "_UPDATED_DATE"};
}

// Values pair by position with seed_audit_columns, so the two lists must change together. NOTM is
// in neither; expanded_columns declares it nullable.
std::vector<std::string> seed_audit_values() {
  const std::string user{kUserValue};
  const std::string sysdate{kSysdateValue};
  return {"0", user, sysdate, user, sysdate};
}

// Columns and values grow in step, which keeps them paired by position. The id is stored only in
// row.id and is not added to either list here.
Row seed_row(std::int64_t id, std::string_view prefix,
             std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  Row row;
  row.id = id;
  for (const auto& [column, value] : fields) {
    row.columns.emplace_back(column);
    row.values.push_back(value);
  }
  for (std::string& c : seed_audit_columns(prefix)) row.columns.push_back(std::move(c));
  for (std::string& v : seed_audit_values()) row.values.push_back(std::move(v));
  return row;
}

std::string column_prefix(const Table& table) {
  return table.short_name.empty() ? std::string{} : table.short_name + "_";
}

std::vector<Column> expanded_columns(const Table& table) {
  static const std::string kUserProp =
      "Free property for the customer's own use; no statement of the system writes it";
  const std::string p = column_prefix(table);
  if (p.empty()) {
    for (const Column& c : table.columns)
      if (c.block != ColumnBlock::None)
        throw std::runtime_error(table.name + ": a standard block needs a short name");
  }
  std::vector<Column> out;
  for (const Column& c : table.columns) {
    switch (c.block) {
      case ColumnBlock::None:
        out.push_back(c);
        break;
      case ColumnBlock::Audit:
        out.push_back({p + "ELEMENT_STATE", number("10"), not_null, std::string(kElementStateMeaning)});
        out.push_back({p + "CREATED_BY", varchar("64"), not_null, "Database user who created the row"});
        out.push_back({p + "CREATED_DATE", date(), not_null, "Time of creation"});
        out.push_back({p + "UPDATED_BY", varchar("64"), null, "Database user of the last update"});
        out.push_back({p + "UPDATED_DATE", date(), null, "Time of the last update"});
        out.push_back({"NOTM", number("10"), null, std::string(kNotmMeaning)});
        break;
      case ColumnBlock::UserProps1Then2:
        out.push_back({p + "USER_PROP1", varchar("100"), null, kUserProp});
        out.push_back({p + "USER_PROP2", varchar("100"), null, kUserProp});
        break;
      case ColumnBlock::UserProps2Then1:
        out.push_back({p + "USER_PROP2", varchar("100"), null, kUserProp});
        out.push_back({p + "USER_PROP1", varchar("100"), null, kUserProp});
        break;
    }
  }
  return out;
}

// For the short name BA, the primary key becomes VOR4_BA_PK on BA_ID, and unique key 2 becomes
// VOR4_BA_UK_2. Any name or key column already set on a primary key is overwritten.
std::vector<Constraint> resolved_constraints(const Table& table) {
  const std::string stem = "VOR4_" + table.short_name + "_";
  std::vector<Constraint> out = table.constraints;
  for (Constraint& c : out) {
    switch (c.kind) {
      case ConstraintKind::PrimaryKey:
        c.name = stem + "PK";
        c.columns = {table.short_name + "_ID"};
        break;
      case ConstraintKind::Unique:
        c.name = stem + "UK_" + std::to_string(c.number);
        break;
      case ConstraintKind::Check:
        c.name = stem + "CHECK_" + std::to_string(c.number);
        break;
      // Foreign keys arrive with name and column written out, so they pass through unchanged.
      case ConstraintKind::ForeignKey:
        break;
    }
  }
  return out;
}

}  // namespace brinsql::catalogue
