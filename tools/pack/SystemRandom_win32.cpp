// rand_s draws from the system's generator (RtlGenRandom), not from rand's
// seeded sequence, and needs no extra library.
#define _CRT_RAND_S
#include <stdlib.h>

#include "tools/pack/SystemRandom.h"

bool SystemRandom(uint8_t* out, size_t n) {
  while (n > 0) {
    unsigned int word = 0;
    if (rand_s(&word) != 0) return false;
    for (int i = 0; i < 4 && n > 0; ++i, --n) *out++ = uint8_t(word >> (8 * i));
  }
  return true;
}
