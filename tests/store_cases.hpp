#pragma once

// The store's cases of the children's play, the pages read a little at a time and the watch on
// changes, the same on every database. store_cases.cpp holds them; each database's test file
// runs them on a place of its own kind, inside this namespace (gtest names the fixture by its
// bare name):
//
//   namespace store_cases {
//   INSTANTIATE_TEST_SUITE_P(Sqlite, PlayStore, ::testing::Values(Backend{"File", makeFilePlace}), backendName);
//   }
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "server/score_store.hpp"

namespace store_cases {

// Where one test's store lives, made for that test alone and gone with it. open() may be
// called again: a store opened later sees everything the earlier ones kept.
class Place {
 public:
  virtual ~Place() = default;
  virtual std::unique_ptr<server::ScoreStore> open() = 0;
};

struct Backend {
  std::string name;
  // A new place. It may skip the test (GTEST_SKIP in a function it calls, as
  // pg_test::TestDatabase::make does when there is no cluster): the fixture looks after it.
  std::function<std::unique_ptr<Place>()> make;
};

inline void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

// Each test with a store of its own that has two classes, K7MP4QX and A2B3C4D.
class PlayStore : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Closes `store` and opens the place again.
  void reopen();

  std::unique_ptr<Place> place;
  std::unique_ptr<server::ScoreStore> store;
};

// The tests' names end with their backend's.
std::string backendName(const ::testing::TestParamInfo<Backend>& info);

}  // namespace store_cases
