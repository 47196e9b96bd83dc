#pragma once

// The report-link flow's five states. The flow (live/) moves through them; the banner painter
// and the unattended run only read them, so they are named here, below all three.

namespace kw
{

enum class LinkState
{
    none, // no report-link test
    starting, // asking the site for a test code
    live, // readings stream to the site
    finishing, // the last readings go and the report is being made
    finished // the report is ready
};

/** A report-link test has started and its report is not ready yet. */
constexpr bool isLinkRunning (LinkState s) noexcept
{
    return s == LinkState::starting || s == LinkState::live || s == LinkState::finishing;
}

} // namespace kw
