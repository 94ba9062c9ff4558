/*
 * Tests how desktop scale settings are parsed and combined. integerFromXSettings reads a named
 * integer from an XSETTINGS property built here in either byte order, dpiFromResources reads
 * Xft.dpi from resource text, and gdkScaleFromVariable accepts only whole GDK_SCALE values.
 * desktopScaleFrom and toolkitWindowScale combine the three into a scale and an integer toolkit
 * scale. XSettingsBlob appends each setting and rewrites the count field after each one, so its
 * bytes form a complete property after any chain of calls.
 */
#include <gtest/gtest.h>

#include "editor/DesktopScale.h"

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using karvel::DesktopScaleSettings;

/** The XSETTINGS property's bytes in either byte order. */
class XSettingsBlob
{
public:
    // The header is a byte-order byte, three zero bytes, a serial and the setting count. The count
    // starts at offset 8, where header() rewrites it.
    explicit XSettingsBlob (bool bigEndian) : big (bigEndian)
    {
        bytes = { (uint8_t) (big ? 'B' : 'l'), 0, 0, 0 };
        put32 (7); // serial
        put32 (0); // count, filled in as settings are added
    }

    // An integer setting is the shared header followed by its 32-bit value in the blob's byte
    // order.
    XSettingsBlob& integer (const std::string& name, int32_t value)
    {
        header (0, name);
        put32 ((uint32_t) value);
        return *this;
    }

    // A string setting adds its 32-bit length, its bytes and zero padding up to a multiple of
    // four.
    XSettingsBlob& string (const std::string& name, const std::string& value)
    {
        header (1, name);
        put32 ((uint32_t) value.size());
        bytes.insert (bytes.end(), value.begin(), value.end());
        pad();
        return *this;
    }

    // The eight colour bytes are filler; only integers are looked up, so this setting is one to
    // step over.
    XSettingsBlob& colour (const std::string& name)
    {
        header (2, name);
        for (int i = 0; i < 8; ++i)
            bytes.push_back (0xEE);
        return *this;
    }

    std::vector<uint8_t> bytes;

private:
    // Writes the type, a zero byte, the 16-bit name length, the name padded to four bytes and the
    // setting's serial, then rewrites the count at offset 8. For example, after three settings a
    // little-endian blob holds 03 00 00 00 there.
    void header (uint8_t type, const std::string& name)
    {
        bytes.push_back (type);
        bytes.push_back (0);
        const auto length = (uint16_t) name.size();
        if (big)
            bytes.insert (bytes.end(), { (uint8_t) (length >> 8), (uint8_t) length });
        else
            bytes.insert (bytes.end(), { (uint8_t) length, (uint8_t) (length >> 8) });
        bytes.insert (bytes.end(), name.begin(), name.end());
        pad();
        put32 (3); // the setting's own serial
        ++count;
        const auto at = bytes.begin() + 8;
        for (int i = 0; i < 4; ++i)
            at[i] = (uint8_t) (count >> (big ? 24 - 8 * i : 8 * i));
    }

    void put32 (uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back ((uint8_t) (value >> (big ? 24 - 8 * i : 8 * i)));
    }

    void pad()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back (0);
    }

    bool big;
    uint32_t count = 0;
};

// Settings of all three types come before and after the wanted one, in both byte orders. A name
// that is only a prefix of a present name finds nothing.
TEST (DesktopScale, FindsTheWindowScalingFactorAmongOtherSettings)
{
    for (const auto big : { false, true })
    {
        const auto blob = XSettingsBlob (big)
                              .string ("Net/ThemeName", "Adwaita")
                              .colour ("Gtk/Color")
                              .integer ("Gdk/UnscaledDPI", 98304)
                              .integer ("Gdk/WindowScalingFactor", 2)
                              .integer ("Xft/DPI", 196608)
                              .bytes;
        EXPECT_EQ (karvel::integerFromXSettings (blob.data(), blob.size(), "Gdk/WindowScalingFactor"), 2)
            << (big ? "big-endian" : "little-endian");
        EXPECT_EQ (karvel::integerFromXSettings (blob.data(), blob.size(), "Xft/DPI"), 196608);
        EXPECT_EQ (karvel::integerFromXSettings (blob.data(), blob.size(), "Gdk/Window"), std::nullopt);
    }
}

TEST (DesktopScale, RefusesXSettingsThatEndTooSoon)
{
    // Every proper prefix, from zero bytes up to one byte short, must give nothing. The longest
    // cut drops only the integer's last byte.
    const auto blob =
        XSettingsBlob (false).string ("Net/ThemeName", "Adwaita").integer ("Gdk/WindowScalingFactor", 2).bytes;
    // Cut anywhere short of the whole integer: nothing, and no read past the end.
    for (size_t size = 0; size < blob.size(); ++size)
    {
        const std::vector<uint8_t> cut (blob.begin(), blob.begin() + (std::ptrdiff_t) size);
        EXPECT_EQ (karvel::integerFromXSettings (cut.data(), cut.size(), "Gdk/WindowScalingFactor"), std::nullopt)
            << size << " bytes";
    }
}

TEST (DesktopScale, ReadsXftDpiFromTheResourceDatabase)
{
    // Each line is a name, a colon and a value after a tab or a space. A longer name, a
    // non-number, zero or empty text give nothing.
    const struct
    {
        const char* resources;
        std::optional<float> dpi;
    } cases[] = {
        { "Xft.dpi:\t192\n", 192.0f },
        { "Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144.0f },
        { "Xft.dpi: 120", 120.0f },
        { "Xft.dpi:\t96\nXft.dpi:\t192\n", 192.0f }, // the last entry wins
        { "Xft.dpis:\t192\nXft.antialias:\t1\n", std::nullopt },
        { "Xft.dpi:\tlarge\n", std::nullopt },
        { "Xft.dpi:\t0\n", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (karvel::dpiFromResources (c.resources), c.dpi) << c.resources;
}

// Only whole numbers of at least 1 are taken. A null pointer, as getenv gives for an unset
// variable, is refused like an empty string.
TEST (DesktopScale, TakesGdkScaleOnlyAsAWholeNumber)
{
    EXPECT_EQ (karvel::gdkScaleFromVariable ("2"), 2.0f);
    EXPECT_EQ (karvel::gdkScaleFromVariable ("1"), 1.0f);
    for (const auto* refused : { "", "0", "-2", "1.5", "2x", "x" })
        EXPECT_EQ (karvel::gdkScaleFromVariable (refused), std::nullopt) << refused;
    EXPECT_EQ (karvel::gdkScaleFromVariable (nullptr), std::nullopt);
}

// GDK_SCALE overrides the rest; a desktop at 200 % publishes both a window
// scaling factor of 2 and 192 dots per inch, which is 2, not 4; one at 150 %
// only 144 dots per inch.
TEST (DesktopScale, CombinesWhatTheDesktopPublishes)
{
    // Each case lists GDK_SCALE, the window scaling factor and the dots per inch, then the
    // expected scale and toolkit scale. The toolkit scale comes from GDK_SCALE or the scaling
    // factor and is 1 with dpi alone. For example, 144 dpi gives scale 1.5, from 144 / 96, but
    // toolkit scale 1, while scaling 2 with 96 dpi still gives 2.
    const struct
    {
        const char* name;
        DesktopScaleSettings settings;
        std::optional<float> scale;
        int toolkitScale;
    } cases[] = {
        { "nothing", {}, std::nullopt, 1 },
        { "dpi 192", { std::nullopt, std::nullopt, 192.0f }, 2.0f, 1 },
        { "dpi 144", { std::nullopt, std::nullopt, 144.0f }, 1.5f, 1 },
        { "scaling 2 and dpi 192", { std::nullopt, 2, 192.0f }, 2.0f, 2 },
        { "scaling 2 and dpi 96", { std::nullopt, 2, 96.0f }, 2.0f, 2 },
        { "scaling 1 and dpi 144", { std::nullopt, 1, 144.0f }, 1.5f, 1 },
        { "GDK_SCALE 2 over dpi 96", { 2.0f, std::nullopt, 96.0f }, 2.0f, 2 },
        { "GDK_SCALE 1 over scaling 2 and dpi 192", { 1.0f, 2, 192.0f }, 1.0f, 1 },
        { "GDK_SCALE 3 over scaling 2", { 3.0f, 2, std::nullopt }, 3.0f, 3 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (karvel::desktopScaleFrom (c.settings), c.scale) << c.name;
        EXPECT_EQ (karvel::toolkitWindowScale (c.settings), c.toolkitScale) << c.name;
    }
}
} // namespace
