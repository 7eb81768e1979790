// Baseline of the download benchmark: the least WinINet loop (64 KiB reads
// straight into WriteFile), timed from opening the URL to the closed file.
// usage: kavrix-bench-download URL FILE  -> prints "<ms> <bytes>"
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const HINTERNET inet = InternetOpenA("bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!inet) return 1;
  LARGE_INTEGER freq, start, end;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&start);
  const HINTERNET url = InternetOpenUrlA(inet, argv[1], nullptr, 0, INTERNET_FLAG_RELOAD, 0);
  if (!url) return 1;
  const HANDLE file = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::vector<char> buffer(65536);
  unsigned long long total = 0;
  DWORD got = 0, written = 0;
  while (InternetReadFile(url, buffer.data(), DWORD(buffer.size()), &got) && got > 0) {
    if (!WriteFile(file, buffer.data(), got, &written, nullptr) || written != got) return 1;
    total += got;
  }
  CloseHandle(file);
  QueryPerformanceCounter(&end);
  InternetCloseHandle(url);
  InternetCloseHandle(inet);
  std::printf("%lld %llu\n", (long long)((end.QuadPart - start.QuadPart) * 1000 / freq.QuadPart), total);
  return 0;
}
