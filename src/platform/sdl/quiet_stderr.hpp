#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace platform::sdl {

// Holds standard error shut while SDL starts a library that writes its own complaints
// there (ALSA with no sound card, Wayland's client with no session): the game then says
// what went wrong in one line of its own, with SDL's reason in it.
class QuietStandardError {
 public:
  QuietStandardError() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStandardError() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace platform::sdl
