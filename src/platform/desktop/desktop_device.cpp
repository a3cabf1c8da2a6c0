#include "platform/desktop/desktop_device.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <utility>

#include "platform/loaded_library.hpp"
#include "platform/net/web_address.hpp"

extern char** environ;

namespace platform::desktop {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string toHex(const Id128& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : id) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0f];
  }
  return out;
}

// The version and variant bits of a random (version 4) UUID, as systemd sets them.
Id128 markAsV4(Id128 id) {
  id[6] = std::uint8_t((id[6] & 0x0f) | 0x40);
  id[8] = std::uint8_t((id[8] & 0x3f) | 0x80);
  return id;
}

// OpenSSL's HMAC, loaded the first time a device id is made (with the first score post)
// rather than when the game starts; nothing when the library cannot be loaded.
struct Hmac {
  decltype(&::EVP_sha256) sha256;
  decltype(&::HMAC) hmac;
};
const Hmac* openSslHmac() {
  static const std::optional<Hmac> loaded = []() -> std::optional<Hmac> {
    LoadedLibrary crypto("libcrypto.so.3");  // OpenSSL 3's name
    Hmac h{};
    if (!(crypto.find("EVP_sha256", h.sha256) & crypto.find("HMAC", h.hmac))) return std::nullopt;
    return h;
  }();
  return loaded ? &*loaded : nullptr;
}

}  // namespace

std::optional<Id128> parseMachineId(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.size() != 32) return std::nullopt;
  Id128 id{};
  bool allZero = true;
  for (std::size_t i = 0; i < 16; ++i) {
    int hi = hexValue(text[2 * i]), lo = hexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    id[i] = std::uint8_t(hi << 4 | lo);
    allZero = allZero && id[i] == 0;
  }
  if (allZero) return std::nullopt;
  return id;
}

std::string appSpecificId(const Id128& machineId, const Id128& appId) {
  const Hmac* openSsl = openSslHmac();
  if (!openSsl) return "";
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!openSsl->hmac(openSsl->sha256(), machineId.data(), int(machineId.size()), appId.data(), appId.size(), mac,
                     &length) ||
      length < 16)
    return "";
  Id128 id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = mac[i];
  return toHex(markAsV4(id));
}

DesktopDevice::DesktopDevice() : DesktopDevice(Options{}) {}

DesktopDevice::DesktopDevice(Options options) : options_(std::move(options)) {}

DesktopDevice::~DesktopDevice() = default;

std::string DesktopDevice::uniqueId() {
  if (id_) return *id_;
  std::string text;
  if (std::ifstream in(options_.machineIdPath); in) {
    // A machine id file is one short line; more than that is not one.
    char buffer[64];
    in.read(buffer, sizeof buffer);
    text.assign(buffer, std::size_t(in.gcount()));
  }
  std::optional<Id128> machine = parseMachineId(text);
  if (machine) id_ = appSpecificId(*machine, *parseMachineId(kAppKey));
  if (!id_ || id_->empty()) {
    std::random_device entropy;
    Id128 random{};
    for (auto& b : random) b = std::uint8_t(entropy());
    id_ = toHex(markAsV4(random));
  }
  return *id_;
}

bool DesktopDevice::openUrl(const std::string& url) {
  if (!net::isWebAddress(url)) return false;

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // The opener reads nothing from the game's terminal, and it gets none of the game's
  // other files: not the score post's socket, not the fonts, nothing a library opened
  // without marking it close-on-exec.
  if (posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_addclosefrom_np(&actions, 3) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  std::string program = options_.opener;
  std::string address = url;
  char* argv[] = {program.data(), address.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // Reaped the moment it ends, whether the game is still running or not: a browser that
  // was already open hands the page over and the opener ends at once, and one that had to
  // be started may outlive the game.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace platform::desktop
