#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

#include "editor/FilmStripPack.h"

namespace karvel
{
/** A knob's film strip at both pixel densities, drawn from its packs: each
    density's base is decoded the first time that density is drawn, and a
    frame is put together from the base and its small patch only when the
    frame shown changes. No other frame is ever decoded. */
class FilmStripFrames
{
public:
    FilmStripFrames (const unsigned char* pack, int packSize, const unsigned char* pack2x, int pack2xSize);

    /** Frame k (clamped to the strip) at single or double pixel density; an
        invalid image if the pack cannot be read. */
    const juce::Image& frame (int index, bool doubleDensity);

private:
    struct Density
    {
        std::optional<FilmStripPack> pack;
        juce::Image base, shown;
        int shownFrame = -1;
    };

    static const juce::Image& frameOf (Density&, int index);

    Density single, twice;
};
} // namespace karvel
