// The one form of a write failure.
#include "host/outputs/shown_name.h"

#include <cstring>

std::string WriteFailure(const char* option, const std::string& path, int err) {
  return std::string(option) + ": cannot write " + ShownName(path) + ": " + std::strerror(err);
}
