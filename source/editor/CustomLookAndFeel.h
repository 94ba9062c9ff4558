#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/FilmStripFrames.h"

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

/** True when the graphics context draws more than one physical pixel per
    unit: the window is then drawn from its double-density artwork. */
bool drawsAtDoubleDensity (juce::Graphics&);

/** Draws one frame of a knob's film strip at the component's top left, the
    frame's own size in the window's units, and the knob's value in its
    readout box. At a scale of 1 the single-density frame is copied as it is;
    above 1 the double-density frame is drawn into the same area, one to one
    at a scale of 2. */
void drawFilmStripFrame (juce::Graphics&, int width, int height, float sliderPos, juce::Slider&, FilmStripFrames&,
                         ValueReadout);
} // namespace karvel

class CustomLookAndFeel_AmountSlider : public CustomLookAndFeel
{
public:
    CustomLookAndFeel_AmountSlider();
    ~CustomLookAndFeel_AmountSlider() override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    karvel::FilmStripFrames frames;
};

class CustomLookAndFeel_SnapSlider : public CustomLookAndFeel
{
public:
    CustomLookAndFeel_SnapSlider();
    ~CustomLookAndFeel_SnapSlider() override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    karvel::FilmStripFrames frames;
};

class CustomLookAndFeel_OutputSlider : public CustomLookAndFeel
{
public:
    CustomLookAndFeel_OutputSlider();
    ~CustomLookAndFeel_OutputSlider() override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    karvel::FilmStripFrames frames;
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
