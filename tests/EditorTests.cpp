/*
 * Checks the plugin editor and its look-and-feels with gtest. Pure helpers (knob frame index,
 * readout texts, preferred language and typeface) are checked against tables. The look-and-feels
 * are checked by drawing into images and comparing pixels with the decoded artwork. The editor is
 * checked through a fixture that builds a processor and an editor. The tests call the editor's
 * timerCallback, buttonClicked and resized directly and read fields such as tubeGlow, while
 * HostSide records, by parameter index, the gestures and changes the processor reports to a host.
 */
#include <gtest/gtest.h>

#include <functional>

#include "editor/Artwork.h"
#include "editor/PluginEditor.h"
#include "editor/PreferredLanguage.h"
#include "support/Display.h"
#include "support/HostSide.h"
#include "support/MessagePump.h"

#include <cstdlib>

using karvel::testing::HostSide;

namespace
{
// Decodes embedded image bytes through JUCE's ImageCache, so repeated calls with the same data can
// return a cached image rather than decoding again.
juce::Image artwork (const unsigned char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// Compares ARGB pixel by pixel: the area of a starting at areaOfA's corner against an area of the
// same size in b starting at originInB. It returns false at the first mismatch.
bool samePixels (const juce::Image& a, juce::Rectangle<int> areaOfA, const juce::Image& b, juce::Point<int> originInB)
{
    // Rows outer, columns inner; x and y are offsets within the area, added to each image's own
    // origin.
    for (int y = 0; y < areaOfA.getHeight(); ++y)
        for (int x = 0; x < areaOfA.getWidth(); ++x)
            if (a.getPixelAt (areaOfA.getX() + x, areaOfA.getY() + y).getARGB()
                != b.getPixelAt (originInB.x + x, originInB.y + y).getARGB())
                return false;
    return true;
}

// Builds a synthetic mouse event so gestures can be fed to a control without a real mouse.
// Pressure, orientation, rotation and tilt are all zero. The component is both the event component
// and the originator, and the event counts as a drag whenever position differs from downAt.
juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position, juce::Point<float> downAt,
                             int clicks, juce::ModifierKeys modifiers = {})
{
    // The same timestamp serves as both the event time and the mouse-down time.
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             modifiers,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &component,
             &component,
             now,
             downAt,
             now,
             clicks,
             position != downAt };
}

// Each test gets a fresh processor and an editor built on it. The editor is held by unique_ptr and
// declared after the processor, so it is destroyed first.
struct EditorFixture : ::testing::Test
{
    KarvelAudioProcessor processor;
    // Nothing answers on port 9 of this machine: the update check ends at once.
    std::unique_ptr<KarvelAudioProcessorEditor> editor =
        std::make_unique<KarvelAudioProcessorEditor> (processor, "http://127.0.0.1:9");

    // Taking a snapshot runs the editor's paint once, which is what the fade tests count as one
    // step.
    juce::Image paintOnce() { return editor->createComponentSnapshot (editor->getLocalBounds(), false); }
};
} // namespace

// The cases pin truncation rather than rounding. For example, 0.999 × 64 = 63.94 gives frame 63,
// and only exactly 1.0 reaches frame 64.
TEST (KnobLookAndFeel, FrameFollowsPositionInSixtyFourSteps)
{
    const std::pair<float, int> cases[] = { { 0.0f, 0 },           { 0.5f, 32 },        { 1.0f, 64 },
                                            { 63.9f / 64.0f, 63 }, { 1.0f / 64.0f, 1 }, { 0.999f, 63 } };
    for (const auto& [position, frame] : cases)
        EXPECT_EQ (karvel::filmStripFrameIndex (position), frame) << position;
}

TEST (KnobLookAndFeel, ValueTexts)
{
    // 0.29 gives 28 rather than 29, which shows the percentage is cut down, not rounded: 0.29 ×
    // 100 lands just below 29 in doubles.
    const std::pair<double, const char*> percent[] = {
        { 0.29, "28 %" }, { 0.999, "99 %" }, { 1.0, "100 %" }, { 0.5, "50 %" }, { 0.0, "0 %" }
    };
    for (const auto& [value, text] : percent)
        EXPECT_EQ (karvel::valueText::percent (value), text) << value;

    // These cases fit 12 × value − 6 shown to one decimal, with a whole number dropping its ".0".
    // For example, 0.123 gives −4.524, shown as −4.5. Both 0.499 (−0.012) and 0.504 (0.048) show
    // as "0 dB", while 0.505 (0.06) shows as 0.1.
    const std::pair<double, const char*> decibels[] = { { 0.0, "-6 dB" }, { 0.5, "0 dB" },      { 0.6, "1.2 dB" },
                                                        { 1.0, "6 dB" },  { 0.123, "-4.5 dB" }, { 0.499, "0 dB" },
                                                        { 0.75, "3 dB" }, { 0.504, "0 dB" },    { 0.505, "0.1 dB" } };
    for (const auto& [value, text] : decibels)
        EXPECT_EQ (karvel::valueText::decibels (value), text) << value;
}

// The look-and-feels are called with x = 40 and y = 25, yet the frame must land at (0, 0). This
// shows the drawing ignores the x and y it is given.
TEST (KnobLookAndFeel, DrawsTheFrameAtTheTopLeftWhateverXAndYSay)
{
    struct Case
    {
        std::unique_ptr<juce::LookAndFeel> lookAndFeel;
        const unsigned char* strip;
        int stripSize, width, height;
    };
    Case cases[3];
    // Each case pairs a look-and-feel with its strip and the size of one frame, which matches that
    // knob's bounds in the editor.
    cases[0] = { std::make_unique<CustomLookAndFeel_AmountSlider>(), temp1, temp1Size, 289, 283 };
    cases[1] = { std::make_unique<CustomLookAndFeel_SnapSlider>(), temp5, temp5Size, 156, 159 };
    cases[2] = { std::make_unique<CustomLookAndFeel_OutputSlider>(), temp3, temp3Size, 164, 163 };

    for (auto& c : cases)
    {
        const auto strip = artwork (c.strip, c.stripSize);
        ASSERT_TRUE (strip.isValid());
        // A strip holds 65 frames stacked vertically, for indices 0 to 64.
        ASSERT_EQ (strip.getHeight(), 65 * c.height);

        juce::Slider slider;
        // The same range and interval the editor's knobs use.
        slider.setRange (0.0, 1.0, 0.001);
        for (const auto& [position, frame] : { std::pair { 0.0f, 0 }, { 0.5f, 32 }, { 1.0f, 64 } })
        {
            slider.setValue (position, juce::dontSendNotification);
            juce::Image canvas (juce::Image::ARGB, c.width, c.height, true);
            {
                juce::Graphics g (canvas);
                // The slider position passed here is the proportional position that selects the
                // frame; the start and end angles are 0 and 1.
                c.lookAndFeel->drawRotarySlider (g, 40, 25, c.width, c.height, position, 0.0f, 1.0f, slider);
            }
            // Above the value readout the canvas is exactly the strip's frame.
            const juce::Rectangle<int> aboveReadout (0, 0, c.width, c.height - 40);
            // Frame n of the strip starts at row n × frame height.
            EXPECT_TRUE (samePixels (canvas, aboveReadout, strip, { 0, frame * c.height }))
                << c.width << " frame " << frame;
        }
    }
}

TEST (ButtonLookAndFeel, SwitchPaintsNothingAndBadgeIsADiscWithAMark)
{
    CustomLookAndFeel_BypassBtn switchLook;
    juce::ToggleButton toggle;
    toggle.setLookAndFeel (&switchLook);
    toggle.setBounds (0, 0, 43, 42);
    // All four combinations of toggle state and enabled state must leave every pixel fully
    // transparent.
    for (const bool on : { false, true })
        for (const bool enabled : { false, true })
        {
            toggle.setToggleState (on, juce::dontSendNotification);
            toggle.setEnabled (enabled);
            const auto image = toggle.createComponentSnapshot (toggle.getLocalBounds(), false);
            for (int y = 0; y < 42; ++y)
                for (int x = 0; x < 43; ++x)
                    ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << on << enabled;
        }
    // The look-and-feel is detached before the local object it points to goes out of scope.
    toggle.setLookAndFeel (nullptr);

    CustomLookAndFeel_NoticationBtn badgeLook;
    juce::ImageButton badge;
    badge.setLookAndFeel (&badgeLook);
    badge.setBounds (0, 0, 40, 40); // larger than the mark: it stays 24 x 24 at the top left
    // With no images set, the sampled point inside the mark's area is still transparent.
    EXPECT_EQ (badge.createComponentSnapshot (badge.getLocalBounds(), false).getPixelAt (12, 2).getAlpha(), 0)
        << "no image: nothing painted";

    const auto lit = artwork (temp4, temp4Size);
    // The same image is given for the normal, over and down states, each at full opacity with no
    // overlay colour.
    badge.setImages (false, false, false, lit, 1.0f, {}, lit, 1.0f, {}, lit, 1.0f, {}, 0.0f);
    const auto image = badge.createComponentSnapshot (badge.getLocalBounds(), false);
    EXPECT_EQ (image.getPixelAt (3, 12), juce::Colours::red);    // disc
    EXPECT_EQ (image.getPixelAt (12, 8), juce::Colours::white);  // bar
    EXPECT_EQ (image.getPixelAt (12, 19), juce::Colours::white); // dot
    EXPECT_EQ (image.getPixelAt (12, 15), juce::Colours::red);   // gap between them
    EXPECT_EQ (image.getPixelAt (30, 30).getAlpha(), 0);         // outside the mark
    badge.setLookAndFeel (nullptr);
}

TEST_F (EditorFixture, ChildrenNamesBoundsAndOrder)
{
    // A fixed 600 × 512 editor.
    ASSERT_EQ (editor->getWidth(), 600);
    ASSERT_EQ (editor->getHeight(), 512);
    EXPECT_FALSE (editor->isResizable());

    struct Expected
    {
        juce::Component* component;
        const char* name;
        juce::Rectangle<int> bounds;
        bool visible;
    };
    // Listed in child order, which is also the z-order: later children lie on top. The badge has
    // no name and starts hidden.
    const Expected expected[] = {
        { editor->enableButton, "Enable", { 27, 27, 43, 42 }, true },
        { editor->amountSlider, "Amount", { 57, 86, 289, 283 }, true },
        { editor->snapSlider, "Snap", { 417, 86, 156, 159 }, true },
        { editor->outputSlider, "Output", { 413, 267, 164, 163 }, true },
        { &editor->notificationButton, "", { 570, 6, 24, 24 }, false },
        { &editor->logoButton, "logo", { 327, 19, 251, 49 }, true },
    };
    ASSERT_EQ (editor->getNumChildComponents(), 6);
    for (int i = 0; i < 6; ++i)
    {
        const auto& e = expected[i];
        EXPECT_EQ (editor->getChildComponent (i), e.component) << i;
        EXPECT_EQ (e.component->getName(), e.name) << i;
        EXPECT_EQ (e.component->getBounds(), e.bounds) << e.name;
        EXPECT_EQ (e.component->isVisible(), e.visible) << e.name;
    }

    // Scrambling every bound and then calling resized proves resized alone puts each child back in
    // place.
    for (auto& e : expected)
        e.component->setBounds (1, 2, 3, 4);
    editor->resized();
    for (const auto& e : expected)
        EXPECT_EQ (e.component->getBounds(), e.bounds) << e.name;

    // The logotype area lies on top of the badge where they overlap.
    editor->setVisible (true);
    // getComponentAt skips hidden children, so the badge must be shown before its hit test can
    // mean anything.
    editor->notificationButton.setVisible (true);
    // At (575, 25) the logo (rows 19 to 67) and the badge (rows 6 to 29) overlap. The logo wins
    // because it is the later child. At (575, 10) only the badge covers the point.
    EXPECT_EQ (editor->getComponentAt (575, 25), &editor->logoButton);
    EXPECT_EQ (editor->getComponentAt (575, 10), &editor->notificationButton);
    EXPECT_EQ (editor->getComponentAt (330, 60), &editor->logoButton);

    for (auto* knob : { editor->amountSlider, editor->snapSlider, editor->outputSlider })
    {
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ (knob->getInterval(), 0.001);
        EXPECT_EQ (knob->getValue(), 0.0); // until the first timer tick
        EXPECT_TRUE (knob->isDoubleClickReturnEnabled());
    }
    // The expected value is compared after conversion from float, so the snap default must be
    // exactly the float 0.6 widened to double.
    EXPECT_EQ (editor->snapSlider->getDoubleClickReturnValue(), (double) 0.6f);
    EXPECT_EQ (editor->amountSlider->getDoubleClickReturnValue(), 0.5);
    EXPECT_TRUE (editor->enableButton->getToggleState());
}

// Each paint moves tubeGlow by 0.05, so 20 paints take it fully from 0 to 1 or back. The power
// button, by contrast, switches in a single paint.
TEST_F (EditorFixture, TubeFadesOneStepPerPaintAndThePowerButtonLightsAtOnce)
{
    const auto background = artwork (temp2, temp2Size);
    const auto litButton = artwork (temp4, temp4Size);
    const juce::Rectangle<int> button (27, 27, 43, 42);

    auto image = paintOnce();
    // After the first paint, tubeGlow is one step (0.05) up from zero, while the button already
    // matches the lit artwork.
    EXPECT_FLOAT_EQ (editor->tubeGlow, 0.05f);
    EXPECT_TRUE (samePixels (image, button, litButton, { 0, 0 }));

    for (int paint = 2; paint <= 20; ++paint)
        paintOnce();
    // Twenty paints in total reach exactly 1, and a further paint does not go past it.
    EXPECT_EQ (editor->tubeGlow, 1.0f);
    paintOnce();
    EXPECT_EQ (editor->tubeGlow, 1.0f);

    editor->enableButton->setToggleState (false, juce::dontSendNotification);
    image = paintOnce();
    // Unlit, the button's area shows the background artwork at the button's own offset.
    EXPECT_TRUE (samePixels (image, button, background, { 27, 27 })); // dark at once
    for (int paint = 2; paint < 20; ++paint)
        paintOnce();
    // After 19 paints down, the glow is still above zero; the 20th paint takes it to exactly zero.
    EXPECT_GT (editor->tubeGlow, 0.0f);
    paintOnce();
    EXPECT_EQ (editor->tubeGlow, 0.0f);
    image = paintOnce();
    EXPECT_EQ (editor->tubeGlow, 0.0f);
    // Once the glow is zero, this area of the paint is identical to the background.
    EXPECT_TRUE (samePixels (image, { 71, 382, 260, 124 }, background, { 71, 382 }));
}

namespace
{
// Counts how often a knob is drawn, and draws nothing.
struct CountingKnobLookAndFeel : juce::LookAndFeel_V4
{
    // Counts the call and paints nothing, so only the number of knob redraws is observed.
    void drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) override
    {
        ++draws;
    }
    int draws = 0;
};
} // namespace

TEST_F (EditorFixture, AStillWindowRepaintsNothingAndAMovedKnobOnlyItself)
{
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (editor->isShowing());
    // The peer is needed to flush pending repaints synchronously inside each tick.
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);

    CountingKnobLookAndFeel amount, snap, output;
    editor->amountSlider->setLookAndFeel (&amount);
    editor->snapSlider->setLookAndFeel (&snap);
    editor->outputSlider->setLookAndFeel (&output);
    // Ticks by hand, letting the X server's answers to earlier paints in
    // between, as a running message loop would.
    editor->stopTimer();
    // One tick is one timer callback followed by four rounds of flushing repaints and pumping
    // messages for 5 ms each.
    const auto tick = [&] {
        editor->timerCallback();
        for (int wait = 0; wait < 4; ++wait)
        {
            peer->performAnyPendingRepaintsNow();
            karvel::testing::pumpMessagesFor (5);
        }
    };

    // The tube's fade asks for its own repaints until it is done.
    for (int ticks = 0; ticks < 100 && editor->tubeGlow < 1.0f; ++ticks)
        tick();
    // The fade is driven only by ticks here, and it is capped at 100 ticks so a stuck fade fails
    // instead of looping.
    ASSERT_EQ (editor->tubeGlow, 1.0f) << "the tube never finished fading in";

    // Counters are reset after the fade, so the draws the fade caused do not count against the
    // still window.
    amount.draws = snap.draws = output.draws = 0;
    for (int ticks = 0; ticks < 10; ++ticks)
        tick();
    EXPECT_EQ (amount.draws + snap.draws + output.draws, 0) << "a still window drew its knobs again";

    *processor.snapParam = 0.25f;
    tick();
    // Writing the snap parameter redraws the snap knob exactly once, on the next tick.
    EXPECT_EQ (snap.draws, 1);
    EXPECT_EQ (amount.draws + output.draws, 0) << "the knobs that stood still were drawn again";

    // Detached before the counting look-and-feels are destroyed at the end of the test.
    for (auto* knob : { editor->amountSlider, editor->snapSlider, editor->outputSlider })
        knob->setLookAndFeel (nullptr);
    editor->removeFromDesktop();
}

TEST_F (EditorFixture, KnobGesturesReachTheHost)
{
    // Created after the editor, it records every gesture begin, gesture end and value change as
    // the processor reports them.
    HostSide host (processor);
    auto& snap = *editor->snapSlider;
    // A double click returns the knob to its double-click value, 0.6. This is reported as one
    // gesture on parameter index 2.
    snap.mouseDoubleClick (mouseEvent (snap, { 50, 50 }, { 50, 50 }, 2));
    EXPECT_EQ (processor.snapParam->get(), 0.6f);
    EXPECT_EQ (host.gestureBegins, juce::Array<int> { 2 });
    EXPECT_EQ (host.gestureEnds, juce::Array<int> { 2 });

    // 150 pixels straight up from 0.2 sweeps half the range.
    auto& amount = *editor->amountSlider;
    amount.setValue (0.2, juce::dontSendNotification);
    const juce::Point<float> start { 100, 200 };
    // Down, one drag and up form a single gesture on index 1. It is appended after the earlier
    // snap gesture.
    amount.mouseDown (mouseEvent (amount, start, start, 1));
    amount.mouseDrag (mouseEvent (amount, start.translated (0, -150), start, 1));
    amount.mouseUp (mouseEvent (amount, start.translated (0, -150), start, 1));
    EXPECT_FLOAT_EQ (processor.amountParam->get(), 0.7f);
    EXPECT_EQ (host.gestureBegins, (juce::Array<int> { 2, 1 }));
    EXPECT_EQ (host.gestureEnds, (juce::Array<int> { 2, 1 }));

    // Up and right together reach the end and stay there.
    amount.setValue (0.0, juce::dontSendNotification);
    amount.mouseDown (mouseEvent (amount, start, start, 1));
    // With the rotary-horizontal-vertical style, rightward and upward motion both raise the value.
    // The first drag already passes the end, and the second checks that the value clamps at 1.
    amount.mouseDrag (mouseEvent (amount, start.translated (150, -150), start, 1));
    amount.mouseDrag (mouseEvent (amount, start.translated (250, -250), start, 1));
    amount.mouseUp (mouseEvent (amount, start.translated (250, -250), start, 1));
    EXPECT_EQ (processor.amountParam->get(), 1.0f);
}

TEST_F (EditorFixture, SwitchClickIsOneGestureAroundOneChange)
{
    HostSide host (processor);
    // buttonClicked reads the toggle's current state, so the toggle is first set to what a click
    // would leave.
    editor->enableButton->setToggleState (false, juce::dontSendNotification); // as a click leaves it
    editor->buttonClicked (editor->enableButton);
    EXPECT_FALSE (processor.enableParam->get());
    EXPECT_EQ (host.gestureBegins, juce::Array<int> { 0 });
    EXPECT_EQ (host.gestureEnds, juce::Array<int> { 0 });
    // Exactly one change, of 0 for off, sits inside the gesture on index 0.
    ASSERT_EQ (host.changes.size(), 1);
    EXPECT_EQ (host.changes[0].second, 0.0f);

    // The gesture is reported even when nothing changes.
    editor->buttonClicked (editor->enableButton);
    // The second call begins a gesture again, but the value is unchanged, so no change is
    // recorded.
    EXPECT_EQ (host.gestureBegins.size(), 2);
    EXPECT_EQ (host.changes.size(), 1);
}

TEST_F (EditorFixture, TimerCopiesParametersIntoControlsWithoutEcho)
{
    HostSide host (processor);
    // enable at 0.3 reads as off on the button. Snap is left untouched and stays at its 0.6
    // default.
    processor.outputParam->setValueNotifyingHost (0.321f);
    processor.enableParam->setValueNotifyingHost (0.3f);
    processor.amountParam->setValueNotifyingHost (0.9f);
    // The changes the host has already seen are counted, so any change the timer echoed back would
    // show up as an increase.
    const auto changesFromHost = host.changes.size();

    editor->timerCallback();
    // The knobs hold the parameters' values on their own 0.001 grid.
    EXPECT_NEAR (editor->outputSlider->getValue(), 0.321, 1e-12);
    EXPECT_NEAR (editor->amountSlider->getValue(), 0.9, 1e-12);
    EXPECT_NEAR (editor->snapSlider->getValue(), 0.6, 1e-12);
    EXPECT_FALSE (editor->enableButton->getToggleState());
    EXPECT_EQ (host.changes.size(), changesFromHost);
    EXPECT_TRUE (host.gestureBegins.isEmpty());

    // Not showing: the badge is left alone even with an update flagged.
    editor->updateAvailable->store (true);
    // The editor is not on the desktop, so the update flag alone does not reveal the badge.
    editor->timerCallback();
    EXPECT_FALSE (editor->notificationButton.isVisible());
}

// Each tick wakes the host's message thread: a window where nothing moves
// polls less often, and any change brings the full pace back at once.
TEST_F (EditorFixture, AStillWindowPollsAtARestingPaceUntilSomethingMoves)
{
    using Editor = KarvelAudioProcessorEditor;
    ASSERT_TRUE (editor->isTimerRunning());
    // Runs the given number of ticks and returns the timer interval the editor has chosen by then.
    const auto paceAfter = [this] (int ticks) {
        for (int tick = 0; tick < ticks; ++tick)
            editor->timerCallback();
        return editor->getTimerInterval();
    };
    // The first tick sees the parameters as they were when the window opened.
    EXPECT_EQ (paceAfter (Editor::ticksBeforeResting), Editor::movingTickMs);
    // One tick past ticksBeforeResting switches to the resting interval.
    EXPECT_EQ (paceAfter (1), Editor::restingTickMs);

    // Each of these changes comes from outside the editor: a parameter write or the update flag.
    const std::function<void()> changes[] = {
        [this] { *processor.snapParam = 0.25f; }, // host automation
        [this] { *processor.enableParam = false; },
        [this] { editor->updateAvailable->store (true); },
    };
    for (const auto& change : changes)
    {
        change();
        // A single tick that sees a change restores the moving pace. After ticksBeforeResting
        // further still ticks, the pace falls back to resting.
        EXPECT_EQ (paceAfter (1), Editor::movingTickMs);
        EXPECT_EQ (paceAfter (Editor::ticksBeforeResting), Editor::restingTickMs);
    }

    // A click switches to the moving interval at once, without waiting for a tick.
    editor->buttonClicked (editor->enableButton); // the user's click starts a fade
    EXPECT_EQ (editor->getTimerInterval(), Editor::movingTickMs);
}

TEST_F (EditorFixture, ShowingEditorShowsTheBadgeAtTheNextTick)
{
    // Skipped when no display is available, because the editor must really be showing.
    KARVEL_SKIP_WITHOUT_DISPLAY();
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (editor->isShowing());
    // The first tick while showing, with no update flagged, leaves the badge hidden.
    editor->timerCallback();
    EXPECT_FALSE (editor->notificationButton.isVisible());
    editor->updateAvailable->store (true);
    editor->timerCallback();
    EXPECT_TRUE (editor->notificationButton.isVisible());
    editor->removeFromDesktop();
}

TEST (PreferredLanguage, FromTheEnvironment)
{
    struct Case
    {
        const char *language, *lcAll, *lcMessages, *lang, *expected;
    };
    // The variables are tried in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. The cases show
    // that empty values are skipped and that the codeset and modifier are dropped. An underscore
    // becomes a hyphen, "C", "POSIX" and "C.UTF-8" give an empty result without falling through,
    // and a LANGUAGE whose first entry is empty ("":fr"") gives way to the later variables.
    const Case cases[] = {
        { "ja_JP:en_US", "en_US.UTF-8", nullptr, nullptr, "ja-JP" },
        { nullptr, "ja_JP.UTF-8", "fr_FR", "de_DE", "ja-JP" },
        { "", nullptr, "zh_TW.UTF-8@radical", "en_GB", "zh-TW" },
        { nullptr, nullptr, nullptr, "fr", "fr" },
        { nullptr, "C", "ja_JP", nullptr, "" },
        { nullptr, nullptr, nullptr, "POSIX", "" },
        { nullptr, nullptr, nullptr, "C.UTF-8", "" },
        { nullptr, nullptr, nullptr, nullptr, "" },
        { ":fr", "", "", "en_US.UTF-8", "en-US" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (karvel::preferredLanguageFromEnvironment (c.language, c.lcAll, c.lcMessages, c.lang), c.expected)
            << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-");
}

TEST (PreferredLanguage, DefaultTypefaceFollowsTheFirstLanguage)
{
    // The Chinese and Japanese tags map to their faces, and every other tag maps to none. The
    // match is case-sensitive, so "JA-jp" gets nothing.
    const std::pair<const char*, const char*> table[] = {
        { "zh-Hant-TW", "PingFang SC" },
        { "zh-Hans-CN", "PingFang SC" },
        { "ja-JP", "Arial Unicode MS" },
        { "ja", "Arial Unicode MS" },
        { "en-US", "" },
        { "fr", "" },
        { "JA-jp", "" },
        { "", "" },
    };
    for (const auto& [tag, typeface] : table)
        EXPECT_EQ (karvel::defaultTypefaceForLanguage (tag), typeface) << tag;

    // Opening an editor applies it process-wide, where the face is installed.
    // Otherwise the framework's choice stays and the readouts are still drawn.
    auto& defaultLook = juce::Desktop::getInstance().getDefaultLookAndFeel();
    const auto sansName = [&defaultLook] {
        // Reads which face the default look-and-feel resolves for a plain 12-point font. The
        // result is a placeholder string when no typeface comes back.
        const auto typeface = defaultLook.getTypefaceForFont (juce::Font (juce::FontOptions (12.0f)));
        return typeface != nullptr ? typeface->getName() : juce::String ("(not installed)");
    };
    const auto brightReadoutPixels = [] (KarvelAudioProcessorEditor& editor) {
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), false);
        int bright = 0;
        // Scans a small strip placed relative to the Amount knob at (57, 86). Counting more than
        // ten pixels brighter than 0.8 is taken to mean the readout text was drawn.
        for (int y = 86 + 248 - 6; y < 86 + 248 + 14; ++y) // the Amount readout
            for (int x = 57 + 110; x < 57 + 160; ++x)
                bright += image.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;
        return bright;
    };

    const auto before = sansName();
    // Whether the Japanese face is installed decides which of the two outcomes below is expected.
    const bool installed = juce::Font::findAllTypefaceNames().contains ("Arial Unicode MS");
    ::setenv ("LANGUAGE", "ja_JP", 1);
    {
        KarvelAudioProcessor processor;
        // The editor is created through the processor, as a host would create it, after LANGUAGE
        // is set so it picks the Japanese tag.
        std::unique_ptr<KarvelAudioProcessorEditor> editor (
            static_cast<KarvelAudioProcessorEditor*> (processor.createEditor()));
        EXPECT_EQ (sansName(), installed ? juce::String ("Arial Unicode MS") : before);
        // One tick copies the parameters into the knobs before the readout is checked.
        editor->timerCallback();
        EXPECT_GT (brightReadoutPixels (*editor), 10);
    }
    ::unsetenv ("LANGUAGE");
    // Clears the process-wide default face, so later tests start from the framework's own choice.
    defaultLook.setDefaultSansSerifTypefaceName ({});
    EXPECT_EQ (sansName(), before);
}
