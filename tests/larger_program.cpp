// A mebibyte of read-only data linked into the process entry beside the program's own code:
// the show of a program this much larger must be the same, moment for moment.
extern const unsigned char kLargerProgramBytes[1 << 20];
[[gnu::used]] const unsigned char kLargerProgramBytes[1 << 20] = {1, 2, 3};
