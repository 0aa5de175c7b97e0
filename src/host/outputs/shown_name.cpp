// The one form of a write failure.
#include "host/outputs/shown_name.h"

#include <cstring>

std::string OptionPrefix(const char* option) {
  return *option == '\0' ? std::string() : std::string(option) + ": ";
}

std::string WriteFailure(const char* option, const std::string& path, int err) {
  return OptionPrefix(option) + "cannot write " + ShownName(path) + ": " + std::strerror(err);
}
