#pragma once
// The web installer's package: taken from beside the installer or downloaded
// with a question, progress and a token check, then run as a setup.
#include <string>

// The download question with "<SIZE>" replaced by the record's size in MB
// (a size that is not a number counts as 0).
std::string DownloadQuestion(const std::string& question, const std::string& packageSizeText);

#ifdef _WIN32
// Fetches (or finds) base\packageName, checks that it belongs to this
// installer and runs it; every failure is shown to the user in a box.
void WebDownload(const std::string& workFolder, const std::string& base, const std::string& packageName);
#endif
