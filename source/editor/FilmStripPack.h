#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// A knob's film strip as one base image and one small patch per frame, so the
// window decodes the base once and only the patch of the frame it draws.
//
// Layout, all integers unsigned 32-bit little-endian (written by
// tools/artwork/filmstrippack.py):
//
//     offset  size      field
//     0       4         magic "KFSP"
//     4       4         frame width in pixels
//     8       4         frame height in pixels
//     12      4         frame count N
//     16      4         base PNG: byte offset from the start of the pack
//     20      4         base PNG: length in bytes
//     24      24 * N    per frame k: x, y, w, h of its patch in the frame,
//                       then the patch PNG's byte offset and length
//     ...               the base PNG, then the patch PNGs in frame order
//
// The base is an opaque PNG of the frame's size, each patch an opaque PNG of
// exactly w x h pixels. Frame k is the base with its patch copied at (x, y).
// A frame equal to the base has an empty rectangle and no PNG.
namespace karvel
{
class FilmStripPack
{
public:
    // Bytes inside the pack: a complete PNG file, or nothing (size 0).
    struct Bytes
    {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
    };

    // Where frame k differs from the base, and the PNG of that rectangle.
    struct Patch
    {
        int x = 0, y = 0, width = 0, height = 0;
        Bytes png;
    };

    /** The pack over these bytes, or nothing when they are not a whole,
        consistent pack: a bad magic, a header or table cut short, a
        rectangle outside the frame or a PNG outside the bytes. The bytes must
        outlive the result; nothing is copied. */
    static std::optional<FilmStripPack> parse (const void* data, std::size_t size) noexcept;

    int frameWidth() const noexcept { return width; }
    int frameHeight() const noexcept { return height; }
    int frameCount() const noexcept { return count; }

    /** The knob without its pointer, a PNG of frameWidth() x frameHeight(). */
    Bytes base() const noexcept { return basePng; }

    /** Frame k's patch; k outside 0 .. frameCount() - 1 is clamped. */
    Patch patch (int frame) const noexcept;

private:
    FilmStripPack() = default;

    const unsigned char* bytes = nullptr;
    int width = 0, height = 0, count = 0;
    Bytes basePng;
};
} // namespace karvel
