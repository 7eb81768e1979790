#pragma once
// Bytes from the operating system's cryptographic random generator.
#include <cstddef>
#include <cstdint>

// False when the system could not deliver all n bytes; out is then unusable.
bool SystemRandom(uint8_t* out, size_t n);
