#include "midi/DemoGenerator.h"

#include <algorithm>
#include <cmath>

namespace kw
{

DemoGenerator::DemoGenerator (std::int32_t sourceIndex)
    : source (sourceIndex)
{
}

double DemoGenerator::uniform()
{
    const std::uint64_t a = rng();
    const std::uint64_t b = rng();
    return (double) ((b << 21) + (a >> 11)) * (1.0 / 9007199254740992.0);
}

double DemoGenerator::tri (double x, double period)
{
    const double p = std::fmod (x, period) / period;
    return (p < 0.5 ? 2.0 * p : 2.0 - 2.0 * p) * 133.0 - 3.0;
}

int DemoGenerator::c7 (double x)
{
    return (int) std::clamp (std::round (x), 0.0, 127.0);
}

double DemoGenerator::nextTime (double due, double interval, double l)
{
    // Keep the rhythm of the schedule; after a stall, start afresh rather than catch up in a burst.
    const double next = due + interval;
    return next > l ? next : l + interval;
}

void DemoGenerator::send (std::vector<MidiEvent>& out, double time, int status, int d1, int d2) const
{
    out.push_back ({ source, time, (std::uint8_t) status, (std::uint8_t) d1, (std::uint8_t) d2 });
}

void DemoGenerator::step (double h, double l, std::vector<MidiEvent>& out)
{
    // CC 21: a clean fader.
    {
        const int v = c7 (tri (l, 6000.0));
        if (v != last21)
        {
            send (out, h, 0xB0, 21, v);
            last21 = v;
        }
    }

    // CC 22: a dead spot (60..66 are stepped over) and the odd drop-out to an end and back.
    {
        double w = tri (l + 1300.0, 7000.0);
        if (w >= 59.5 && w < 66.5)
            w = std::fmod (l + 1300.0, 7000.0) < 3500.0 ? 59.0 : 67.0;
        const int v = c7 (w);
        if (l > nextDropout && v != last22 && last22 >= 0 && v >= 16 && v <= 111)
        {
            send (out, h, 0xB0, 22, uniform() < 0.5 ? 0 : 127);
            send (out, h + 1.0, 0xB0, 22, v);
            last22 = v;
            nextDropout = l + 1200.0 + uniform() * 1800.0;
        }
        else if (v != last22)
        {
            send (out, h, 0xB0, 22, v);
            last22 = v;
        }
    }

    // CC 23: moved up and part way down, then left alone twitching between 86 and 88.
    {
        static constexpr int twitch[] = { 86, 88, 87, 88 };
        const double b = std::fmod (l, 10000.0);
        double x;
        if (b < 2500.0)
            x = tri (b, 5000.0);
        else if (b < 4000.0)
            x = 127.0 - (b - 2500.0) / 1500.0 * 39.0;
        else if (b < 7000.0)
            x = twitch[((int) (b / 130.0)) % 4];
        else if (b < 8500.0)
            x = 88.0 - (b - 7000.0) / 1500.0 * 91.0;
        else
            x = 0.0;
        const int v = c7 (x);
        if (v != last23)
        {
            send (out, h, 0xB0, 23, v);
            last23 = v;
        }
    }

    // CC 24: never gets past 118.
    {
        const int v = c7 (std::min (tri (l + 600.0, 5000.0), 118.0));
        if (v != last24)
        {
            send (out, h, 0xB0, 24, v);
            last24 = v;
        }
    }

    // Pitch bend on channel 2, 14-bit, with a little noise that is not sent.
    {
        const double p = std::fmod (l, 8000.0) / 8000.0;
        const double shape = (p < 0.5 ? 2.0 * p : 2.0 - 2.0 * p) * 16783.0 - 200.0;
        const double noise = (uniform() - 0.5) * 6.0;
        const int bend = (int) std::clamp (std::round (noise + shape), 0.0, 16383.0);
        if (std::abs (bend - lastBend) > 3 || bend == 0 || bend == 16383)
        {
            if (bend != lastBend)
                send (out, h, 0xE1, bend & 0x7F, bend >> 7);
            lastBend = bend;
        }
    }

    // Channel pressure, heard for nine seconds out of every eighteen.
    {
        const int q = c7 (tri (l + 2500.0, 9000.0));
        if (q != lastPressure && std::fmod (l + 2500.0, 18000.0) < 9000.0)
        {
            send (out, h, 0xD0, q, 0);
            lastPressure = q;
        }
    }

    // Two relative encoders, one step every 45 ms, turning each way for three seconds.
    if (l >= nextEncoder)
    {
        const bool cw = std::fmod (l, 6000.0) < 3000.0;
        send (out, h, 0xB0, 30, cw ? 1 : 127);
        const bool wrongWay = uniform() < 0.04;
        send (out, h, 0xB0, 31, (cw != wrongWay) ? 1 : 127);
        nextEncoder = nextTime (nextEncoder, 45.0, l);
    }

    // CC 64: a sustain button pressed for 150 ms every 2 s.
    if (l >= nextSustain)
    {
        sustainDown = ! sustainDown;
        send (out, h, 0xB0, 64, sustainDown ? 127 : 0);
        nextSustain = nextTime (nextSustain, sustainDown ? 150.0 : 1850.0, l);
    }

    // Pads 36..39 in turn every 700 ms; 39 bounces and sends a second note-on 12 ms later.
    if (l >= nextPad)
    {
        const int k = padIndex;
        const int note = 36 + k;
        const int velocity = 60 + (int) (60.0 * uniform());
        send (out, h, 0x99, note, velocity);
        if (k == 3)
        {
            send (out, h + 4.0, 0x89, note, 0);
            send (out, h + 12.0, 0x99, note, velocity);
        }
        send (out, h + 110.0, 0x89, note, 0);
        padIndex = (padIndex + 1) % 4;
        nextPad = nextTime (nextPad, 700.0, l);
    }
}

void DemoGenerator::advanceTo (double t0, double elapsed, std::vector<MidiEvent>& out)
{
    if (! std::isfinite (elapsed))
        return;
    const double behind = elapsed - stalledMs - (double) passesRun * passMs;
    if (behind > maxCatchUpMs)
        stalledMs += behind; // the next pass runs now, carrying on where the demo stopped

    for (;;)
    {
        const double l = (double) passesRun * passMs;
        if (l > elapsed - stalledMs)
            break;
        step (t0 + stalledMs + l, l, out);
        ++passesRun;
    }
}

std::vector<MidiEvent> DemoGenerator::simulate (std::int32_t sourceIndex, double t0, double durationMs, double stepMs)
{
    DemoGenerator gen (sourceIndex);
    std::vector<MidiEvent> out;
    for (long i = 0;; ++i)
    {
        const double l = (double) i * stepMs;
        if (l >= durationMs)
            break;
        gen.step (t0 + l, l, out);
    }
    return out;
}

} // namespace kw
