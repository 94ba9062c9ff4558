// The desktop's scale as X desktops publish it. libX11 is opened here rather
// than linked, as the framework opens it: the bundles link no X library.
#include "editor/DesktopScale.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace karvel
{
namespace
{
class X11Functions
{
public:
    X11Functions() : library (dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL))
    {
        if (library == nullptr)
            return;
        load (openDisplay, "XOpenDisplay");
        load (closeDisplay, "XCloseDisplay");
        load (rootWindow, "XRootWindow");
        load (internAtom, "XInternAtom");
        load (selectionOwner, "XGetSelectionOwner");
        load (windowProperty, "XGetWindowProperty");
        load (release, "XFree");
        load (setNormalHints, "XSetWMNormalHints");
    }

    ~X11Functions()
    {
        if (library != nullptr)
            dlclose (library);
    }

    X11Functions (const X11Functions&) = delete;
    X11Functions& operator= (const X11Functions&) = delete;

    bool loaded() const
    {
        return openDisplay != nullptr && closeDisplay != nullptr && rootWindow != nullptr && internAtom != nullptr
               && selectionOwner != nullptr && windowProperty != nullptr && release != nullptr
               && setNormalHints != nullptr;
    }

    /** A property's bytes (8-bit format), or an empty string. */
    std::string property (Display* display, Window window, Atom name, Atom type) const
    {
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::string bytes;
        if (windowProperty (display, window, name, 0, 1 << 20, False, type, &actualType, &actualFormat, &items,
                            &remaining, &data)
                == Success
            && data != nullptr && actualFormat == 8)
            bytes.assign (reinterpret_cast<const char*> (data), items);
        if (data != nullptr)
            release (data);
        return bytes;
    }

    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    Window (*rootWindow) (Display*, int) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    Window (*selectionOwner) (Display*, Atom) = nullptr;
    int (*windowProperty) (Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*,
                           unsigned char**) = nullptr;
    int (*release) (void*) = nullptr;
    void (*setNormalHints) (Display*, Window, XSizeHints*) = nullptr;

private:
    template <typename Function>
    void load (Function& function, const char* name)
    {
        function = reinterpret_cast<Function> (dlsym (library, name));
    }

    void* library;
};
} // namespace

DesktopScaleSettings currentDesktopScaleSettings()
{
    DesktopScaleSettings settings;
    settings.gdkScale = gdkScaleFromVariable (std::getenv ("GDK_SCALE"));

    const X11Functions x11;
    if (! x11.loaded())
        return settings;
    auto* display = x11.openDisplay (nullptr);
    if (display == nullptr)
        return settings;

    const auto screen = DefaultScreen (display);
    const auto root = x11.rootWindow (display, screen);
    settings.resourceDpi =
        dpiFromResources (x11.property (display, root, x11.internAtom (display, "RESOURCE_MANAGER", False), XA_STRING));

    // The settings live on a window of the settings daemon's, found as the
    // owner of the screen's XSETTINGS selection.
    const auto selection = "_XSETTINGS_S" + std::to_string (screen);
    const auto owner = x11.selectionOwner (display, x11.internAtom (display, selection.c_str(), False));
    if (owner != None)
    {
        const auto settingsAtom = x11.internAtom (display, "_XSETTINGS_SETTINGS", False);
        const auto bytes = x11.property (display, owner, settingsAtom, settingsAtom);
        settings.windowScaling = integerFromXSettings (reinterpret_cast<const unsigned char*> (bytes.data()),
                                                       bytes.size(), "Gdk/WindowScalingFactor");
    }

    x11.closeDisplay (display);
    return settings;
}

void announceWindowSize (unsigned long window, int width, int height)
{
    const X11Functions x11;
    if (! x11.loaded() || window == 0)
        return;
    auto* display = x11.openDisplay (nullptr);
    if (display == nullptr)
        return;
    // The size as the user's choice and as the base: hosts take either as the
    // size a child window wants. No limits: the host sizes the window in its
    // units and the window puts itself back to its pixels.
    XSizeHints hints {};
    hints.flags = USSize | PBaseSize;
    hints.width = hints.base_width = width;
    hints.height = hints.base_height = height;
    x11.setNormalHints (display, (Window) window, &hints);
    x11.closeDisplay (display);
}
} // namespace karvel
