// Test entry point for executables that use JUCE: the message manager lives on the test thread,
// so posted callbacks, timers and components work as they do in the program.
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::initialiseJuce_GUI();
    const int result = RUN_ALL_TESTS();
    juce::shutdownJuce_GUI();
    return result;
}
