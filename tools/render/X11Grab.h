#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace karvel::render
{
/** Reads a mapped X11 window's pixels as 0xAARRGGBB, inferior windows
    included, from a connection of its own. Fills the error text on failure. */
bool grabX11Window (unsigned long window, int& width, int& height, std::vector<uint32_t>& pixels, std::string& error);

/** Makes X errors non-fatal for this process. A plug-in carries its own copy
    of the framework, which may put back Xlib's exiting handler over the host's
    when it shuts its copy down. */
void tolerateX11Errors();
} // namespace karvel::render
