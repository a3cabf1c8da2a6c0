#pragma once

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform {

// Where log lines go. A Log without a sink discards every line before it is built.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(std::string_view line) = 0;
};

class StderrSink final : public LogSink {
 public:
  void write(std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
};

class FileSink final : public LogSink {
 public:
  explicit FileSink(const std::string& path) : out_(path, std::ios::app) {}
  bool ok() const { return bool(out_); }
  void write(std::string_view line) override { out_ << line << '\n' << std::flush; }

 private:
  std::ofstream out_;
};

// Keeps every line, for tests and the command-line tools.
class MemorySink final : public LogSink {
 public:
  void write(std::string_view line) override { lines_.emplace_back(line); }
  const std::vector<std::string>& lines() const { return lines_; }
  void clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
};

// One plain line per call: no level, no time stamp. The pieces of a line are only
// formatted when a sink takes it, so the generator's hundred-odd lines per level cost
// nothing in play.
class Log {
 public:
  Log() = default;
  explicit Log(std::shared_ptr<LogSink> sink) : sink_(std::move(sink)) {}

  void setSink(std::shared_ptr<LogSink> sink) { sink_ = std::move(sink); }
  const std::shared_ptr<LogSink>& sink() const { return sink_; }
  bool enabled() const { return sink_ != nullptr; }

  template <class... Parts>
  void line(const Parts&... parts) {
    if (!sink_) return;
    if constexpr (sizeof...(Parts) == 1 && (std::is_convertible_v<const Parts&, std::string_view> && ...)) {
      sink_->write(std::string_view(parts...));
    } else {
      std::ostringstream out;
      (write(out, parts), ...);
      sink_->write(out.str());
    }
  }

 private:
  template <class T>
  static void write(std::ostringstream& out, const T& part) {
    if constexpr (std::is_same_v<T, bool>) {
      out << (part ? "true" : "false");
    } else {
      out << part;
    }
  }

  std::shared_ptr<LogSink> sink_;
};

}  // namespace platform
