#pragma once

// The signals that ask a program to end (SIGTERM at a logout or from a service manager, SIGINT
// from Ctrl+C, SIGHUP when the terminal goes): the first one only raises a flag, so that the
// message thread ends the run the normal way and the live test is saved; a second one of the
// same kind ends the process at once. Install on the message thread; the handler runs on
// whichever thread the system picks and touches nothing but one atomic. No-op on Windows,
// where the framework turns a logout into a quit request itself.

namespace kw
{

class QuitSignals final
{
public:
    static void install();

    /** The signal that asked the program to end, or 0. */
    static int received() noexcept;

    /** The exit status a shell expects of a program ended by that signal: 128 + its number. */
    static int exitStatus() noexcept;

private:
    QuitSignals() = delete;
};

} // namespace kw
