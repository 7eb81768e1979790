// Baselines of the download benchmark, run under the same Wine as the stub:
//   kavrix-bench-download URL FILE  -> "<ms> <bytes>": the least WinINet loop
//     (64 KiB reads straight into WriteFile), timed from opening the URL to
//     the closed file;
//   kavrix-bench-download --hash FILE -> "<ms> <bytes>": the system's SHA-256
//     of the file's bytes, read into memory first, in 64 KiB pieces; only
//     the hashing is timed.
#include <windows.h>
#include <bcrypt.h>
#include <wininet.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

long long Ms(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER freq;
  QueryPerformanceFrequency(&freq);
  return (to.QuadPart - from.QuadPart) * 1000 / freq.QuadPart;
}

int Download(const char* url, const char* path) {
  const HINTERNET inet = InternetOpenA("bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!inet) return 1;
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  const HINTERNET request = InternetOpenUrlA(inet, url, nullptr, 0, INTERNET_FLAG_RELOAD, 0);
  if (!request) return 1;
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::vector<char> buffer(65536);
  unsigned long long total = 0;
  DWORD got = 0, written = 0;
  while (InternetReadFile(request, buffer.data(), DWORD(buffer.size()), &got) && got > 0) {
    if (!WriteFile(file, buffer.data(), got, &written, nullptr) || written != got) return 1;
    total += got;
  }
  CloseHandle(file);
  QueryPerformanceCounter(&end);
  InternetCloseHandle(request);
  InternetCloseHandle(inet);
  std::printf("%lld %llu\n", Ms(start, end), total);
  return 0;
}

int Hash(const char* path) {
  const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return 1;
  std::vector<char> bytes(size_t(size.QuadPart));
  DWORD got = 0;
  for (size_t at = 0; at < bytes.size(); at += got)
    if (!ReadFile(file, bytes.data() + at, DWORD(bytes.size() - at), &got, nullptr) || got == 0) return 1;
  CloseHandle(file);
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return 1;
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  if (BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) != 0) return 1;
  for (size_t at = 0; at < bytes.size(); at += 65536) {
    const ULONG n = ULONG(bytes.size() - at < 65536 ? bytes.size() - at : 65536);
    if (BCryptHashData(hash, reinterpret_cast<PUCHAR>(bytes.data() + at), n, 0) != 0) return 1;
  }
  UCHAR digest[32];
  if (BCryptFinishHash(hash, digest, sizeof digest, 0) != 0) return 1;
  QueryPerformanceCounter(&end);
  BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(alg, 0);
  std::printf("%lld %llu\n", Ms(start, end), (unsigned long long)bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--hash") return Hash(argv[2]);
  if (argc == 3) return Download(argv[1], argv[2]);
  return 2;
}
