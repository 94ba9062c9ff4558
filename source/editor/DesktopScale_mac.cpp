#include "editor/DesktopScale.h"

namespace karvel
{
// macOS scales every window by the display's backing scale itself.
DesktopScaleSettings currentDesktopScaleSettings()
{
    return {};
}

void announceWindowSize (unsigned long, int, int) {}
} // namespace karvel
