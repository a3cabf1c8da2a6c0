#pragma once

#include <optional>
#include <string>

#include "platform/interfaces.hpp"

namespace platform::web {

// The browser's device services: a device id made once and kept in the page's
// localStorage, addresses opened in a new tab, and the number format of the browser's
// language.
class BrowserDevice final : public Device {
 public:
  // A random UUID, the same on every visit until the player clears the site's data.
  std::string uniqueId() override;
  // Only an http or https address is opened, in a new tab that cannot reach back into the
  // game's.
  bool openUrl(const std::string& url) override;
  std::string decimalSeparator() override;
  // The page's script tells when its worker holds a build other than the one running.
  bool updateReady() override;
  void applyUpdate() override;
  // The browser's prefers-reduced-motion.
  bool reducedMotion() override;

 private:
  std::optional<std::string> id_;
};

}  // namespace platform::web
