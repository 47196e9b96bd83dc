/*
 * Grades a live ControlTest, names its kind, words its finding and packs it into a ControlRecord,
 * then words records for the screen and for documents. verdictOf and findingWith share the same
 * thresholds, so makeControlRecord works the verdict out once and hands it to findingWith. Each
 * Coaching value indexes a row of coachingTexts, which pairs the advice shown on screen with the
 * wording documents use. resultFindingOf maps a stored advice text back to its document wording,
 * so both columns must stay in step with the enum. Records for controls never touched are built
 * without a test and kept apart by their untouched flag.
 */
#include "analysis/Verdicts.h"

#include <algorithm>
#include <cmath>

namespace kw
{

namespace
{
    // With fewer encoder ticks than this, verdictOf returns moveIt whatever else it counted.
    constexpr std::int32_t encoderTicksNeeded = 24;
    // Each direction needs at least this many ticks before an encoder can be smooth; with fewer it
    // is keepGoing.
    constexpr std::int32_t ticksEachWay = 8;

    // What the window tells the tester to do next for a control not fully tested, and what a
    // document for someone else says the test left out instead.
    enum Coaching
    {
        // The enumerators index coachingTexts directly, so their order must match its rows.
        sweepIt,
        onceMore,
        upToTop,
        downToZero,
        bothEnds,
        turnBothWays,
        turnClockwise,
        turnAnticlockwise,
    };

    // window is the text stored as a record's finding; document is what resultFindingOf shows in
    // its place.
    struct CoachingText
    {
        const char* window;
        const char* document;
    };

    constexpr CoachingText coachingTexts[] = {
        { "Sweep it slowly from end to end", "Moved too little to judge" },
        { "Once more, back and forth", "Swept end to end only once" },
        { "Take it all the way up to the top", "Never reached the top (127)" },
        { "Take it all the way down to 0", "Never reached 0" },
        { "Take it all the way to both ends", "Reached neither end" },
        { "Turn it both ways, steadily", "Turned too little to judge" },
        { "Now turn it clockwise", "Turned one way only: too few clockwise ticks" },
        { "Now turn it anticlockwise", "Turned one way only: too few anticlockwise ticks" },
    };

    std::string coach (Coaching c)
    {
        // c must be one of the eight enumerators, since it indexes the array with no check.
        return coachingTexts[c].window;
    }

    std::string counted (std::int64_t n, const char* one, const char* many)
    {
        // 1 takes the singular ("1 spike"); 0 and 2 take the plural ("2 spikes").
        return std::to_string (n) + " " + (n == 1 ? one : many);
    }
} // namespace

// For an encoder the order of checks matters: too few ticks, then wrong-way ticks (3 or more
// dirty, 1 or 2 suspect), then balance. For example, 30 ticks with none backward, 25 up and 5 down
// gives keepGoing.
Verdict verdictOf (const ControlTest& t)
{
    switch (t.mode())
    {
        case ControlMode::encoder:
            if (t.ticks() < encoderTicksNeeded)
                return Verdict::moveIt;
            if (t.backward() >= 3)
                return Verdict::dirty;
            if (t.backward() >= 1)
                return Verdict::suspect;
            if (t.up() < ticksEachWay || t.down() < ticksEachWay)
                return Verdict::keepGoing;
            return Verdict::smooth;

        case ControlMode::knobOrFader:
        {
            // Counts are saturated, so the score is worked out wide and then compared.
            const auto score = static_cast<std::int64_t> (3) * t.spikes()
                               + 2 * (static_cast<std::int64_t> (std::min (t.shownHoles(), 3)) + t.jumps())
                               + std::min (t.backsteps(), 3) + std::min (t.flickers(), 2) + (t.endsShort() ? 1 : 0);
            // Spikes weigh 3, holes (capped at 3) and jumps 2, backsteps (capped at 3) 1 each,
            // flickers (capped at 2) 1 each, and ends short 1. One spike alone scores 3 and gives
            // suspect; one spike and one backstep score 4 and give dirty.
            if (score >= 4)
                return Verdict::dirty;
            if (score >= 1)
                return Verdict::suspect;
            // Faults are graded first, so a control with any fault gets suspect or dirty even when
            // barely moved. Only a control without faults can land here, with fewer than 8
            // readings analysed or under 40% coverage.
            if (t.analysed() < 8 || t.coverage() < 0.4)
                return Verdict::moveIt;
            // Both ends reached in a single stroke is keepGoing; two strokes or more are needed
            // for smooth.
            if (t.reachesBottom() && t.reachesTop())
                return t.strokeCount() >= 2 ? Verdict::smooth : Verdict::keepGoing;
            return Verdict::keepGoing;
        }

        case ControlMode::waiting:
        case ControlMode::button:
        default:
            return Verdict::moveIt;
    }
}

std::string kindTextOf (const ControlTest& t)
{
    switch (t.mode())
    {
        case ControlMode::waiting:
            return "Waiting for movement";
        case ControlMode::button:
            return "Button";
        case ControlMode::knobOrFader:
            // A full scale above 127 means readings wider than 7 bits.
            return t.fullScale() >= 128 ? "Knob or fader, 14-bit" : "Knob or fader";
        case ControlMode::encoder:
            return "Encoder, " + codingName (t.coding());
        default:
            return {};
    }
}

// The finding, given the verdict when the caller has worked it out already (it is needed only
// for a control without faults, and costs passes over the recent readings).
static std::string findingWith (const ControlTest& t, const Verdict* knownVerdict)
{
    // Wrong-way ticks are named first, even below the tick count at which verdictOf still says
    // moveIt.
    if (t.mode() == ControlMode::encoder)
    {
        if (t.backward() > 0)
            return "Ticks the wrong way: worn or dirty contacts";
        if (t.ticks() < encoderTicksNeeded)
            return coach (turnBothWays);
        if (t.up() < ticksEachWay)
            return coach (turnClockwise);
        if (t.down() < ticksEachWay)
            return coach (turnAnticlockwise);
        return "Every tick went the right way";
    }

    if (t.mode() != ControlMode::knobOrFader)
        return coach (sweepIt);

    // Faults are checked from most to least serious, and only the first one found is named.
    if (t.spikes() > 0)
        return "Drops out for an instant: dust or a worn track";
    if (t.jumps() > 0 || t.shownHoles() > 0)
        return "Dead spot: skips values in the same place";
    if (t.backsteps() > 0)
        return "Kicks backwards while moving: noisy wiper";
    if (t.flickers() > 0)
        return "Twitches on its own when left alone";

    const bool bottom = t.reachesBottom();
    const bool top = t.reachesTop();
    // Reaching one end while ends fall short names the other end.
    if (t.endsShort())
    {
        if (bottom)
            return "Doesn't reach the top (127)";
        if (top)
            return "Doesn't reach the bottom (0)";
        return "Doesn't reach either end";
    }

    // Only a knob or fader with no faults gets here, so the verdict is moveIt, keepGoing or
    // smooth. It is worked out here only when the caller gave none. For example, keepGoing with
    // the bottom reached but not the top gives "Take it all the way up to the top".
    switch (knownVerdict != nullptr ? *knownVerdict : verdictOf (t))
    {
        case Verdict::keepGoing:
            if (bottom && top)
                return coach (onceMore);
            if (bottom)
                return coach (upToTop);
            if (top)
                return coach (downToZero);
            return coach (bothEnds);
        case Verdict::smooth:
            return "Smooth from end to end";
        case Verdict::moveIt:
        case Verdict::suspect:
        case Verdict::dirty:
        default:
            return coach (sweepIt);
    }
}

std::string findingOf (const ControlTest& t)
{
    return findingWith (t, nullptr);
}

ControlRecord makeControlRecord (const ControlKey& key,
                                 const ControlTest& test,
                                 bool final,
                                 const std::string& deviceName,
                                 const std::string& label,
                                 double nowMs)
{
    ControlRecord r;
    r.key = fullControlId (deviceName, key);
    r.title = controlTitle (key);
    r.device = deviceName;
    r.label = label;
    r.channel = key.channel;
    r.encoder = test.mode() == ControlMode::encoder;
    r.moved = test.mode() == ControlMode::knobOrFader;
    r.kindText = kindTextOf (test);
    r.verdict = verdictOf (test);
    // Passing the verdict just set spares findingWith a second verdictOf and its passes over the
    // readings.
    r.finding = findingWith (test, &r.verdict);
    r.hasValue = test.count() > 0;
    r.lastRaw = test.lastRaw();
    // Scales the reading to 0..127: raw 64 with a full scale of 127 stays 64.0, and with a full
    // scale of 254 it becomes 32.0.
    r.lastNorm = static_cast<float> (static_cast<double> (test.lastRaw()) * 127.0 / test.fullScale());

    if (r.moved)
    {
        r.visits = test.visits();
        r.dead = test.holeValues();
        // The holes shown are the values flagged (none when there are too many to be holes).
        r.holes = static_cast<std::int32_t> (std::count (r.dead.begin(), r.dead.end(), true));
        r.spikes = test.spikes();
        r.jumps = test.jumps();
        r.backsteps = test.backsteps();
        r.flickers = test.flickers();
    }

    if (r.encoder)
    {
        r.position = test.position();
        r.up = test.up();
        r.down = test.down();
        r.backward = test.backward();
        r.ticks = test.ticks();
        r.recentTicks = test.recentTicks().toVector();
    }

    // A final record whose last reading came at 50000 ms covers 30400 to 50400 ms; a card covers
    // the 10 s up to nowMs.
    const double span = final ? 20000.0 : 10000.0;
    const double end = final ? test.lastTime() + 400.0 : nowMs;
    const double start = end - span;
    r.span = static_cast<float> (span);

    // The window pulls a record for each moving card on every tick: one allocation, not a
    // growing vector's dozen.
    r.trace.reserve (test.recent().size());
    // Readings older than the window are skipped, but the last of them becomes the start value so
    // the trace can begin at the left edge. The break relies on recent() being in time order.
    // Times are stored relative to end, so they run from -span up to 0.
    for (const auto& p : test.recent())
    {
        if (p.time < start)
        {
            r.hasStartValue = true;
            r.startValue = static_cast<float> (p.value);
            continue;
        }
        if (p.time > end)
            break;
        r.trace.push_back ({ static_cast<float> (p.time - end), static_cast<float> (p.value) });
    }

    // Issues are kept to the same window with the same relative times, scanned in full without an
    // early break.
    for (const auto& e : test.issues())
        if (e.time >= start && e.time <= end)
            r.issues.push_back ({ static_cast<float> (e.time - end), static_cast<float> (e.value) });

    return r;
}

std::string resultWordOf (Verdict verdict)
{
    // keepGoing, for example, becomes "NOT FULLY TESTED", while smooth keeps its own word.
    return verdict == Verdict::moveIt || verdict == Verdict::keepGoing ? std::string ("NOT FULLY TESTED") : verdictWord (verdict);
}

namespace
{
    // Stored as the finding of untouched records; resultFindingOf shows "Not tested" for them by
    // their flag, not by this text.
    const char* const untouchedFinding = "Not touched yet";
} // namespace

std::string resultWordOf (const ControlRecord& record)
{
    return record.untouched ? std::string ("NOT TESTED") : resultWordOf (record.verdict);
}

std::string cardWordOf (const ControlRecord& record)
{
    return record.untouched ? std::string ("NOT TOUCHED") : verdictWord (record.verdict);
}

ControlRecord untouchedControlRecord (const std::string& device,
                                      const std::string& controlId,
                                      const std::string& title,
                                      const std::string& kindText,
                                      const std::string& label,
                                      std::int32_t channel,
                                      bool encoder)
{
    ControlRecord r;
    // The key joins device and controlId with "|".
    r.key = device + "|" + controlId;
    r.title = title;
    r.device = device;
    r.label = label;
    r.kindText = kindText;
    r.finding = untouchedFinding;
    r.channel = channel;
    r.encoder = encoder;
    // Graded moveIt with the 20 s span of a final record; the trace, issues and counts stay at
    // their defaults.
    r.verdict = Verdict::moveIt;
    r.span = 20000.0f;
    r.untouched = true;
    return r;
}

std::string resultFindingOf (const ControlRecord& record)
{
    if (record.untouched)
        return "Not tested";
    // Faults and smooth findings pass through as they are.
    if (record.verdict != Verdict::moveIt && record.verdict != Verdict::keepGoing)
        return record.finding;
    // Looks the stored advice up by its on-screen text: "Take it all the way down to 0" becomes
    // "Never reached 0".
    for (const auto& text : coachingTexts)
        if (record.finding == text.window)
            return text.document;
    // A record from elsewhere whose advice this program does not know.
    return "Not fully tested";
}

std::string issueWords (const ControlRecord& r)
{
    // An encoder reports only its wrong-way ticks, or nothing when there are none.
    if (r.encoder)
        return r.backward > 0 ? counted (r.backward, "wrong-way tick", "wrong-way ticks") : std::string();

    std::string out;
    // Counts of zero or less add nothing, so a fault-free knob gives an empty string. One spike
    // and two jumps give "1 spike, 2 jumps".
    auto add = [&out] (std::int32_t n, const char* one, const char* many)
    {
        if (n <= 0)
            return;
        if (! out.empty())
            out += ", ";
        out += counted (n, one, many);
    };
    add (r.spikes, "spike", "spikes");
    add (r.jumps, "jump", "jumps");
    add (r.backsteps, "backstep", "backsteps");
    add (r.flickers, "flicker", "flickers");
    add (r.holes, "hole", "holes");
    return out;
}

} // namespace kw
