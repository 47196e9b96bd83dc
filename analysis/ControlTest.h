#pragma once

// The live analysis of one continuous control: decides from its values alone whether it is
// still waiting, a button, a knob or fader, or a relative encoder, and runs the sweep analysis
// (spikes, jumps, backsteps, flicker, skipped values, range, strokes) or the encoder analysis
// (ticks, position, wrong-way ticks). Message thread only.

#include "analysis/RingQueue.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kw
{

enum class ControlMode : std::int32_t
{
    waiting = 0,
    button = 1,
    knobOrFader = 2,
    encoder = 3
};

enum class EncoderCoding : std::int32_t
{
    none = 0,
    twosComplement = 1,
    offset64 = 2,
    signBit = 3
};

/** "two's complement", "offset 64", "sign bit"; empty for none. */
std::string codingName (EncoderCoding coding);

/** The signed tick a raw 7-bit value stands for in a coding; 0 for values it ignores. */
std::int32_t decodeTick (EncoderCoding coding, std::int32_t raw) noexcept;

enum class IssueKind : std::int32_t
{
    spike = 0,
    jump = 1,
    flicker = 2,
    backstep = 3,
    wrongWayTick = 4
};

struct IssueEvent
{
    double time = 0.0; // ms
    IssueKind kind = IssueKind::spike;
    double value = 0.0; // where on the scale (norm, or encoder position) the fault happened
};

/** One point of the recent trace: norm for a knob or fader, position for an encoder. */
struct TimedValue
{
    double time = 0.0;
    double value = 0.0;
};

struct TimedTick
{
    double time = 0.0;
    std::int32_t tick = 0;
};

/** A reading as stored for replay. */
struct StoredReading
{
    double time = 0.0;
    std::int32_t raw = 0;
};

struct SweepSample
{
    double time = 0.0;
    double norm = 0.0;
    std::int32_t raw = 0;
    std::int32_t id = 0; // running number within the sweep analysis, from 0
    bool spike = false; // marked as part of a spike
};

class ControlTest final
{
public:
    static constexpr std::size_t maxIssues = 400;
    static constexpr double recentSpanMs = 30000.0;
    static constexpr std::size_t maxRecent = 8000;
    static constexpr std::size_t windowSize = 64;
    static constexpr std::size_t maxRecentTicks = 96;
    static constexpr std::size_t maxLastTicks = 8;
    static constexpr std::size_t maxSamples = 200000;
    static constexpr std::size_t samplesDroppedAtOnce = 100000;
    /** How many neighbouring values, walked through in one direction, make a sweep. */
    static constexpr std::int32_t sweepWalkValues = 8;

    ControlTest();

    /** The only input: one reading of the control (raw value on a scale of 0..fullScale). */
    void feed (double time, std::int32_t raw, std::int32_t fullScale);

    // Classification
    ControlMode mode() const noexcept { return mode_; }
    EncoderCoding coding() const noexcept { return coding_; }
    std::int32_t fullScale() const noexcept { return fullScale_; }
    std::int32_t count() const noexcept { return count_; }
    std::int32_t lastRaw() const noexcept { return lastRaw_; }
    double lastTime() const noexcept { return lastTime_; }
    /** A control whose last reading is this recent is still being moved: its card is lit and
        the card view stays with it. */
    static constexpr double activeMs = 1500.0;
    /** Read and still being moved at nowMs (see activeMs). */
    bool isActive (double nowMs) const noexcept { return count_ > 0 && nowMs - lastTime_ < activeMs; }
    bool locked() const noexcept { return locked_; }
    bool onlyEnds() const noexcept { return onlyEnds_; }
    std::int32_t repeats() const noexcept { return repeats_; }
    std::int32_t distinct() const noexcept { return distinct_; }
    std::int32_t twosLike() const noexcept { return twosLike_; }
    std::int32_t offsetLike() const noexcept { return offsetLike_; }
    std::int32_t signLike() const noexcept { return signLike_; }
    /** The 7-bit values walked one by one through at least eight neighbouring values in one
        direction, which a position does and an encoder's speed does not (watched until the
        control is locked as a knob or fader). */
    bool walkedLikeASweep() const noexcept { return walked_; }
    /** Every reading in arrival order (the newest 100000 to 200000 once it grows long), kept
        for replay when the mode changes; none once the control is locked as a knob or fader. */
    const std::vector<StoredReading>& samples() const noexcept { return samples_; }

    // Sweep results
    std::int32_t analysed() const noexcept { return analysed_; }
    std::int32_t spikes() const noexcept { return spikes_; }
    std::int32_t jumps() const noexcept { return jumps_; }
    std::int32_t flickers() const noexcept { return flickers_; }
    std::int32_t backsteps() const noexcept { return backsteps_; }
    std::int32_t strokes() const noexcept { return strokes_; }
    const std::array<std::int32_t, 128>& visits() const noexcept { return visits_; }
    const std::array<std::int32_t, 128>& skips() const noexcept { return skips_; }
    /** The fault log, the latest 400, oldest first. */
    const RingQueue<IssueEvent>& issues() const noexcept { return issues_; }
    /** The last 30 s (at most 8000 points) of norm values, or of positions for an encoder. */
    const RingQueue<TimedValue>& recent() const noexcept { return recent_; }
    /** The sweep window: the latest 64 samples the sweep analysis accepted. */
    const RingQueue<SweepSample>& window() const noexcept { return window_; }

    // Encoder results
    std::int64_t position() const noexcept { return position_; }
    std::int32_t ticks() const noexcept { return ticks_; }
    std::int32_t up() const noexcept { return up_; }
    std::int32_t down() const noexcept { return down_; }
    std::int32_t backward() const noexcept { return backward_; }
    /** The latest 96 ticks, signed, oldest first. */
    const RingQueue<std::int32_t>& recentTicks() const noexcept { return recentTicks_; }
    /** The latest 8 ticks with their times. */
    const RingQueue<TimedTick>& lastTicks() const noexcept { return lastTicks_; }

    // Derived values
    double low() const noexcept;
    double high() const noexcept;
    double coverage() const noexcept;
    bool reachesBottom() const noexcept;
    bool reachesTop() const noexcept;
    /** Values inside the reached range stepped over at least three times and never landed on. */
    std::int32_t holes() const noexcept;
    /** holes, or 0 when there are more than 12 (a coarse control rather than holes). */
    std::int32_t shownHoles() const noexcept;
    /** The values holes counts, as flags (all false when there are more than 12). */
    std::array<bool, 128> holeValues() const noexcept;
    std::int32_t strokeCount() const noexcept;
    /** Swept well (three long strokes, 60 % coverage) but one or both ends never reached. */
    bool endsShort() const noexcept;
    /** What the fault click reacts to: wrong-way ticks for an encoder, otherwise
        spikes + jumps + flickers + backsteps. */
    std::int32_t faultCount() const noexcept;

private:
    // Classification (kept when the analysis restarts)
    ControlMode mode_ = ControlMode::waiting;
    EncoderCoding coding_ = EncoderCoding::none;
    std::int32_t fullScale_ = 127;
    std::int32_t count_ = 0;
    std::int32_t lastRaw_ = 0;
    double lastTime_ = 0.0;
    bool locked_ = false;
    bool onlyEnds_ = true;
    bool hasPrev_ = false;
    std::int32_t prevRaw_ = 0;
    std::int32_t repeats_ = 0;
    std::int32_t distinct_ = 0;
    std::array<bool, 128> seen_{};
    std::int32_t twosLike_ = 0, offsetLike_ = 0, signLike_ = 0;
    // The walk under way: from walkStart_ to walkFront_ in direction walkDir_ (0: not yet moving).
    bool walkSeen_ = false, walked_ = false;
    std::int32_t walkStart_ = 0, walkFront_ = 0, walkDir_ = 0, walkPrev_ = 0;
    std::vector<StoredReading> samples_;

    // Sweep results
    std::int32_t analysed_ = 0;
    std::int32_t spikes_ = 0, jumps_ = 0, flickers_ = 0, backsteps_ = 0;
    std::int32_t strokes_ = 0;
    std::array<std::int32_t, 128> visits_{};
    std::array<std::int32_t, 128> skips_{};
    RingQueue<IssueEvent> issues_{ maxIssues };
    RingQueue<TimedValue> recent_{ maxRecent };

    // Encoder results
    std::int64_t position_ = 0;
    std::int32_t ticks_ = 0, up_ = 0, down_ = 0, backward_ = 0;
    RingQueue<std::int32_t> recentTicks_{ maxRecentTicks };
    RingQueue<TimedTick> lastTicks_{ maxLastTicks };

    // Sweep working state
    RingQueue<SweepSample> window_{ windowSize };
    std::int32_t nextId_ = 0, settleId_ = 0;
    bool hasLast_ = false;
    std::int32_t lastValue_ = 0;
    bool holdActive_ = false;
    double holdLow_ = 0.0, holdHigh_ = 0.0, holdLast_ = 0.0;
    bool pendingActive_ = false;
    std::int32_t pendingId_ = 0;
    double pendingTime_ = 0.0, pendingMid_ = 0.0, pendingStep_ = 1.0;
    std::int32_t pendingDir_ = 1;
    bool rangeSeen_ = false;
    double rangeLow_ = 0.0, rangeHigh_ = 0.0;
    bool turnSeen_ = false;
    std::int32_t turnDir_ = 0;
    double turnAnchor_ = 0.0, turnExtreme_ = 0.0;

    void trackWalk (std::int32_t raw) noexcept;
    void decideMode (ControlMode& newMode, EncoderCoding& newCoding) const noexcept;
    EncoderCoding codingFromCounts() const noexcept;
    void restartAnalysis();
    void analyse (double time, std::int32_t raw);
    void analyseSweep (double time, std::int32_t raw);
    // The steps of analyseSweep, on the newest sample of the window.
    void confirmPendingJump (double norm, bool spikeFound);
    void findJumpCandidate();
    void findBackstep();
    void findFlicker (double time);
    void countSkippedValues (double time, std::int32_t raw, double norm);
    void analyseEncoder (double time, std::int32_t raw);
    void logIssue (double time, IssueKind kind, double value);
    void pushRecent (double time, double value);
    bool findSpike();
    /** Whether the steady run of steps in direction dir that ends at window sample top travelled
        further than a control at rest twitches. */
    bool wasMovingInto (std::size_t top, int dir) const noexcept;
    void settle();
};

} // namespace kw
