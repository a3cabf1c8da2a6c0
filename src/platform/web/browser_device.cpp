/*
 * Answers questions about the device by calling JavaScript in the page. Text comes back as a heap
 * copy from stringToNewUTF8, which taken() turns into a std::string and frees, while yes-or-no
 * answers cross as 0 or 1. Apart from the cached id, answers are asked of the page anew.
 */
#include "platform/web/browser_device.hpp"

#include <emscripten.h>

#include <cstdlib>

#include "platform/net/web_address.hpp"

namespace platform::web {

namespace {

EM_JS(char*, xmarks_device_id, (), {
  const key = "xmarks.device-id";
  let id = null;
  try { id = localStorage.getItem(key); } catch (e) {}
  if (!id || id.length !== 36 || !/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}/.test(id)) {
    // randomUUID needs a secure page; getRandomValues is there on any page.
    if (crypto.randomUUID) {
      id = crypto.randomUUID();
    } else {
      const b = crypto.getRandomValues(new Uint8Array(16));
      // These masks set the version 4 and variant bits, so that the id passes the pattern above on
      // the next visit: 0xff becomes 0x4f here and 0xbf below.
      b[6] = (b[6] & 0x0f) | 0x40;
      b[8] = (b[8] & 0x3f) | 0x80;
      const h = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
      id = h.slice(0, 8) + "-" + h.slice(8, 12) + "-" + h.slice(12, 16) + "-" + h.slice(16, 20) + "-" + h.slice(20);
    }
    // Storage may refuse the write; the id then still serves this run, but the next visit makes
    // another.
    try { localStorage.setItem(key, id); } catch (e) {}
  }
  return stringToNewUTF8(id);
});

EM_JS(int, xmarks_open_tab, (const char* url), {
  try {
    // With noopener the browser gives no handle back, opened or not.
    window.open(UTF8ToString(url), "_blank", "noopener");
    // 1 means only that the call did not throw.
    return 1;
  } catch (e) {
    return 0;
  }
});

EM_JS(char*, xmarks_decimal_separator, (), {
  let separator = ".";
  try {
    // Formatting 1.5 forces a decimal part to exist, so a German browser yields a comma; a failure
    // leaves the point.
    const part = new Intl.NumberFormat(navigator.languages || navigator.language).formatToParts(1.5)
        .find((p) => p.type === "decimal");
    if (part) separator = part.value;
  } catch (e) {}
  return stringToNewUTF8(separator);
});

EM_JS(int, xmarks_update_ready, (), { return Module.xmarksUpdateReady ? 1 : 0; });

EM_JS(void, xmarks_apply_update, (), { location.reload(); });

EM_JS(int, xmarks_reduced_motion, (), {
  return window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches ? 1 : 0;
});

std::string taken(char* text) {
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

}  // namespace

std::string BrowserDevice::uniqueId() {
  // Read once: a page of the game opened beside this one keeps the same id.
  if (!id_) id_ = taken(xmarks_device_id());
  return *id_;
}

bool BrowserDevice::openUrl(const std::string& url) {
  if (!net::isWebAddress(url)) return false;
  return xmarks_open_tab(url.c_str()) != 0;
}

std::string BrowserDevice::decimalSeparator() { return taken(xmarks_decimal_separator()); }

bool BrowserDevice::updateReady() { return xmarks_update_ready() != 0; }

void BrowserDevice::applyUpdate() { xmarks_apply_update(); }

bool BrowserDevice::reducedMotion() { return xmarks_reduced_motion() != 0; }

}  // namespace platform::web
