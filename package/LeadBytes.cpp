/*
 * Maps the double-byte ANSI code pages to their lead-byte tests; on hosts the system test always
 * answers no.
 */
#include "package/LeadBytes.h"

namespace {

bool ShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// GBK, Unified Hangul and Big5 share their lead range.
bool HighLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

}  // namespace

LeadBytePredicate LeadBytesOfCodePage(unsigned codePage) {
  switch (codePage) {
    case 932: return ShiftJisLead;
    case 936:
    case 949:
    case 950: return HighLead;
    // Any other code page gives null, and RecordTargetPath then reads every byte on its own.
    default: return nullptr;
  }
}

#ifndef _WIN32
bool SystemLeadByte(unsigned char) { return false; }
#endif
