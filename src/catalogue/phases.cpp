#include "catalogue/phases.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "brinsql/brinsql.h"
#include "brinsql/markers.h"

namespace brinsql::catalogue {

namespace {

using markers::Marker;

std::string mark(Marker m) { return std::string(markers::text(m)); }

// Every broken rule ends here as an exception, so a faulty definition yields no partial step list.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

std::string join(const std::vector<std::string>& items, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

std::string marker_text(TypeMarker m) {
  switch (m) {
    case TypeMarker::Number:
      return mark(Marker::Number);
    case TypeMarker::Varchar:
      return mark(Marker::Varchar);
    case TypeMarker::Date:
      return mark(Marker::Date);
    case TypeMarker::Raw:
      return mark(Marker::Raw);
    case TypeMarker::Long:
      return mark(Marker::Long);
    case TypeMarker::LongRaw:
      return mark(Marker::LongRaw);
  }
  return "";
}

std::string column_definition(const Column& c) {
  std::string out = c.name + " " + marker_text(c.type.marker);
  if (!c.type.width.empty()) out += "(" + std::string(c.type.width) + ")";
  out += " " + mark(c.nullability == Nullability::NotNull ? Marker::NotNull : Marker::Null);
  return out;
}

// The caller supplies the opening bracket because the two uses differ in spacing: "(" gives
// "CREATE TABLE T( A ..." for repository tables, " (" gives "CREATE TABLE T ( A ..." for
// demonstration tables.
std::string create_table(const Table& t, const std::string& open) {
  std::vector<std::string> cols;
  for (const Column& c : expanded_columns(t)) cols.push_back(column_definition(c));
  return "CREATE TABLE " + t.name + open + " " + join(cols, ", ") + " )";
}

// The index that every foreign key receives: the constraint's name with the final _FK replaced by _I.
std::string foreign_key_index_name(const std::string& fk) {
  // The length test has to come first: for a name shorter than three characters, size() - 3 would
  // wrap around to a huge unsigned offset. VOR4_X_FK passes and becomes VOR4_X_I.
  if (fk.size() < 3 || fk.compare(fk.size() - 3, 3, "_FK") != 0)
    fail(fk + ": a foreign key name ends in _FK");
  return fk.substr(0, fk.size() - 3) + "_I";
}

// With multiline set, newline and tab are the only control characters let through, so a carriage
// return fails and statement texts need plain newline line ends.
void check_text(const std::string& where, const std::string& text, bool multiline) {
  // Reading each byte as unsigned keeps values from 0x80 up from turning negative where char is
  // signed, which would make the first test miss them.
  for (unsigned char c : text) {
    if (c >= 0x80) fail(where + ": text is not 7-bit ASCII");
    if (c < 0x20 && !(multiline && (c == '\n' || c == '\t'))) fail(where + ": control character in text");
  }
}

// Keeps the owning table beside the index, because sorting by name mixes the indexes of all
// tables.
struct IndexDef {
  std::string name;
  const Table* table;
  std::vector<std::string> columns;
};

class Builder {
 public:
  explicit Builder(const Definitions& defs) : defs_(defs) {
    for (const Table& t : defs.tables) {
      if (!by_name_.emplace(t.name, &t).second) fail(t.name + ": table defined twice");
      auto cols = expanded_columns(t);
      std::set<std::string> names;
      for (const Column& c : cols) {
        if (!names.insert(c.name).second) fail(t.name + ": column " + c.name + " twice");
        check_text(t.name, c.name, false);
      }
      columns_[t.name] = std::move(names);
      constraints_[t.name] = resolved_constraints(t);
    }
    validate();
  }

  std::vector<Step> build() {
    const std::string schema = mark(Marker::Schema);
    const std::string user = mark(Marker::User);
    phase_create_tables();
    for (const NamedText& v : defs_.views) add(CreateView, v.name, v.text);
    for (const NamedText& v : defs_.views) add(DropView, v.name, "DROP VIEW " + v.name);
    add_constraints(ConstraintKind::PrimaryKey);
    add_constraints(ConstraintKind::Unique);
    add_constraints(ConstraintKind::ForeignKey);
    add_constraints(ConstraintKind::Check);
    drop_constraints({ConstraintKind::PrimaryKey, ConstraintKind::Unique}, DropConstraint);
    drop_constraints({ConstraintKind::ForeignKey}, DropForeignKey);
    drop_constraints({ConstraintKind::Check}, DropConstraint);
    add(CreateSequence, "",
        "CREATE SEQUENCE VOR4_ID_SEQ INCREMENT BY 1 START WITH 100000 NOMINVALUE NOMAXVALUE NOCYCLE CACHE 20 "
        "NOORDER");
    phase_indexes();
    seed_block(defs_.first_seed_block);
    for (const NamedText& f : defs_.functions) add(CreateFunction, "", f.text);
    for (const Table& t : defs_.tables)
      add(is_stats(t) ? DropStatsTable : DropTable, t.name, "DROP TABLE " + t.name);
    add(DropSequence, "", "DROP SEQUENCE VOR4_ID_SEQ");
    for (const NamedText& f : defs_.functions) add(DropFunction, "", "DROP FUNCTION " + f.name);
    for (const Table& t : defs_.tables)
      add(is_stats(t) ? GrantStatsTable : GrantTable, t.name,
          "grant select, insert, update, delete on " + schema + t.name + " to " + user);
    add(GrantSequence, "", "grant select on " + schema + "VOR4_ID_SEQ to " + user);
    for (const NamedText& f : defs_.functions)
      add(GrantFunction, "", "grant execute on " + schema + f.name + " to " + user);
    for (const Table& t : defs_.tables)
      add(is_stats(t) ? RevokeStatsTable : RevokeTable, t.name,
          "revoke select, insert, update, delete on " + schema + t.name + " from " + user);
    add(RevokeSequence, "", "revoke select on " + schema + "VOR4_ID_SEQ from " + user);
    for (const NamedText& f : defs_.functions)
      add(RevokeFunction, "", "revoke execute on " + schema + f.name + " from " + user);
    phase_demo();
    seed_block(defs_.second_seed_block);
    return std::move(steps_);
  }

 private:
  bool is_stats(const Table& t) const { return t.stats; }

  Step& add(int cls, const std::string& object, std::string sql) {
    check_text("step " + std::to_string(steps_.size()), sql, true);
    if (sql.empty()) fail("step " + std::to_string(steps_.size()) + ": empty statement");
    return steps_.emplace_back(Step{cls, object, std::move(sql)});
  }

  void add_constraint(int cls, const std::string& table, std::string sql, ConstraintKind kind,
                      const std::string& name) {
    Step& s = add(cls, table, std::move(sql));
    s.constraint = kind;
    s.constraint_name = name;
  }

  // The table must be one of the repository tables; at() throws std::out_of_range for a
  // demonstration table, which has no entry in columns_.
  void require_column(const Table& t, const std::string& col, const std::string& what) const {
    if (!columns_.at(t.name).count(col)) fail(t.name + ": " + what + " names unknown column " + col);
  }

  void validate() const {
    // One set for all tables, so a constraint name must be unique across the whole catalogue and
    // not just within its table.
    std::set<std::string> constraint_names;
    for (const Table& t : defs_.tables) {
      const std::string stem = "VOR4_" + t.short_name + "_";
      for (const Constraint& c : constraints_.at(t.name)) {
        if (!constraint_names.insert(c.name).second) fail(c.name + ": constraint name used twice");
        if (c.name.rfind("VOR4_", 0) != 0) fail(c.name + ": constraint name without the VOR4_ prefix");
        if (c.kind != ConstraintKind::Check && c.columns.empty()) fail(c.name + ": no columns");
        for (const std::string& col : c.columns) require_column(t, col, c.name);
        if (c.kind == ConstraintKind::Check && c.condition.empty()) fail(c.name + ": empty condition");
        if (c.kind == ConstraintKind::ForeignKey) {
          // constraint_sql() reads columns[0] without a check and relies on this one.
          if (c.columns.size() != 1) fail(c.name + ": a foreign key has one column");
          // Called only for its check of the _FK ending; the name it returns is built again in
          // phase_indexes().
          foreign_key_index_name(c.name);
          auto target = by_name_.find(c.references);
          if (target == by_name_.end())
            fail(c.name + ": referenced table " + c.references + " is not defined");
          const auto& tc = constraints_.at(target->second->name);
          if (std::none_of(tc.begin(), tc.end(),
                           [](const Constraint& k) { return k.kind == ConstraintKind::PrimaryKey; }))
            fail(c.name + ": referenced table " + c.references + " has no primary key");
        }
        // referenced_key() builds the key column from the short name. As a foreign key's target
        // must have a primary key, this rule also ensures that the prefix is not empty there.
        if (c.kind == ConstraintKind::PrimaryKey && t.short_name.empty())
          fail(t.name + ": a primary key needs a short name");
      }
      for (const Index& i : t.indexes) {
        if (i.columns.empty()) fail(i.name + ": index without columns");
        for (const std::string& col : i.columns) require_column(t, col, i.name);
      }
    }
  }

  void phase_create_tables() {
    for (const Table& t : defs_.tables)
      add(is_stats(t) ? CreateStatsTable : CreateTable, t.name, create_table(t, "("));
  }

  // Names are unique by now, so no two elements compare equal and the unstable std::sort still
  // gives one fixed order.
  std::vector<Constraint> sorted(const Table& t, ConstraintKind kind) const {
    std::vector<Constraint> out;
    for (const Constraint& c : constraints_.at(t.name))
      if (c.kind == kind) out.push_back(c);
    std::sort(out.begin(), out.end(),
              [](const Constraint& a, const Constraint& b) { return name_less(a.name, b.name); });
    return out;
  }

  // Validated to exist before any statement is built.
  std::string referenced_key(const std::string& table) const {
    // A referenced table with the short name BA yields the key column BA_ID.
    return by_name_.at(table)->short_name + "_ID";
  }

  std::string constraint_sql(const Table& t, const Constraint& c) const {
    const std::string head = "ALTER TABLE " + t.name + " ADD CONSTRAINT " + c.name;
    switch (c.kind) {
      case ConstraintKind::PrimaryKey:
        return head + " PRIMARY KEY (" + join(c.columns, ", ") + " ) " + mark(Marker::IndConStore);
      case ConstraintKind::Unique:
        return head + " UNIQUE (" + join(c.columns, ", ") + " ) " + mark(Marker::IndConStore);
      case ConstraintKind::ForeignKey:
        return head + " FOREIGN KEY (" + c.columns[0] + " ) REFERENCES " + c.references + " (" +
               referenced_key(c.references) + " )";
      case ConstraintKind::Check:
        return head + " CHECK (" + c.condition + ")" + (c.disabled ? " " + mark(Marker::Disable) : "");
    }
    return {};
  }

  void add_constraints(ConstraintKind kind) {
    for (const Table& t : defs_.tables)
      for (const Constraint& c : sorted(t, kind))
        add_constraint(AddConstraint, t.name, constraint_sql(t, c), c.kind, c.name);
  }

  void drop_constraints(std::vector<ConstraintKind> kinds, int cls) {
    for (ConstraintKind kind : kinds)
      for (const Table& t : defs_.tables)
        for (const Constraint& c : sorted(t, kind))
          add(cls, t.name, "ALTER TABLE " + t.name + " DROP CONSTRAINT " + c.name);
  }

  // Gathers the index derived from each foreign key and the declared ones, then sorts them across
  // all tables, unlike constraints, which stay grouped by table.
  void phase_indexes() {
    std::vector<IndexDef> all;
    for (const Table& t : defs_.tables) {
      for (const Constraint& c : constraints_.at(t.name))
        if (c.kind == ConstraintKind::ForeignKey)
          all.push_back({foreign_key_index_name(c.name), &t, c.columns});
      for (const Index& i : t.indexes) all.push_back({i.name, &t, i.columns});
    }
    std::sort(all.begin(), all.end(),
              [](const IndexDef& a, const IndexDef& b) { return name_less(a.name, b.name); });
    // After sorting, equal names are neighbours, so one pass finds them. This includes a declared
    // VOR4_X_I that clashes with the index derived from VOR4_X_FK.
    for (std::size_t i = 1; i < all.size(); ++i)
      if (all[i].name == all[i - 1].name) fail(all[i].name + ": index name used twice");
    for (const IndexDef& i : all)
      add(is_stats(*i.table) ? CreateStatsIndex : CreateIndex, i.table->name,
          "CREATE INDEX " + i.name + " ON " + i.table->name + " ( " + join(i.columns, ", ") + " )");
  }

  void seed_block(const std::vector<SeedRows>& block) {
    for (const SeedRows& rows : block) {
      auto it = by_name_.find(rows.table);
      if (it == by_name_.end()) fail(rows.table + ": seed rows for a table that is not defined");
      const Table& t = *it->second;
      std::int64_t last = -1;
      for (const Row& r : rows.rows) {
        const std::string where = t.name + " row " + std::to_string(r.id);
        if (r.id != 0) {
          if (r.id <= last) fail(where + ": rows of a table go in ascending identifier order");
          last = r.id;
          if (r.id >= 100000) fail(where + ": fixed identifiers stay below the sequence's first value");
          auto [prev, fresh] = fixed_ids_.emplace(r.id, t.name);
          if (!fresh) fail(where + ": fixed identifier already used by a row of " + prev->second);
        }
        for (const std::string& col : r.columns) require_column(t, col, where);
        std::string sql = "insert into " + t.name + " (" + join(r.columns, ", ") + ") ";
        if (r.select.empty()) {
          if (r.values.size() != r.columns.size()) fail(where + ": values do not match the column list");
          sql += "VALUES (" + join(r.values, ", ") + ")";
        } else {
          if (!r.values.empty()) fail(where + ": both VALUES and SELECT");
          sql += r.select;
        }
        add(InsertRows, t.name == defs_.sequence_table ? std::string{} : t.name, std::move(sql))
            .insert_table = t.name;
      }
    }
  }

  void phase_demo() {
    const DemoSet& d = defs_.demo;
    std::map<std::string, const Table*> demo_tables;
    for (const Table& t : d.tables) {
      demo_tables[t.name] = &t;
      add(DemoCreateTable, t.name, create_table(t, " ("));
    }
    auto demo_table = [&](const std::string& name) -> const Table& {
      auto it = demo_tables.find(name);
      if (it == demo_tables.end()) fail(name + ": not a demonstration table");
      return *it->second;
    };
    for (const DemoIndex& i : d.indexes) {
      demo_table(i.table);
      add(DemoCreateIndex, i.table,
          "CREATE INDEX " + i.name + " ON " + i.table + " ( " + join(i.columns, ", ") + " )");
    }
    for (const DemoKey& k : d.keys) {
      demo_table(k.table);
      std::string sql = "ALTER TABLE " + k.table + " ADD CONSTRAINT " + k.name;
      if (k.kind == ConstraintKind::PrimaryKey) {
        sql += " PRIMARY KEY (" + join(k.columns, ", ") + " )";
      } else if (k.kind == ConstraintKind::ForeignKey) {
        demo_table(k.references);
        sql += " FOREIGN KEY (" + join(k.columns, ", ") + " ) REFERENCES " + k.references + " (" +
               k.referenced_column + " )";
      } else {
        fail(k.name + ": a demonstration key is a primary or foreign key");
      }
      add_constraint(DemoCreateIndex, k.table, std::move(sql), k.kind, k.name);
    }
    for (const Table& t : d.tables) add(DemoGrant, t.name, "grant select on " + t.name + " TO public");
    for (const Table& t : d.tables)
      add(DemoDropTable, t.name, "drop table " + t.name + " " + alternation("cascade constraints", ""));
    if (!d.tables.empty()) add(DemoDataScript, "", d.data_script);
    for (const Table& t : d.tables)
      add(DemoAnalyze, t.name, "analyze table " + t.name + " compute statistics");
  }

  const Definitions& defs_;
  std::map<std::string, const Table*> by_name_;
  std::map<std::string, std::set<std::string>> columns_;
  std::map<std::string, std::vector<Constraint>> constraints_;
  std::map<std::int64_t, std::string> fixed_ids_;
  std::vector<Step> steps_;
};

}  // namespace

// Bytes compare as unsigned, and a name that is a prefix of another comes first. The underscore
// (0x5F) sorts after capitals and digits, so VOR4_AB_PK precedes VOR4_A_PK.
bool name_less(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// The builder is a temporary; the returned steps own their strings and do not depend on the
// definitions afterwards.
std::vector<Step> build_install_catalogue(const Definitions& defs) { return Builder(defs).build(); }

}  // namespace brinsql::catalogue
