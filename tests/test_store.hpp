/*
 * Puts a switch and a counter in front of a SQLite store held in memory, so code under test runs
 * against real queries without a file. Calls of the store interface pass through use(), which
 * throws a StoreError while the switch is on and otherwise hands out the real store. Registering a
 * watcher and listing every row go straight to the real store, so a test can still do both while
 * it forces failures.
 */
#pragma once

// The service's tests' store: a real SQLite store in memory, which can be made to fail on
// demand (a full disk, a database gone) and counts the scores it was asked to keep.
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "server/score_store.hpp"

class TestStore : public server::ScoreStore {
 public:
  bool add(const server::ScorePost& post, std::int64_t nowMs) override {
    // Counted before use() can throw, so an add that fails on demand is counted too, though no row
    // comes of it.
    ++adds;
    return use().add(post, nowMs);
  }
  std::vector<server::StoredScore> scores(const server::ScoreFilter& f) override { return use().scores(f); }
  std::int64_t countScores(const server::ScoreFilter& f) override { return use().countScores(f); }
  std::int64_t forget(const server::ScoreFilter& f) override { return use().forget(f); }
  void addClass(const server::ClassInfo& info) override { use().addClass(info); }
  std::vector<server::ClassInfo> classes() override { return use().classes(); }
  std::optional<server::ClassInfo> findClass(const std::string& code) override { return use().findClass(code); }
  bool renameClass(const std::string& code, const std::string& name) override { return use().renameClass(code, name); }
  bool closeClass(const std::string& code) override { return use().closeClass(code); }
  std::optional<std::int64_t> deleteClass(const std::string& code) override { return use().deleteClass(code); }
  bool setPack(const std::string& code, const server::ClassPack& pack) override { return use().setPack(code, pack); }
  std::optional<server::ClassPack> pack(const std::string& code) override { return use().pack(code); }
  bool dropPack(const std::string& code) override { return use().dropPack(code); }
  void addTeacher(const std::string& name, const std::string& hash) override { use().addTeacher(name, hash); }
  std::optional<std::string> passwordHash(const std::string& teacher) override { return use().passwordHash(teacher); }
  bool anyTeacher() override { return use().anyTeacher(); }
  bool grant(const std::string& teacher, const std::string& code) override { return use().grant(teacher, code); }
  std::vector<std::string> classesOf(const std::string& teacher) override { return use().classesOf(teacher); }
  std::vector<std::string> teachersOf(const std::string& code) override { return use().teachersOf(code); }
  void addSession(const std::string& hash, const server::Session& s) override { use().addSession(hash, s); }
  std::optional<server::Session> session(const std::string& hash, std::int64_t now) override {
    return use().session(hash, now);
  }
  void dropSession(const std::string& hash) override { use().dropSession(hash); }
  void noteFailure(const std::string& key, std::int64_t now) override { use().noteFailure(key, now); }
  int failures(const std::string& key, std::int64_t since) override { return use().failures(key, since); }
  void clearFailures(const std::string& key) override { use().clearFailures(key); }
  void dropExpired(std::int64_t now, std::int64_t before) override { use().dropExpired(now, before); }
  bool addEvents(const server::EventsPost& post, std::int64_t nowMs) override { return use().addEvents(post, nowMs); }
  std::vector<server::ClassPlayer> players(const std::string& code, const std::string& after, std::size_t limit) override {
    return use().players(code, after, limit);
  }
  std::int64_t countPlayers(const std::string& code) override { return use().countPlayers(code); }
  std::vector<server::ClassLevel> classLevels(const std::string& code) override { return use().classLevels(code); }
  std::vector<server::LevelProgress> progress(const std::string& code, const std::vector<std::string>& names) override {
    return use().progress(code, names);
  }
  std::vector<server::LevelProgress> levelProgress(const std::string& code, const std::string& level) override {
    return use().levelProgress(code, level);
  }
  std::vector<server::LevelProgress> needsHelp(const std::string& code, const server::HelpRule& rule) override {
    return use().needsHelp(code, rule);
  }
  std::vector<server::EndingCell> endings(const std::string& code, const std::string& level) override {
    return use().endings(code, level);
  }
  std::vector<server::StoredEvent> events(const std::string& code, const std::string& name, const std::string& level,
                                          std::size_t limit) override {
    return use().events(code, name, level, limit);
  }
  std::vector<server::StoredScore> scoresPage(const server::ScoreFilter& f, const server::Page& page) override {
    return use().scoresPage(f, page);
  }
  std::vector<server::StoredScore> bestOfLevel(const std::string& code, int level, std::size_t limit) override {
    return use().bestOfLevel(code, level, limit);
  }
  // Goes past use(), so registering a watcher works even while failing is set.
  void watch(std::function<void(const std::string&)> changed) override { real_->watch(std::move(changed)); }
  void check() override { use().check(); }

  // Every row, in the order it came.
  std::vector<server::StoredScore> all() {
    // Read from the real store directly: a test can look at what was kept before a forced failure
    // without turning the failure off first.
    auto rows = real_->scores({});
    // Sorted here, so the order in which scores() returns its rows does not matter. The id stands
    // for the order of arrival, which holds as long as later rows get larger ids.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return rows;
  }

  // Atomic, so a test can turn it on and off while another thread is calling the store. It takes
  // effect at the next call; one already past the check in use() runs to its end.
  std::atomic<bool> failing = false;
  // Counts the calls of add(), not the rows kept: a call that throws, or one for which the real
  // store returns false, raises it as well.
  std::atomic<int> adds = 0;

 private:
  // The one place where a failure is forced. The throw comes before the real store is reached, so
  // a failed call leaves its rows as they were.
  server::ScoreStore& use() {
    if (failing) throw server::StoreError("disk full");
    return *real_;
  }
  // Each TestStore opens a database of its own, which starts empty and is gone with the object, so
  // tests share no rows.
  std::unique_ptr<server::ScoreStore> real_ = server::openSqliteStore(":memory:");
};
