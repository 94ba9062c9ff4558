#include "editor/UpdateCheck.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace karvel
{
namespace
{
constexpr const char* pluginVersion = "1.0.0";

// Every running check, so that the library can cancel and wait for them
// before it is unloaded. Only the update threads and library shutdown touch
// it; the audio thread never does.
class RunningChecks
{
public:
    struct Check
    {
        juce::WebInputStream* stream = nullptr; // set while a request is open
        bool cancelled = false;
        bool finished = false;
        std::thread thread;
    };

    static RunningChecks& instance()
    {
        static RunningChecks checks;
        return checks;
    }

    ~RunningChecks()
    {
        cancelAll (2000);
        for (auto& check : checks)
            if (check.thread.joinable())
                check.thread.detach(); // still stuck after the wait: nothing more can be done
    }

    // The thread starts under the lock, so it cannot finish before it is stored.
    template <typename Work>
    void start (Work work)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (closed)
            return;
        joinFinished();
        auto& check = checks.emplace_back();
        check.thread = std::thread (work, &check);
    }

    // The request is opened only when the library is not shutting down.
    bool attach (Check& check, juce::WebInputStream* stream)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        check.stream = stream;
        return ! check.cancelled;
    }

    // Notifies under the lock: once cancelAll or the destructor holds it, this
    // thread touches nothing of ours again. The thread is joined later, by the
    // next start or by cancelAll, never detached, so none is left running the
    // library's code after cancelAll has returned.
    void finish (Check& check)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        check.stream = nullptr;
        check.finished = true;
        changed.notify_all();
    }

    bool cancelAll (int maxWaitMs)
    {
        std::unique_lock<std::mutex> lock (mutex);
        closed = true;
        for (auto& check : checks)
        {
            check.cancelled = true;
            if (check.stream != nullptr)
                check.stream->cancel();
        }

        const auto allFinished = [this] {
            for (auto& check : checks)
                if (! check.finished)
                    return false;
            return true;
        };
        const bool ended = changed.wait_for (lock, std::chrono::milliseconds (maxWaitMs), allFinished);

        joinFinished();
        closed = false;
        return ended;
    }

    int running()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return (int) std::count_if (checks.begin(), checks.end(), [] (const Check& c) { return ! c.finished; });
    }

private:
    // Called under the lock; returns at once: a finished thread is past its
    // last step and never takes the lock again.
    void joinFinished()
    {
        for (auto& check : checks)
            if (check.finished && check.thread.joinable())
                check.thread.join();
        checks.remove_if ([] (const Check& c) { return c.finished; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::list<Check> checks;
    bool closed = false;
};
} // namespace

juce::String updateCheckAddress (const juce::String& baseAddress)
{
    return baseAddress.trimCharactersAtEnd ("/") + "/Karvel_update.php?v=" + pluginVersion;
}

// The framework opens libcurl only when a request is made, so that the
// bundle loads where it is missing, but then takes its presence for granted.
// Without it there is no request and so no answer.
static bool webRequestsPossible()
{
#if JUCE_LINUX || JUCE_BSD
    static const bool found = [] {
        for (const auto* name :
             { "libcurl.so", "libcurl.so.4", "libcurl.so.3", "libcurl-gnutls.so.4", "libcurl-gnutls.so.3" })
            if (juce::DynamicLibrary library; library.open (name))
                return true;
        return false;
    }();
    return found;
#else
    return true;
#endif
}

static std::optional<bool> ask (const juce::String& baseAddress, RunningChecks::Check* check)
{
    if (! webRequestsPossible())
        return std::nullopt;

    juce::WebInputStream stream (juce::URL (updateCheckAddress (baseAddress)), false);
    stream.withConnectionTimeout (0).withNumRedirectsToFollow (5);

    if (check != nullptr && ! RunningChecks::instance().attach (*check, &stream))
        return std::nullopt;

    const bool answered = stream.connect (nullptr);

    if (check != nullptr && ! RunningChecks::instance().attach (*check, nullptr))
        return std::nullopt;
    // A connection that never got a response reports status 0.
    if (! answered || stream.getStatusCode() <= 0)
        return std::nullopt;
    return stream.getStatusCode() == 202;
}

std::optional<bool> askForUpdate (const juce::String& baseAddress)
{
    return ask (baseAddress, nullptr);
}

void startUpdateCheck (const juce::String& baseAddress, std::shared_ptr<std::atomic<bool>> updateAvailable)
{
    RunningChecks::instance().start ([baseAddress, updateAvailable] (RunningChecks::Check* check) {
        if (const auto answer = ask (baseAddress, check))
            updateAvailable->store (*answer);
        RunningChecks::instance().finish (*check);
    });
}

bool cancelUpdateChecks (int maxWaitMs)
{
    return RunningChecks::instance().cancelAll (maxWaitMs);
}

int runningUpdateChecks()
{
    return RunningChecks::instance().running();
}
} // namespace karvel
