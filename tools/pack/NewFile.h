#pragma once
// Files that must not replace anything: a private key is written once, to a
// name nobody else holds, and only its owner may read it.
#include <string>

// Creates path and writes bytes; fails when path exists (a link included).
// ownerOnly: mode 0600 on hosts, a protected access list granting the
// current user alone on Windows. On failure nothing of the file is left.
bool CreateNewFile(const std::string& path, const std::string& bytes, bool ownerOnly, std::string& error);
