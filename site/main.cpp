// knobwright-site: the self-hostable report site. Runs until SIGINT or SIGTERM, then lets the
// requests in flight finish and closes the database.

#include "paint/Fonts.h"
#include "paint/Logo.h"
#include "site/SiteOptions.h"
#include "site/SiteServer.h"
#include "site/SiteStore.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <iostream>
#include <malloc.h>
#include <pthread.h>

int main (int argc, char** argv)
{
    const auto options = kw::SiteOptions::parse (std::vector<std::string> (argv + 1, argv + argc));

    if (options.showHelp)
    {
        std::cout << kw::SiteOptions::usage();
        return kw::SiteOptions::exitStopped;
    }

    if (options.showVersion)
    {
        std::cout << "knobwright-site " << KW_VERSION << std::endl;
        return kw::SiteOptions::exitStopped;
    }

    if (! options.error.empty())
    {
        std::cerr << options.error << "\n"
                  << kw::SiteOptions::usage();
        return kw::SiteOptions::exitBadCommandLine;
    }

    // The signals are taken by sigwait below, never by a handler on some worker thread: block
    // them before any thread starts so every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);
    std::signal (SIGPIPE, SIG_IGN);

    // Request bodies of a few hundred kilobytes come and go all the time: keep them on the heap
    // for reuse instead of mapping and unmapping fresh pages for each one.
    mallopt (M_MMAP_THRESHOLD, 8 * 1024 * 1024);
    mallopt (M_TRIM_THRESHOLD, 64 * 1024 * 1024);

    // The framework's singletons (fonts, images) expect it to be initialised once per process.
    juce::initialiseJuce_GUI();

    // Faces are chosen and the logo decoded once, now, rather than by the first finish.
    kw::Fonts::installAsDefault();
    kw::Logo::image();

    int status = 0;
    {
        kw::SiteSettings settings;
        settings.databasePath = options.databasePath;
        settings.publicUrl = options.publicUrl;
        settings.workerThreads = options.workerThreads;
        settings.reportThreads = options.reportThreads;
        settings.reportTimeoutMs = options.reportTimeoutSeconds * 1000;
        settings.maxConnections = options.maxConnections;
        settings.maxConnectionsPerAddress = options.maxConnectionsPerAddress;
        settings.ioTimeoutSeconds = options.ioTimeoutSeconds;
        settings.sessionsPerMinute = options.sessionsPerMinute;
        settings.batchesPerMinute = options.batchesPerMinute;
        settings.lookupsPerMinute = options.lookupsPerMinute;
        settings.abandonAfterHours = options.abandonAfterHours;
        settings.dropReadingsAfterDays = options.dropReadingsAfterDays;
        settings.maxDatabaseBytes = static_cast<std::int64_t> (options.maxDatabaseMb) * 1024 * 1024;

        kw::SiteServer server (settings);

        if (! server.isReady())
        {
            std::cerr << "knobwright-site: cannot open the database " << kw::SiteStore::describe (options.databasePath) << ": " << server.openError() << "\n";
            status = kw::SiteOptions::exitCannotServe;
        }
        else if (server.start (options.host, options.port) < 0)
        {
            std::cerr << "knobwright-site: cannot listen on " << options.host << ":" << options.port << "\n";
            status = kw::SiteOptions::exitCannotServe;
        }
        else
        {
            std::cerr << "knobwright-site: listening on " << options.host << ":" << server.boundPort()
                      << ", database " << kw::SiteStore::describe (options.databasePath) << std::endl;

            int received = 0;
            sigwait (&stopSignals, &received);
            std::cerr << "knobwright-site: stopping" << std::endl;
            server.stop();
        }
    }

    juce::shutdownJuce_GUI();
    return status;
}
