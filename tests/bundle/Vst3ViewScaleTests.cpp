// The plug-in's view at the display scales a VST3 host passes, driven through
// the bare interfaces the way a Linux host drives it: a frame that offers its
// run loop, the view attached to a real X window, the scale set before the
// view is attached, after it, and changed while it is open.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include "BareVst3Host.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using karvel::testing::queryAs;

namespace
{
// The editor's unscaled size in pixels; every expected size is derived from these two values.
constexpr int editorWidth = 600;
constexpr int editorHeight = 512;
// How long pluginWindowSize lets the run loop turn before giving up on the expected size.
constexpr auto settleTime = std::chrono::milliseconds (3000);

// Compared and printed so gtest messages show sizes as width x height.
struct Size
{
    int width, height;
    bool operator== (const Size& other) const { return width == other.width && height == other.height; }
};

std::ostream& operator<< (std::ostream& out, const Size& size)
{
    return out << size.width << " x " << size.height;
}

// The framework's view rounds the scaled editor to the nearest pixel.
Size scaledEditor (float scale)
{
    // Each dimension is rounded on its own, half away from zero: 1.25 gives 750 x 640 and 1.5
    // gives 900 x 768.
    return { (int) std::lround ((float) editorWidth * scale), (int) std::lround ((float) editorHeight * scale) };
}

Size sizeOf (const ViewRect& rect)
{
    return { rect.getWidth(), rect.getHeight() };
}

// beforeAttach scales are sent in order before the view is attached and whileOpen ones after;
// empty lists leave the starting scale of 1.0.
struct ScaleSequence
{
    const char* name;
    std::vector<float> beforeAttach;
    std::vector<float> whileOpen;
};

// Makes gtest name the sequence in its output instead of dumping its bytes.
void PrintTo (const ScaleSequence& sequence, std::ostream* out)
{
    *out << sequence.name;
}

const ScaleSequence sequences[] = {
    { "NoScale", {}, {} },
    { "BeforeAttach", { 2.0f }, {} },
    { "AfterAttach", {}, { 2.0f } },
    { "ChangingWhileOpen", {}, { 1.0f, 2.0f, 1.5f, 1.25f } },
    { "BeforeAttachThenChanging", { 1.5f }, { 2.0f, 1.0f, 1.25f } },
    { "ChangingBeforeAttach", { 2.0f, 1.25f }, { 1.5f } },
};

// A bare X server resets when its last client leaves, and refuses
// connections for a moment while it does: the previous test's may just have.
Display* openDisplay()
{
    // With no DISPLAY there is nothing to connect to, so it returns null at once and callers skip.
    if (std::getenv ("DISPLAY") == nullptr)
        return nullptr;
    // Retries up to 40 times at 50 ms, about two seconds in all, to ride out the server's reset.
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        if (auto* display = XOpenDisplay (nullptr))
            return display;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return nullptr;
}

/** The host's side of the screen: its own connection and the window it hands
    the view as the parent. */
class HostWindow
{
public:
    // With no display the object keeps a null display and window 0; callers must check display
    // before using anything else.
    HostWindow() : display (openDisplay())
    {
        if (display == nullptr)
            return;
        // A parent window of the editor's size at the root, mapped and synced so it exists on the
        // server before the view is attached to it.
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, editorWidth, editorHeight, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~HostWindow()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    // The recording frame calls this when the view asks for a size, as a host resizes its window;
    // XSync makes the change reach the server before the test checks it.
    void resize (int width, int height)
    {
        XResizeWindow (display, window, (unsigned) width, (unsigned) height);
        XSync (display, False);
    }

    /** The plug-in's own windows inside the parent. */
    std::vector<Window> children() const
    {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        std::vector<Window> result;
        // Flushes this connection's pending requests and waits for them, so the query sees their
        // effect.
        XSync (display, False);
        // A failed query or a window with no children leaves the result empty; the list Xlib
        // returns must be freed with XFree.
        if (XQueryTree (display, window, &root, &parent, &list, &count) != 0 && list != nullptr)
        {
            result.assign (list, list + count);
            XFree (list);
        }
        return result;
    }

    Size sizeOf (Window child) const
    {
        XWindowAttributes attributes {};
        XSync (display, False);
        // Returns -1 x -1 when the query fails, which never equals an expected size.
        if (XGetWindowAttributes (display, child, &attributes) == 0)
            return { -1, -1 };
        return { attributes.width, attributes.height };
    }

    Display* const display;
    Window window = 0;
};

using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();

/** A host with the plug-in's view created, its frame set, not yet attached. */
class BareVst3View : public ::testing::Test
{
protected:
    /** Runs before the host opens its window and loads the module. */
    virtual void prepareDesktop() {}

    // Follows a host's order: desktop, host window, module entry, factory, initialised and
    // connected component and controller, then the view with its frame set. Attaching is left to
    // each test.
    void SetUp() override
    {
        prepareDesktop();
        // If prepareDesktop skipped or failed, nothing else is built, and TearDown finds every
        // pointer null.
        if (HasFatalFailure() || IsSkipped())
            return;
        hostWindow = std::make_unique<HostWindow>();
        if (hostWindow->display == nullptr)
            GTEST_SKIP() << "needs an X display (run the tests under xvfb-run)";
        // Ignores X errors, e.g. a query on a child window that has just gone, instead of Xlib's
        // default of exiting the process.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

        ASSERT_NE (library.handle, nullptr) << dlerror();
        const auto moduleEntry = library.symbol<ModuleEntryFunction> ("ModuleEntry");
        const auto getFactory = library.symbol<GetFactoryProc> ("GetPluginFactory");
        ASSERT_NE (moduleEntry, nullptr);
        ASSERT_NE (getFactory, nullptr);
        ASSERT_TRUE (moduleEntry (library.handle));
        entered = true;
        factory = owned (getFactory());
        ASSERT_NE (factory, nullptr);

        PClassInfo info {};
        ASSERT_EQ (factory->getClassInfo (0, &info), kResultOk);
        // Class 0 must be the audio module, since its cid is used directly.
        ASSERT_STREQ (info.category, "Audio Module Class");
        component = createInstance<Vst::IComponent> (info.cid, Vst::IComponent_iid);
        ASSERT_NE (component, nullptr);
        ASSERT_EQ (component->initialize (&application), kResultOk);

        TUID controllerId {};
        // The controller is a separate class, named by the component and created from the same
        // factory.
        ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);
        controller = createInstance<Vst::IEditController> (controllerId, Vst::IEditController_iid);
        ASSERT_NE (controller, nullptr);
        ASSERT_EQ (controller->initialize (&application), kResultOk);

        componentPoint = queryAs<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        controllerPoint = queryAs<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        ASSERT_NE (componentPoint, nullptr);
        ASSERT_NE (controllerPoint, nullptr);
        // Connected in both directions so component and controller can message each other, as they
        // would in a host.
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);

        view = owned (controller->createView (Vst::ViewType::kEditor));
        ASSERT_NE (view, nullptr);
        // The view must accept embedding by X window ID, which is what attach hands it.
        ASSERT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
        scaleSupport = queryAs<IPlugViewContentScaleSupport> (view, IPlugViewContentScaleSupport_iid);
        ASSERT_NE (scaleSupport, nullptr);
        // The frame is set before attaching, so the view can ask for resizes and reach the run
        // loop from the start.
        ASSERT_EQ (view->setFrame (&frame), kResultOk);
    }

    // Undoes SetUp in reverse: detach, clear the frame, release the view, disconnect, terminate
    // the controller and then the component, release the factory, ModuleExit last. Each step is
    // guarded, so a SetUp that stopped early tears down only what exists.
    void TearDown() override
    {
        if (view != nullptr)
        {
            if (attached)
            {
                EXPECT_EQ (view->removed(), kResultOk);
            }
            view->setFrame (nullptr);
        }
        scaleSupport = nullptr;
        view = nullptr;
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        componentPoint = controllerPoint = nullptr;
        if (controller != nullptr)
            controller->terminate();
        if (component != nullptr)
            component->terminate();
        controller = nullptr;
        component = nullptr;
        factory = nullptr;
        if (entered)
        {
            const auto moduleExit = library.symbol<ModuleExitFunction> ("ModuleExit");
            // A missing ModuleExit counts as a failure once entry has succeeded.
            EXPECT_TRUE (moduleExit != nullptr && moduleExit());
        }
    }

    // Returns null on any failure code or null object; otherwise it takes ownership of the
    // reference the factory handed out.
    template <typename Interface>
    IPtr<Interface> createInstance (const TUID classId, const TUID iid)
    {
        void* object = nullptr;
        if (factory->createInstance (reinterpret_cast<FIDString> (classId), reinterpret_cast<FIDString> (iid), &object)
                != kResultOk
            || object == nullptr)
            return nullptr;
        return owned (static_cast<Interface*> (object));
    }

    Size reportedSize() const
    {
        ViewRect rect;
        // A failed getSize yields -1 x -1, which never equals an expected size.
        if (view->getSize (&rect) != kResultOk)
            return { -1, -1 };
        return sizeOf (rect);
    }

    /** The size of the plug-in's window inside the host's, once the run loop
        has let it settle at the expected size (or the time is up). */
    Size pluginWindowSize (const Size& expected)
    {
        Size seen { -1, -1 };
        // Polls while the run loop turns, for up to settleTime. seen keeps the last size observed,
        // so a timeout reports the size the window really had.
        runLoop.runUntil (
            [&] {
                const auto windows = hostWindow->children();
                // Anything but exactly one child window does not count as settled.
                if (windows.size() != 1)
                    return false;
                seen = hostWindow->sizeOf (windows.front());
                return seen == expected;
            },
            settleTime);
        return seen;
    }

    // The three sizes must agree with the scale: the one the view reports, the last resize it
    // asked its frame for, and the real X window. requestsBefore is the frame's request count
    // before the step, so a step that asked for nothing fails.
    void expectOpenAt (float scale, size_t requestsBefore, const std::string& step)
    {
        SCOPED_TRACE (step);
        const auto expected = scaledEditor (scale);
        EXPECT_EQ (reportedSize(), expected) << "IPlugView::getSize";
        // A fatal ASSERT, so back() is never called on an empty list.
        ASSERT_GT (frame.requests.size(), requestsBefore) << "the view did not ask its frame for a size";
        EXPECT_EQ (sizeOf (frame.requests.back()), expected) << "IPlugFrame::resizeView";
        EXPECT_EQ (pluginWindowSize (expected), expected) << "the plug-in's X window";
        ASSERT_EQ (hostWindow->children().size(), 1u) << "the plug-in's own window inside the host's";
    }

    void attach()
    {
        // The X window ID travels as a pointer-sized integer, the way the X11 embed platform type
        // carries it.
        const auto parent = reinterpret_cast<void*> (static_cast<std::uintptr_t> (hostWindow->window));
        ASSERT_EQ (view->attached (parent, kPlatformTypeX11EmbedWindowID), kResultTrue);
        attached = true;
        EXPECT_GT (runLoop.registeredDescriptors(), 0u) << "the plug-in waits on nothing in the host's run loop";
    }

    /** Sends the host's scale to the open view and checks the sizes; sending
        the scale the view already has asks for no new size. */
    void sendScaleWhileOpen (float next, float& scale)
    {
        // An unchanged scale asks for no new size, so the baseline drops by one and the last
        // existing request must still match. For example, with 3 requests recorded, sending the
        // same scale only needs more than 2. At least one request exists here, because
        // expectOpenAt after attach asserted it.
        const auto requestsBefore = next == scale ? frame.requests.size() - 1 : frame.requests.size();
        ASSERT_EQ (scaleSupport->setContentScaleFactor (next), kResultTrue);
        scale = next;
        expectOpenAt (scale, requestsBefore, "changed to " + std::to_string (scale));
    }

    // hostWindow is declared first, so it outlives every IPtr and the library during destruction.
    std::unique_ptr<HostWindow> hostWindow;
    karvel::testing::HostRunLoop runLoop;
    // Records each resize request and resizes the host's parent window to match, as a host does.
    karvel::testing::RecordingPlugFrame frame { runLoop, [this] (int width, int height) {
                                                   hostWindow->resize (width, height);
                                               } };
    karvel::testing::MinimalHostApplication application { u"Karvel view scale tests" };
    karvel::testing::Vst3Library library { KARVEL_VST3_BINARY };
    bool entered = false;
    bool attached = false;
    IPtr<IPluginFactory> factory;
    IPtr<Vst::IComponent> component;
    IPtr<Vst::IEditController> controller;
    IPtr<Vst::IConnectionPoint> componentPoint, controllerPoint;
    IPtr<IPlugView> view;
    IPtr<IPlugViewContentScaleSupport> scaleSupport;
};

class Vst3ViewScaleTest : public BareVst3View, public ::testing::WithParamInterface<ScaleSequence>
{};

// Each step: the size the view reports, the size it asked its frame for, and
// the size its X window has, all 600 x 512 times the scale.
TEST_P (Vst3ViewScaleTest, ViewTakesEachScaleWhereverTheHostSendsIt)
{
    const auto& sequence = GetParam();
    // The scale the view has before any host call.
    auto scale = 1.0f;

    for (const auto next : sequence.beforeAttach)
    {
        ASSERT_EQ (scaleSupport->setContentScaleFactor (next), kResultTrue);
        scale = next;
        // Before attach there is no X window or parent, so only the reported size is checked.
        EXPECT_EQ (reportedSize(), scaledEditor (scale)) << "before attach, at " << scale;
    }

    ASSERT_NO_FATAL_FAILURE (attach());
    // A baseline of 0 lets any request since the frame was set count, including those made while
    // scaling before attach.
    expectOpenAt (scale, 0, "attached at " + std::to_string (scale));

    for (const auto next : sequence.whileOpen)
        ASSERT_NO_FATAL_FAILURE (sendScaleWhileOpen (next, scale));
}

// Names each instance by its sequence's name.
INSTANTIATE_TEST_SUITE_P (Karvel, Vst3ViewScaleTest, ::testing::ValuesIn (sequences),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace

namespace
{
/** An X server of the test's own, so that the desktop settings it publishes
    reach no other test: Xvfb on a display number it picks itself, made the
    process's DISPLAY while it lives. */
class PrivateDesktop
{
public:
    PrivateDesktop()
    {
        // Xvfb writes the display number it picks to the pipe's write end, passed with -displayfd;
        // the parent reads it up to the newline.
        int pipeFds[2];
        if (pipe (pipeFds) != 0)
            return;
        server = fork();
        // The child closes the read end and execs Xvfb. _exit(127) runs only if exec fails, and it
        // skips the atexit handlers and destructors copied from the parent.
        if (server == 0)
        {
            close (pipeFds[0]);
            const auto fd = std::to_string (pipeFds[1]);
            // -noreset keeps the server from resetting when its clients leave, unlike the bare
            // server that openDisplay waits out; -nolisten tcp keeps it local.
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
                    "1600x1200x24", (char*) nullptr);
            _exit (127);
        }
        // The parent closes its write end so read sees end of file if Xvfb exits without writing,
        // instead of blocking forever.
        close (pipeFds[1]);
        std::string number;
        char c = 0;
        // A failed fork leaves server at -1 and skips the read. An empty number means there is no
        // server, and display stays null so the test skips.
        while (server > 0 && read (pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close (pipeFds[0]);
        if (number.empty())
            return;

        // DISPLAY and GDK_SCALE are saved so the destructor can put back the environment other
        // tests see; prepareDesktop changes GDK_SCALE.
        if (const auto* previous = std::getenv ("DISPLAY"))
            previousDisplay = previous;
        if (const auto* previous = std::getenv ("GDK_SCALE"))
            previousGdkScale = previous;
        setenv ("DISPLAY", (":" + number).c_str(), 1);
        // openDisplay connects through the DISPLAY just set.
        display = openDisplay();
    }

    // Closes the connection before stopping the server, restores the environment, then waits for
    // Xvfb so no zombie remains.
    ~PrivateDesktop()
    {
        if (display != nullptr)
            XCloseDisplay (display);
        restore ("DISPLAY", previousDisplay);
        restore ("GDK_SCALE", previousGdkScale);
        if (server > 0)
        {
            kill (server, SIGTERM);
            waitpid (server, nullptr, 0);
        }
    }

    PrivateDesktop (const PrivateDesktop&) = delete;
    PrivateDesktop& operator= (const PrivateDesktop&) = delete;

    /** The X resource database, as xrdb loads it. */
    void setResources (const std::string& resources)
    {
        const auto root = DefaultRootWindow (display);
        // Replaces the root window's RESOURCE_MANAGER property with the text as an 8-bit string,
        // the same property xrdb sets.
        XChangeProperty (display, root, XInternAtom (display, "RESOURCE_MANAGER", False), XA_STRING, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (resources.data()), (int) resources.size());
        XSync (display, False);
    }

    /** The window scaling factor, published as a settings daemon does: the
        XSETTINGS property on a window that owns the screen's selection. */
    void setWindowScalingFactor (int32_t factor)
    {
        // The settings blob is built little-endian: a fixed header and one integer setting. The
        // resize pads the name with zeros to a multiple of four bytes, so this 23-character name
        // takes 24. The value's four bytes follow, low byte first.
        const std::string name = "Gdk/WindowScalingFactor";
        std::vector<unsigned char> bytes { 'l', 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0 };
        bytes.insert (bytes.end(), { 0, 0, (unsigned char) name.size(), 0 });
        bytes.insert (bytes.end(), name.begin(), name.end());
        bytes.resize ((bytes.size() + 3) & ~(size_t) 3);
        bytes.insert (bytes.end(), { 1, 0, 0, 0 });
        for (int i = 0; i < 4; ++i)
            bytes.push_back ((unsigned char) (factor >> (8 * i)));

        // A 1x1 unmapped window carries the property and owns the screen-0 settings selection,
        // which is how readers find the settings. It is not destroyed here; it goes when this
        // connection closes.
        const auto owner = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
        const auto settings = XInternAtom (display, "_XSETTINGS_SETTINGS", False);
        XChangeProperty (display, owner, settings, settings, 8, PropModeReplace, bytes.data(), (int) bytes.size());
        XSetSelectionOwner (display, XInternAtom (display, "_XSETTINGS_S0", False), owner, CurrentTime);
        XSync (display, False);
    }

    Display* display = nullptr;

private:
    // Puts a variable back to its saved value, or removes it if there was none before.
    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value.has_value())
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    pid_t server = -1;
    std::optional<std::string> previousDisplay, previousGdkScale;
};

struct DesktopCase
{
    const char* name;
    // Each field left as null or nullopt is simply not published, and GDK_SCALE is explicitly
    // unset in that case.
    const char* resources;      // the X resource database, or none
    std::optional<int> scaling; // Gdk/WindowScalingFactor, or none
    const char* gdkScale;       // GDK_SCALE, or unset
    float openScale;            // the window's scale at open
    // Scales the host sends after opening, in order; each must then win over the desktop's.
    std::vector<float> hostScalesLater;
};

void PrintTo (const DesktopCase& desktop, std::ostream* out)
{
    *out << desktop.name;
}

// The expected open scales follow Xft.dpi over 96 (192 gives 2, 144 gives 1.5) or the window
// scaling factor. A set GDK_SCALE wins over both, so 1 over dpi 192 with factor 2 gives 1.
const DesktopCase desktops[] = {
    { "XftDpi192", "Xft.antialias:\t1\nXft.dpi:\t192\n", std::nullopt, nullptr, 2.0f, {} },
    { "XftDpi144", "Xft.dpi:\t144\n", std::nullopt, nullptr, 1.5f, {} },
    { "WindowScalingFactor2", nullptr, 2, nullptr, 2.0f, {} },
    { "GdkScale2OverDpi96", "Xft.dpi:\t96\n", std::nullopt, "2", 2.0f, {} },
    { "GdkScale1OverDpi192", "Xft.dpi:\t192\n", 2, "1", 1.0f, {} },
    { "NothingPublished", nullptr, std::nullopt, nullptr, 1.0f, {} },
    { "HostScaleLaterWins", "Xft.dpi:\t192\n", std::nullopt, nullptr, 2.0f, { 1.5f, 1.0f } },
};

// The host passes no scale: the window opens at the desktop's, as desktop
// toolkits publish it, until the host sends one of its own.
class Vst3ViewDesktopScaleTest : public BareVst3View, public ::testing::WithParamInterface<DesktopCase>
{
protected:
    // Runs before the host window is created and the module is loaded, so both connect to the
    // private server, whose settings are already published.
    void prepareDesktop() override
    {
        desktop = std::make_unique<PrivateDesktop>();
        if (desktop->display == nullptr)
            GTEST_SKIP() << "needs Xvfb for an X server of the test's own";
        const auto& settings = GetParam();
        if (settings.resources != nullptr)
            desktop->setResources (settings.resources);
        if (settings.scaling.has_value())
            desktop->setWindowScalingFactor (*settings.scaling);
        if (settings.gdkScale != nullptr)
            setenv ("GDK_SCALE", settings.gdkScale, 1);
        else
            unsetenv ("GDK_SCALE");
    }

    // Host and module go first, then the host window closes while the private server still runs,
    // and only then is the server stopped. Left to member destruction, desktop would go before the
    // base's hostWindow.
    void TearDown() override
    {
        BareVst3View::TearDown();
        hostWindow.reset();
        desktop.reset();
    }

    std::unique_ptr<PrivateDesktop> desktop;
};

TEST_P (Vst3ViewDesktopScaleTest, OpensAtTheDesktopsScaleUntilTheHostSendsOne)
{
    // The expected scale at open; no scale is sent before attach in these cases.
    auto scale = GetParam().openScale;
    ASSERT_NO_FATAL_FAILURE (attach());
    expectOpenAt (scale, 0, "opened at the desktop's " + std::to_string (scale));

    for (const auto next : GetParam().hostScalesLater)
        ASSERT_NO_FATAL_FAILURE (sendScaleWhileOpen (next, scale));
}

// Names each instance by its desktop case.
INSTANTIATE_TEST_SUITE_P (Karvel, Vst3ViewDesktopScaleTest, ::testing::ValuesIn (desktops),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
