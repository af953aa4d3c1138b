// Registration of the fifteen classes and the type library, and what the
// class factories answer.
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace trove2test {
namespace {

using kiv::com::formatGuid;
namespace registry = kiv::com::registry;

// One row per registered class, shared by the registry test and the activation test. The name
// carries no prefix or version because the registry test derives the ProgIDs and the description
// from it: KWBError gives Trove2.KWBError.1, Trove2.KWBError and "KWBError Class".
struct ClassCase {
    const char *name;
    CLSID clsid;
    IID defaultIid;
    // Chooses the expected outcome of CoCreateInstance: S_OK with an object, or
    // CLASS_E_CLASSNOTAVAILABLE with none. The registry checks ignore it, since a class that
    // cannot be created directly is still registered in full.
    bool creatable;
};

const ClassCase classCases[] = {
    {"KWBConnection", CLSID_KWBConnection, IID_IKWBConnection, false},
    {"KWBError", CLSID_KWBError, IID_IKWBError, false},
    {"KWBErrors", CLSID_KWBErrors, IID_IKWBErrors, true},
    {"KWBField", CLSID_KWBField, IID_IKWBField, false},
    {"KWBFields", CLSID_KWBFields, IID_IKWBFields, false},
    {"KWBRecord", CLSID_KWBRecord, IID_IKWBRecord, false},
    {"KWBRecordDefinition", CLSID_KWBRecordDefinition, IID_IKWBRecordDefinition, false},
    {"KWBRecordDefinitions", CLSID_KWBRecordDefinitions, IID_IKWBRecordDefinitions, true},
    {"KWBRecordSet", CLSID_KWBRecordSet, IID_IKWBRecordSet, false},
    {"KWBSchema", CLSID_KWBSchema, IID_IKWBSchema, false},
    {"KWBSchemas", CLSID_KWBSchemas, IID_IKWBSchemas, true},
    {"Trove", CLSID_Trove, IID_ITrove, true},
    {"KWBRecordMapKey", CLSID_KWBRecordMapKey, IID_IKWBRecordMapKey, false},
    {"KWBRecordMapKeys", CLSID_KWBRecordMapKeys, IID_IKWBRecordMapKeys, true},
    {"KWBRecordMapper", CLSID_KWBRecordMapper, IID_IKWBRecordMapper, false},
};

// Reads the registry in both directions: from each ProgID to the CLSID, and from the CLSID key
// back to the ProgIDs. A mismatch on either side fails under the class name given by the trace.
TEST(Registration, EveryClassIsRegisteredWithItsProgIdsAndTypeLib) {
    const std::string libid = formatGuid(LIBID_TROVE2);
    for (const ClassCase &c : classCases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::string clsid = formatGuid(c.clsid);
        const std::string versioned = "Trove2." + name + ".1";
        const std::string independent = "Trove2." + name;
        const std::string description = name + " Class";
        const std::string hkcr = "HKEY_CLASSES_ROOT\\";
        const std::string classKey = hkcr + "CLSID\\" + clsid;

        EXPECT_EQ(registry::readString(hkcr + versioned), description);
        EXPECT_EQ(registry::readString(hkcr + versioned + "\\CLSID"), clsid);
        EXPECT_EQ(registry::readString(hkcr + independent), description);
        EXPECT_EQ(registry::readString(hkcr + independent + "\\CLSID"), clsid);
        // CurVer ties the version-independent ProgID to the versioned one, here Trove2.Trove to
        // Trove2.Trove.1.
        EXPECT_EQ(registry::readString(hkcr + independent + "\\CurVer"), versioned);
        EXPECT_EQ(registry::readString(classKey), description);
        EXPECT_EQ(registry::readString(classKey + "\\ProgID"), versioned);
        EXPECT_EQ(registry::readString(classKey + "\\VersionIndependentProgID"), independent);
        EXPECT_TRUE(registry::keyExists(classKey + "\\Programmable"));
        EXPECT_EQ(registry::readString(classKey + "\\InprocServer32", "ThreadingModel"),
                  "Apartment");
        auto server = registry::readString(classKey + "\\InprocServer32");
        // The value is dereferenced next, so a missing server path has to end the test here. That
        // also leaves the remaining classes unchecked.
        ASSERT_TRUE(server.has_value());
        // Only the end of the path is compared, so the library may lie in whatever directory it
        // was registered from.
        EXPECT_TRUE(server->ends_with("/libTrove2.so")) << *server;
        EXPECT_EQ(registry::readString(classKey + "\\TypeLib"), libid);
    }
    EXPECT_EQ(registry::readString("HKEY_CLASSES_ROOT\\TypeLib\\" + libid + "\\2.0"),
              "Trove2 version 2.0");
}

TEST(Registration, OnlyTheFiveCreatableClassesAnswerCoCreateInstance) {
    for (const ClassCase &c : classCases) {
        SCOPED_TRACE(c.name);
        ComPtr<IUnknown> object;
        // Asks for the class's own default interface rather than IUnknown, so a creatable class
        // must also answer the IID in its row.
        HRESULT hr = CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, c.defaultIid,
                                      object.putVoid());
        if (c.creatable) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_TRUE(object);
        } else {
            // The CLSID is registered, so the error is the one for a class that is not offered,
            // not REGDB_E_CLASSNOTREG.
            EXPECT_EQ(hr, CLASS_E_CLASSNOTAVAILABLE);
            EXPECT_FALSE(object);
        }
    }
}

TEST(Registration, ProgIdsAreLookedUpWithoutRegardToCase) {
    // Covers changed case in the library part and in the whole name, with and without the version
    // suffix. The last two rows resolve to a CLSID and are then refused, which shows that the
    // lookup itself succeeded.
    const struct {
        const char *progId;
        HRESULT expected;
    } cases[] = {
        {"Trove2.Trove", S_OK},
        {"TROVE2.Trove", S_OK},
        {"trove2.trove.1", S_OK},
        {"Trove2.KWBSchemas", S_OK},
        {"Trove2.KWBErrors", S_OK},
        {"Trove2.KWBRecordDefinitions", S_OK},
        {"Trove2.KWBRecordMapKeys", S_OK},
        {"Trove2.KWBConnection", CLASS_E_CLASSNOTAVAILABLE},
        {"Trove2.KWBRecordMapKey", CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.progId);
        ComPtr<IUnknown> object;
        EXPECT_EQ(kiv::com::createInstance(c.progId, IID_IUnknown, object.putVoid()), c.expected);
    }
}

} // namespace
} // namespace trove2test
