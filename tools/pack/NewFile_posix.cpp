/*
 * Creates the file with O_CREAT, O_EXCL and O_NOFOLLOW, so an existing name or link makes open
 * fail, then writes every byte, retrying interrupted writes, and unlinks the file when writing or
 * closing fails.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/pack/NewFile.h"

bool CreateNewFile(const std::string& path, const std::string& bytes, bool ownerOnly, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, ownerOnly ? 0600 : 0644);
  if (fd < 0) return error = "cannot create " + path + ": " + std::strerror(errno), false;
  // The umask may take bits away but never adds any; this sets exactly 0600.
  bool ok = !ownerOnly || fchmod(fd, 0600) == 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  // Kept before close, which can change errno; a zero errno is reported as EIO.
  const int e = errno;
  if (close(fd) != 0) ok = false;
  if (ok) return true;
  unlink(path.c_str());
  return error = "cannot write " + path + ": " + std::strerror(e ? e : EIO), false;
}
