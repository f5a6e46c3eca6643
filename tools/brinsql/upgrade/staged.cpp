// The plan of an upgrade over several connections: which statements may run at once.
#include "upgrade/staged.h"

#include <cctype>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

namespace brinsql::tool {

std::string staging_schema_name(const std::string& schema_oid) { return "brinsql_upgrade_" + schema_oid; }

namespace {

bool identifier_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' || c == '#';
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The words of a statement, upper-cased: its identifiers and keywords, and the words of its literals too
// (a sequence is named inside one), which can only ever add a relation that the statement does not use.
std::vector<std::string> words(std::string_view sql) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < sql.size();) {
    if (!identifier_char(sql[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < sql.size() && identifier_char(sql[j])) ++j;
    out.push_back(upper(sql.substr(i, j - i)));
    i = j;
  }
  return out;
}

// The table that a DML statement writes: the name after INSERT INTO, UPDATE or DELETE FROM, without its
// schema, upper-cased; "" for a statement of any other kind.
std::string written_table(std::string_view sql) {
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i])) != 0) ++i;
  };
  auto word = [&] {
    skip_blanks();
    const std::size_t from = i;
    while (i < sql.size() && (identifier_char(sql[i]) || sql[i] == '.')) ++i;
    return upper(sql.substr(from, i - from));
  };
  const std::string first = word();
  std::string name;
  if (first == "UPDATE")
    name = word();
  else if ((first == "INSERT" && word() == "INTO") || (first == "DELETE" && word() == "FROM"))
    name = word();
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

}  // namespace

UnitAccess dml_access(const std::vector<std::string>& statements, const std::set<std::string>& relations,
                      const std::set<std::string>& sequences) {
  UnitAccess access;
  for (const std::string& sql : statements) {
    const std::string target = written_table(sql);
    if (target.empty() || !relations.count(target)) return barrier_access();
    access.relations[target] = true;
    for (const std::string& w : words(sql))
      if (relations.count(w)) {
        bool& exclusive = access.relations[w];
        exclusive = exclusive || sequences.count(w) > 0;
        access.first_lane = access.first_lane || sequences.count(w) > 0;
      }
  }
  return access;
}

UnitAccess ddl_access(const std::string& sql, const std::set<std::string>& relations, bool exclusive) {
  UnitAccess access;
  for (const std::string& w : words(sql))
    if (relations.count(w)) access.relations[w] = exclusive;
  return access.relations.empty() ? barrier_access() : access;
}

std::vector<std::vector<std::size_t>> unit_dependencies(const std::vector<UnitAccess>& units) {
  std::vector<std::vector<std::size_t>> deps(units.size());
  std::map<std::string, std::size_t> last_exclusive;
  std::map<std::string, std::vector<std::size_t>> shared_since;
  std::optional<std::size_t> last_barrier;
  std::vector<std::size_t> since_barrier;
  for (std::size_t u = 0; u < units.size(); ++u) {
    std::set<std::size_t> d;
    if (last_barrier) d.insert(*last_barrier);
    if (units[u].barrier) {
      d.insert(since_barrier.begin(), since_barrier.end());
      last_exclusive.clear();
      shared_since.clear();
      since_barrier.clear();
      last_barrier = u;
    } else {
      for (const auto& [relation, exclusive] : units[u].relations) {
        if (auto it = last_exclusive.find(relation); it != last_exclusive.end()) d.insert(it->second);
        std::vector<std::size_t>& shared = shared_since[relation];
        if (exclusive) {
          d.insert(shared.begin(), shared.end());
          shared.clear();
          last_exclusive[relation] = u;
        } else {
          shared.push_back(u);
        }
      }
      since_barrier.push_back(u);
    }
    deps[u].assign(d.begin(), d.end());
  }
  return deps;
}

std::vector<LaneFailure> run_in_lanes(
    std::size_t lanes, const std::vector<UnitAccess>& units,
    const std::function<void(std::size_t lane, std::size_t unit, std::string& detail)>& perform,
    const std::function<void(std::size_t unit)>& done) {
  const auto deps = unit_dependencies(units);
  std::vector<std::size_t> waiting(units.size());
  std::vector<std::vector<std::size_t>> dependents(units.size());
  std::set<std::size_t> ready, ready_first;  // the units any lane may run, and those for lane 0
  auto make_ready = [&](std::size_t u) { (units[u].first_lane ? ready_first : ready).insert(u); };
  for (std::size_t u = 0; u < units.size(); ++u) {
    waiting[u] = deps[u].size();
    for (std::size_t d : deps[u]) dependents[d].push_back(u);
    if (deps[u].empty()) make_ready(u);
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t finished = 0;
  std::size_t first_left = 0;  // the units for lane 0 not yet run
  for (const UnitAccess& u : units) first_left += u.first_lane ? 1 : 0;
  bool stop = false;
  std::vector<LaneFailure> failures;
  auto work = [&](std::size_t lane) {
    std::unique_lock lock(mutex);
    // Lane 0 is kept for the units that must run there while any is left, so that none of them waits
    // behind a long unit that any lane could have run; then it takes any unit.
    const bool first = lane == 0;
    auto next = [&]() -> std::set<std::size_t>* {
      std::set<std::size_t>* mine = first && !ready_first.empty() ? &ready_first : nullptr;
      std::set<std::size_t>* any =
          (!first || first_left == 0 || lanes == 1) && !ready.empty() ? &ready : nullptr;
      if (mine == nullptr || any == nullptr) return mine != nullptr ? mine : any;
      return *any->begin() < *mine->begin() ? any : mine;  // the earliest, where lane 0 may take either
    };
    for (;;) {
      changed.wait(lock, [&] { return stop || next() != nullptr || finished == units.size(); });
      std::set<std::size_t>* from = stop ? nullptr : next();
      if (from == nullptr) return;
      const std::size_t u = *from->begin();
      from->erase(from->begin());
      lock.unlock();
      std::string detail;
      std::exception_ptr error;
      try {
        perform(lane, u, detail);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error) {
        failures.push_back({u, detail, error});
        stop = true;
      } else {
        ++finished;
        if (units[u].first_lane) --first_left;
        for (std::size_t d : dependents[u])
          if (--waiting[d] == 0) make_ready(d);
        done(u);
      }
      changed.notify_all();
      if (error) return;
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t lane = 0; lane < lanes; ++lane) threads.emplace_back(work, lane);
  for (std::thread& t : threads) t.join();
  return failures;
}

}  // namespace brinsql::tool
