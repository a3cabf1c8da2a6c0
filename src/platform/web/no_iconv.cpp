// The browser's build has no character set conversion. In the game's link the C library's
// iconv has one caller, SDL_mixer reading the ID3 tags of a music file, and the game opens no
// music file: its sounds are made in memory as WAV clips (sound_bank.cpp). The C library's
// iconv would bring its character set tables, 170 KB of the program and a fifth of its
// download, for nothing; these answer as an iconv that knows no character set does.
#include <iconv.h>

#include <cerrno>

extern "C" {

iconv_t iconv_open(const char*, const char*) {
  errno = EINVAL;
  return iconv_t(-1);
}

size_t iconv(iconv_t, char**, size_t*, char**, size_t*) {
  errno = EBADF;
  return size_t(-1);
}

int iconv_close(iconv_t) { return 0; }

}  // extern "C"
