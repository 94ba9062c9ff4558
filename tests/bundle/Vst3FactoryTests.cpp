// What a host sees of the built bundle through the bare VST3 interfaces, with
// no framework between the test and the shared library.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsthostapplication.h>

#include "BareVst3Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>

using namespace Steinberg;
using karvel::testing::queryAs;
using karvel::testing::Vst3Library;

namespace
{
using ClassId = std::array<unsigned char, 16>;

// The cardinality a class reports when any number of instances may be created: the largest int32.
constexpr int32 anyNumberOfInstances = 0x7FFFFFFF;

// One factory class as the test expects to find it; label also names the parameterised test
// instance.
struct ExpectedClass
{
    const char* label;
    const char* category;
    const char* subCategories;
    ClassId classId;
};

// In the factory's order. Hosts and saved projects find the plug-in by these
// IDs, so they can never change.
const ExpectedClass expectedClasses[] = {
    { "AudioModule",
      "Audio Module Class",
      "Fx|Dynamics|Mastering",
      { 'V', 'S', 'T', 'K', 'v', 'e', 'j', 'k', 'a', 'r', 'v', 'e', 'l', 0, 0, 0 } },
    { "ComponentController",
      "Component Controller Class",
      "Fx|Dynamics|Mastering",
      { 'V', 'S', 'E', 'K', 'v', 'e', 'j', 'k', 'a', 'r', 'v', 'e', 'l', 0, 0, 0 } },
    { "PluginCompatibility",
      "Plugin Compatibility Class",
      "",
      { 0xAB, 0xCD, 0xEF, 0x01, 0xC0, 0xDE, 0xF0, 0x0D, 'M', 'a', 'n', 'u', 'K', 'v', 'e', 'j' } },
};

// Copies the 16 bytes of a TUID into an array, which gtest can compare with == and print.
ClassId toClassId (const TUID id)
{
    ClassId bytes;
    std::memcpy (bytes.data(), id, bytes.size());
    return bytes;
}

// Reinterprets the stored bytes as the pointer type createInstance takes for a class ID; the
// result is valid only while id lives.
FIDString toFidString (const ClassId& id)
{
    return reinterpret_cast<FIDString> (id.data());
}

// 8-bit strings become std::string directly, so callers compare either width with == through one
// name.
std::string text (const char8* chars)
{
    return chars;
}

// The expected texts are ASCII, so any other code unit shows up as a mismatch.
std::string text (const char16* chars)
{
    // Each code unit below 0x80 maps to the same char; the loop stops at the terminating zero.
    std::string result;
    for (; *chars != 0; ++chars)
        result += *chars < 0x80 ? static_cast<char> (*chars) : '?';
    return result;
}

// Shared by the 8-bit, extended and UTF-16 class information.
template <typename Info>
void expectIdentity (const Info& info, const ExpectedClass& expected)
{
    // text picks the narrow or UTF-16 overload from the type of name, so the one comparison serves
    // each info version; category is a char string in all of them.
    EXPECT_EQ (toClassId (info.cid), expected.classId);
    EXPECT_EQ (info.cardinality, anyNumberOfInstances);
    EXPECT_STREQ (info.category, expected.category);
    EXPECT_EQ (text (info.name), "Karvel");
}

// Adds the fields only the version-2 and Unicode infos carry; vendor, version and sdkVersion go
// through text, so either character width works.
template <typename Info>
void expectExtendedIdentity (const Info& info, const ExpectedClass& expected)
{
    expectIdentity (info, expected);
    EXPECT_EQ (info.classFlags, 0u);
    EXPECT_STREQ (info.subCategories, expected.subCategories);
    EXPECT_EQ (text (info.vendor), "KESTRA-AUDIO");
    EXPECT_EQ (text (info.version), "1.0.0");
    EXPECT_EQ (text (info.sdkVersion), "VST 3.7.11");
}

using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();

// Only checks that the three symbols resolve; none is called, so ModuleEntry is not needed first
// here.
TEST (Vst3Module, ExportsTheLinuxEntryPoints)
{
    Vst3Library library { KARVEL_VST3_BINARY };
    ASSERT_NE (library.handle, nullptr) << dlerror();

    for (const auto* name : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_NE (library.symbol<void*> (name), nullptr) << name;
}

// Loads the module as a host does: ModuleEntry first, ModuleExit last, after
// every object from it has been released.
class Vst3FactoryTest : public ::testing::Test
{
protected:
    // ModuleEntry must succeed before the factory is requested. entered records that, so TearDown
    // calls ModuleExit only after a successful entry.
    void SetUp() override
    {
        ASSERT_NE (library.handle, nullptr) << dlerror();
        const auto moduleEntry = library.symbol<ModuleEntryFunction> ("ModuleEntry");
        const auto getFactory = library.symbol<GetFactoryProc> ("GetPluginFactory");
        ASSERT_NE (moduleEntry, nullptr);
        ASSERT_NE (getFactory, nullptr);

        ASSERT_TRUE (moduleEntry (library.handle));
        entered = true;
        // owned takes over the reference GetPluginFactory returned, so clearing the IPtr releases
        // it.
        factory = owned (getFactory());
        ASSERT_NE (factory, nullptr);
    }

    void TearDown() override
    {
        // The factory is released before ModuleExit, since the module is exited only after every
        // object from it is gone.
        factory = nullptr;
        const auto moduleExit = library.symbol<ModuleExitFunction> ("ModuleExit");
        if (entered && moduleExit != nullptr)
        {
            EXPECT_TRUE (moduleExit());
        }
    }

    // Declared before factory, so the library is constructed first and destroyed last, keeping its
    // code mapped while the pointers into it are released.
    Vst3Library library { KARVEL_VST3_BINARY };
    bool entered = false;
    IPtr<IPluginFactory> factory;
};

TEST_F (Vst3FactoryTest, NamesTheVendorAndOffersUnicodeClassInfo)
{
    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);

    EXPECT_STREQ (info.vendor, "KESTRA-AUDIO");
    EXPECT_STREQ (info.url, KARVEL_VENDOR_URL);
    EXPECT_STREQ (info.email, KARVEL_VENDOR_EMAIL);
    EXPECT_EQ (info.flags, 16) << "kUnicode and no other flag";
}

TEST_F (Vst3FactoryTest, AnswersTheSecondAndThirdFactoryVersions)
{
    EXPECT_NE (queryAs<IPluginFactory2> (factory, IPluginFactory2_iid), nullptr);
    EXPECT_NE (queryAs<IPluginFactory3> (factory, IPluginFactory3_iid), nullptr);
}

TEST_F (Vst3FactoryTest, CountsThreeClasses)
{
    EXPECT_EQ (factory->countClasses(), static_cast<int32> (std::size (expectedClasses)));
}

// The parameter is the class index into both the factory and expectedClasses, so the table must
// stay in the factory's order.
class Vst3ClassInfoTest : public Vst3FactoryTest, public ::testing::WithParamInterface<int32>
{
protected:
    const ExpectedClass& expected() const { return expectedClasses[GetParam()]; }
};

TEST_P (Vst3ClassInfoTest, BasicInfoMatches)
{
    PClassInfo info {};
    ASSERT_EQ (factory->getClassInfo (GetParam(), &info), kResultOk);
    expectIdentity (info, expected());
}

TEST_P (Vst3ClassInfoTest, ExtendedInfoMatches)
{
    const auto factory2 = queryAs<IPluginFactory2> (factory, IPluginFactory2_iid);
    ASSERT_NE (factory2, nullptr);

    PClassInfo2 info {};
    ASSERT_EQ (factory2->getClassInfo2 (GetParam(), &info), kResultOk);
    expectExtendedIdentity (info, expected());
}

TEST_P (Vst3ClassInfoTest, UnicodeInfoAgrees)
{
    const auto factory3 = queryAs<IPluginFactory3> (factory, IPluginFactory3_iid);
    ASSERT_NE (factory3, nullptr);

    PClassInfoW info {};
    ASSERT_EQ (factory3->getClassInfoUnicode (GetParam(), &info), kResultOk);
    expectExtendedIdentity (info, expected());
}

// Runs each class test once for every row of expectedClasses, naming each instance by that row's
// label.
INSTANTIATE_TEST_SUITE_P (Karvel, Vst3ClassInfoTest,
                          ::testing::Range (int32 { 0 }, static_cast<int32> (std::size (expectedClasses))),
                          [] (const auto& param) { return std::string (expectedClasses[param.param].label); });

class Vst3ComponentTest : public Vst3FactoryTest
{
protected:
    // After a fatal failure in the base SetUp the factory may be null, so the method returns
    // before using it.
    void SetUp() override
    {
        Vst3FactoryTest::SetUp();
        if (HasFatalFailure())
            return;

        void* object = nullptr;
        // Creates the first expected class, the audio module, asking directly for IComponent.
        ASSERT_EQ (factory->createInstance (toFidString (expectedClasses[0].classId), Vst::IComponent_iid, &object),
                   kResultOk);
        ASSERT_NE (object, nullptr);
        component = owned (static_cast<Vst::IComponent*> (object));
        // initialized is set only on success, so TearDown calls terminate only on a component that
        // was initialized.
        ASSERT_EQ (component->initialize (&host), kResultOk);
        initialized = true;
    }

    void TearDown() override
    {
        if (initialized)
        {
            EXPECT_EQ (component->terminate(), kResultOk);
        }
        // The component is released before the base TearDown drops the factory and calls
        // ModuleExit.
        component = nullptr;
        Vst3FactoryTest::TearDown();
    }

    // The host context passed to initialize. As a derived member it is destroyed before the base's
    // library.
    karvel::testing::MinimalHostApplication host { u"Karvel bundle tests" };
    IPtr<Vst::IComponent> component;
    bool initialized = false;
};

TEST_F (Vst3ComponentTest, ProcessesOnly32BitSamples)
{
    const auto processor = queryAs<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
    ASSERT_NE (processor, nullptr);

    EXPECT_EQ (processor->canProcessSampleSize (Vst::kSample32), kResultTrue);
    // EXPECT_NE accepts any refusal code, not only kResultFalse.
    EXPECT_NE (processor->canProcessSampleSize (Vst::kSample64), kResultTrue);
}

TEST_F (Vst3ComponentTest, HasOneAudioBusEachWayAndNoEventBus)
{
    struct BusCount
    {
        Vst::MediaType type;
        Vst::BusDirection direction;
        int32 count;
        const char* what;
    };

    const BusCount expectedCounts[] = {
        { Vst::kAudio, Vst::kInput, 1, "audio inputs" },
        { Vst::kAudio, Vst::kOutput, 1, "audio outputs" },
        { Vst::kEvent, Vst::kInput, 0, "event inputs" },
        { Vst::kEvent, Vst::kOutput, 0, "event outputs" },
    };

    // Both audio directions must have exactly one bus, and neither event direction may have any.
    for (const auto& expected : expectedCounts)
        EXPECT_EQ (component->getBusCount (expected.type, expected.direction), expected.count) << expected.what;
}
} // namespace
