#include "analysis/ControlTest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace kw
{

namespace
{
    int signOf (double x) noexcept
    {
        return x > 0.0 ? 1 : (x < 0.0 ? -1 : 0);
    }
    int signOf (std::int32_t x) noexcept
    {
        return x > 0 ? 1 : (x < 0 ? -1 : 0);
    }

    /** std::round (nearest integer, halves away from zero) without the library call, which
        costs more than the rest of a reading's bookkeeping. Exact: below 2^52 the fraction
        x - trunc(x) is representable. */
    double nearest (double x) noexcept
    {
        if (! (std::abs (x) < 4503599627370496.0)) // already whole, or not a number
            return x;
        const double whole = static_cast<double> (static_cast<std::int64_t> (x));
        const double fraction = x - whole;
        if (fraction >= 0.5)
            return whole + 1.0;
        if (fraction <= -0.5)
            return whole - 1.0;
        return whole;
    }

    /** A raw value on the 0..127 scale. On the 7-bit scale itself the value stands as it is
        (raw * 127 / 127 is exact in doubles), which spares a division on nearly every reading. */
    double normOf (std::int32_t raw, std::int32_t fullScale) noexcept
    {
        return fullScale == 127 ? static_cast<double> (raw) : static_cast<double> (raw) * 127.0 / fullScale;
    }

    /** The normalised value as an index 0..127: nearest integer, halves away from zero. */
    std::size_t valueIndex (double norm) noexcept
    {
        if (! (norm > 0.0)) // also catches NaN
            return 0;
        if (norm >= 127.0)
            return 127;
        return static_cast<std::size_t> (nearest (norm));
    }

    void bump (std::int32_t& counter) noexcept
    {
        if (counter < INT32_MAX)
            ++counter;
    }

    /** The element at position size / 2 of the sorted values (the upper median). */
    /** The element at position size / 2 of the first size values once sorted (the upper median). */
    double upperMedian (std::array<double, 4>& v, std::size_t size) noexcept
    {
        for (std::size_t i = 1; i < size; ++i)
            for (std::size_t k = i; k > 0 && v[k] < v[k - 1]; --k)
                std::swap (v[k], v[k - 1]);
        return v[size / 2];
    }

    constexpr double median3 (double a, double b, double c) noexcept
    {
        return std::max (std::min (a, b), std::min (std::max (a, b), c));
    }

    // Sweep thresholds, on the 0..127 scale and in ms.
    constexpr double spikeRunMaxMs = 120.0;
    constexpr double typicalStepLookBackMs = 500.0;
    constexpr double jumpLookBackMs = 3000.0;
    constexpr double endSnapMax = 10.0;
    constexpr double backstepSpanMs = 1500.0;
    constexpr double restingBand = 4.01; // the widest range the flicker rule takes for twitching in place
    constexpr double flickerMinMs = 1000.0;
    constexpr double flickerMaxMs = 3000.0;
    constexpr double holdMargin = 2.01;
    constexpr double holdTimeoutMs = 3000.0;
    constexpr double strokeLength = 60.0;
    constexpr double wrongWaySpanMs = 400.0;
} // namespace

std::string codingName (EncoderCoding coding)
{
    switch (coding)
    {
        case EncoderCoding::twosComplement:
            return "two's complement";
        case EncoderCoding::offset64:
            return "offset 64";
        case EncoderCoding::signBit:
            return "sign bit";
        case EncoderCoding::none:
        default:
            return {};
    }
}

std::int32_t decodeTick (EncoderCoding coding, std::int32_t v) noexcept
{
    switch (coding)
    {
        case EncoderCoding::twosComplement:
            if (v >= 1 && v <= 63)
                return v;
            if (v >= 65 && v <= 127)
                return v - 128;
            return 0;
        case EncoderCoding::offset64:
            return (v >= 0 && v <= 127) ? v - 64 : 0;
        case EncoderCoding::signBit:
            if (v >= 1 && v <= 63)
                return v;
            if (v >= 65 && v <= 127)
                return 64 - v;
            return 0;
        case EncoderCoding::none:
        default:
            return 0;
    }
}

ControlTest::ControlTest() = default;

void ControlTest::feed (double time, std::int32_t raw, std::int32_t fullScale)
{
    // A reading with no scale cannot be placed on one; it never comes from the decoder.
    if (fullScale < 1)
        return;

    if (fullScale != fullScale_ && count_ > 0)
        *this = ControlTest();
    fullScale_ = fullScale;

    // A locked knob or fader never changes its mode again, so its readings are never replayed
    // and need not be kept: a long test's memory then does not grow with its length.
    const bool lockedAsKnob = locked_ && mode_ == ControlMode::knobOrFader;
    if (! lockedAsKnob)
    {
        // Grow as a vector would, but never past what the cut below can hold, so a long test
        // settles on one allocation of the final size.
        if (samples_.size() == samples_.capacity())
            samples_.reserve (std::min (std::max<std::size_t> (64, samples_.capacity() * 2), maxSamples + 1));
        samples_.push_back ({ time, raw });
    }
    bump (count_);
    lastTime_ = time;
    lastRaw_ = raw;

    if (raw != 0 && raw != fullScale_)
        onlyEnds_ = false;

    if (hasPrev_ && raw == prevRaw_)
        bump (repeats_);
    prevRaw_ = raw;
    hasPrev_ = true;

    const auto s = valueIndex (normOf (raw, fullScale_));
    if (! seen_[s])
    {
        seen_[s] = true;
        ++distinct_;
    }

    if (fullScale_ == 127)
    {
        if ((raw >= 1 && raw <= 20) || (raw >= 108 && raw <= 127))
            bump (twosLike_);
        if (raw >= 44 && raw <= 84 && raw != 64)
            bump (offsetLike_);
        if ((raw >= 1 && raw <= 20) || (raw >= 65 && raw <= 84))
            bump (signLike_);
        // Once a knob or fader is locked nothing can change its mode, so the walk no longer matters.
        if (! lockedAsKnob)
            trackWalk (raw);
    }

    ControlMode newMode = mode_;
    EncoderCoding newCoding = coding_;
    if (! locked_ || mode_ == ControlMode::encoder) // a locked knob or fader stays as it is
        decideMode (newMode, newCoding);

    if (newMode != mode_ || (newMode == ControlMode::encoder && newCoding != coding_))
    {
        mode_ = newMode;
        coding_ = newCoding;
        restartAnalysis();
        if (mode_ == ControlMode::knobOrFader || mode_ == ControlMode::encoder)
            for (const auto& r : samples_)
                analyse (r.time, r.raw);
    }
    else
    {
        analyse (time, raw);
    }

    if (! locked_ && count_ >= 24 && (mode_ == ControlMode::knobOrFader || mode_ == ControlMode::encoder))
        locked_ = true;

    // Locked as a knob or fader now (or an encoder that turned out to be one): the readings
    // kept for a replay will never be needed again.
    if (locked_ && mode_ == ControlMode::knobOrFader && ! samples_.empty())
        std::vector<StoredReading>().swap (samples_);

    if (samples_.size() > maxSamples)
        samples_.erase (samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t> (samplesDroppedAtOnce));
}

// A fader that resends its value (at a fixed rate, or when its converter's lowest bits change)
// repeats every value several times, and while it moves slowly near an end or through the middle
// all its values are "small steps" of some coding: by the counts alone it is an encoder. What
// gives it away is that it walks: its values step through neighbouring values, one or two at a
// time, in one direction, as a position does. An encoder's value is a speed; with the usual
// acceleration (steps of 1 to 6) it never passes through more than six neighbouring values in a
// row, and an offset-64 encoder that slows down, turns back and speeds up again steps over 64
// (63 to 65) rather than through it. So a walk through eight neighbouring values is the evidence
// of a sweep: it stops the counts from making the control an encoder and, because a fader resting
// at one value while it resends is locked as an encoder before it moves, it also takes a locked
// encoder back for a knob or fader (with the usual restart and replay). Repeated readings neither
// extend nor end a walk, and a step back by one behind the front is taken for jitter.
void ControlTest::trackWalk (std::int32_t raw) noexcept
{
    // Only a 7-bit value can be a step of a walk; anything else (never from the decoder) ends it.
    if (raw < 0 || raw > 127)
    {
        walkSeen_ = false;
        return;
    }
    if (! walkSeen_)
    {
        walkSeen_ = true;
        walkStart_ = walkFront_ = walkPrev_ = raw;
        walkDir_ = 0;
        return;
    }
    if (raw == walkPrev_)
        return;

    // One or two values on from 'from', but never from 63 to 65 or back.
    const auto onward = [] (std::int32_t from, std::int32_t to, std::int32_t dir) noexcept
    {
        const std::int32_t step = (to - from) * dir;
        const bool overTheMiddle = (from == 63 && to == 65) || (from == 65 && to == 63);
        return (step == 1 || step == 2) && ! overTheMiddle;
    };

    const std::int32_t towards = raw > walkFront_ ? 1 : -1;
    if (walkDir_ == 0 ? onward (walkFront_, raw, towards) : onward (walkFront_, raw, walkDir_))
    {
        walkDir_ = towards;
        walkFront_ = raw;
    }
    else if (walkDir_ != 0 && (raw == walkFront_ || raw == walkFront_ - walkDir_))
    {
        // Jitter just behind the front: the walk goes on.
    }
    else
    {
        const std::int32_t dir = raw > walkPrev_ ? 1 : -1;
        const bool fromPrev = onward (walkPrev_, raw, dir);
        // Turning back from just behind the front (the single step back was taken for jitter)
        // is a walk back from the front: the furthest value it reached.
        const bool turnedAtFront = fromPrev && walkDir_ != 0 && dir == -walkDir_ && walkPrev_ == walkFront_ - walkDir_;
        if (turnedAtFront)
            walkStart_ = walkFront_;
        else
            walkStart_ = fromPrev ? walkPrev_ : raw;
        walkFront_ = raw;
        walkDir_ = fromPrev ? dir : 0;
    }
    walkPrev_ = raw;

    if (std::abs (walkFront_ - walkStart_) >= sweepWalkValues - 1)
        walked_ = true;
}

EncoderCoding ControlTest::codingFromCounts() const noexcept
{
    // Dividing each count by the same n changes no comparison, so the counts are compared as they are.
    if (signLike_ > twosLike_ && signLike_ > offsetLike_)
        return EncoderCoding::signBit;
    if (offsetLike_ > twosLike_)
        return EncoderCoding::offset64;
    return EncoderCoding::twosComplement;
}

void ControlTest::decideMode (ControlMode& newMode, EncoderCoding& newCoding) const noexcept
{
    if (locked_)
    {
        if (mode_ == ControlMode::encoder && walked_)
        {
            newMode = ControlMode::knobOrFader;
            newCoding = EncoderCoding::none;
            return;
        }
        newMode = mode_;
        newCoding = mode_ == ControlMode::encoder ? codingFromCounts() : coding_;
        return;
    }

    if (onlyEnds_)
    {
        newMode = count_ >= 2 ? ControlMode::button : ControlMode::waiting;
        newCoding = EncoderCoding::none;
        return;
    }

    if (fullScale_ == 127 && count_ >= 3 && repeats_ >= 2 && ! walked_)
    {
        const auto best = std::max ({ twosLike_, offsetLike_, signLike_ });
        if (static_cast<double> (best) / static_cast<double> (count_) >= 0.9)
        {
            newMode = ControlMode::encoder;
            newCoding = codingFromCounts();
            return;
        }
    }

    newMode = distinct_ >= 3 ? ControlMode::knobOrFader : ControlMode::waiting;
    newCoding = EncoderCoding::none;
}

void ControlTest::restartAnalysis()
{
    analysed_ = 0;
    spikes_ = jumps_ = flickers_ = backsteps_ = strokes_ = 0;
    visits_.fill (0);
    skips_.fill (0);
    issues_.clear();
    recent_.clear();

    position_ = 0;
    ticks_ = up_ = down_ = backward_ = 0;
    recentTicks_.clear();
    lastTicks_.clear();

    window_.clear();
    nextId_ = settleId_ = 0;
    hasLast_ = false;
    lastValue_ = 0;
    holdActive_ = false;
    holdLow_ = holdHigh_ = holdLast_ = 0.0;
    pendingActive_ = false;
    pendingId_ = 0;
    pendingTime_ = pendingMid_ = 0.0;
    pendingStep_ = 1.0;
    pendingDir_ = 1;
    rangeSeen_ = false;
    rangeLow_ = rangeHigh_ = 0.0;
    turnSeen_ = false;
    turnDir_ = 0;
    turnAnchor_ = turnExtreme_ = 0.0;
}

void ControlTest::analyse (double time, std::int32_t raw)
{
    if (mode_ == ControlMode::knobOrFader)
        analyseSweep (time, raw);
    else if (mode_ == ControlMode::encoder)
        analyseEncoder (time, raw);
}

void ControlTest::logIssue (double time, IssueKind kind, double value)
{
    issues_.push ({ time, kind, value });
}

void ControlTest::pushRecent (double time, double value)
{
    // The queue itself never holds more than maxRecent points.
    recent_.push ({ time, value });
    while (! recent_.empty() && time - recent_.front().time > recentSpanMs)
        recent_.popFront();
}

bool ControlTest::findSpike()
{
    const std::size_t n = window_.size();
    const auto& w = window_;

    // Every run ends with W(n-2), which has to stand at least 5 (the smallest F) away from the
    // sample after it; during an ordinary sweep this rules out every run at once.
    if (n < 3 || std::abs (w[n - 1].norm - w[n - 2].norm) < 5.0)
        return false;

    for (std::size_t j = 1; j <= 3; ++j)
    {
        if (n < j + 2)
            return false;

        const std::size_t bi = n - 2 - j;
        const SweepSample& b = w[bi];
        const SweepSample& a = w[n - 1];
        const SweepSample& first = w[n - 1 - j];

        if (b.spike || a.time - first.time > spikeRunMaxMs)
            continue;

        // Every run sample must stand at least 5 (the smallest F) away from both neighbours on
        // one side; checking that first spares the typical-step search during ordinary sweeps.
        const int side = signOf (first.norm - b.norm);
        bool possible = true;
        for (std::size_t i = n - 1 - j; possible && i <= n - 2; ++i)
        {
            const SweepSample& r = w[i];
            possible = ! r.spike && std::abs (r.norm - b.norm) >= 5.0 && std::abs (r.norm - a.norm) >= 5.0
                       && signOf (r.norm - b.norm) == side;
        }
        if (! possible)
            continue;

        // The typical step before B: the upper median of up to four recent unmarked steps.
        std::array<double, 4> steps{};
        std::size_t collected = 0;
        for (std::size_t k = bi; k >= 1 && collected < 4; --k)
        {
            const SweepSample& s1 = w[k];
            const SweepSample& s0 = w[k - 1];
            if (b.time - s0.time > typicalStepLookBackMs)
                break;
            if (s1.spike || s0.spike)
                continue;
            steps[collected++] = std::abs (s1.norm - s0.norm);
        }
        const double h = collected == 0 ? 1.0 : upperMedian (steps, collected);

        const double f = std::max (4.0 * h + 1.0, 5.0);
        bool isSpike = std::abs (a.norm - b.norm) <= std::max (static_cast<double> (j + 1) * h * 1.5 + 1.0, 2.0);
        for (std::size_t i = n - 1 - j; isSpike && i <= n - 2; ++i)
        {
            const SweepSample& r = w[i];
            isSpike = std::abs (r.norm - b.norm) >= f && std::abs (r.norm - a.norm) >= f;
        }
        if (! isSpike)
            continue;

        for (std::size_t i = n - 1 - j; i <= n - 2; ++i)
        {
            auto& r = window_[i];
            r.spike = true;
            auto& v = visits_[valueIndex (r.norm)];
            if (v > 0)
                --v;
        }

        // The leap that looked like a jump was the edge of the spike.
        const double from = first.time;
        const double to = w[n - 2].time;
        const auto withdrawn = issues_.removeIf ([from, to] (const IssueEvent& e)
                                                 { return e.kind == IssueKind::jump && e.time >= from && e.time <= to; });
        jumps_ = std::max<std::int32_t> (0, jumps_ - static_cast<std::int32_t> (withdrawn));

        bump (spikes_);
        logIssue (first.time, IssueKind::spike, first.norm);
        return true;
    }
    return false;
}

void ControlTest::analyseSweep (double time, std::int32_t raw)
{
    if (hasLast_ && raw == lastValue_)
        return;
    lastValue_ = raw;
    hasLast_ = true;

    const double norm = normOf (raw, fullScale_);

    window_.push ({ time, norm, raw, nextId_, false });
    ++nextId_;
    bump (analysed_);
    pushRecent (time, norm);
    bump (visits_[valueIndex (norm)]);

    // Flicker hold: while the value twitches inside the band it flickered in, it is not analysed
    // for new faults.
    if (holdActive_ && (norm < holdLow_ - holdMargin || norm > holdHigh_ + holdMargin || time - holdLast_ > holdTimeoutMs))
        holdActive_ = false;

    bool spikeFound = false;
    if (holdActive_)
        holdLast_ = time;
    else
        spikeFound = findSpike();

    confirmPendingJump (norm, spikeFound);

    if (! spikeFound && ! holdActive_)
    {
        findJumpCandidate();
        findBackstep();
    }

    if (! holdActive_)
        findFlicker (time);

    if (! spikeFound)
        countSkippedValues (time, raw, norm);

    if (window_.size() >= 4)
        settle();
}

void ControlTest::confirmPendingJump (double norm, bool spikeFound)
{
    // A pending jump is confirmed when the value carried on from where it landed.
    const std::size_t n = window_.size();
    const auto& w = window_;
    if (pendingActive_ && n >= 2 && w[n - 2].id == pendingId_)
    {
        const SweepSample& landed = w[n - 2];
        const double d = norm - landed.norm;
        if (! spikeFound && ! landed.spike && std::abs (d) <= std::max (2.0 * pendingStep_, 2.5) && signOf (d) != -pendingDir_)
        {
            bump (jumps_);
            logIssue (pendingTime_, IssueKind::jump, pendingMid_);
        }
    }
    pendingActive_ = false;
}

void ControlTest::findJumpCandidate()
{
    // Jump candidate: the value leapt ahead at the pace just seen, so the values between were
    // never sent. No leap is shorter than 4.5, which settles most samples at once.
    const std::size_t n = window_.size();
    const auto& w = window_;
    if (n < 5 || std::abs (w[n - 1].norm - w[n - 2].norm) < 4.5)
        return;

    const SweepSample& s1 = w[n - 1];
    const SweepSample& s2 = w[n - 2];
    const SweepSample& s3 = w[n - 3];
    const SweepSample& s4 = w[n - 4];
    const SweepSample& s5 = w[n - 5];
    const double d = s1.norm - s2.norm;
    const double gNew = s1.time - s2.time;
    const int dir = signOf (d);
    const double a = s2.norm - s3.norm, b = s3.norm - s4.norm, c = s4.norm - s5.norm;

    const bool steady = ! s2.spike && ! s3.spike && ! s4.spike && ! s5.spike
                        && signOf (a) == dir && signOf (b) == dir && signOf (c) == dir
                        && s1.time - s2.time <= jumpLookBackMs && s1.time - s3.time <= jumpLookBackMs
                        && s1.time - s4.time <= jumpLookBackMs && s1.time - s5.time <= jumpLookBackMs;
    if (! steady)
        return;

    const double m = std::max (median3 (std::abs (a), std::abs (b), std::abs (c)), 0.000001);
    const double g = median3 (s2.time - s3.time, s3.time - s4.time, s4.time - s5.time);
    const double absD = std::abs (d);
    const double e = absD / m * g;
    const bool leap = absD >= std::max (4.0 * m + 0.5, 4.5) && gNew >= 0.5 * e && gNew <= 2.5 * e;
    const bool endSnap = (s1.raw == 0 || s1.raw == fullScale_) && absD <= endSnapMax;
    if (leap && ! endSnap)
    {
        pendingActive_ = true;
        pendingId_ = s1.id;
        pendingTime_ = s1.time;
        pendingMid_ = (s2.norm + s1.norm) / 2.0;
        pendingStep_ = m;
        pendingDir_ = dir;
    }
}

void ControlTest::findBackstep()
{
    // Backstep: moving steadily, kicked back by two to four steps once, then went on. The size
    // of the kick is the cheapest part to check, so it goes first; whether the control was
    // moving at all, the dearest, goes last.
    const std::size_t n = window_.size();
    const auto& w = window_;
    const double kick = n >= 5 ? std::abs (w[n - 2].norm - w[n - 3].norm) : 0.0;
    if (n < 5 || kick < 1.99 || kick > 4.01)
        return;

    const SweepSample& v = w[n - 5];
    const SweepSample& x = w[n - 4];
    const SweepSample& h = w[n - 3];
    const SweepSample& t = w[n - 2];
    const SweepSample& a = w[n - 1];
    const int r = signOf (h.norm - x.norm);
    const double back = std::abs (t.norm - h.norm);
    if (! v.spike && ! x.spike && ! h.spike && ! t.spike && ! a.spike && a.time - v.time <= backstepSpanMs
        && signOf (x.norm - v.norm) == r && signOf (a.norm - t.norm) == r && signOf (t.norm - h.norm) == -r
        && back >= 1.99 && back <= 4.01 && wasMovingInto (n - 3, r))
    {
        bump (backsteps_);
        logIssue (t.time, IssueKind::backstep, t.norm);
    }
}

void ControlTest::findFlicker (double time)
{
    // Flicker: twitching to and fro in a narrow band over one to three seconds.
    const std::size_t n = window_.size();
    const auto& w = window_;
    if (n < 10)
        return;

    const SweepSample& oldest = w[n - 10];
    const double spanMs = w[n - 1].time - oldest.time;
    if (spanMs < flickerMinMs || spanMs > flickerMaxMs)
        return;

    bool anyMarked = false;
    double lo = oldest.norm, hi = oldest.norm;
    for (std::size_t i = n - 10; i < n; ++i)
    {
        anyMarked = anyMarked || w[i].spike;
        lo = std::min (lo, w[i].norm);
        hi = std::max (hi, w[i].norm);
    }
    const double range = hi - lo;
    if (anyMarked || range < 1.5 || range > 4.01 || std::abs (w[n - 1].norm - oldest.norm) > 2.01)
        return;

    int k = 0, r = 0;
    double prevStep = 0.0;
    for (std::size_t i = n - 9; i < n; ++i)
    {
        const double step = w[i].norm - w[i - 1].norm;
        if (std::abs (step) >= 1.5)
            ++k;
        if (i >= n - 8 && signOf (step) == -signOf (prevStep) && signOf (step) != 0)
            ++r;
        prevStep = step;
    }
    if (r < 5 || k < 3)
        return;

    // The kicks back that the twitching drew were part of the flicker.
    const double from = oldest.time;
    const auto withdrawn = issues_.removeIf ([from, time] (const IssueEvent& e)
                                             { return e.kind == IssueKind::backstep && e.time >= from && e.time <= time; });
    backsteps_ = std::max<std::int32_t> (0, backsteps_ - static_cast<std::int32_t> (withdrawn));
    bump (flickers_);
    logIssue (time, IssueKind::flicker, (lo + hi) / 2.0);
    holdActive_ = true;
    holdLow_ = lo;
    holdHigh_ = hi;
    holdLast_ = time;
}

void ControlTest::countSkippedValues (double time, std::int32_t raw, double norm)
{
    // Skipped values during slow movement: the evidence for holes.
    const std::size_t n = window_.size();
    const auto& w = window_;
    if (n < 3 || raw == 0 || raw == fullScale_ || w[n - 2].spike
        || std::abs (norm - w[n - 2].norm) > 3.5
        // With no whole value strictly between the two, there is nothing to count.
        || std::abs (nearest (norm) - nearest (w[n - 2].norm)) < 2.0)
        return;

    const SweepSample& p = w[n - 2];
    const double d = norm - p.norm;
    std::array<double, 4> steps{}, gaps{};
    std::size_t collected = 0;
    for (std::size_t k = n - 2; k >= 1 && collected < 4; --k)
    {
        const SweepSample& s1 = w[k];
        const SweepSample& s0 = w[k - 1];
        if (p.time - s0.time > typicalStepLookBackMs || s1.spike || s0.spike)
            break;
        steps[collected] = std::abs (s1.norm - s0.norm);
        gaps[collected] = s1.time - s0.time;
        ++collected;
    }
    const double s = collected == 0 ? 1.0 : upperMedian (steps, collected);
    const double g = collected == 0 ? 0.0 : upperMedian (gaps, collected);

    if (! p.spike && std::abs (d) <= 3.5 && s <= 1.2 && g > 0.0 && time - p.time >= std::abs (d) / s * 0.6 * g)
    {
        const auto lo = static_cast<std::int64_t> (nearest (std::min (p.norm, norm)));
        const auto hi = static_cast<std::int64_t> (nearest (std::max (p.norm, norm)));
        for (std::int64_t v = std::max<std::int64_t> (lo + 1, 0); v < hi && v <= 127; ++v)
            bump (skips_[static_cast<std::size_t> (v)]);
    }
}

// A control left alone twitches to and fro within a few values, and that alone can draw the
// backstep's shape (63, 64, 65, 63, 65): noise at rest is the flicker rule's to judge. A kick is a
// backstep only when the control was really moving: the steady run of steps that led up to the
// kick, within the backstep's time span, travelled further than the widest band that flicker
// takes for twitching in place.
bool ControlTest::wasMovingInto (std::size_t top, int dir) const noexcept
{
    const auto& w = window_;
    const SweepSample& peak = w[top];
    for (std::size_t k = top; k >= 1; --k)
    {
        const SweepSample& s1 = w[k];
        const SweepSample& s0 = w[k - 1];
        if (s0.spike || s1.spike || peak.time - s0.time > backstepSpanMs || signOf (s1.norm - s0.norm) != dir)
            return false;
        if ((peak.norm - s0.norm) * dir > restingBand)
            return true;
    }
    return false;
}

void ControlTest::settle()
{
    const std::size_t n = window_.size();
    const std::int32_t upTo = window_[n - 4].id;
    const std::int32_t firstId = window_[0].id;

    while (settleId_ <= upTo)
    {
        const std::int32_t index = settleId_ - firstId;
        if (index >= 0 && static_cast<std::size_t> (index) < n && ! window_[static_cast<std::size_t> (index)].spike)
        {
            const double x = window_[static_cast<std::size_t> (index)].norm;

            if (! rangeSeen_)
            {
                rangeSeen_ = true;
                rangeLow_ = rangeHigh_ = x;
            }
            rangeLow_ = std::min (rangeLow_, x);
            rangeHigh_ = std::max (rangeHigh_, x);

            if (! turnSeen_)
            {
                turnSeen_ = true;
                turnAnchor_ = turnExtreme_ = x;
                turnDir_ = 0;
            }
            else if (turnDir_ == 0)
            {
                if (std::abs (x - turnAnchor_) >= 4.0)
                {
                    turnDir_ = signOf (x - turnAnchor_);
                    turnExtreme_ = x;
                }
                else if (std::abs (x - turnAnchor_) < 0.01)
                {
                    turnAnchor_ = x;
                }
            }
            else if ((x - turnExtreme_) * turnDir_ > 0.0)
            {
                turnExtreme_ = x;
            }
            else if ((turnExtreme_ - x) * turnDir_ >= 6.0)
            {
                if (std::abs (turnExtreme_ - turnAnchor_) >= strokeLength)
                    bump (strokes_);
                turnAnchor_ = turnExtreme_;
                turnDir_ = -turnDir_;
                turnExtreme_ = x;
            }
        }
        ++settleId_;
    }
}

void ControlTest::analyseEncoder (double time, std::int32_t raw)
{
    const std::int32_t d = decodeTick (coding_, raw);
    if (d == 0)
        return;

    bump (ticks_);
    if (d > 0)
        bump (up_);
    else
        bump (down_);
    position_ += d;

    pushRecent (time, static_cast<double> (position_));
    recentTicks_.push (d);
    lastTicks_.push ({ time, d });

    const std::size_t n = lastTicks_.size();
    if (n >= 4)
    {
        const TimedTick& t1 = lastTicks_[n - 4];
        const TimedTick& t2 = lastTicks_[n - 3];
        const TimedTick& t3 = lastTicks_[n - 2];
        const TimedTick& t4 = lastTicks_[n - 1];
        const int s = signOf (t2.tick);
        // Turning steadily, back by exactly one step, then on the same way, within 400 ms.
        if (signOf (t1.tick) == s && signOf (t4.tick) == s && signOf (t3.tick) == -s && std::abs (t3.tick) == 1
            && t4.time - t1.time <= wrongWaySpanMs)
        {
            bump (backward_);
            logIssue (t3.time, IssueKind::wrongWayTick, static_cast<double> (position_ - t4.tick));
        }
    }
}

double ControlTest::low() const noexcept
{
    bool any = rangeSeen_;
    double lo = rangeSeen_ ? rangeLow_ : 0.0;
    for (const auto& s : window_)
    {
        if (s.id < settleId_ || s.spike)
            continue;
        lo = any ? std::min (lo, s.norm) : s.norm;
        any = true;
    }
    return any ? lo : 0.0;
}

double ControlTest::high() const noexcept
{
    bool any = rangeSeen_;
    double hi = rangeSeen_ ? rangeHigh_ : 0.0;
    for (const auto& s : window_)
    {
        if (s.id < settleId_ || s.spike)
            continue;
        hi = any ? std::max (hi, s.norm) : s.norm;
        any = true;
    }
    return any ? hi : 0.0;
}

double ControlTest::coverage() const noexcept
{
    if (analysed_ == 0)
        return 0.0;
    return std::max (high() - low(), 0.0) / 127.0;
}

bool ControlTest::reachesBottom() const noexcept
{
    return analysed_ > 0 && low() <= 0.5;
}

bool ControlTest::reachesTop() const noexcept
{
    return analysed_ > 0 && high() >= 126.5;
}

std::array<bool, 128> ControlTest::holeValues() const noexcept
{
    std::array<bool, 128> flags{};
    const double lo = std::max (std::ceil (low()), 0.0);
    const double hi = std::min (std::floor (high()), 127.0);
    int found = 0;
    for (double v = lo; v <= hi; v += 1.0)
    {
        const auto i = static_cast<std::size_t> (v);
        if (visits_[i] == 0 && skips_[i] >= 3)
        {
            flags[i] = true;
            ++found;
        }
    }
    if (found > 12)
        flags.fill (false);
    return flags;
}

std::int32_t ControlTest::holes() const noexcept
{
    const double lo = std::max (std::ceil (low()), 0.0);
    const double hi = std::min (std::floor (high()), 127.0);
    std::int32_t found = 0;
    for (double v = lo; v <= hi; v += 1.0)
    {
        const auto i = static_cast<std::size_t> (v);
        if (visits_[i] == 0 && skips_[i] >= 3)
            ++found;
    }
    return found;
}

std::int32_t ControlTest::shownHoles() const noexcept
{
    const auto h = holes();
    return h <= 12 ? h : 0;
}

std::int32_t ControlTest::strokeCount() const noexcept
{
    return strokes_ + ((turnDir_ != 0 && std::abs (turnExtreme_ - turnAnchor_) >= strokeLength) ? 1 : 0);
}

bool ControlTest::endsShort() const noexcept
{
    return strokeCount() >= 3 && analysed_ > 0 && coverage() >= 0.6 && ! (reachesBottom() && reachesTop());
}

std::int32_t ControlTest::faultCount() const noexcept
{
    if (mode_ == ControlMode::encoder)
        return backward_;
    const std::int64_t sum = std::int64_t (spikes_) + jumps_ + flickers_ + backsteps_;
    return static_cast<std::int32_t> (std::min<std::int64_t> (sum, INT32_MAX));
}

} // namespace kw
