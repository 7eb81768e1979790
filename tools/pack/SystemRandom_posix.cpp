#include "tools/pack/SystemRandom.h"

#include <sys/random.h>

#include <cerrno>

bool SystemRandom(uint8_t* out, size_t n) {
  while (n > 0) {
    // Blocks only until the kernel's pool has been seeded once after boot.
    const ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got, n -= size_t(got);
  }
  return true;
}
