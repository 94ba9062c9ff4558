/*
 * Draws the editor's knobs as frames of pre-rendered film strips, with each knob's value printed
 * under it, and draws two buttons by hand. Each knob look-and-feel owns a FilmStripFrames built
 * from its single- and double-density packs. Its drawRotarySlider hands the slider position and a
 * ValueReadout to drawFilmStripFrame. That function picks the frame index, chooses the density
 * from the context's pixel scale, draws the frame and then the formatted value. The formatters
 * turn the slider's value into text: decibels maps 0..1 onto −6..+6 dB.
 */
#include "editor/CustomLookAndFeel.h"

#include "editor/Artwork.h"

#include <cmath>

CustomLookAndFeel::~CustomLookAndFeel() = default;

namespace karvel::valueText
{
juce::String percent (double value)
{
    // Truncated, not rounded: 0.29 reads "28 %" as 0.29 × 100 falls just short of 29.
    return juce::String ((int) (value * 100.0)) + " %";
}

juce::String decibels (double value)
{
    // Output gain -6..+6 dB to 0.1 dB; adding 0.0 turns a rounded -0 into 0.
    const auto tenths = std::round ((value * 12.0 - 6.0) * 10.0);
    // Example: a value of 0.6 gives 0.6 × 12 − 6 = 1.2, which rounds to 12 tenths and prints "1.2
    // dB". %g drops trailing zeros, so 0.5 prints "0 dB" and 0.75 prints "3 dB".
    return juce::String::formatted ("%g", tenths * 0.1 + 0.0) + " dB";
}
} // namespace karvel::valueText

namespace karvel
{
int filmStripFrameIndex (float sliderPos)
{
    // Truncates, so each frame covers 1/64 of the travel and only a position of exactly 1 reaches
    // the last frame: 0.5 gives 32, 0.999 gives 63 and 1.0 gives 64.
    return (int) (sliderPos * 64.0f);
}

bool drawsAtDoubleDensity (juce::Graphics& g)
{
    // The context's physical scale decides, not the component's size, so a window at a scale of
    // 1.25 already takes the double-density artwork.
    return g.getInternalContext().getPhysicalPixelScaleFactor() > 1.0f;
}

void drawFilmStripFrame (juce::Graphics& g, int width, int height, float sliderPos, juce::Slider& slider,
                         FilmStripFrames& frames, ValueReadout readout)
{
    const auto doubleDensity = drawsAtDoubleDensity (g);
    // The density is chosen before the frame is asked for, so only that density's pack is decoded.
    // frames keeps the last frame it built for each density.
    const auto& image = frames.frame (filmStripFrameIndex (sliderPos), doubleDensity);
    if (doubleDensity)
    {
        // Between 1 and 2 the double-density frame is scaled down, smoothly.
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // Drawn into the component's width and height, so the double-size frame fills the same
        // area that a single-density frame would.
        g.drawImage (image, juce::Rectangle<float> ((float) width, (float) height));
    }
    else
    {
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        // Copied unscaled at the top left, at the frame's own size.
        g.drawImageAt (image, 0, 0);
    }

    g.setColour (juce::Colours::whitesmoke);
    // The box is measured up from the bottom edge: with fromBottom 35 on a knob 283 high, its top
    // sits at y 248.
    g.drawText (readout.format (slider.getValue()),
                juce::Rectangle<float> (readout.x, (float) height - readout.fromBottom, readout.width, readout.height),
                juce::Justification::centredRight, false);
}
} // namespace karvel

// Both packs are parsed here; FilmStripFrames decodes each one only when it is first drawn.
CustomLookAndFeel_AmountSlider::CustomLookAndFeel_AmountSlider()
    : frames (knobAmountPack, knobAmountPackSize, knobAmountPack2x, knobAmountPack2xSize)
{}

CustomLookAndFeel_AmountSlider::~CustomLookAndFeel_AmountSlider() = default;

void CustomLookAndFeel_AmountSlider::drawRotarySlider (juce::Graphics& g, int, int, int width, int height,
                                                       float sliderPos, float, float, juce::Slider& slider)
{
    // The amount readout starts at x 110, the others at x 50; all three sit 35 above the bottom
    // edge and are 8 high.
    karvel::drawFilmStripFrame (g, width, height, sliderPos, slider, frames,
                                { 110.0f, 35.0f, 50.0f, 8.0f, karvel::valueText::percent });
}

CustomLookAndFeel_SnapSlider::CustomLookAndFeel_SnapSlider()
    : frames (knobSnapPack, knobSnapPackSize, knobSnapPack2x, knobSnapPack2xSize)
{}

CustomLookAndFeel_SnapSlider::~CustomLookAndFeel_SnapSlider() = default;

void CustomLookAndFeel_SnapSlider::drawRotarySlider (juce::Graphics& g, int, int, int width, int height,
                                                     float sliderPos, float, float, juce::Slider& slider)
{
    karvel::drawFilmStripFrame (g, width, height, sliderPos, slider, frames,
                                { 50.0f, 35.0f, 50.0f, 8.0f, karvel::valueText::percent });
}

CustomLookAndFeel_OutputSlider::CustomLookAndFeel_OutputSlider()
    : frames (knobOutputPack, knobOutputPackSize, knobOutputPack2x, knobOutputPack2xSize)
{}

CustomLookAndFeel_OutputSlider::~CustomLookAndFeel_OutputSlider() = default;

void CustomLookAndFeel_OutputSlider::drawRotarySlider (juce::Graphics& g, int, int, int width, int height,
                                                       float sliderPos, float, float, juce::Slider& slider)
{
    // The decibel readout is 55 wide, against 50 for the two percentage readouts.
    karvel::drawFilmStripFrame (g, width, height, sliderPos, slider, frames,
                                { 50.0f, 35.0f, 55.0f, 8.0f, karvel::valueText::decibels });
}

CustomLookAndFeel_BypassBtn::~CustomLookAndFeel_BypassBtn() = default;

void CustomLookAndFeel_BypassBtn::drawTickBox (juce::Graphics&, juce::Component&, float, float, float, float, bool,
                                               bool, bool, bool)
{}

CustomLookAndFeel_NoticationBtn::~CustomLookAndFeel_NoticationBtn() = default;

void CustomLookAndFeel_NoticationBtn::drawImageButton (juce::Graphics& g, juce::Image*, int, int, int, int,
                                                       const juce::Colour&, float, juce::ImageButton&)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setColour (juce::Colours::red);
    // The disc fills a 24 × 24 area at the component's origin, the bounds the editor gives this
    // button. The image, position, colour and opacity arguments are ignored.
    g.fillEllipse (0.0f, 0.0f, 24.0f, 24.0f);

    juce::Path mark;
    // The bar spans y 4 to 14 and the dot y 17 to 21; both are 4 wide and centred on x 12 of the
    // disc.
    mark.addRectangle (10.0f, 4.0f, 4.0f, 10.0f);
    mark.addRectangle (10.0f, 17.0f, 4.0f, 4.0f);
    g.setColour (juce::Colours::white);
    g.fillPath (mark);
}
