/*
 * Checks the parser of a film-strip pack: one base PNG covering the whole frame plus, for each
 * frame, a rectangle and a PNG patch drawn over the base at that spot. The embedded packs must
 * parse into 65 frames whose patches lie inside the frame and inside the pack's bytes. Each 1x
 * base with its patch must reproduce its film strip's frame pixel for pixel. Truncated copies of
 * one pack, and copies with single little-endian words overwritten in the header or the 24-byte
 * frame entries, must be rejected.
 */
#include <gtest/gtest.h>

#include "editor/Artwork.h"
#include "editor/FilmStripPack.h"

#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <vector>

using karvel::FilmStripPack;

namespace
{
// One embedded pack with the frame size it must report; strip is set only for the 1x packs, which
// the compositing test checks against.
struct EmbeddedPack
{
    const char* name;
    const unsigned char* data;
    int size;
    int frameWidth, frameHeight;
    const unsigned char* strip; // the 1x film strip the pack stands for, or none
    int stripSize;
};

// Each 2x pack is twice its 1x frame in each direction, e.g. snap 156x159 and 312x318; with no
// strip they are skipped when compositing.
const EmbeddedPack embeddedPacks[] = {
    { "amount", knobAmountPack, knobAmountPackSize, 289, 283, temp1, temp1Size },
    { "snap", knobSnapPack, knobSnapPackSize, 156, 159, temp5, temp5Size },
    { "output", knobOutputPack, knobOutputPackSize, 164, 163, temp3, temp3Size },
    { "amount 2x", knobAmountPack2x, knobAmountPack2xSize, 578, 566, nullptr, 0 },
    { "snap 2x", knobSnapPack2x, knobSnapPack2xSize, 312, 318, nullptr, 0 },
    { "output 2x", knobOutputPack2x, knobOutputPack2xSize, 328, 326, nullptr, 0 },
};

juce::Image decode (FilmStripPack::Bytes png)
{
    return juce::ImageFileFormat::loadFrom (png.data, png.size);
}

std::vector<unsigned char> copyOf (const EmbeddedPack& pack)
{
    return { pack.data, pack.data + pack.size };
}

// Writes value low byte first into bytes at to at + 3, e.g. 66 becomes 42 00 00 00 in hex.
void putWord (std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t (i)] = static_cast<unsigned char> (value >> (8 * i));
}

// The damaged packs are vectors built by copying, which allocate exactly their
// size, so a read past the end is a read past an allocation (reported under
// the address sanitizer).
bool parses (const std::vector<unsigned char>& bytes)
{
    return FilmStripPack::parse (bytes.data(), bytes.size()).has_value();
}
} // namespace

TEST (FilmStripPack, EmbeddedPacksHold65FramesWhosePatchesLieInsideTheFrame)
{
    for (const auto& embedded : embeddedPacks)
    {
        SCOPED_TRACE (embedded.name);
        const auto pack = FilmStripPack::parse (embedded.data, std::size_t (embedded.size));
        ASSERT_TRUE (pack.has_value());
        EXPECT_EQ (pack->frameCount(), 65);
        EXPECT_EQ (pack->frameWidth(), embedded.frameWidth);
        EXPECT_EQ (pack->frameHeight(), embedded.frameHeight);

        const auto base = decode (pack->base());
        ASSERT_TRUE (base.isValid());
        EXPECT_EQ (base.getBounds(), juce::Rectangle<int> (embedded.frameWidth, embedded.frameHeight));

        for (int k = 0; k < pack->frameCount(); ++k)
        {
            const auto patch = pack->patch (k);
            const juce::Rectangle<int> area (patch.x, patch.y, patch.width, patch.height);
            // Every frame shows the pointer, so no patch is empty.
            ASSERT_FALSE (area.isEmpty()) << "frame " << k;
            EXPECT_TRUE (base.getBounds().contains (area)) << "frame " << k;
            EXPECT_GE (patch.png.data, embedded.data);
            EXPECT_LE (patch.png.data + patch.png.size, embedded.data + embedded.size);
            EXPECT_EQ (decode (patch.png).getBounds(), area.withZeroOrigin()) << "frame " << k;
        }
        // Indices outside 0..64 clamp to the nearest frame instead of failing.
        EXPECT_EQ (pack->patch (-1).png.data, pack->patch (0).png.data);
        EXPECT_EQ (pack->patch (65).png.data, pack->patch (64).png.data);
    }
}

TEST (FilmStripPack, BaseWithPatchIsTheFilmStripsFrameAt1x)
{
    for (const auto& embedded : embeddedPacks)
    {
        if (embedded.strip == nullptr)
            continue;
        SCOPED_TRACE (embedded.name);
        const auto pack = FilmStripPack::parse (embedded.data, std::size_t (embedded.size));
        ASSERT_TRUE (pack.has_value());
        const auto strip = juce::ImageFileFormat::loadFrom (embedded.strip, std::size_t (embedded.stripSize));
        const auto base = decode (pack->base());
        const int w = pack->frameWidth(), h = pack->frameHeight();
        ASSERT_EQ (strip.getHeight(), h * pack->frameCount());

        const juce::Image::BitmapData stripPixels (strip, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData basePixels (base, juce::Image::BitmapData::readOnly);
        for (int k = 0; k < pack->frameCount(); ++k)
        {
            const auto patch = pack->patch (k);
            const auto patchImage = decode (patch.png);
            const juce::Image::BitmapData patchPixels (patchImage, juce::Image::BitmapData::readOnly);
            const juce::Rectangle<int> area (patch.x, patch.y, patch.width, patch.height);
            int differing = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    // Composes frame k: inside the patch rectangle the patch pixel, shifted by the
                    // patch origin, elsewhere the base; the strip holds frame k in rows k*h to
                    // k*h+h-1.
                    const auto drawn = area.contains (x, y) ? patchPixels.getPixelColour (x - patch.x, y - patch.y)
                                                            : basePixels.getPixelColour (x, y);
                    differing += drawn.getARGB() != stripPixels.getPixelColour (x, k * h + y).getARGB();
                }
            EXPECT_EQ (differing, 0) << "frame " << k;
        }
    }
}

TEST (FilmStripPack, RejectsTruncatedOrCorruptPacks)
{
    const auto& snap = embeddedPacks[1];
    const auto intact = copyOf (snap);
    ASSERT_TRUE (parses (intact));
    // A 24-byte header plus one 24-byte entry for each of the 65 frames.
    const std::size_t table = 24 + 24 * 65;

    struct Damage
    {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Damage> damages;
    // Lengths 0, 3 and 23 end inside the header, table - 1 inside the last entry, and size - 1 one
    // byte short of the whole pack.
    for (std::size_t length : { std::size_t (0), std::size_t (3), std::size_t (23), table - 1, intact.size() - 1 })
        damages.push_back ({ "truncated", { intact.begin(), intact.begin() + std::ptrdiff_t (length) } });

    auto corrupt = [&] (const char* what, std::size_t at, std::uint32_t value) {
        auto bytes = intact;
        putWord (bytes, at, value);
        damages.push_back ({ what, bytes });
    };
    corrupt ("bad magic", 0, 0x50534658);
    corrupt ("no frames", 12, 0);
    // The frame count is the word at byte 12; 66 asks for one entry more than the table holds.
    corrupt ("more frames than the table holds", 12, 66);
    corrupt ("frame count near 2^32", 12, 0xFFFFFFFF);
    corrupt ("base beyond the end", 16, std::uint32_t (intact.size()));
    corrupt ("base offset + length wraps", 16, 0xFFFFFFF0);
    // Entry k starts at 24 + 24 * k; bytes 0, 8 and 12 of an entry are written as x, width and
    // height, bytes 16 and 20 as its PNG's offset and length. Snap's frame is 156 wide, so x = 156
    // starts the patch at the right edge and width 157 exceeds the frame.
    corrupt ("patch right of the frame", 24 + 24 * 10, 156);
    corrupt ("patch wider than the frame", 24 + 24 * 10 + 8, 157);
    corrupt ("patch taller than the frame, wrapping", 24 + 24 * 10 + 12, 0xFFFFFFFF);
    corrupt ("patch PNG offset beyond the end", 24 + 24 * 64 + 16, std::uint32_t (intact.size()));
    corrupt ("patch PNG length beyond the end", 24 + 24 * 64 + 20, std::uint32_t (intact.size()));
    // A zero width with a PNG still attached must fail, as the first test requires no empty patch.
    corrupt ("empty rectangle with a PNG", 24 + 24 * 10 + 8, 0);

    for (const auto& damage : damages)
        EXPECT_FALSE (parses (damage.bytes)) << damage.what << ", " << damage.bytes.size() << " bytes";
}
