/*
 * Finds one PostgreSQL server for the whole test run and gives a test a database of its own on it.
 * The server's address is held by a gtest environment; nothing is started until a test first asks,
 * and the outcome, an address or a reason, is kept for the rest of the run. TestDatabase::make()
 * asks for it, skips the test when there is none, and otherwise creates a database and derives its
 * address from the server's. The environment's teardown runs after the last test, so each drop()
 * comes while the server is still up.
 */
#include "postgres_cluster.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace pg_test {
namespace {

// The PostgreSQL the tests run on: XMARKS_TEST_POSTGRES's address (its user may make
// databases), or else a throwaway cluster of tests/pg/throwaway-cluster's, started at the
// first test that asks and stopped when the run ends.
class PostgresCluster : public ::testing::Environment {
 public:
  // The cluster's address, or null with `why` there is none.
  const std::string* address(std::string& why) {
    if (!tried_) start();
    why = why_;
    return address_.empty() ? nullptr : &address_;
  }

  void TearDown() override {
    // Empty when the address was given from outside: that server is not this run's to stop.
    if (dir_.empty()) return;
    const std::string stop = "bash '" + script() + "' stop '" + dir_.string() + "' >/dev/null 2>&1";
    if (std::system(stop.c_str()) != 0) std::fprintf(stderr, "the throwaway PostgreSQL in %s would not stop\n", dir_.c_str());
  }

 private:
  static std::string script() { return std::string(XMARKS_SOURCE_DIR) + "/tests/pg/throwaway-cluster"; }

  void start() {
    // Set before anything can fail, so a failed start is not tried again for each test; later
    // callers get the same reason.
    tried_ = true;
    if (const char* given = std::getenv("XMARKS_TEST_POSTGRES"); given && *given) {
      address_ = given;
      return;
    }
    dir_ = std::filesystem::temp_directory_path() /
           ("xmarks-pg-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    const std::string log = dir_.string() + ".log";
    // Errors go to the log, which leaves the output to the address alone; the log's last line that
    // is not empty becomes the reason.
    const std::string command = "bash '" + script() + "' start '" + dir_.string() + "' 2>'" + log + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
      if (::pclose(pipe) == 0 && out.starts_with("postgresql://")) address_ = out.substr(0, out.find('\n'));
    }
    if (address_.empty()) {
      std::ifstream lines(log);
      std::string last;
      for (std::string line; std::getline(lines, line);)
        if (!line.empty()) last = line;
      why_ = "no PostgreSQL to test on (XMARKS_TEST_POSTGRES is not set and a throwaway cluster would not start: " +
             (last.empty() ? std::string("no reason given") : last) + ")";
    }
    std::filesystem::remove(log);
  }

  bool tried_ = false;
  std::string address_;
  std::string why_;
  std::filesystem::path dir_;
};

// Registered while globals are set up, before the tests run. gtest owns the environment and
// deletes it.
PostgresCluster* const cluster =
    static_cast<PostgresCluster*>(::testing::AddGlobalTestEnvironment(new PostgresCluster));

}  // namespace

std::string withDatabase(const std::string& address, const std::string& name) {
  // Starts past the "://", so its slashes are not taken for the one before the database's name.
  // HOST/old?k=v with name "t" becomes HOST/t?k=v.
  const auto hosts = address.find("://") + 3;
  const auto path = address.find('/', hosts);
  if (path == std::string::npos) return address + "/" + name;
  const auto query = address.find('?', path);
  return address.substr(0, path + 1) + name + (query == std::string::npos ? "" : address.substr(query));
}

// Runs fixed SQL as the address's user; the text of what went wrong, or "".
std::string runSql(const std::string& address, const std::string& sql, std::string* firstValue) {
  PGconn* db = PQconnectdb(address.c_str());
  std::string error;
  if (PQstatus(db) != CONNECTION_OK) {
    error = PQerrorMessage(db);
  } else {
    PGresult* result = PQexec(db, sql.c_str());
    const auto status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) error = PQerrorMessage(db);
    // Copied before PQclear() frees the result; with no rows, *firstValue keeps what it had.
    if (firstValue && status == PGRES_TUPLES_OK && PQntuples(result) > 0) *firstValue = PQgetvalue(result, 0, 0);
    PQclear(result);
  }
  PQfinish(db);
  return error;
}

const std::string* clusterAddress(std::string& why) { return cluster->address(why); }

void TestDatabase::make() {
  std::string why;
  const std::string* found = clusterAddress(why);
  if (!found) {
    GTEST_SKIP() << why;
  }
  base_ = *found;
  static int made = 0;
  const std::string name = "xmarks_test_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
  ASSERT_EQ(runSql(base_, "CREATE DATABASE " + name), "");
  // Set only once the database exists: a failed CREATE returns above, and drop() then has nothing
  // to do.
  name_ = name;
  address_ = withDatabase(base_, name_);
}

void TestDatabase::drop() {
  if (name_.empty()) return;
  EXPECT_EQ(runSql(base_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"), "");
  name_.clear();
}

}  // namespace pg_test
