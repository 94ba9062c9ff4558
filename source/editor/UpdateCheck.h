#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>

namespace karvel
{
/** The address of the update request: base address, path and version. */
juce::String updateCheckAddress (const juce::String& baseAddress);

/** One GET of the update request, following up to 5 redirects, body unread.
    Gives whether the server answered 202 (a newer version exists), or nothing
    when no answer came. Blocks; cancelUpdateChecks() interrupts it. */
std::optional<bool> askForUpdate (const juce::String& baseAddress);

/** Runs askForUpdate on a thread of its own and stores an answer in the flag,
    which the caller shares, so the flag outlives a caller that goes away. */
void startUpdateCheck (const juce::String& baseAddress, std::shared_ptr<std::atomic<bool>> updateAvailable);

/** Cancels every request still running and waits for their threads, at most
    for the given time. Called when the plug-in's library shuts down, so no
    thread returns into unloaded code. Returns true when all have ended. */
bool cancelUpdateChecks (int maxWaitMs);

/** The number of update-check threads still running. */
int runningUpdateChecks();
} // namespace karvel
