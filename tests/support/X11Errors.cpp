// A host keeps X errors from ending its process; the plug-in's code expects
// that (under a bare X server without a window manager some atoms are missing).
#include <X11/Xlib.h>

namespace karvel::testing
{
static int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}

void tolerateX11Errors()
{
    XSetErrorHandler (ignoreError);
}
} // namespace karvel::testing
