#pragma once

// The PostgreSQL the tests run on, and databases of their own on it (postgres_cluster.cpp).
#include <string>

namespace pg_test {

// XMARKS_TEST_POSTGRES's address (its user may make databases), or else a throwaway cluster
// of tests/pg/throwaway-cluster's, started at the first test that asks and stopped when the
// run ends; null, with `why`, when there is none.
const std::string* clusterAddress(std::string& why);

// A new, empty database on the cluster at `base`: its name, or "" when it could not be made.
std::string newDatabase(const std::string& base);
// Drops it, with whoever is still connected to it: what went wrong, or "".
std::string dropDatabase(const std::string& base, const std::string& name);

// `address` naming database `name` instead of its own.
std::string withDatabase(const std::string& address, const std::string& name);

// Runs fixed SQL as the address's user; the text of what went wrong, or "".
std::string runSql(const std::string& address, const std::string& sql, std::string* firstValue = nullptr);

}  // namespace pg_test
