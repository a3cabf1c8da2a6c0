#pragma once

#include <cstdio>
#include <memory>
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
  explicit FileSink(const std::string& path) : out_(std::fopen(path.c_str(), "a")) {}
  ~FileSink() override {
    if (out_) std::fclose(out_);
  }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  bool ok() const { return out_ != nullptr; }
  void write(std::string_view line) override {
    if (!out_) return;
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
  }

 private:
  std::FILE* out_;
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
      std::string out;
      (write(out, parts), ...);
      sink_->write(out);
    }
  }

 private:
  // Each part as a stream would write it with its defaults (a number as %g does, in any
  // locale the same), without the streams: the browser's download is lighter by them.
  template <class T>
  static void write(std::string& out, const T& part) {
    if constexpr (std::is_same_v<T, bool>) {
      out += part ? "true" : "false";
    } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>) {
      out += char(part);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      out += std::string_view(part);
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
      out += std::to_string(+part);
    } else if constexpr (std::is_floating_point_v<T>) {
      writeNumber(out, double(part));
    } else {
      static_assert(std::is_void_v<T>, "a log line takes words, numbers and truth values");
    }
  }
  static void writeNumber(std::string& out, double value);

  std::shared_ptr<LogSink> sink_;
};

}  // namespace platform
