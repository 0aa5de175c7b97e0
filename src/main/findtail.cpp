// FindTail.
#include "main/findtail.h"

#include <cstring>

#include "gfx/velmhigh.h"
#include "main/tail_marker.h"
#include "pc/dos.h"
#include "pc/profile.h"
#include "system/runtime.h"

namespace {
constexpr int kBlockBytes = 64'000;
// One candidate position: compare the byte with zero, on a zero compare the marker.
constexpr pc::Work kScanWork{.alu = 1, .mem = 1, .branch = 1};
}  // namespace

int32_t FindTail() {
  int handle = pc::DosOpen(pc::ExePath());
  if (handle < 0) {
    // DOS says which: the file gone, or there but not readable.
    int code =
        pc::DosLastError() == kErrorFileAccessDenied ? kErrorFileAccessDenied : kErrorFileNotFound;
    RunError(code, "opening the program's own file");
  }
  int32_t pos = 0;
  for (;;) {
    int64_t count = pc::DosRead(handle, VirtualScreen, kBlockBytes);
    if (count < 0) RunError(kErrorDiskRead, "reading the program's own file");
    if (count == 0) break;
    pos += static_cast<int32_t>(count);
    for (int64_t p = 0; p + 14 <= count; ++p) {
      if (VirtualScreen[p] == 0 &&
          std::memcmp(VirtualScreen + p + 1, TailMarker, kTailMarkerBytes) == 0) {
        pc::SpendWork(kScanWork, p);
        pc::DosClose(handle);
        return pos - static_cast<int32_t>(count) + static_cast<int32_t>(p) + 14;
      }
    }
    pc::SpendWork(kScanWork, count);
  }
  pc::DosClose(handle);
  return 0;
}
