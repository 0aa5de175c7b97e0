// The runtime's error stop: one line naming the error, what start-up changed restored, a
// non-zero exit code. Also the heap calls that end the program when memory runs out, and the
// runtime's text-to-number conversion.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorFileAccessDenied = 5;
inline constexpr int kErrorDiskRead = 100;
inline constexpr int kErrorHeapOverflow = 203;

// Ends the program: tick vector, timer rate, player and text mode restored first.
[[noreturn]] void RunError(int code, const char* what);

// A heap block of `bytes`, or the error stop naming `what` it was for.
void* GetMemOrDie(size_t bytes, const char* what);
void FreeMem(void* block);

// Set by the sound set-up while the player holds the card: stops and closes it on an error.
using PlayerShutdown = void (*)();
void SetPlayerShutdown(PlayerShutdown shutdown);
// Called first by the program entry with the other module inits (and by tests to start clean):
// no shutdown registered yet.
void InitRuntime();

// The runtime's text-to-integer conversion: blanks, sign, decimal or $hex; 0 on any error.
int32_t ParseNumber(std::string_view text);
