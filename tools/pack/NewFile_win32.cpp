/*
 * Creates the file with CREATE_NEW, so an existing name fails, optionally under a descriptor built
 * from the current user's SID. It writes the bytes in one WriteFile and deletes the file when the
 * write or the close fails. OwnerOnlyDescriptor reads the token's user SID and turns it into SDDL,
 * and SystemMessage turns error codes into trimmed text.
 */
#include <windows.h>
#include <sddl.h>

#include <vector>

#include "tools/pack/NewFile.h"

namespace {

std::string SystemMessage(DWORD code) {
  char buf[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf, sizeof buf,
                 nullptr);
  // Trailing line breaks and periods are trimmed so the text fits inside the caller's message;
  // when FormatMessage finds nothing, the numeric code is shown instead.
  std::string text = buf;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
  return text.empty() ? "error " + std::to_string(code) : text;
}

// "D:P(A;;FA;;;<user>)": full access for the current user and nobody else,
// not inherited from the folder.
std::string OwnerOnlyDescriptor() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  DWORD size = 0;
  // The first call only asks for the size; the buffer is never empty, so data() is valid even when
  // size stays 0.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<char> buf(size ? size : 1);
  std::string sddl;
  char* sid = nullptr;
  if (GetTokenInformation(token, TokenUser, buf.data(), size, &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &sid)) {
    sddl = std::string("D:P(A;;FA;;;") + sid + ")";
    LocalFree(sid);
  }
  CloseHandle(token);
  return sddl;
}

}  // namespace

bool CreateNewFile(const std::string& path, const std::string& bytes, bool ownerOnly, std::string& error) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (ownerOnly) {
    const std::string sddl = OwnerOnlyDescriptor();
    if (sddl.empty() ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
      return error = "cannot create " + path + ": no owner-only access list (" + SystemMessage(GetLastError()) + ")",
             false;
    sa.lpSecurityDescriptor = descriptor;
  }
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Taken at once, before LocalFree can change the last error.
  const DWORD openError = GetLastError();
  if (descriptor) LocalFree(descriptor);
  if (file == INVALID_HANDLE_VALUE) return error = "cannot create " + path + ": " + SystemMessage(openError), false;
  DWORD written = 0;
  bool ok = bytes.empty() ||
            (WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size());
  const DWORD writeError = GetLastError();
  if (!CloseHandle(file)) ok = false;
  if (ok) return true;
  DeleteFileA(path.c_str());
  return error = "cannot write " + path + ": " + SystemMessage(writeError), false;
}
