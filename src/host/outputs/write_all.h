// Writing a whole buffer to a file descriptor, through partial writes and interruptions.
#pragma once
#include <cstddef>

// Writes all `size` bytes of `data` to `fd`, again after a partial write or EINTR; false on an
// error, with errno saying which (EIO for a write that took nothing), the rest not written. Async-signal-safe: the terminal's crash handler uses it.
bool WriteAll(int fd, const void* data, size_t size);
