// Writing a whole buffer to a file descriptor, and a whole file to its path.
#include "host/outputs/write_all.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // a device that takes nothing: no progress is an error
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size, int* err) {
  // Only ever a new name: nothing planted under it is followed or written over.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  if (!WriteAll(fd, data, size)) {
    *err = errno;
    close(fd);
    return false;
  }
  if (close(fd) != 0) {
    *err = errno;
    return false;
  }
  return true;
}
