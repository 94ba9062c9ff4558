#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace karvel::testing
{
/** Whether JUCE found an X display. Without one a window gets no real peer on
    any screen, and JUCE's dialogs dereference the missing display. */
inline bool haveDisplay()
{
    return ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}
} // namespace karvel::testing

/** Skips the rest of a test that puts a window on the screen when there is no
    X display; `make test` runs the tests under xvfb-run, which provides one. */
#define KARVEL_SKIP_WITHOUT_DISPLAY()     \
    if (! karvel::testing::haveDisplay()) \
    GTEST_SKIP() << "needs an X display (run the tests under xvfb-run)"
