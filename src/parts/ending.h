// Ending: the closing text with the eight sphere trails.
#pragma once

// The module initialisation, run by the program entry before StartUp.
void InitEnding();
// Called once by the part sequence as its last part.
void RunEnding();
