#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace karvel
{
/** What the desktop publishes about its scale, each part absent when it
    publishes none. */
struct DesktopScaleSettings
{
    std::optional<float> gdkScale;    ///< the GDK_SCALE variable
    std::optional<int> windowScaling; ///< the XSETTINGS Gdk/WindowScalingFactor
    std::optional<float> resourceDpi; ///< Xft.dpi in the X resource database
};

/** The scale the desktop asks windows to draw at: GDK_SCALE when set, else the
    larger of the window scaling factor and Xft.dpi / 96 (a desktop scaled by
    2 publishes both; one at 150 % only the dots per inch). Absent when the
    desktop publishes nothing usable. */
std::optional<float> desktopScaleFrom (const DesktopScaleSettings&);

/** The integer scale a GTK 3 program applies to its own windows: GDK_SCALE
    when set, else the window scaling factor; 1 when neither is published. */
int toolkitWindowScale (const DesktopScaleSettings&);

/** GDK_SCALE as GTK reads it: a positive whole number, else absent. */
std::optional<float> gdkScaleFromVariable (const char* value);

/** Xft.dpi from the text of the X resource database (RESOURCE_MANAGER). */
std::optional<float> dpiFromResources (const std::string& resources);

/** An integer setting from the XSETTINGS property's bytes, by its name. */
std::optional<int> integerFromXSettings (const unsigned char* data, size_t size, const std::string& name);

/** What a wrapper knows of the host window a plug-in window opens in. */
struct HostWindowTraits
{
    /** The host passed a display scale of its own (even 1): the desktop's is
        not consulted. */
    bool passesScale = false;
    /** The host reads and sets the window's size in logical units this many
        pixels wide (a GTK 3 host on a scaled desktop); 1 when in pixels. */
    int unitScale = 1;
};

/** While one lives, a window opened on its thread belongs to a host with
    these traits. Wrappers that cannot tell leave it out. */
class ScopedHostWindow
{
public:
    explicit ScopedHostWindow (HostWindowTraits);
    ~ScopedHostWindow();
    ScopedHostWindow (const ScopedHostWindow&) = delete;
    ScopedHostWindow& operator= (const ScopedHostWindow&) = delete;

    static HostWindowTraits current();

private:
    HostWindowTraits previous;
};

/** Gives an X window's size in an embedding host's units as the size it
    wants (its WM_NORMAL_HINTS), where such a host reads it. */
void announceWindowSize (unsigned long window, int width, int height);

/** The desktop's scale for a window opening now, when above 1 and the host
    passes none of its own. */
std::optional<float> desktopScaleForNewWindow();

/** Reads the settings from the running desktop (Linux: the environment and the
    X display; elsewhere nothing, as the system scales windows itself). */
DesktopScaleSettings currentDesktopScaleSettings();
} // namespace karvel
