// The marker's one copy inside the program.
#include "main/tail_marker.h"

const uint8_t TailMarkerRecord[1 + kTailMarkerBytes] = {
    1, 'V', 'e', 'L', 'm', 'O', 'r', 'A', '~', 'T', 'a', 'I', 'l', '!'};
