// The program's entry point: the framework starts the application object.
#include "app/KnobwrightApplication.h"

START_JUCE_APPLICATION (kw::KnobwrightApplication)
