/*
 * Keeps one text under one localStorage key and turns whatever the browser throws into an error
 * message. Each script returns a heap string that opens with its outcome; taken() copies and frees
 * it, ok() cuts the outcome off, and the methods hand on what is left as text, a key name or a
 * reason.
 */
#include "platform/web/local_storage_text.hpp"

#include <emscripten.h>

#include <cstdlib>

namespace platform::web {

namespace {

// Each answers "ok" and the text, "missing", or "error" and the browser's reason: a page
// whose storage is switched off or full throws.
EM_JS(char*, xmarks_storage_get, (const char* key), {
  try {
    const text = localStorage.getItem(UTF8ToString(key));
    // An empty text that was stored comes back as "ok" alone, so it stays distinct from a key that
    // is not there.
    return stringToNewUTF8(text === null ? "missing" : "ok" + text);
  } catch (e) {
    return stringToNewUTF8("error" + e.name);
  }
});

EM_JS(char*, xmarks_storage_set, (const char* key, const char* text, int length), {
  try {
    // The length goes along because a string_view need not end in a zero byte.
    localStorage.setItem(UTF8ToString(key), UTF8ToString(text, length));
    return stringToNewUTF8("ok");
  } catch (e) {
    return stringToNewUTF8("error" + e.name);
  }
});

// Renames `key` to the first of `key`.bad, `key`.2.bad... that is free; "ok" and that name.
EM_JS(char*, xmarks_storage_move_aside, (const char* key), {
  const from = UTF8ToString(key);
  let aside = from + ".bad";
  try {
    for (let n = 2; n <= 1000 && localStorage.getItem(aside) !== null; ++n) aside = from + "." + n + ".bad";
    // Asked again because the loop also ends when its last name, with 1000 in it, is taken.
    if (localStorage.getItem(aside) !== null) return stringToNewUTF8("error" + aside + "\tall names taken");
    // The copy is made before the original is removed: if setItem throws, the text is still under
    // its old key.
    localStorage.setItem(aside, localStorage.getItem(from) || "");
    localStorage.removeItem(from);
    return stringToNewUTF8("ok" + aside);
  } catch (e) {
    return stringToNewUTF8("error" + aside + "\t" + e.name);
  }
});

std::string taken(char* text) {
  std::string out = text ? text : "error";
  std::free(text);
  return out;
}

bool ok(const std::string& answer, std::string& rest) {
  const bool good = answer.rfind("ok", 0) == 0;
  // Cuts 2 letters for "ok" or 5 for "error", so read() must sort out "missing" first.
  rest = answer.substr(good ? 2 : 5);
  return good;
}

}  // namespace

std::optional<std::string> LocalStorageText::read(bool& missing, std::string& error) {
  std::string answer = taken(xmarks_storage_get(key_.c_str()));
  missing = answer == "missing";
  std::string text;
  if (missing || !ok(answer, text)) {
    error = "localStorage: " + text;
    return std::nullopt;
  }
  return text;
}

bool LocalStorageText::prepare(std::string& error) {
  bool missing = false;
  // A missing key counts as ready, since there is simply nothing kept yet.
  if (read(missing, error) || missing) return true;
  error = "the browser keeps no data for this page (" + error + ")";
  return false;
}

bool LocalStorageText::write(std::string_view text, std::string& error) {
  std::string rest;
  if (ok(taken(xmarks_storage_set(key_.c_str(), text.data(), int(text.size()))), rest)) return true;
  error = "localStorage: " + rest;
  return false;
}

bool LocalStorageText::moveAside(std::string& aside, std::string& error) {
  std::string rest;
  if (ok(taken(xmarks_storage_move_aside(key_.c_str())), rest)) {
    aside = rest;
    return true;
  }
  const std::size_t tab = rest.find('\t');
  aside = rest.substr(0, tab);
  error = tab == std::string::npos ? "" : rest.substr(tab + 1);
  return false;
}

}  // namespace platform::web
