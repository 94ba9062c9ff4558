// The host unloads the plug-in's library after its last instance is gone. A
// window's update check that is still waiting for the server then must not
// return into the unloaded code: the library cancels it on its way out.

#include "PluginHost.h"
#include "../support/LocalHttpServer.h"
#include "../support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
bool libraryIsMapped()
{
    return juce::File ("/proc/self/maps").loadFileAsString().contains ("/Karvel.so");
}
} // namespace

TEST (BundleUnload, WhileAnUpdateRequestIsHeldOpen)
{
    // The bundle of this configuration asks the server on this port.
    karvel::testing::LocalHttpServer server (
        [] (const juce::String&) {
            return karvel::testing::LocalHttpServer::Reply { 202, {}, true };
        },
        KARVEL_TEST_UPDATE_PORT);
    ASSERT_TRUE (server.isListening()) << "port " << KARVEL_TEST_UPDATE_PORT << " is taken";

    {
        juce::String error;
        auto plugin = karvel::host::loadVst3 (juce::File (KARVEL_BUNDLE_PATH), 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (server.waitForRequests (1, 10000));
        EXPECT_EQ (server.requests()[0], "GET /Karvel_update.php?v=1.0.0 HTTP/1.1");
        ASSERT_TRUE (libraryIsMapped());
    }

    // The last instance is gone: the host has released the library.
    EXPECT_FALSE (libraryIsMapped());

    // Were the check's thread still alive, it would now return into unmapped code.
    server.release();
    karvel::testing::pumpMessagesFor (500);
    SUCCEED();
}
