// DOS services the show uses: its own path, files, the heap of conventional memory, and ending
// the program. Each call costs a DOS call; file reads also cost disk time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

// The full path of the running program, as DOS reports it.
const std::string& ExePath();

// Files, opened for reading. Open returns a handle >= 0, or -1 when the file cannot be opened.
int DosOpen(const std::string& path);
// The DOS error code of the last open that failed (INT 21h function 59h): 2 file not found,
// 5 access denied.
int DosLastError();
// Reads up to `bytes`; returns the number read, or -1 on an I/O error.
int64_t DosRead(int handle, void* buffer, int64_t bytes);
// Positions the file; returns false on an error.
bool DosSeek(int handle, int64_t offset);
void DosClose(int handle);

// The heap. Alloc returns nullptr when the request cannot be met from what is free.
void* DosAlloc(size_t bytes);
void DosFree(void* block);
size_t DosHeapFree();

// Ends the program with an exit code (INT 21h function 4Ch): the host finishes its outputs.
[[noreturn]] void DosExit(int code);

}  // namespace pc
