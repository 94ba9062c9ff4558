#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Common base of the editor's look-and-feel objects: the framework's V4
    scheme, one object per drawn control. */
class CustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~CustomLookAndFeel() override;
};

/** Text of a knob's value readout. */
namespace karvel::valueText
{
juce::String percent (double value);
juce::String decibels (double value);
} // namespace karvel::valueText

namespace karvel
{
/** Where and how a knob prints its value: the box's x, the distance of its
    top from the component's bottom edge, its width and height. */
struct ValueReadout
{
    float x, fromBottom, width, height;
    juce::String (*format) (double value);
};

/** Frame of a 65-frame strip shown at a proportional position 0..1. */
int filmStripFrameIndex (float sliderPos);

/** Draws one frame of a knob's film strip, unscaled at the component's top
    left, and the knob's value in its readout box. The strip is decoded at the
    first draw and then held, so that a knob moved after a long still spell
    never waits for its strip to be decoded again. */
void drawFilmStripFrame (juce::Graphics&, int width, int height, float sliderPos, juce::Slider&,
                         const unsigned char* strip, int stripSize, juce::Image& heldStrip, ValueReadout);
} // namespace karvel

class CustomLookAndFeel_AmountSlider : public CustomLookAndFeel
{
public:
    ~CustomLookAndFeel_AmountSlider() override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    juce::Image strip;
};

class CustomLookAndFeel_SnapSlider : public CustomLookAndFeel
{
public:
    ~CustomLookAndFeel_SnapSlider() override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    juce::Image strip;
};

class CustomLookAndFeel_OutputSlider : public CustomLookAndFeel
{
public:
    ~CustomLookAndFeel_OutputSlider() override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    juce::Image strip;
};

/** The power switch is seen only through the editor's painting: it draws nothing. */
class CustomLookAndFeel_BypassBtn : public CustomLookAndFeel
{
public:
    ~CustomLookAndFeel_BypassBtn() override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

/** The update badge: a red disc with a white exclamation mark, whatever the image. */
class CustomLookAndFeel_NoticationBtn : public CustomLookAndFeel
{
public:
    ~CustomLookAndFeel_NoticationBtn() override;
    void drawImageButton (juce::Graphics&, juce::Image*, int imageX, int imageY, int imageW, int imageH,
                          const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton&) override;
};
