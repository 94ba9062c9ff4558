/*
 * Works out the scale a new plug-in window should draw at, from what the desktop publishes.
 * Parsers turn the GDK_SCALE text, the X resource database text and the XSETTINGS property bytes
 * into a DesktopScaleSettings. desktopScaleFrom and toolkitWindowScale then reduce those settings
 * to one number. A thread-local HostWindowTraits, set by a ScopedHostWindow for as long as it
 * lives, tells desktopScaleForNewWindow whether the host passes its own scale; if it does, the
 * desktop's is not used.
 */
#include "editor/DesktopScale.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace karvel
{
namespace
{
constexpr float standardDpi = 96.0f;

uint32_t read32 (const unsigned char* bytes, bool bigEndian)
{
    // XSETTINGS data may come in either byte order; the flag picks which byte is most significant.
    return bigEndian ? (uint32_t) bytes[0] << 24 | (uint32_t) bytes[1] << 16 | (uint32_t) bytes[2] << 8 | bytes[3]
                     : (uint32_t) bytes[3] << 24 | (uint32_t) bytes[2] << 16 | (uint32_t) bytes[1] << 8 | bytes[0];
}

uint16_t read16 (const unsigned char* bytes, bool bigEndian)
{
    return bigEndian ? (uint16_t) (bytes[0] << 8 | bytes[1]) : (uint16_t) (bytes[1] << 8 | bytes[0]);
}

size_t paddedTo4 (size_t length)
{
    // Rounds up to a multiple of 4: 0 stays 0, 5 becomes 8 and 8 stays 8.
    return (length + 3) & ~(size_t) 3;
}

// Thread-local, so a window opened on one thread never sees traits set on another. The defaults
// mean the host passes no scale and sizes in pixels.
thread_local HostWindowTraits hostWindow;
} // namespace

// Saves the traits in force, so nested scopes restore them in reverse order.
ScopedHostWindow::ScopedHostWindow (HostWindowTraits traits) : previous (hostWindow)
{
    hostWindow = traits;
}

ScopedHostWindow::~ScopedHostWindow()
{
    hostWindow = previous;
}

HostWindowTraits ScopedHostWindow::current()
{
    return hostWindow;
}

std::optional<float> desktopScaleForNewWindow()
{
    // A host scale, even 1, wins outright, and the desktop settings are then not read at all.
    if (hostWindow.passesScale)
        return {};
    const auto scale = desktopScaleFrom (currentDesktopScaleSettings());
    // A scale of 1 or less is reported as none, so the editor leaves the framework's scale as it
    // is.
    if (! scale.has_value() || *scale <= 1.0f)
        return {};
    return scale;
}

std::optional<float> desktopScaleFrom (const DesktopScaleSettings& settings)
{
    if (settings.gdkScale.has_value())
        return settings.gdkScale;

    std::optional<float> scale;
    if (settings.windowScaling.has_value() && *settings.windowScaling > 0)
        scale = (float) *settings.windowScaling;
    if (settings.resourceDpi.has_value() && *settings.resourceDpi > 0.0f)
        scale = std::max (scale.value_or (0.0f), *settings.resourceDpi / standardDpi);
    return scale;
}

int toolkitWindowScale (const DesktopScaleSettings& settings)
{
    if (settings.gdkScale.has_value())
        return (int) *settings.gdkScale;
    if (settings.windowScaling.has_value() && *settings.windowScaling > 0)
        return *settings.windowScaling;
    return 1;
}

std::optional<float> gdkScaleFromVariable (const char* value)
{
    if (value == nullptr || *value == 0)
        return {};
    char* end = nullptr;
    const auto scale = std::strtol (value, &end, 10);
    // Rejects trailing text such as "2x" or "1.5", and any number outside 1 to 8.
    if (*end != 0 || scale < 1 || scale > 8)
        return {};
    return (float) scale;
}

std::optional<float> dpiFromResources (const std::string& resources)
{
    // One "name:\tvalue" per line; the last entry for a name wins, as in Xlib.
    std::optional<float> dpi;
    size_t start = 0;
    while (start < resources.size())
    {
        auto end = resources.find ('\n', start);
        if (end == std::string::npos)
            end = resources.size();
        const auto line = resources.substr (start, end - start);
        // A last line without a newline is still read; start then passes the end and the loop
        // stops.
        start = end + 1;

        const auto colon = line.find (':');
        if (colon == std::string::npos)
            continue;
        auto name = line.substr (0, colon);
        // Spaces and tabs are removed from the name only, so " Xft.dpi :" still matches; strtof
        // skips the value's leading blanks itself.
        name.erase (std::remove_if (name.begin(), name.end(), [] (char c) { return c == ' ' || c == '\t'; }),
                    name.end());
        if (name != "Xft.dpi" && name != "*dpi")
            continue;
        const auto value = line.substr (colon + 1);
        char* parsedEnd = nullptr;
        const auto number = std::strtof (value.c_str(), &parsedEnd);
        // A value that does not parse, or falls outside 0 to 10000, is skipped and leaves any
        // earlier value in place. "Xft.dpi:\t144" gives 144.
        if (parsedEnd != value.c_str() && number > 0.0f && number < 10000.0f)
            dpi = number;
    }
    return dpi;
}

std::optional<int> integerFromXSettings (const unsigned char* data, size_t size, const std::string& name)
{
    // The XSETTINGS layout: byte order, 3 unused, serial, count, then each
    // setting: type, unused, name length, the name padded to 4, its serial
    // and its value (an integer, a string or a colour).
    if (data == nullptr || size < 12)
        return {};
    // Any first byte other than 'B' is read as little-endian.
    const auto bigEndian = data[0] == 'B';
    // The count is not trusted: each step below checks the offset against size before it reads.
    const auto count = read32 (data + 8, bigEndian);
    size_t at = 12;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (at + 4 > size)
            return {};
        const auto type = data[at];
        const auto nameLength = (size_t) read16 (data + at + 2, bigEndian);
        const auto nameAt = at + 4;
        // Skips the padded name and its 4-byte serial. For "Gdk/WindowScalingFactor", 23 bytes
        // long, at lands 4 + 24 + 4 bytes past the entry's start, on the value.
        at = nameAt + paddedTo4 (nameLength) + 4;
        if (at > size)
            return {};
        const auto matches = nameLength == name.size() && std::memcmp (data + nameAt, name.data(), nameLength) == 0;

        switch (type)
        {
            case 0: // integer
                if (at + 4 > size)
                    return {};
                if (matches)
                    return (int) (int32_t) read32 (data + at, bigEndian);
                at += 4;
                break;
            case 1: // string
                if (at + 4 > size)
                    return {};
                // A string value is a 4-byte length followed by the text, padded to 4.
                at += 4 + paddedTo4 (read32 (data + at, bigEndian));
                break;
            case 2: // colour
                // A colour's value is skipped as 8 bytes.
                at += 8;
                break;
            default:
                // With an unknown type the value's length is unknown, so no later setting can be
                // reached and the search gives up.
                return {};
        }
    }
    // No setting had that name.
    return {};
}
} // namespace karvel
