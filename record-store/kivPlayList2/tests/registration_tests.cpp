// Registration of the fifteen classes and the type library, which classes
// clients can create, error-info support, and a library without Trove2.
#include "TestSupport.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace pl2test {
namespace {

namespace registry = kiv::com::registry;

// The expectations for one class. KeysOfTheClass and CreatableOrNot run once per entry, and the
// unregister test loops over the same entries. The name also becomes part of the gtest instance
// name, so it has to be unique and limited to letters, digits and underscores.
struct ClassCase {
    const char *name; // in ProgIDs and descriptions
    CLSID clsid;
    IID defaultInterface;
    // False does not mean unregistered: the registry keys are still expected, but createInstance
    // has to refuse the class.
    bool creatable;
};

// A class missing from this table is covered by neither the key checks nor the creation and
// unregister checks, so a new class needs a row here.
const ClassCase classCases[] = {
    {"PlayListNode", CLSID_PlayListNode, IID_IPlayListNode, false},
    {"PlayListNodeList", CLSID_PlayListNodeList, IID_IPlayListNodeList, false},
    {"PlayListLibrary", CLSID_playListLibrary, IID_IPlayListLibrary, true},
    {"PlayListIDIssuer", CLSID_PlayListIDIssuer, IID_IPlayListIDIssuer, true},
    {"PlayListStacks", CLSID_PlayListStacks, IID_IPlayListStacks, true},
    {"PlayListStack", CLSID_PlayListStack, IID_IPlayListStack, false},
    {"PlayListShelves", CLSID_PlayListShelves, IID_IPlayListShelves, true},
    {"PlayListShelf", CLSID_PlayListShelf, IID_IPlayListShelf, false},
    {"PlayListBooks", CLSID_PlayListBooks, IID_IPlayListBooks, true},
    {"PlayListBook", CLSID_PlayListBook, IID_IPlayListBook, true},
    {"PlayListChapters", CLSID_PlayListChapters, IID_IPlayListChapters, true},
    {"PlayListChapter", CLSID_PlayListChapter, IID_IPlayListChapter, true},
    {"PlayListRows", CLSID_PlayListRows, IID_IPlayListRows, true},
    {"PlayListRow", CLSID_PlayListRow, IID_IPlayListRow, true},
    {"PlayListNamedNodeMap", CLSID_PlayListNamedNodeMap, IID_IPlayListNamedNodeMap, true},
};

std::string hkcr(const std::string &path) {
    return std::string(registry::ClassesRoot) + "\\" + path;
}

class PlayListRegistration : public ::testing::TestWithParam<ClassCase> {};

// Follows the links between the keys in both directions. For PlayListRow, KIVPL2.PlayListRow names
// KIVPL2.PlayListRow.1 as its CurVer, both lead to the class id, and the class id key names both
// ProgIDs again.
TEST_P(PlayListRegistration, KeysOfTheClass) {
    const ClassCase &c = GetParam();
    std::string progId = std::string("KIVPL2.") + c.name;
    std::string versioned = progId + ".1";
    std::string description = std::string(c.name) + " Class";
    std::string clsid = kiv::com::formatGuid(c.clsid);

    EXPECT_EQ(registry::readString(hkcr(versioned)), description);
    EXPECT_EQ(registry::readString(hkcr(versioned + "\\CLSID")), clsid);
    EXPECT_EQ(registry::readString(hkcr(progId)), description);
    EXPECT_EQ(registry::readString(hkcr(progId + "\\CLSID")), clsid);
    EXPECT_EQ(registry::readString(hkcr(progId + "\\CurVer")), versioned);

    std::string key = "CLSID\\" + clsid;
    EXPECT_EQ(registry::readString(hkcr(key)), description);
    EXPECT_EQ(registry::readString(hkcr(key + "\\ProgID")), versioned);
    EXPECT_EQ(registry::readString(hkcr(key + "\\VersionIndependentProgID")), progId);
    EXPECT_TRUE(registry::keyExists(hkcr(key + "\\Programmable")));
    // With a second argument readString reads that named value; the calls without one read the
    // text of the key itself.
    EXPECT_EQ(registry::readString(hkcr(key + "\\InprocServer32"), "ThreadingModel"), "Apartment");
    auto server = registry::readString(hkcr(key + "\\InprocServer32"));
    // Has to be an ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(server);
    // Only the end of the path is compared, since the directory depends on where the module was
    // built.
    EXPECT_TRUE(server->ends_with("/libkivPlayList2.so")) << *server;
    EXPECT_EQ(registry::readString(hkcr(key + "\\TypeLib")),
              "{2D6CAB94-53D8-421C-9616-48E182313548}");
}

// Tries each way a client can name a class: the ProgID without version, the versioned ProgID and
// the class id as text. All three must give the same outcome.
TEST_P(PlayListRegistration, CreatableOrNot) {
    const ClassCase &c = GetParam();
    for (std::string progId :
         {std::string("KIVPL2.") + c.name, std::string("KIVPL2.") + c.name + ".1",
          kiv::com::formatGuid(c.clsid)}) {
        ComPtr<IUnknown> object;
        HRESULT hr = kiv::com::createInstance(progId, IID_IUnknown, object.putVoid());
        if (c.creatable) {
            EXPECT_EQ(hr, S_OK) << progId;
            ComPtr<IUnknown> typed;
            EXPECT_EQ(object->QueryInterface(c.defaultInterface, typed.putVoid()), S_OK);
            auto errorInfo = object.as<ISupportErrorInfo>();
            ASSERT_TRUE(errorInfo);
            EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(c.defaultInterface), S_OK);
            // Error information is claimed for the class's own default interface, not for
            // IDispatch, although automation clients call through it.
            EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
        } else {
            // This code differs from REGDB_E_CLASSNOTREG: the class is found in the registry, but
            // no instance is handed out.
            EXPECT_EQ(hr, CLASS_E_CLASSNOTAVAILABLE) << progId;
            EXPECT_FALSE(object);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PlayListClasses, PlayListRegistration, ::testing::ValuesIn(classCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A plain TEST, so it runs once and not per class; the type library is shared by all of them.
TEST(PlayListRegistration, TypeLibrary) {
    std::string lib = hkcr("TypeLib\\{2D6CAB94-53D8-421C-9616-48E182313548}\\1.0");
    // The title contains half-width katakana, so changing the encoding of this source file would
    // break the comparison.
    EXPECT_EQ(registry::readString(lib), "kivPlayList2 1.0 ﾀｲﾌﾟ ﾗｲﾌﾞﾗﾘ");
}

TEST(PlayListRegistration, StacksAndShelvesComeFromTheLibraryOnly) {
    auto library = newLibrary();
    ComPtr<IPlayListStack> stack;
    // PlayListStack is marked not creatable in the table, so the test has to obtain one through a
    // library object.
    ASSERT_EQ(library->createStack(nullptr, stack.put()), S_OK);
    auto errorInfo = stack.as<ISupportErrorInfo>();
    ASSERT_TRUE(errorInfo);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IPlayListStack), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IPlayListNode), S_FALSE);
}

// Switches the process to a registry of its own for one test.
class OtherRegistry : kiv::test::ScopedEnv {
  public:
    explicit OtherRegistry(const char *name)
        : ScopedEnv("KIV_REGISTRY", (tempDir() / name).c_str()) {}
};

TEST(PlayListRegistration, LibraryFailsWithTheRecordStoresErrorWithoutTrove2) {
    // Must come before registerModule, so that the registration lands in this registry, and must
    // stay a named local so that it lasts until the test ends.
    OtherRegistry other("without-trove2.xml");
    ASSERT_EQ(registerModule("libkivPlayList2.so"), S_OK);
    ComPtr<IPlayListLibrary> library;
    // The module itself has just been registered, so the error concerns the record store's class,
    // which this registry lacks.
    EXPECT_EQ(kiv::com::createInstance(kivPlayList2::ProgIdPlayListLibrary, &library),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(library);
    // The other classes do not need the record store.
    EXPECT_TRUE(create<IPlayListBook>(kivPlayList2::ProgIdPlayListBook));
}

TEST(PlayListRegistration, UnregisterRemovesEveryClassAndTheTypeLibrary) {
    OtherRegistry other("unregister.xml");
    ASSERT_EQ(registerModule("libkivPlayList2.so"), S_OK);
    std::string path = std::string(KIV_TEST_MODULE_DIR) + "/libkivPlayList2.so";
    // RTLD_NOLOAD loads nothing: it gives a handle only if the module is already in the process,
    // so the test relies on an earlier step having left it loaded. The handle counts as a
    // reference, which dlclose gives back after the call.
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(handle);
    auto unregister =
        reinterpret_cast<DllUnregisterServerFn>(::dlsym(handle, "DllUnregisterServer"));
    ASSERT_TRUE(unregister);
    EXPECT_EQ(unregister(), S_OK);
    ::dlclose(handle);
    for (const ClassCase &c : classCases) {
        EXPECT_FALSE(registry::keyExists(hkcr(std::string("KIVPL2.") + c.name))) << c.name;
        EXPECT_FALSE(registry::keyExists(hkcr("CLSID\\" + kiv::com::formatGuid(c.clsid))))
            << c.name;
    }
    // Checks the key above the "1.0" version key, so a leftover empty parent would fail too.
    EXPECT_FALSE(registry::keyExists(hkcr("TypeLib\\{2D6CAB94-53D8-421C-9616-48E182313548}")));
}

} // namespace
} // namespace pl2test
