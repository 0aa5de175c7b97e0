// Writing a whole buffer to a file descriptor, through partial writes and interruptions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Writes all `size` bytes of `data` to `fd`, again after a partial write or EINTR; false on an
// error, with errno saying which (EIO for a write that took nothing), the rest not written.
// Async-signal-safe: the terminal's crash handler uses it.
bool WriteAll(int fd, const void* data, size_t size);
// A finished file to `path`, made new (O_EXCL, never through a link); false with the errno of the
// failure in `err`.
bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size, int* err);
