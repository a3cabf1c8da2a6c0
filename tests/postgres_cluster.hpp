#pragma once

// The PostgreSQL the tests run on, and databases of their own on it (postgres_cluster.cpp).
#include <string>

namespace pg_test {

// XMARKS_TEST_POSTGRES's address (its user may make databases), or else a throwaway cluster
// of tests/pg/throwaway-cluster's, started at the first test that asks and stopped when the
// run ends; null, with `why`, when there is none.
const std::string* clusterAddress(std::string& why);

// A database of one test's own on the cluster. make() in a fixture's SetUp skips the test
// when there is no cluster (the fixture then checks IsSkipped()) and fails it when the
// database cannot be made; drop() in its TearDown drops it with whoever is still connected.
class TestDatabase {
 public:
  void make();
  void drop();
  const std::string& base() const { return base_; }
  const std::string& address() const { return address_; }

 private:
  std::string base_, name_, address_;
};

// `address` naming database `name` instead of its own.
std::string withDatabase(const std::string& address, const std::string& name);

// Runs fixed SQL as the address's user; the text of what went wrong, or "".
std::string runSql(const std::string& address, const std::string& sql, std::string* firstValue = nullptr);

}  // namespace pg_test
