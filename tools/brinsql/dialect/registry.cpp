// The registry of dialects: the one place that lists them.
#include <array>
#include <stdexcept>

#include "dialect/dialect.h"
#include "dialect/native/native.h"
#include "dialect/postgresql/postgresql.h"

namespace brinsql::tool {

std::span<const ServerDialect* const> dialects() {
  // The array is a function-local static, so the span returned stays valid after the call. Its
  // order is the order in which the lookups below search and dialect_names lists.
  static const std::array<const ServerDialect*, 2> all = {&native_dialect(), &postgresql_dialect()};
  return all;
}

const ServerDialect& dialect_for(Dialect id) {
  for (const ServerDialect* d : dialects())
    if (d->id() == id) return *d;
  throw std::logic_error("a dialect missing from the registry");
}

const ServerDialect* find_dialect(std::string_view name) {
  for (const ServerDialect* d : dialects())
    if (d->name() == name) return d;
  return nullptr;
}

const ServerDialect& server_dialect() {
  // Takes the first dialect whose catalog() is not null, so the order of the registry decides
  // where several have one.
  for (const ServerDialect* d : dialects())
    if (d->catalog() != nullptr) return *d;
  throw std::logic_error("no dialect of the registry reads a server's catalog");
}

std::string dialect_names() {
  std::string names;
  const auto all = dialects();
  // The last name is joined with "or", the others with commas: two names give "a or b", three
  // would give "a, b or c".
  for (std::size_t i = 0; i < all.size(); ++i)
    names += (i == 0 ? "" : i + 1 == all.size() ? " or " : ", ") + std::string(all[i]->name());
  return names;
}

// The expansion's own view of the registry.
Profile make_profile(Dialect dialect, Connection connection) {
  return dialect_for(dialect).profile(connection);
}

std::string_view to_string(Dialect d) { return dialect_for(d).name(); }

}  // namespace brinsql::tool
