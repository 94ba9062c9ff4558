// Kept apart from the JUCE code: Xlib's macros clash with JUCE's names.
#include "X11Grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace karvel::render
{
namespace
{
uint32_t channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    const auto maximum = mask >> shift;
    return (uint32_t) (((pixel & mask) >> shift) * 255u / maximum);
}

int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void tolerateX11Errors()
{
    XSetErrorHandler (ignoreError);
}

bool grabX11Window (unsigned long window, int& width, int& height, std::vector<uint32_t>& pixels, std::string& error)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        error = "cannot open the X display";
        return false;
    }

    XWindowAttributes attributes {};
    XImage* image = nullptr;
    if (XGetWindowAttributes (display, (Window) window, &attributes) != 0)
        image = XGetImage (display, (Window) window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                           AllPlanes, ZPixmap);

    if (image == nullptr)
    {
        error = "cannot read the window's pixels";
        XCloseDisplay (display);
        return false;
    }

    width = attributes.width;
    height = attributes.height;
    pixels.resize ((size_t) width * (size_t) height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            pixels[(size_t) y * (size_t) width + (size_t) x] = 0xff000000u | (channel (pixel, image->red_mask) << 16)
                                                               | (channel (pixel, image->green_mask) << 8)
                                                               | channel (pixel, image->blue_mask);
        }

    XDestroyImage (image);
    XCloseDisplay (display);
    return true;
}
} // namespace karvel::render
