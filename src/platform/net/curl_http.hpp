#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/interfaces.hpp"

namespace platform::net {

// The game's web client: posts (forms, JSON) over libcurl's multi interface, moved along
// once per frame by poll() and never waited for, so a slow or unreachable service costs the
// game nothing. Any number of posts can be in flight; each ends with its own finish().
//
// curl stays behind this header: nothing that includes it sees a curl type.
class CurlHttp final : public Http {
 public:
  // How long a post may take by default: to connect, and in all.
  static constexpr long kConnectTimeoutMs = 5'000;
  static constexpr long kTotalTimeoutMs = 15'000;
  // How much of a reply is kept for the log line; the rest is read and dropped.
  static constexpr std::size_t kMaxReplyBytes = 64 * 1024;

  struct Options {
    long connectTimeoutMs = kConnectTimeoutMs;
    // A service that takes the connection and never answers ends here, not never.
    long totalTimeoutMs = kTotalTimeoutMs;
  };

  CurlHttp();
  explicit CurlHttp(Options options);
  ~CurlHttp() override;
  CurlHttp(const CurlHttp&) = delete;
  CurlHttp& operator=(const CurlHttp&) = delete;

  void poll() override;
  bool busy() const override;

 private:
  void start(const std::shared_ptr<HttpRequest>& request) override;

  struct Impl;
  Options options_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::net
