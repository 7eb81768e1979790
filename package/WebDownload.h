#pragma once
// The web installer's package: taken from beside the installer or downloaded
// with a question, progress and a token check (and, when the installer pins
// it, a SHA-256 check), then run as a setup.
#include <cstdint>
#include <functional>
#include <string>

#include "util/Digest.h"

// The download question with "<SIZE>" replaced by the record's size in MB
// (a size that is not a number counts as 0).
std::string DownloadQuestion(const std::string& question, const std::string& packageSizeText);

// The user said No: nothing is to be shown.
constexpr char kDownloadDeclined[] = "!";

// What stops the download before it starts: kDownloadDeclined when the user
// said No (then the connection is not even checked), else the no-connection
// text (with the system's reason after "<P><P>") or "".
std::string DownloadStartError(bool declined, const std::function<bool(std::string& reason)>& checkConnection,
                               const std::string& noConnectionText);

// The bytes a package without Content-Length may take: the record's size
// (0, no limit, when the record names none).
uint64_t PackageByteLimit(const std::string& packageSizeText);

// A pin is exactly 64 hex digits.
bool IsWellFormedPin(const std::string& pin);
// The refusal of a pinned package ("" when it may run, or when there is no
// pin): a pin that is not 64 hex digits, a package that could not be hashed,
// or a digest other than the pin. where names the package for the user.
std::string PackagePinError(const std::string& pin, bool hashed, const TDigest& digest, const std::string& where);

#ifdef _WIN32
// Fetches (or finds) base\packageName, checks that it belongs to this
// installer and runs it; every failure is shown to the user in a box.
void WebDownload(const std::string& workFolder, const std::string& base, const std::string& packageName);
#endif
