/*
 * Builds fixed test records from an index or a set of options, so every test and benchmark that
 * asks for the same shape gets the same data. sampleControl picks kind, verdict, encoder state and
 * label from remainders of its index. sampleButton does the same for buttons. sampleTest assembles
 * a whole TestRecord from SampleOptions, appending controls and buttons numbered from zero.
 */
#pragma once

// Made-up but realistic test records for the output tests and benchmarks.

#include "analysis/RecordTypes.h"

#include <cmath>
#include <string>

namespace kw::test
{

inline ControlRecord sampleControl (int i)
{
    ControlRecord c;
    // The key joins device, channel text and index with bars, so each index gives a distinct key
    // within one record.
    c.key = "Sample Pad 49|ch1|cc|" + std::to_string (i);
    c.title = "CC " + std::to_string (i);
    c.device = "Sample Pad 49";
    // Channel wraps into 1..16: index 17 gives 1 + 17 % 16 = 2.
    c.channel = 1 + i % 16;
    c.moved = true;
    c.hasValue = true;
    // Multiplying by 37 and taking the remainder by 128 scatters raw values over 0..127; index 3
    // gives 111.
    c.lastRaw = (i * 37) % 128;
    c.lastNorm = static_cast<float> (c.lastRaw);
    c.hasStartValue = true;
    c.startValue = 10.0f;
    // Three hundred trace points 33 apart, from -10000 up to -133, with a value swinging 63.5 ± 60
    // so it stays within 3.5..123.5.
    for (int t = 0; t < 300; ++t)
        c.trace.push_back ({ -10000.0f + static_cast<float> (t) * 33.0f, 63.5f + 60.0f * std::sin (static_cast<float> (t + i) * 0.05f) });
    // Indices 3, 7, 11, 15 and so on become encoders; of those, 3, 11, 19 (i % 8 == 3) have two
    // backward ticks and are suspect, the rest smooth.
    if (i % 4 == 3)
    {
        c.encoder = true;
        c.kindText = "encoder (relative, two's complement)";
        c.position = i % 8 == 3 ? -5 : 40;
        c.up = 60;
        c.down = 20;
        c.ticks = 80;
        c.backward = i % 8 == 3 ? 2 : 0;
        for (int t = 0; t < 96; ++t)
            c.recentTicks.push_back (t % 7 == 0 ? -1 : 1);
        c.verdict = c.backward > 0 ? Verdict::suspect : Verdict::smooth;
        c.finding = c.backward > 0 ? "2 ticks went the wrong way" : "Every tick went the right way";
    }
    else
    {
        c.kindText = i % 2 == 0 ? "knob or fader" : "knob or fader (14-bit)";
        for (size_t v = 0; v < 128; ++v)
            c.visits[v] = static_cast<std::int32_t> ((v * 7 + static_cast<size_t> (i)) % 9);
        c.dead[static_cast<size_t> ((i * 11) % 128)] = true;
        // Non-encoder controls cycle dirty, smooth, keep going by i % 3, so index 0 is dirty with
        // three spikes, one hole and two issues.
        const int kind = i % 3;
        c.verdict = kind == 0 ? Verdict::dirty : (kind == 1 ? Verdict::smooth : Verdict::keepGoing);
        c.spikes = kind == 0 ? 3 : 0;
        c.holes = kind == 0 ? 1 : 0;
        c.finding = kind == 0 ? "Spikes: contact lost for an instant. Clean it." : (kind == 1 ? "Smooth from end to end" : "Keep going: sweep it to both ends");
        if (kind == 0)
            c.issues = { { -6000.0f, 120.0f }, { -2500.0f, 4.0f } };
    }
    // Every fifth index gets a label, index 0 included.
    if (i % 5 == 0)
        c.label = "RV" + std::to_string (i);
    return c;
}

inline ButtonRecord sampleButton (int i)
{
    ButtonRecord b;
    b.device = "Sample Pad 49";
    b.channel = 10;
    b.number = 36 + i;
    b.note = i % 3 != 2;
    b.presses = i % 4;
    b.minVel = 20 + i;
    b.maxVel = 100 + i % 27;
    b.status = static_cast<ButtonStatus> (i % 4);
    return b;
}

struct SampleOptions
{
    int controls = 0;
    int buttons = 0;
    bool notes = false;
    bool link = false;
    bool untested = false;
};

inline TestRecord sampleTest (const SampleOptions& o)
{
    TestRecord r;
    r.id = "2025-03-09 07-05-00";
    r.started = 1741503900000;
    // Times are in milliseconds, so ended is five minutes (300000 ms) after started.
    r.ended = r.started + 300000;
    r.controller = "Sample Pad 49";
    r.devices = { "Sample Pad 49 MIDI 1" };
    for (int i = 0; i < o.controls; ++i)
        r.controls.push_back (sampleControl (i));
    for (int i = 0; i < o.buttons; ++i)
        r.buttons.push_back (sampleButton (i));
    if (o.notes)
        r.notes = "  Serial number 123456.\nCleaned all faders. RV2 (channel 3 volume) replaced.  ";
    if (o.link)
    {
        r.reportUrl = "https://reports.example.org/r/Zq8KfL2mN4";
        r.testCode = "K7QX-93";
    }
    if (o.untested)
        r.untested = { "Program change", "Aftertouch", "Clock" };
    return r;
}

} // namespace kw::test
