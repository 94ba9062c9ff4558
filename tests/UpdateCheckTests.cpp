/*
 * Tests the update check against a LocalHttpServer on the loopback interface. askForUpdate must
 * treat status 202 alone as a newer version, must follow up to five redirects, and must give no
 * answer when nothing listens. The editor tests open a window with the server's address and wait
 * until runningUpdateChecks reaches zero. Then they check the badge, the number of requests, and
 * that a check outlives its window and writes its answer into the shared flag. Every request
 * carries the same path and version query.
 */
#include <gtest/gtest.h>

#include "editor/PluginEditor.h"
#include "editor/UpdateCheck.h"
#include "support/Display.h"
#include "support/LocalHttpServer.h"
#include "support/MessagePump.h"

using karvel::testing::LocalHttpServer;
using karvel::testing::pumpMessagesFor;
using karvel::testing::pumpMessagesUntil;

namespace
{
constexpr const char* updatePath = "/Karvel_update.php?v=1.0.0";

// Answers the update request after the given number of redirects.
LocalHttpServer::Handler redirectingTo (int status, int redirects)
{
    // With redirects 2, the update path answers 302 to /hop/1; /hop/1 answers 302 to /hop/0;
    // /hop/0 has 0 remaining and answers with status. That makes two redirects in all.
    return [status, redirects] (const juce::String& path) -> LocalHttpServer::Reply {
        const auto remaining =
            path == updatePath ? redirects : path.fromLastOccurrenceOf ("/", false, false).getIntValue();
        if (remaining > 0)
            return { 302, "/hop/" + juce::String (remaining - 1) };
        return { status };
    };
}

juce::String closedPortAddress()
{
    // Binding to port 0 lets the system pick a free port. Closing the listener right away leaves
    // an address where nothing accepts connections.
    juce::StreamingSocket socket;
    socket.createListener (0, "127.0.0.1");
    const auto port = socket.getBoundPort();
    socket.close();
    return "http://127.0.0.1:" + juce::String (port);
}

bool waitForChecksToEnd()
{
    // Returns false if checks are still running after 10 seconds of pumping messages.
    return pumpMessagesUntil ([] { return karvel::runningUpdateChecks() == 0; }, 10000);
}

std::unique_ptr<KarvelAudioProcessorEditor> openEditor (KarvelAudioProcessor& processor, const juce::String& server)
{
    return std::make_unique<KarvelAudioProcessorEditor> (processor, server);
}
} // namespace

TEST (UpdateCheck, OnlyStatus202MeansANewerVersion)
{
    for (const auto& [status, newer] : { std::pair { 202, true }, { 200, false }, { 404, false }, { 500, false } })
    {
        LocalHttpServer server ([status = status] (const juce::String&) { return LocalHttpServer::Reply { status }; });
        ASSERT_TRUE (server.isListening());
        const auto answer = karvel::askForUpdate (server.baseAddress());
        ASSERT_TRUE (answer.has_value()) << status;
        EXPECT_EQ (*answer, newer) << status;
        // Each ask makes exactly one GET request, whatever the status.
        EXPECT_EQ (server.requests(), juce::StringArray { "GET /Karvel_update.php?v=1.0.0 HTTP/1.1" });
    }
}

TEST (UpdateCheck, FollowsUpToFiveRedirects)
{
    for (const auto& [redirects, newer] : { std::pair { 1, true }, { 5, true }, { 6, false } })
    {
        LocalHttpServer server (redirectingTo (202, redirects));
        const auto answer = karvel::askForUpdate (server.baseAddress());
        // Six redirects must not report a newer version. value_or(false) accepts either no answer
        // or false.
        EXPECT_EQ (answer.value_or (false), newer) << redirects << " redirects";
    }
}

TEST (UpdateCheck, NoServerGivesNoAnswer)
{
    EXPECT_FALSE (karvel::askForUpdate (closedPortAddress()).has_value());
}

TEST (UpdateBadge, ShownAtTheFirstTickAfterA202WhileShowing)
{
    KARVEL_SKIP_WITHOUT_DISPLAY();
    for (const auto& [status, shown] : { std::pair { 202, true }, { 200, false }, { 404, false }, { 500, false } })
    {
        LocalHttpServer server ([status = status] (const juce::String&) { return LocalHttpServer::Reply { status }; });
        KarvelAudioProcessor processor;
        auto editor = openEditor (processor, server.baseAddress());
        editor->addToDesktop (0);
        editor->setVisible (true);

        // The request runs on its own thread, so the flag is read only after every check has
        // ended.
        ASSERT_TRUE (waitForChecksToEnd());
        EXPECT_EQ (editor->updateAvailable->load(), shown) << status;
        // The button shows only after a later message-thread tick, hence the 120 ms pump.
        EXPECT_EQ (pumpMessagesUntil ([&] { return editor->notificationButton.isVisible(); }, 120), shown) << status;
        editor->removeFromDesktop();
    }
}

TEST (UpdateBadge, NoServerNoBadgeAndNoMessage)
{
    KARVEL_SKIP_WITHOUT_DISPLAY();
    KarvelAudioProcessor processor;
    auto editor = openEditor (processor, closedPortAddress());
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (waitForChecksToEnd());
    pumpMessagesFor (120);
    EXPECT_FALSE (editor->updateAvailable->load());
    EXPECT_FALSE (editor->notificationButton.isVisible());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    editor->removeFromDesktop();
}

TEST (UpdateBadge, EachEditorAsksOnce)
{
    LocalHttpServer server ([] (const juce::String&) { return LocalHttpServer::Reply { 200 }; });
    KarvelAudioProcessor processor;
    // Each editor is destroyed at the end of its statement, yet all three requests still arrive,
    // because the checks run on after their windows close.
    for (int i = 0; i < 3; ++i)
        openEditor (processor, server.baseAddress());
    ASSERT_TRUE (server.waitForRequests (3, 10000));
    ASSERT_TRUE (waitForChecksToEnd());
    EXPECT_EQ (server.requests(), juce::StringArray ({ "GET /Karvel_update.php?v=1.0.0 HTTP/1.1",
                                                       "GET /Karvel_update.php?v=1.0.0 HTTP/1.1",
                                                       "GET /Karvel_update.php?v=1.0.0 HTTP/1.1" }));
}

TEST (UpdateBadge, ClosingTheWindowDuringTheRequestNeitherWaitsNorWritesIntoIt)
{
    // The third field keeps the reply held until release() is called, so the request stays in
    // flight.
    LocalHttpServer server ([] (const juce::String&) { return LocalHttpServer::Reply { 202, {}, true }; });
    KarvelAudioProcessor processor;
    auto editor = openEditor (processor, server.baseAddress());
    // Copying the shared pointer keeps the flag alive after the editor is gone.
    const auto flag = editor->updateAvailable;
    ASSERT_TRUE (server.waitForRequests (1, 10000));

    editor.reset(); // returns while the server still holds the request
    EXPECT_EQ (karvel::runningUpdateChecks(), 1);

    // The late answer lands in the flag the check shares, which outlives the window.
    server.release();
    ASSERT_TRUE (waitForChecksToEnd());
    EXPECT_TRUE (flag->load());
}

TEST (UpdateBadge, ShutdownCancelsARunningCheck)
{
    LocalHttpServer server ([] (const juce::String&) { return LocalHttpServer::Reply { 202, {}, true }; });
    // The check is started directly with its own flag, with no editor involved.
    karvel::startUpdateCheck (server.baseAddress(), std::make_shared<std::atomic<bool>> (false));
    ASSERT_TRUE (server.waitForRequests (1, 10000));

    // Cancelling while the server still holds the request must end the check within the 2000 ms
    // limit.
    EXPECT_TRUE (karvel::cancelUpdateChecks (2000));
    EXPECT_EQ (karvel::runningUpdateChecks(), 0);
}
