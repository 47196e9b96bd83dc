// The two Debian packages as a user gets them: built by one CPack run from this build, unpacked
// into a temporary root with dpkg-deb, their programs started from there (the site answering on
// loopback and stopping cleanly on SIGTERM), their contents and dependencies checked, the desktop
// entry and the AppStream data validated, and lintian finding no errors and no warnings.

#include "TempFolder.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>

// The current environment, handed to posix_spawnp so each child inherits PATH and the rest of this
// process's variables.
extern char** environ;

namespace kw::test
{
namespace
{
    // Result of one finished command: its exit code and everything it wrote to stdout and stderr,
    // read back from its log file.
    struct RunResult
    {
        int exitCode = -1; // -1 when it could not start or had to be killed
        juce::String output;
    };

    /** A program started with fixed arguments, its output going to a log file. */
    class Spawned final
    {
    public:
        // Starts the program at once; if it cannot start, pid stays -1, and then wait() and
        // signalAndWait() both return -1 without sending any signal.
        Spawned (const juce::StringArray& command, const juce::File& logFile)
            : log (logFile)
        {
            // The strings live in args for the whole constructor, so the char pointers in argv
            // stay valid through the spawn call; args is filled completely before any data()
            // pointer is taken.
            std::vector<std::string> args;
            for (const auto& a : command)
                args.push_back (a.toStdString());
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back (a.data());
            // exec-style argument lists must end in a null pointer.
            argv.push_back (nullptr);

            const auto logPath = log.getFullPathName().toStdString();
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            // stdin reads /dev/null, so a program that reads input sees end of file instead of
            // waiting on the test's terminal.
            posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
            // stdout goes to a fresh log readable only by this user, truncated if it exists. The
            // dup2 below then points stderr at the same file, so both streams end up in one log in
            // the order written; it must come after this open so fd 1 exists.
            posix_spawn_file_actions_addopen (&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_adddup2 (&actions, 1, 2);

            // posix_spawnp looks the first argument up on PATH, so bare tool names like dpkg-deb
            // work, as do full paths.
            if (posix_spawnp (&pid, args.front().c_str(), &actions, nullptr, argv.data(), environ) != 0)
                pid = -1;

            posix_spawn_file_actions_destroy (&actions);
        }

        // Kills a program still running when the object goes out of scope, for example after an
        // ASSERT returns early, so no child outlives its test; once reaped or never started it
        // does nothing.
        ~Spawned() { signalAndWait (SIGKILL, 0); }

        // Copying is removed because two copies would wait on and kill the same pid.
        Spawned (const Spawned&) = delete;
        Spawned& operator= (const Spawned&) = delete;

        /** Waits up to the time given for the program to end; kills it when it has not. Returns
            its wait status, or -1 when it had to be killed or never started. */
        int wait (int timeoutMs)
        {
            // Polls every 10 ms. waited counts only the sleeps, so a 30000 ms limit allows about
            // 3000 polls before giving up.
            for (int waited = 0; pid > 0; waited += 10)
            {
                int status = 0;

                // With WNOHANG, waitpid returns 0 while the child runs and the pid once it has
                // ended. Clearing pid after the reap keeps later calls from signalling a number
                // the system may have reused.
                if (waitpid (pid, &status, WNOHANG) == pid)
                {
                    pid = -1;
                    return status;
                }

                if (waited >= timeoutMs)
                    break;

                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }

            // Past the time-out the program is killed and reaped through signalAndWait with no
            // further grace, and -1 is returned, so a killed program is never mistaken for a real
            // status.
            signalAndWait (SIGKILL, 0);
            return -1;
        }

        /** Sends a signal, then waits as wait() does. */
        int signalAndWait (int signal, int timeoutMs)
        {
            // Nothing to signal once the program has been reaped or never started.
            if (pid <= 0)
                return -1;

            ::kill (pid, signal);
            return wait (timeoutMs);
        }

        // Reads the whole log from disk on each call, so it can be polled while the program is
        // still writing, as the site test does.
        juce::String output() const { return log.loadFileAsString(); }

    private:
        juce::File log;
        pid_t pid = -1;
    };

    // A fresh name per run, so commands sharing one folder never truncate each other's logs.
    juce::File newLogFile (const juce::File& folder)
    {
        return folder.getChildFile ("run-" + juce::Uuid().toString() + ".log");
    }

    /** Runs a command to its end (killed after the time-out) and gives back its exit code and output. */
    RunResult run (const juce::StringArray& command, const juce::File& logFolder, int timeoutMs = 300000)
    {
        // The time-out defaults to five minutes, enough for a full CPack build.
        Spawned process (command, newLogFile (logFolder));
        const int status = process.wait (timeoutMs);
        // Only a normal exit gives a code: exit(3) yields 3, while a death by signal or a kill
        // after the time-out yields -1.
        return { status >= 0 && WIFEXITED (status) ? WEXITSTATUS (status) : -1, process.output() };
    }

    /** The packages, built once for all tests in this file and unpacked into one temporary root. */
    class Package : public ::testing::Test
    {
    protected:
        // Runs once before the first test in the suite. Build or unpack outcomes are only recorded
        // here, and SetUp checks them, so every test reports the build output instead of the suite
        // stopping silently.
        static void SetUpTestSuite()
        {
            temp = new TempFolder ("kw-package");
            const auto out = temp->folder.getChildFile ("out");
            // The output folder sits inside the temporary folder, so the build never writes into
            // the build tree's own package area.
            built = run ({ KW_CPACK_COMMAND, "--config", KW_BINARY_DIR "/CPackConfig.cmake", "-B", out.getFullPathName() }, temp->folder);
            // Exactly one file must match. Zero or several matches give an empty File, which SetUp
            // then reports as missing; the asterisk stands for the architecture part of the name.
            const auto named = [&out] (const juce::String& pattern)
            {
                const auto found = out.findChildFiles (juce::File::findFiles, false, pattern);
                return found.size() == 1 ? found.getFirst() : juce::File();
            };
            // Debian file names follow name_version-revision_architecture.deb, with revision 1
            // here.
            appDeb = named (juce::String ("knobwright_") + KW_VERSION + "-1_*.deb");
            siteDeb = named (juce::String ("knobwright-site_") + KW_VERSION + "-1_*.deb");
            // Both packages are unpacked into the same root, so it holds the union of their trees,
            // as an installed system would.
            root = temp->folder.getChildFile ("root");

            // One exit code is recorded per package that exists. SetUp requires exactly two zeros,
            // so a missing package or a failed dpkg-deb both stop every test.
            for (const auto& deb : { appDeb, siteDeb })
                if (deb.existsAsFile())
                    unpacked.add (run ({ "dpkg-deb", "-x", deb.getFullPathName(), root.getFullPathName() }, temp->folder).exitCode);
        }

        // Runs once after the last test and frees the temporary folder object.
        static void TearDownTestSuite()
        {
            delete temp;
            temp = nullptr;
        }

        // Runs before each test; an ASSERT failing here skips that test's body.
        void SetUp() override
        {
            ASSERT_EQ (built.exitCode, 0) << built.output;
            ASSERT_TRUE (appDeb.existsAsFile()) << built.output;
            ASSERT_TRUE (siteDeb.existsAsFile()) << built.output;
            ASSERT_EQ (unpacked, juce::Array<int> (0, 0));
        }

        // dpkg-deb -f prints one control field. trim drops the trailing newline, while a
        // multi-line field such as Description keeps its inner newlines.
        static juce::String field (const juce::File& deb, const juce::String& name)
        {
            return run ({ "dpkg-deb", "-f", deb.getFullPathName(), name }, temp->folder).output.trim();
        }

        // dpkg-deb -c prints a tar-style listing, one entry per line: mode, owner/group, size,
        // date, then the path, which is shown as "path -> target" for links. An EXPECT here is
        // charged to whichever test calls it.
        static juce::String listing (const juce::File& deb)
        {
            const auto listed = run ({ "dpkg-deb", "-c", deb.getFullPathName() }, temp->folder);
            EXPECT_EQ (listed.exitCode, 0) << listed.output;
            return listed.output;
        }

        // Static so that every test in the suite shares the one build and the one unpacked root.
        static inline TempFolder* temp = nullptr;
        static inline RunResult built;
        static inline juce::Array<int> unpacked;
        static inline juce::File appDeb, siteDeb, root;
    };

    /** Comma-separated Debian relations, each reduced to its package names. */
    juce::StringArray packageNames (const juce::String& relations)
    {
        // Example: "libc6 (>= 2.34), liba1 | libb2, libx:any" gives libc6, liba1, libb2 and libx.
        // Version constraints and architecture qualifiers are cut off, and each alternative counts
        // as a name of its own.
        juce::StringArray names;

        for (auto relation : juce::StringArray::fromTokens (relations, ",", ""))
            for (auto alternative : juce::StringArray::fromTokens (relation, "|", ""))
                names.add (alternative.upToFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (":", false, false).trim());

        return names;
    }
} // namespace

TEST_F (Package, EachPackageHoldsItsOwnFilesAndNothingOfTheOther)
{
    // Paths are written as dpkg-deb -c prints them, with a leading "./".
    juce::StringArray app{ "./usr/bin/knobwright",
                           "./usr/share/applications/knobwright.desktop",
                           "./usr/share/metainfo/invalid.vornick.knobwright.metainfo.xml",
                           "./usr/share/mime/packages/knobwright.xml",
                           "./usr/share/man/man1/knobwright.1.gz",
                           "./usr/share/doc/knobwright/copyright",
                           "./usr/share/doc/knobwright/changelog.Debian.gz" };
    for (const auto size : { 16, 22, 24, 32, 48, 64, 128, 256 })
        app.add ("./usr/share/icons/hicolor/" + juce::String (size) + "x" + juce::String (size) + "/apps/knobwright.png");
    const juce::StringArray site{ "./usr/bin/knobwright-site", "./lib/systemd/system/knobwright-site.service",
                                  "./usr/share/man/man1/knobwright-site.1.gz", "./usr/share/doc/knobwright-site/copyright",
                                  "./usr/share/doc/knobwright-site/changelog.Debian.gz" };

    const auto appListing = listing (appDeb), siteListing = listing (siteDeb);
    // Each tuple gives the files one package must hold, that package's listing and the other
    // package's listing.
    for (const auto& [files, own, other] : { std::tuple (app, appListing, siteListing), std::tuple (site, siteListing, appListing) })
    {
        for (const auto& path : files)
        {
            // The space before and newline after match the whole path column. For example,
            // ./usr/bin/knobwright does not match the line for ./usr/bin/knobwright-site, and it
            // does not match a link line either.
            EXPECT_TRUE (own.contains (" " + path + "\n")) << path << " missing from\n" << own;
            EXPECT_FALSE (other.contains (" " + path + "\n")) << path << " is in the other package";
            // The listing is checked against the files that were actually unpacked: "./" is
            // removed to get the path under root.
            EXPECT_TRUE (root.getChildFile (path.fromFirstOccurrenceOf ("./", false, false)).existsAsFile()) << path;
        }
    }

    // The name the command had stays as a link, with its manual page.
    EXPECT_TRUE (appListing.contains (" ./usr/bin/Knobwright -> knobwright\n")) << appListing;
    // Link lines end in "-> target", so the exact text also checks where each link points.
    EXPECT_TRUE (appListing.contains (" ./usr/share/man/man1/Knobwright.1.gz -> knobwright.1.gz\n")) << appListing;

    // Everything is owned by root, and nothing but the programs is executable.
    for (const auto& line : juce::StringArray::fromLines (appListing + siteListing))
    {
        // The listing's final newline produces an empty last line.
        if (line.isEmpty())
            continue;

        EXPECT_TRUE (line.contains (" root/root ")) << line;

        // A leading '-' in the mode marks a regular file; directories and links are not checked.
        // Only files under /usr/bin may carry other modes.
        if (line.startsWithChar ('-') && ! line.contains ("/usr/bin/"))
        {
            // The first ten characters are the mode string, so every other file must be 0644.
            EXPECT_EQ (line.substring (0, 10), "-rw-r--r--") << line;
        }
    }
}

TEST_F (Package, IconsArePngImagesOfTheirNamedSize)
{
    for (const auto size : { 16, 22, 24, 32, 48, 64, 128, 256 })
    {
        const auto name = juce::String (size) + "x" + juce::String (size);
        const auto file = root.getChildFile ("usr/share/icons/hicolor/" + name + "/apps/knobwright.png");
        juce::FileInputStream in (file);
        ASSERT_TRUE (in.openedOk()) << name;

        juce::PNGImageFormat png;
        ASSERT_TRUE (png.canUnderstand (in)) << name;
        in.setPosition (0);
        const auto image = png.decodeImage (in);
        ASSERT_TRUE (image.isValid()) << name;
        EXPECT_EQ (image.getWidth(), size);
        EXPECT_EQ (image.getHeight(), size);
        EXPECT_TRUE (image.hasAlphaChannel()) << name;

        // Drawn, not empty: the centre of the knob is opaque, a corner is clear.
        EXPECT_EQ (image.getPixelAt (size / 2, size / 2 + size / 16).getAlpha(), 255) << name;
        // The bottom-left corner pixel.
        EXPECT_EQ (image.getPixelAt (0, size - 1).getAlpha(), 0) << name;
    }
}

TEST_F (Package, ControlFieldsNameTheLibrariesEachProgramUses)
{
    struct Expected
    {
        juce::File deb;
        const char* name;
        std::vector<const char*> needs, never;
    };
    const Expected packages[] = {
        { appDeb, "knobwright",
          { "libc6", "libstdc++6", "libgcc-s1", "libcurl4", "libasound2", "libfreetype6", "libpng16-16", "libjpeg62-turbo",
            "libx11-6", "libxext6", "libxrandr2", "libxinerama1", "libxcursor1", "libxrender1" },
          { "libpq5", "libsqlite3-0" } },
        { siteDeb, "knobwright-site", { "libc6", "libstdc++6", "libsqlite3-0", "libpq5", "libfreetype6", "libpng16-16" }, { "libcurl4", "libasound2", "libx11-6" } },
    };

    for (const auto& p : packages)
    {
        EXPECT_EQ (field (p.deb, "Package"), p.name);
        // The package version is the project version plus Debian revision 1.
        EXPECT_EQ (field (p.deb, "Version"), juce::String (KW_VERSION) + "-1");
        EXPECT_FALSE (field (p.deb, "Maintainer").isEmpty());
        // The first line of Description is the synopsis; a long description adds lines below it,
        // so a field with no newline has only the synopsis.
        EXPECT_TRUE (field (p.deb, "Description").contains ("\n")) << p.name << ": a synopsis and a long description";

        // Linked libraries come from dpkg-shlibdeps; the X libraries the framework opens at run
        // time are looked up by their file names. Each must be in the list once.
        const auto depends = packageNames (field (p.deb, "Depends"));
        for (const auto* package : p.needs)
            EXPECT_TRUE (depends.contains (package)) << package << " not in " << p.name << ": " << field (p.deb, "Depends");
        for (const auto* package : p.never)
            EXPECT_FALSE (depends.contains (package)) << package << " in " << p.name << ": " << field (p.deb, "Depends");

        // Case-sensitive removal. A name that appears twice, even in different alternatives, makes
        // the sizes differ.
        juce::StringArray unique (depends);
        unique.removeDuplicates (false);
        EXPECT_EQ (unique.size(), depends.size()) << field (p.deb, "Depends");
    }
}

TEST_F (Package, DesktopEntryAndUnitAreValid)
{
    const auto desktop = root.getChildFile ("usr/share/applications/knobwright.desktop");
    const auto entry = desktop.loadFileAsString();
    // The newlines on both sides make each key match only as a whole line with exactly this value.
    EXPECT_TRUE (entry.contains ("\nExec=knobwright --open %f\n")) << entry;
    EXPECT_TRUE (entry.contains ("\nIcon=knobwright\n")) << entry;
    EXPECT_TRUE (entry.contains ("\nMimeType=audio/midi;audio/x-midi;application/x-knobwright-test;\n")) << entry;

    // External validators run only when installed; without one, that check is skipped and the test
    // still passes.
    if (juce::File ("/usr/bin/desktop-file-validate").existsAsFile())
    {
        const auto checked = run ({ "desktop-file-validate", desktop.getFullPathName() }, temp->folder);
        EXPECT_EQ (checked.exitCode, 0) << checked.output;
        // Empty output means not even hints were printed.
        EXPECT_TRUE (checked.output.trim().isEmpty()) << checked.output;
    }

    // The file type the entry opens besides MIDI files is declared by the package.
    const auto mime = root.getChildFile ("usr/share/mime/packages/knobwright.xml").loadFileAsString();
    EXPECT_TRUE (mime.contains ("<mime-type type=\"application/x-knobwright-test\">")) << mime;
    // parseXML returns null when the text does not parse as XML.
    EXPECT_TRUE (juce::parseXML (mime) != nullptr);

    const auto unit = root.getChildFile ("lib/systemd/system/knobwright-site.service").loadFileAsString();

    for (const auto* line : { "DynamicUser=yes", "StateDirectory=knobwright-site", "KillSignal=SIGTERM",
                              "ExecStart=/usr/bin/knobwright-site --listen 127.0.0.1:8787 --db %S/knobwright-site/knobwright-site.db",
                              "ProtectSystem=strict", "NoNewPrivileges=yes" })
    {
        // Each directive must be a whole line, so a commented-out or partly different line does
        // not count. %S is systemd's specifier for the state directory root.
        EXPECT_TRUE (unit.contains (juce::String ("\n") + line + "\n")) << line;
    }

    // systemd checks the unit as it would load it, with the command pointing at the unpacked program.
    if (juce::File ("/usr/bin/systemd-analyze").existsAsFile())
    {
        // The copy keeps the unit's own file name, in a folder of its own.
        const auto copy = temp->folder.getChildFile ("unit").getChildFile ("knobwright-site.service");
        ASSERT_TRUE (copy.getParentDirectory().createDirectory().wasOk());
        // Only the program path is replaced, so systemd finds an existing program at the path
        // ExecStart names; the text is written with "\n" line ends and no byte-order mark.
        ASSERT_TRUE (copy.replaceWithText (unit.replace ("/usr/bin/knobwright-site", root.getChildFile ("usr/bin/knobwright-site").getFullPathName()), false, false, "\n"));
        // --man=no skips checking the manual pages a unit may name.
        const auto verified = run ({ "systemd-analyze", "verify", "--man=no", copy.getFullPathName() }, temp->folder);
        EXPECT_EQ (verified.exitCode, 0) << verified.output;
        EXPECT_TRUE (verified.output.trim().isEmpty()) << verified.output;
    }
}

TEST_F (Package, UnpackedSiteAnswersOnLoopbackAndStopsOnSigterm)
{
    const auto program = root.getChildFile ("usr/bin/knobwright-site").getFullPathName();
    const auto log = temp->folder.getChildFile ("site.log");
    const auto db = temp->folder.getChildFile ("site.db").getFullPathName();
    // Port 0 lets the system pick a free port, so parallel runs never collide; the site reports
    // its choice in the log.
    Spawned site ({ program, "--listen", "127.0.0.1:0", "--db", db }, log);

    // It names the port it picked as soon as it listens.
    int port = 0;
    const juce::String marker ("listening on 127.0.0.1:");

    // Up to 3000 polls of 10 ms, about 30 s, for the line naming the port.
    for (int i = 0; i < 3000 && port == 0; ++i)
    {
        const auto text = site.output();
        if (text.contains (marker))
            port = text.fromFirstOccurrenceOf (marker, false, false).getIntValue();
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    juce::String reply;

    if (port > 0)
    {
        juce::StreamingSocket socket;

        if (socket.connect ("127.0.0.1", port, 10000))
        {
            // Connection: close makes the server end the connection after its reply, which ends
            // the read loop below.
            const juce::String request ("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            socket.write (request.toRawUTF8(), static_cast<int> (request.getNumBytesAsUTF8()));
            char buffer[4096];

            // At most 100 reads of up to 4096 bytes, each waiting up to 10 s for data; a read
            // returning zero marks the closed connection.
            for (int i = 0; i < 100; ++i)
            {
                if (socket.waitUntilReady (true, 10000) != 1)
                    break;
                const int n = socket.read (buffer, sizeof (buffer), false);
                if (n <= 0)
                    break;
                reply += juce::String::fromUTF8 (buffer, n);
            }
        }
    }

    // The site is stopped before any assertion, so the log is complete when the checks read it and
    // an early ASSERT cannot leave it running.
    const int status = site.signalAndWait (SIGTERM, 30000);

    const auto logText = log.loadFileAsString();
    ASSERT_GT (port, 0) << logText;
    EXPECT_TRUE (reply.startsWith ("HTTP/1.1 200")) << reply;
    EXPECT_TRUE (reply.containsIgnoreCase ("<html")) << reply;
    // -1 here means SIGTERM did not end it within 30 s and it was killed.
    ASSERT_NE (status, -1) << "no exit within 30 s of SIGTERM\n"
                           << logText;
    // WIFEXITED is false if the signal killed the process outright, so an exit code of 0 shows the
    // site handled SIGTERM and shut down on its own.
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status << "\n"
                                                                  << logText;
    EXPECT_TRUE (logText.contains ("stopping")) << logText;
}

TEST_F (Package, UnpackedProgramRunsTheDemoUnattendedAndExports)
{
    const auto data = temp->folder.getChildFile ("data");
    const auto exported = temp->folder.getChildFile ("export");
    // Through the capitalised link, which is how the command was known before.
    const auto program = root.getChildFile ("usr/bin/Knobwright").getFullPathName();
    // The demo gets two minutes; its data and export folders live in the temporary folder.
    const auto result = run ({ program, "--demo", "--data=" + data.getFullPathName(),
                               "--export=" + exported.getFullPathName(), "--after=2" },
                             temp->folder, 120000);

    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_FALSE (exported.findChildFiles (juce::File::findFiles, true, "*.png").isEmpty()) << result.output;
    EXPECT_FALSE (exported.findChildFiles (juce::File::findFiles, true, "*.html").isEmpty()) << result.output;

    const auto version = run ({ root.getChildFile ("usr/bin/knobwright").getFullPathName(), "--version" }, temp->folder);
    // --version prints a name and the version and nothing else, once trimmed.
    EXPECT_EQ (version.output.trim(), juce::String ("Knobwright ") + KW_VERSION);
    const auto siteVersion = run ({ root.getChildFile ("usr/bin/knobwright-site").getFullPathName(), "--version" }, temp->folder);
    EXPECT_EQ (siteVersion.output.trim(), juce::String ("knobwright-site ") + KW_VERSION);
}

TEST_F (Package, ManualPagesListEveryOptionTheHelpNamesAndTheExitStatuses)
{
    struct Page
    {
        const char* program;
        const char* page;
    };
    for (const auto& p : { Page{ "usr/bin/knobwright", "usr/share/man/man1/knobwright.1.gz" },
                           Page{ "usr/bin/knobwright-site", "usr/share/man/man1/knobwright-site.1.gz" } })
    {
        const auto help = run ({ root.getChildFile (p.program).getFullPathName(), "--help" }, temp->folder);
        ASSERT_EQ (help.exitCode, 0) << help.output;
        // gzip -dc writes the decompressed roff source to stdout, which run() returns as the
        // output.
        const auto page = run ({ "gzip", "-dc", root.getChildFile (p.page).getFullPathName() }, temp->folder).output;

        for (const auto* section : { ".SH OPTIONS", ".SH EXIT STATUS", ".SH FILES", ".SH SEE ALSO" })
            EXPECT_TRUE (page.contains (section)) << p.page << ": " << section;

        // Every option the help lists, and every exit status, is on the page.
        int options = 0;
        for (const auto& line : juce::StringArray::fromLines (help.output))
        {
            // The first word of the line, used below to spot exit-status lines such as "  0  ...".
            const auto first = line.trimStart().upToFirstOccurrenceOf (" ", false, false);
            // The option names are the text before the first double space, which divides them from
            // the description. "  -d, --data=DIR  Folder" splits on space, comma and '=' into -d,
            // --data and DIR, and only --data is counted.
            if (line.startsWith ("  -"))
            {
                for (const auto& word : juce::StringArray::fromTokens (line.trimStart().upToFirstOccurrenceOf ("  ", false, false), " ,=", ""))
                {
                    if (word.startsWith ("--"))
                    {
                        ++options;
                        // In roff, long options are set bold as \fB...\fR with each hyphen
                        // escaped, so --data must appear as \fB\-\-data\fR.
                        EXPECT_TRUE (page.contains ("\\fB" + word.replace ("-", "\\-") + "\\fR")) << p.page << ": " << word;
                    }
                }
            }
            else if (line.startsWith ("  ") && first.containsOnly ("0123456789") && first.isNotEmpty())
            {
                EXPECT_TRUE (page.contains (".B " + first + "\n")) << p.page << ": exit status " << first;
            }
        }
        // More than ten long options means the parser really found the help's option lines, so the
        // loop above did not pass on empty input.
        EXPECT_GT (options, 10) << help.output;
    }
}

TEST_F (Package, AppStreamDataIsValid)
{
    if (! juce::File ("/usr/bin/appstreamcli").existsAsFile())
        GTEST_SKIP() << "appstreamcli is not installed (scripts/setup.sh test installs it)";

    const auto metainfo = root.getChildFile ("usr/share/metainfo/invalid.vornick.knobwright.metainfo.xml");
    // --no-net keeps the validator from checking URLs over the network, and --explain adds a
    // description to each issue it reports.
    const auto checked = run ({ "appstreamcli", "validate", "--no-net", "--explain", metainfo.getFullPathName() }, temp->folder);
    EXPECT_EQ (checked.exitCode, 0) << checked.output;
    // Errors and warnings fail the test; the one remark allowed is that the placeholder domain is
    // not one appstream knows.
    for (const auto& line : juce::StringArray::fromLines (checked.output))
    {
        // Lines beginning E: or W: are errors or warnings.
        EXPECT_FALSE (line.startsWith ("E:") || line.startsWith ("W:")) << line;
        if (line.startsWith ("I:"))
        {
            EXPECT_TRUE (line.contains ("cid-maybe-not-rdns")) << line;
        }
    }

    const auto text = metainfo.loadFileAsString();
    EXPECT_TRUE (text.contains ("<launchable type=\"desktop-id\">knobwright.desktop</launchable>"));
    EXPECT_TRUE (text.contains (juce::String ("<release version=\"") + KW_VERSION + "\""));
}

TEST_F (Package, LintianFindsNoErrorsOrWarnings)
{
    if (! juce::File ("/usr/bin/lintian").existsAsFile())
        GTEST_SKIP() << "lintian is not installed (scripts/setup.sh test installs it)";

    for (const auto& deb : { appDeb, siteDeb })
    {
        // --display-info also prints I: tags; --fail-on sets a non-zero exit code for errors and
        // warnings; a display limit of 0 shows every instance of each tag.
        const auto lint = run ({ "lintian", "--display-info", "--fail-on", "error,warning", "--tag-display-limit", "0", deb.getFullPathName() },
                               temp->folder);

        // lintian tells missing hardening only as information: those fail the test as well.
        for (const auto& line : juce::StringArray::fromLines (lint.output))
            EXPECT_FALSE (line.startsWith ("E: ") || line.startsWith ("W: ") || line.contains (": hardening-")) << line;

        // The exit code is checked after the lines, so the output printed with it already names
        // each tag found.
        EXPECT_EQ (lint.exitCode, 0) << deb.getFileName() << "\n" << lint.output;
    }
}

} // namespace kw::test
