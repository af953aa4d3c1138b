// The class table of the module: fifteen classes, five of them creatable by
// clients, and the type library they belong to.
#include "internal.h"

#include "kivcom/object.h"

#include <array>

namespace {

using kiv::com::ClassEntry;
using kiv::com::ComPtr;

// Adapts a typed creation function to the untyped signature the class table stores. The new
// object's first reference is held by a local smart pointer and released on return, so after a
// successful QueryInterface the caller's reference is the one that remains. If the object lacks
// the interface, that release lets it go and *ppv stays as QueryInterface left it.
template <class I, HRESULT (*make)(I **)> HRESULT createFor(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<I> object;
    HRESULT hr = make(object.put());
    if (FAILED(hr))
        return hr;
    return object->QueryInterface(riid, ppv);
}

// A null last field means the class has no creator here; its objects are obtained through other
// objects, as a connection is through ITrove. The size is fixed at 15: a surplus row does not
// compile, but a missing one would leave an empty entry without a diagnostic, so change the count
// together with the rows.
const std::array<ClassEntry, 15> &classes() {
    static const std::array<ClassEntry, 15> table{{
        {CLSID_KWBConnection, "Trove2.KWBConnection", "Trove2.KWBConnection.1",
         "KWBConnection Class", nullptr},
        {CLSID_KWBError, "Trove2.KWBError", "Trove2.KWBError.1", "KWBError Class", nullptr},
        {CLSID_KWBErrors, "Trove2.KWBErrors", "Trove2.KWBErrors.1", "KWBErrors Class",
         &createFor<IKWBErrors, trove2::createKWBErrors>},
        {CLSID_KWBField, "Trove2.KWBField", "Trove2.KWBField.1", "KWBField Class", nullptr},
        {CLSID_KWBFields, "Trove2.KWBFields", "Trove2.KWBFields.1", "KWBFields Class", nullptr},
        {CLSID_KWBRecord, "Trove2.KWBRecord", "Trove2.KWBRecord.1", "KWBRecord Class", nullptr},
        {CLSID_KWBRecordDefinition, "Trove2.KWBRecordDefinition", "Trove2.KWBRecordDefinition.1",
         "KWBRecordDefinition Class", nullptr},
        {CLSID_KWBRecordDefinitions, "Trove2.KWBRecordDefinitions", "Trove2.KWBRecordDefinitions.1",
         "KWBRecordDefinitions Class",
         &createFor<IKWBRecordDefinitions, trove2::createKWBRecordDefinitions>},
        {CLSID_KWBRecordSet, "Trove2.KWBRecordSet", "Trove2.KWBRecordSet.1", "KWBRecordSet Class",
         nullptr},
        {CLSID_KWBSchema, "Trove2.KWBSchema", "Trove2.KWBSchema.1", "KWBSchema Class", nullptr},
        {CLSID_KWBSchemas, "Trove2.KWBSchemas", "Trove2.KWBSchemas.1", "KWBSchemas Class",
         &createFor<IKWBSchemas, trove2::createKWBSchemas>},
        {CLSID_Trove, "Trove2.Trove", "Trove2.Trove.1", "Trove Class",
         &createFor<ITrove, trove2::createTrove>},
        {CLSID_KWBRecordMapKey, "Trove2.KWBRecordMapKey", "Trove2.KWBRecordMapKey.1",
         "KWBRecordMapKey Class", nullptr},
        {CLSID_KWBRecordMapKeys, "Trove2.KWBRecordMapKeys", "Trove2.KWBRecordMapKeys.1",
         "KWBRecordMapKeys Class", &createFor<IKWBRecordMapKeys, trove2::createKWBRecordMapKeys>},
        {CLSID_KWBRecordMapper, "Trove2.KWBRecordMapper", "Trove2.KWBRecordMapper.1",
         "KWBRecordMapper Class", nullptr},
    }};
    return table;
}

const kiv::com::TypeLibEntry typeLib{LIBID_TROVE2, "2.0", "Trove2 version 2.0"};

// Built on the first call and kept for the life of the module. The type library entry is passed by
// address, which stays valid because typeLib has static storage.
const kiv::com::ModuleInfo &moduleInfo() {
    static const kiv::com::ModuleInfo info{classes(), &typeLib};
    return info;
}

} // namespace

KIV_COM_MODULE(moduleInfo)
