/*
 * Checks and reads the packed film-strip layout described with the class. parse validates the
 * whole header and table once, so base and patch can later point into the same bytes without
 * further checks. The pack keeps only a pointer to the bytes and the header's values.
 */
#include "editor/FilmStripPack.h"

#include <algorithm>

namespace karvel
{
namespace
{
constexpr std::size_t headerSize = 24;
constexpr std::size_t entrySize = 24;
// Far beyond any knob, and small enough that no sum below overflows.
constexpr std::uint32_t largest = 1u << 16;

std::uint32_t readWord (const unsigned char* p) noexcept
{
    // Little-endian, whatever the host's own byte order.
    return std::uint32_t (p[0]) | std::uint32_t (p[1]) << 8 | std::uint32_t (p[2]) << 16 | std::uint32_t (p[3]) << 24;
}

// A PNG's place is good when it lies wholly inside the pack; lengths are
// compared by subtraction so that no offset plus length can wrap around.
bool inside (std::uint32_t offset, std::uint32_t length, std::size_t size) noexcept
{
    // Example: offset 10 with length 5 in a 12-byte pack fails, as 5 > 2; offset 13 fails at once.
    return offset <= size && length <= size - offset;
}
} // namespace

std::optional<FilmStripPack> FilmStripPack::parse (const void* data, std::size_t size) noexcept
{
    const auto* p = static_cast<const unsigned char*> (data);
    // Checks the magic, and that the whole 24-byte header is present, before any word is read.
    if (p == nullptr || size < headerSize || p[0] != 'K' || p[1] != 'F' || p[2] != 'S' || p[3] != 'P')
        return std::nullopt;

    const auto width = readWord (p + 4), height = readWord (p + 8), count = readWord (p + 12);
    const auto baseOffset = readWord (p + 16), baseLength = readWord (p + 20);
    if (width == 0 || height == 0 || count == 0 || width > largest || height > largest || count > largest)
        return std::nullopt;
    // Dividing instead of multiplying count by 24 keeps this check free of overflow: a 100-byte
    // pack holds at most (100 − 24) / 24 = 3 entries.
    if ((size - headerSize) / entrySize < count)
        return std::nullopt;
    if (baseLength == 0 || ! inside (baseOffset, baseLength, size))
        return std::nullopt;

    for (std::uint32_t k = 0; k < count; ++k)
    {
        const auto* entry = p + headerSize + k * entrySize;
        const auto x = readWord (entry), y = readWord (entry + 4);
        const auto w = readWord (entry + 8), h = readWord (entry + 12);
        const auto offset = readWord (entry + 16), length = readWord (entry + 20);
        // Tested by subtraction as well, so x may equal the frame width only when w is 0, and y
        // may equal the height only when h is 0.
        if (x > width || y > height || w > width - x || h > height - y)
            return std::nullopt;
        const bool empty = w == 0 || h == 0;
        // An empty rectangle must have no PNG, and a non-empty one must have a PNG that lies
        // inside the bytes.
        if (empty != (length == 0) || ! inside (offset, length, size))
            return std::nullopt;
    }

    FilmStripPack pack;
    pack.bytes = p;
    pack.width = int (width);
    pack.height = int (height);
    pack.count = int (count);
    pack.basePng = { p + baseOffset, baseLength };
    return pack;
}

FilmStripPack::Patch FilmStripPack::patch (int frame) const noexcept
{
    // After parse, count is at least 1, so the clamp range is never empty: frame 70 of a 65-frame
    // strip gives patch 64, and −1 gives patch 0.
    const auto k = std::size_t (std::clamp (frame, 0, count - 1));
    const auto* entry = bytes + headerSize + k * entrySize;
    Patch result;
    result.x = int (readWord (entry));
    result.y = int (readWord (entry + 4));
    result.width = int (readWord (entry + 8));
    result.height = int (readWord (entry + 12));
    const auto length = readWord (entry + 20);
    // A frame equal to the base returns a Patch whose png keeps size 0.
    if (length != 0)
        result.png = { bytes + readWord (entry + 16), length };
    return result;
}
} // namespace karvel
