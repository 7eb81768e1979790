/*
 * Answers the system lead-byte test with IsDBCSLeadByte on the current ANSI code page.
 */
#include <windows.h>

#include "package/LeadBytes.h"

bool SystemLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != FALSE; }
