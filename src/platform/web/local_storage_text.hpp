#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/kept_scores.hpp"

namespace platform::web {

// The kept scores' text in the page's localStorage, under one key: the same text as the
// desktop's file, so the same rules read and write it. A damaged text is moved to the key
// with ".bad" added (".2.bad" and on when that is taken). The browser runs a page's script
// one piece at a time, and each change here is one such piece: it needs no lock.
class LocalStorageText final : public KeptText {
 public:
  explicit LocalStorageText(std::string key = "xmarks.unsent-scores") : key_(std::move(key)) {}

  const std::string& name() const override { return key_; }
  std::unique_ptr<Lock> lock() override { return nullptr; }
  std::optional<std::string> read(bool& missing, std::string& error) override;
  bool prepare(std::string& error) override;
  bool write(std::string_view text, std::string& error) override;
  bool moveAside(std::string& aside, std::string& error) override;

 private:
  std::string key_;
};

}  // namespace platform::web
