// Writing a whole buffer to a file descriptor.
#include "host/outputs/write_all.h"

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
