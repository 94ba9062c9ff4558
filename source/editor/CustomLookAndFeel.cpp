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
    return juce::String::formatted ("%g", tenths * 0.1 + 0.0) + " dB";
}
} // namespace karvel::valueText

namespace karvel
{
int filmStripFrameIndex (float sliderPos)
{
    return (int) (sliderPos * 64.0f);
}

void drawFilmStripFrame (juce::Graphics& g, int width, int height, float sliderPos, juce::Slider& slider,
                         const unsigned char* strip, int stripSize, juce::Image& heldStrip, ValueReadout readout)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    // Frames are as tall as the component. The image cache hands back the
    // strip that the editor's decoder thread may already have decoded.
    if (! heldStrip.isValid())
        heldStrip = juce::ImageCache::getFromMemory (strip, stripSize);
    const auto& image = heldStrip;
    auto sourceTop = filmStripFrameIndex (sliderPos) * height;
    if (image.isValid() && sourceTop >= image.getHeight())
        sourceTop = image.getHeight() - height;
    g.drawImage (image, 0, 0, width, height, 0, sourceTop, width, height);

    g.setColour (juce::Colours::whitesmoke);
    g.drawText (readout.format (slider.getValue()),
                juce::Rectangle<float> (readout.x, (float) height - readout.fromBottom, readout.width, readout.height),
                juce::Justification::centredRight, false);
}
} // namespace karvel

CustomLookAndFeel_AmountSlider::~CustomLookAndFeel_AmountSlider() = default;

void CustomLookAndFeel_AmountSlider::drawRotarySlider (juce::Graphics& g, int, int, int width, int height,
                                                       float sliderPos, float, float, juce::Slider& slider)
{
    karvel::drawFilmStripFrame (g, width, height, sliderPos, slider, temp1, temp1Size, strip,
                                { 110.0f, 35.0f, 50.0f, 8.0f, karvel::valueText::percent });
}

CustomLookAndFeel_SnapSlider::~CustomLookAndFeel_SnapSlider() = default;

void CustomLookAndFeel_SnapSlider::drawRotarySlider (juce::Graphics& g, int, int, int width, int height,
                                                     float sliderPos, float, float, juce::Slider& slider)
{
    karvel::drawFilmStripFrame (g, width, height, sliderPos, slider, temp5, temp5Size, strip,
                                { 50.0f, 35.0f, 50.0f, 8.0f, karvel::valueText::percent });
}

CustomLookAndFeel_OutputSlider::~CustomLookAndFeel_OutputSlider() = default;

void CustomLookAndFeel_OutputSlider::drawRotarySlider (juce::Graphics& g, int, int, int width, int height,
                                                       float sliderPos, float, float, juce::Slider& slider)
{
    karvel::drawFilmStripFrame (g, width, height, sliderPos, slider, temp3, temp3Size, strip,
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
    g.fillEllipse (0.0f, 0.0f, 24.0f, 24.0f);

    juce::Path mark;
    mark.addRectangle (10.0f, 4.0f, 4.0f, 10.0f);
    mark.addRectangle (10.0f, 17.0f, 4.0f, 4.0f);
    g.setColour (juce::Colours::white);
    g.fillPath (mark);
}
