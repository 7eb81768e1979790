#pragma once
// Lead bytes of the double-byte ANSI code pages. In them the second byte of a
// character may be 0x5C, which is then part of the character and no separator.
#include "util/Paths.h"

// The lead-byte test of a Windows code page (932, 936, 949, 950); null for the
// single-byte code pages.
LeadBytePredicate LeadBytesOfCodePage(unsigned codePage);

// Lead bytes of the system's ANSI code page, the one the stub reads names in.
// Hosts have no such code page and answer no: the builder passes its package's.
bool SystemLeadByte(unsigned char c);
