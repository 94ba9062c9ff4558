// Kept apart from the JUCE code: Xlib's macros clash with JUCE's names.
#include "X11Grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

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

X11WindowCapture::X11WindowCapture (unsigned long windowToRead) : window (windowToRead)
{
    auto* connection = XOpenDisplay (nullptr);
    display = connection;
    if (connection == nullptr)
        return;

    // Automatic redirection still shows the window on screen. It lasts as
    // long as this connection, which is why the capture keeps its own open.
    int eventBase = 0, errorBase = 0, major = 0, minor = 2;
    if (XCompositeQueryExtension (connection, &eventBase, &errorBase)
        && XCompositeQueryVersion (connection, &major, &minor) != 0 && (major > 0 || minor >= 2))
    {
        XCompositeRedirectWindow (connection, (Window) window, CompositeRedirectAutomatic);
        XSync (connection, False);
        redirected = true;
    }
}

X11WindowCapture::~X11WindowCapture()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

bool X11WindowCapture::grab (int& width, int& height, std::vector<uint32_t>& pixels, std::string& error)
{
    auto* connection = static_cast<Display*> (display);
    if (connection == nullptr)
    {
        error = "cannot open the X display";
        return false;
    }

    XWindowAttributes attributes {};
    if (XGetWindowAttributes (connection, (Window) window, &attributes) == 0 || attributes.visual == nullptr)
    {
        error = "cannot read the window's pixels";
        return false;
    }

    // Each map or resize gives the window new storage, so it is named afresh
    // for every read. Without the extension the screen is read instead.
    const Pixmap storage = redirected ? XCompositeNameWindowPixmap (connection, (Window) window) : 0;
    XSync (connection, False);
    XImage* image = XGetImage (connection, storage != 0 ? storage : (Drawable) window, 0, 0,
                               (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);
    if (storage != 0)
        XFreePixmap (connection, storage);

    if (image == nullptr)
    {
        error = "cannot read the window's pixels";
        return false;
    }

    // A pixmap's image carries no colour masks: they are the window's visual's.
    const auto* visual = attributes.visual;
    width = attributes.width;
    height = attributes.height;
    pixels.resize ((size_t) width * (size_t) height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            pixels[(size_t) y * (size_t) width + (size_t) x] = 0xff000000u | (channel (pixel, visual->red_mask) << 16)
                                                               | (channel (pixel, visual->green_mask) << 8)
                                                               | channel (pixel, visual->blue_mask);
        }

    XDestroyImage (image);
    return true;
}
} // namespace karvel::render
