#pragma once

// The host side of talking to a VST3 module through its bare interfaces, with
// no framework between the caller and the shared library.

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivsthostapplication.h>

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace karvel::testing
{
/** Enough of a host for a component's initialize(). Its owner outlives the
    plug-in that sees it, so reference counts have nothing to decide. */
class MinimalHostApplication : public Steinberg::Vst::IHostApplication
{
public:
    explicit MinimalHostApplication (std::u16string hostName) : name (std::move (hostName)) {}

    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 out) override
    {
        const auto length = std::min (name.size(), (size_t) 127);
        std::copy_n (name.begin(), length, out);
        out[length] = 0;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID, Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kNotImplemented;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        if (iidEqual (iid, Steinberg::FUnknown_iid) || iidEqual (iid, Steinberg::Vst::IHostApplication_iid))
        {
            *object = this;
            return Steinberg::kResultOk;
        }
        *object = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    std::u16string name;
};

/** The object's Interface, or nullptr when it has none. */
template <typename Interface>
Steinberg::IPtr<Interface> queryAs (Steinberg::FUnknown* object, const Steinberg::TUID iid)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (iid, &result) != Steinberg::kResultOk || result == nullptr)
        return nullptr;
    return Steinberg::owned (static_cast<Interface*> (result));
}

/** The module's shared library, opened as a host opens it. */
class Vst3Library
{
public:
    explicit Vst3Library (const char* path) : handle (dlopen (path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Vst3Library()
    {
        if (handle != nullptr)
            dlclose (handle);
    }

    Vst3Library (const Vst3Library&) = delete;
    Vst3Library& operator= (const Vst3Library&) = delete;

    template <typename Function>
    Function symbol (const char* name) const
    {
        return handle != nullptr ? reinterpret_cast<Function> (dlsym (handle, name)) : nullptr;
    }

    void* const handle;
};

/** A host's Linux run loop: the plug-in registers the descriptors it waits on
    and its timers, and the host calls them back from its own thread, which
    the plug-in then treats as its message thread. */
class HostRunLoop : public Steinberg::Linux::IRunLoop
{
public:
    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                        Steinberg::Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return Steinberg::kInvalidArgument;
        descriptors.push_back ({ handler, fd });
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override
    {
        descriptors.erase (std::remove_if (descriptors.begin(), descriptors.end(),
                                           [handler] (const auto& entry) { return entry.handler == handler; }),
                           descriptors.end());
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                 Steinberg::Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr || milliseconds == 0)
            return Steinberg::kInvalidArgument;
        const auto interval = std::chrono::milliseconds (milliseconds);
        timers.push_back ({ handler, interval, Clock::now() + interval });
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(),
                                      [handler] (const auto& entry) { return entry.handler == handler; }),
                      timers.end());
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        if (iidEqual (iid, Steinberg::FUnknown_iid) || iidEqual (iid, Steinberg::Linux::IRunLoop_iid))
        {
            *object = this;
            return Steinberg::kResultOk;
        }
        *object = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    /** Waits on the registered descriptors and runs the handlers and timers
        that are due, until the condition holds or the time is up; returns the
        condition's last value. */
    bool runUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
    {
        const auto end = Clock::now() + timeout;
        while (! condition())
        {
            const auto now = Clock::now();
            if (now > end)
                return condition();
            runOnce (std::min (end, now + std::chrono::milliseconds (10)));
        }
        return true;
    }

    void runFor (std::chrono::milliseconds duration)
    {
        runUntil ([] { return false; }, duration);
    }

    size_t registeredDescriptors() const { return descriptors.size(); }

private:
    using Clock = std::chrono::steady_clock;

    struct Descriptor
    {
        Steinberg::Linux::IEventHandler* handler;
        Steinberg::Linux::FileDescriptor fd;
    };

    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };

    void runOnce (Clock::time_point until)
    {
        for (const auto& timer : timers)
            until = std::min (until, timer.due);

        std::vector<pollfd> waitingOn;
        for (const auto& entry : descriptors)
            waitingOn.push_back ({ entry.fd, POLLIN, 0 });

        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (until - Clock::now());
        poll (waitingOn.data(), waitingOn.size(), (int) std::max (wait.count(), (decltype (wait.count())) 0));

        // A handler may register or unregister others: call only those still there.
        const auto snapshot = descriptors;
        for (const auto& ready : waitingOn)
        {
            if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            for (const auto& entry : snapshot)
                if (entry.fd == ready.fd && isRegistered (entry))
                    entry.handler->onFDIsSet (entry.fd);
        }

        const auto now = Clock::now();
        const auto dueTimers = timers;
        for (const auto& timer : dueTimers)
        {
            if (timer.due > now)
                continue;
            const auto it = std::find_if (timers.begin(), timers.end(),
                                          [&timer] (const auto& entry) { return entry.handler == timer.handler; });
            if (it == timers.end())
                continue;
            it->due = now + it->interval;
            timer.handler->onTimer();
        }
    }

    bool isRegistered (const Descriptor& entry) const
    {
        return std::any_of (descriptors.begin(), descriptors.end(), [&entry] (const auto& other) {
            return other.handler == entry.handler && other.fd == entry.fd;
        });
    }

    std::vector<Descriptor> descriptors;
    std::vector<Timer> timers;
};

/** The frame around a plug-in's view as a host gives it: it offers the run
    loop, records every size the view asks for, resizes the host's window and
    then tells the view its new size, as hosts must. */
class RecordingPlugFrame : public Steinberg::IPlugFrame
{
public:
    RecordingPlugFrame (HostRunLoop& loop, std::function<void (int, int)> resizeHostWindow)
        : runLoop (loop), resizeWindow (std::move (resizeHostWindow))
    {}

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return Steinberg::kInvalidArgument;
        requests.push_back (*newSize);
        if (resizeWindow)
            resizeWindow (newSize->getWidth(), newSize->getHeight());
        return view->onSize (newSize);
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        if (iidEqual (iid, Steinberg::FUnknown_iid) || iidEqual (iid, Steinberg::IPlugFrame_iid))
        {
            *object = static_cast<Steinberg::IPlugFrame*> (this);
            return Steinberg::kResultOk;
        }
        if (iidEqual (iid, Steinberg::Linux::IRunLoop_iid))
        {
            *object = static_cast<Steinberg::Linux::IRunLoop*> (&runLoop);
            return Steinberg::kResultOk;
        }
        *object = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    std::vector<Steinberg::ViewRect> requests;

private:
    HostRunLoop& runLoop;
    std::function<void (int, int)> resizeWindow;
};
} // namespace karvel::testing
