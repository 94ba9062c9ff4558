#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace karvel::render
{
/** Reads an X11 window's own pixels as 0xAARRGGBB, inferior windows included.

    From construction on, the server keeps the window's contents in storage of
    their own (the Composite extension), so other windows stacked above it on
    a shared display cannot show through in the picture, as they do in a read
    of the screen. Construct it before the window is first shown. */
class X11WindowCapture
{
public:
    explicit X11WindowCapture (unsigned long window);
    ~X11WindowCapture();

    X11WindowCapture (const X11WindowCapture&) = delete;
    X11WindowCapture& operator= (const X11WindowCapture&) = delete;

    /** Fills the error text on failure. */
    bool grab (int& width, int& height, std::vector<uint32_t>& pixels, std::string& error);

private:
    void* display = nullptr;
    unsigned long window = 0;
    bool redirected = false;
};

/** Makes X errors non-fatal for this process. A plug-in carries its own copy
    of the framework, which may put back Xlib's exiting handler over the host's
    when it shuts its copy down. */
void tolerateX11Errors();
} // namespace karvel::render
