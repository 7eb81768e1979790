#include "package/WebDownload.h"

#include "net/BytesRate.h"
#include "util/Text.h"

std::string DownloadQuestion(const std::string& question, const std::string& packageSizeText) {
  return ReplaceText(question, "<SIZE>", MegabytesText(TextToInt32(packageSizeText, 0)));
}
