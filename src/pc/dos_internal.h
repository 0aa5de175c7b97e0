// Machine-internal parts of the DOS model, used at power-on.
#pragma once
#include <cstddef>
#include <string>

namespace pc::detail {
void ResetDos(const std::string& exe_path, size_t memory_kb);
}
