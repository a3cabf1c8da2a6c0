#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/interfaces.hpp"

namespace platform::desktop {

using Id128 = std::array<std::uint8_t, 16>;

// The game's own 128-bit application id. The device id sent with scores is derived from
// the machine id and this key (see appSpecificId), so it is the same on every run on one
// machine, differs from any other program's, and never gives away the machine id itself.
// Changing it changes every player's device id.
inline constexpr std::string_view kAppKey = "7051028aa4fb4ae6afffe20fea22aa54";

// A machine id as /etc/machine-id holds it: 32 hex digits, maybe followed by a line break.
// Anything else (an empty file, "uninitialized", all zeros) is no id.
std::optional<Id128> parseMachineId(std::string_view text);

// The app-specific id made as systemd makes them (sd_id128_get_machine_app_specific):
// HMAC-SHA256 keyed with the machine id over the app id, the first 16 bytes marked as a
// version 4 UUID, in 32 lower-case hex digits. Empty when OpenSSL cannot be loaded.
std::string appSpecificId(const Id128& machineId, const Id128& appId);

// The desktop's device services: the device id from the machine id, and the browser.
class DesktopDevice final : public Device {
 public:
  struct Options {
    std::string machineIdPath = "/etc/machine-id";
    // Started with the address as its only argument, found on PATH, never via a shell.
    std::string opener = "xdg-open";
  };

  DesktopDevice();
  explicit DesktopDevice(Options options);
  ~DesktopDevice() override;
  DesktopDevice(const DesktopDevice&) = delete;
  DesktopDevice& operator=(const DesktopDevice&) = delete;

  // The app-specific id of this machine; without a readable machine id, a random id made
  // once for this run.
  std::string uniqueId() override;
  // Only an http or https address is opened; false for anything else or when the opener
  // could not be started. The opener gets no open file of the game's but its standard
  // output and error. Returns at once: the opener is not waited for, and is reaped when
  // it ends.
  bool openUrl(const std::string& url) override;

 private:
  Options options_;
  std::optional<std::string> id_;
};

}  // namespace platform::desktop
