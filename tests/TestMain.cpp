/*
 * Runs all the tests after calling tolerateX11Errors, inside a JUCE GUI initialiser that keeps the
 * message system alive for the run.
 */
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace karvel::testing
{
void tolerateX11Errors();
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    karvel::testing::tolerateX11Errors();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
