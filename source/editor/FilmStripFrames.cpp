/*
 * Builds the images a knob draws from its two FilmStripPacks. Each pixel density keeps its parsed
 * pack, its decoded base and the last frame built from them. Asking again for the same index
 * returns the cached image. Any other index copies the base and draws that frame's patch over it.
 */
#include "editor/FilmStripFrames.h"

namespace karvel
{
namespace
{
juce::Image decode (FilmStripPack::Bytes png)
{
    // An empty patch decodes to an invalid image, which frameOf treats as a frame equal to the
    // base.
    return png.size == 0 ? juce::Image() : juce::ImageFileFormat::loadFrom (png.data, png.size);
}
} // namespace

FilmStripFrames::FilmStripFrames (const unsigned char* pack, int packSize, const unsigned char* pack2x, int pack2xSize)
{
    single.pack = FilmStripPack::parse (pack, (std::size_t) packSize);
    twice.pack = FilmStripPack::parse (pack2x, (std::size_t) pack2xSize);
}

const juce::Image& FilmStripFrames::frame (int index, bool doubleDensity)
{
    return frameOf (doubleDensity ? twice : single, index);
}

const juce::Image& FilmStripFrames::frameOf (Density& density, int index)
{
    // Without a readable pack, shown stays the invalid image it started as.
    if (! density.pack.has_value() || index == density.shownFrame)
        return density.shown;

    if (! density.base.isValid())
        density.base = decode (density.pack->base());
    if (! density.base.isValid())
        return density.shown;

    // The base with this frame's patch over it: the frame, pixel for pixel.
    const auto patch = density.pack->patch (index);
    // A fresh copy each time, so the cached base never carries an earlier frame's patch.
    density.shown = density.base.createCopy();
    if (const auto image = decode (patch.png); image.isValid())
    {
        juce::Graphics g (density.shown);
        g.drawImageAt (image, patch.x, patch.y);
    }
    density.shownFrame = index;
    return density.shown;
}
} // namespace karvel
