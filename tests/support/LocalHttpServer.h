#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace karvel::testing
{
/** A small HTTP/1.1 server on 127.0.0.1 for tests: answers each request with
    what the handler returns for its path and query, records the request
    lines, and can hold a request unanswered until released. */
class LocalHttpServer
{
public:
    struct Reply
    {
        int status = 200;
        juce::String location; // sent as Location when not empty
        bool hold = false;     // keep the connection open, unanswered, until release() answers it
    };
    using Handler = std::function<Reply (const juce::String& pathAndQuery)>;

    explicit LocalHttpServer (Handler handlerToUse, int port = 0) : handler (std::move (handlerToUse))
    {
        if (! listener.createListener (port, "127.0.0.1"))
            return;
        thread = std::thread ([this] { serve(); });
    }

    // Held requests end unanswered: their clients may have gone already.
    ~LocalHttpServer()
    {
        stopping = true;
        listener.close();
        if (thread.joinable())
            thread.join();
        for (auto& worker : workers)
            worker.join();
    }

    bool isListening() const { return listener.isConnected(); }
    int port() const { return listener.getBoundPort(); }
    juce::String baseAddress() const { return "http://127.0.0.1:" + juce::String (port()); }

    /** The request lines received so far, such as "GET /path?v=1 HTTP/1.1". */
    juce::StringArray requests() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return requestLines;
    }

    /** Waits until at least count requests have arrived. */
    bool waitForRequests (int count, int timeoutMs) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (requests().size() < count)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::Thread::sleep (5);
        }
        return true;
    }

    /** Lets held requests go: each gets its answer now. */
    void release() { released = true; }

private:
    void serve()
    {
        while (! stopping)
        {
            std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
            if (connection == nullptr)
                continue;
            const std::lock_guard<std::mutex> lock (mutex);
            workers.emplace_back (
                [this, socket = std::shared_ptr<juce::StreamingSocket> (connection.release())] { answer (*socket); });
        }
    }

    void answer (juce::StreamingSocket& socket)
    {
        juce::String head;
        char buffer[1024];
        while (! head.contains ("\r\n\r\n"))
        {
            if (socket.waitUntilReady (true, 2000) != 1)
                return;
            const auto received = socket.read (buffer, (int) sizeof (buffer), false);
            if (received <= 0)
                return;
            head += juce::String::fromUTF8 (buffer, received);
        }

        const auto requestLine = head.upToFirstOccurrenceOf ("\r\n", false, false);
        {
            const std::lock_guard<std::mutex> lock (mutex);
            requestLines.add (requestLine);
        }

        const auto reply =
            handler (requestLine.fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf (" ", false, false));
        if (reply.hold)
        {
            while (! released && ! stopping)
                juce::Thread::sleep (5);
            if (stopping)
                return;
        }

        juce::String response = "HTTP/1.1 " + juce::String (reply.status) + " Karvel test\r\n";
        if (reply.location.isNotEmpty())
            response << "Location: " << reply.location << "\r\n";
        response << "Content-Length: 2\r\nConnection: close\r\n\r\nok";
        socket.write (response.toRawUTF8(), (int) response.getNumBytesAsUTF8());
    }

    Handler handler;
    juce::StreamingSocket listener;
    std::thread thread;
    std::vector<std::thread> workers;
    mutable std::mutex mutex;
    juce::StringArray requestLines;
    std::atomic<bool> released { false }, stopping { false };
};
} // namespace karvel::testing
