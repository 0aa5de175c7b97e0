// Asking an X window to close, as a window manager does when its close button is clicked.
#pragma once
#include <string>

void RequestWindowClose(const std::string& display, unsigned long window);
