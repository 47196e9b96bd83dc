/*
 * Keeps the first quit signal in one lock-free atomic for the message thread to poll, and maps it
 * to a shell exit status; a repeat ends the process.
 */
#include "app/QuitSignals.h"

#include <atomic>
#include <initializer_list>

#if ! defined(_WIN32)
#include <csignal>
#endif

namespace kw
{

namespace
{
    std::atomic<int> receivedSignal{ 0 };
    static_assert (std::atomic<int>::is_always_lock_free, "the signal handler may only touch a lock-free atomic");

#if ! defined(_WIN32)
    void onSignal (int number)
    {
        int none = 0;
        // Only the first signal of any kind is stored; a later one, even of another kind, takes
        // its default action.
        if (! receivedSignal.compare_exchange_strong (none, number))
        {
            // Asked twice: the user means it, so the process ends now, as the signal would end it.
            std::signal (number, SIG_DFL);
            std::raise (number);
        }
    }
#endif
} // namespace

void QuitSignals::install()
{
#if ! defined(_WIN32)
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : { SIGTERM, SIGINT, SIGHUP })
        sigaction (number, &action, nullptr);
#endif
}

int QuitSignals::received() noexcept
{
    return receivedSignal.load();
}

int QuitSignals::exitStatus() noexcept
{
    const auto number = received();
    // SIGINT, number 2, gives 130.
    return number == 0 ? 0 : 128 + number;
}

} // namespace kw
