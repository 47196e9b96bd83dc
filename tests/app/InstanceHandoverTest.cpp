// A second start knocks at the running instance's FIFO; nothing else is ever written to.
#include "app/InstanceHandover.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

namespace
{
using TempFolder = kw::test::TempFolder;

TEST (InstanceHandover, KnockReachesTheListenerOncePerPoll)
{
    TempFolder tmp;
    // The channel sits in a folder that does not exist yet, so the listener has to create it.
    const auto channel = tmp.folder.getChildFile ("sub/instance");
    int requests = 0;
    kw::InstanceHandover listener (channel, [&requests]
                                   { ++requests; });
    ASSERT_TRUE (listener.isListening());

    // No knock yet, so the first poll reports nothing.
    EXPECT_FALSE (listener.poll());
    EXPECT_TRUE (kw::InstanceHandover::knock (channel));
    // Two knocks before one poll give a single request, and the next poll finds nothing left.
    EXPECT_TRUE (kw::InstanceHandover::knock (channel));
    EXPECT_TRUE (listener.poll());
    EXPECT_EQ (requests, 1);
    EXPECT_FALSE (listener.poll());
    EXPECT_EQ (requests, 1);
}

TEST (InstanceHandover, KnockFailsWithoutAListenerAndNeverWritesIntoOtherFiles)
{
    TempFolder tmp;
    const auto channel = tmp.folder.getChildFile ("instance");
    // With no listener a knock fails and creates nothing at the path.
    EXPECT_FALSE (kw::InstanceHandover::knock (channel)); // nothing there
    EXPECT_FALSE (channel.exists());

    {
        kw::InstanceHandover listener (channel, [] {});
        ASSERT_TRUE (listener.isListening());
    }
    // Once the listener is gone a knock fails again.
    EXPECT_FALSE (channel.exists()); // the listener removes its FIFO
    EXPECT_FALSE (kw::InstanceHandover::knock (channel));

    // A plain file at the path is not written to.
    ASSERT_TRUE (channel.replaceWithText ("keep"));
    // The knock fails rather than append to a regular file, and the file's text is left as it was.
    EXPECT_FALSE (kw::InstanceHandover::knock (channel));
    EXPECT_EQ (channel.loadFileAsString(), "keep");
}

TEST (InstanceHandover, ListenerReplacesAStaleFileAtItsPath)
{
    TempFolder tmp;
    const auto channel = tmp.folder.getChildFile ("instance");
    // A regular file is left at the path first; the listener still starts and hears a knock.
    ASSERT_TRUE (channel.replaceWithText ("stale"));
    int requests = 0;
    kw::InstanceHandover listener (channel, [&requests]
                                   { ++requests; });
    ASSERT_TRUE (listener.isListening());
    EXPECT_TRUE (kw::InstanceHandover::knock (channel));
    listener.poll();
    EXPECT_EQ (requests, 1);
}
} // namespace
