/*
 * Creates the library's main objects for a COM client: the map of loaded schemas, the playlist
 * manager built on that map, and the analyzer that answers where a playlist lives. The client
 * first sets the factory object, because the schemas are made through it; the schema map then goes
 * into the creation of the playlist manager. The analyzer needs neither of them and reads its
 * answers from one creation parameter. Several creators report success with a null result when an
 * input is missing, so callers have to test the returned pointer as well as the HRESULT.
 */
#include "kivVJFactory.h"

#include "CreationParameter.h"
#include "Dispatch.h"
#include "Files.h"
#include "Lists.h"
#include "kivVJModule.h"
#include "kivVJPlayList.h"

namespace kiv::vj {

namespace {
constexpr const char16_t *FactorySource = u"kivVJ.kivVJFactory";
} // namespace

// The putref and get halves of a property share one id, as Automation expects, and the flag tells
// them apart. The table is a function-local static, so it is built on first use and shared by all
// instances.
const DispatchTable &kivVJFactory::dispatchTable() {
    using C = kivVJFactory::DefaultInterface;
    static const DispatchTable table{
        member(u"logger", 1, kPutRef, &C::putref_logger),
        member(u"logger", 1, kGet, &C::get_logger),
        member(u"factoryObject", 2, kPutRef, &C::putref_factoryObject),
        member(u"factoryObject", 2, kGet, &C::get_factoryObject),
        member(u"createSchemaNamedMap", 3, kMethod, &C::createSchemaNamedMap),
        member(u"createKIVVJPlayList", 4, kMethod, &C::createKIVVJPlayList),
        member(u"createPlayListAnalyzer", 5, kMethod, &C::createPlayListAnalyzer),
    };
    return table;
}

HRESULT kivVJFactory::putref_logger(IDispatch *newVal) {
    return m_logger.put(newVal, FactorySource, errorInfoIid);
}

HRESULT kivVJFactory::get_logger(IDispatch **pVal) {
    return m_logger.get(pVal);
}

// Null clears the factory object. Another object must implement ITrove; if it does not, the call
// fails with DISP_E_TYPEMISMATCH and the object set before stays in place, because the member is
// assigned only after the query succeeds.
HRESULT kivVJFactory::putref_factoryObject(IDispatch *newVal) {
    if (!newVal) {
        m_factoryObject = nullptr;
        return S_OK;
    }
    ComPtr<ITrove> trove;
    if (FAILED(newVal->QueryInterface(ITrove::iid, trove.putVoid())))
        return failure(DISP_E_TYPEMISMATCH, u"データファクトリが ITrove ではありません。",
                       FactorySource, errorInfoIid);
    m_factoryObject = std::move(trove);
    return S_OK;
}

// The caller receives its own reference and must release it. With nothing set, the result is null
// and the call still succeeds.
HRESULT kivVJFactory::get_factoryObject(IDispatch **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = m_factoryObject.get();
    if (*pVal)
        (*pVal)->AddRef();
    return S_OK;
}

HRESULT kivVJFactory::createSchemaNamedMap(_VJPLCreationParameters *varParameters,
                                           _kivVJSchemaNamedMap **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // Without parameters or a factory object there is nothing to load: the result stays null and
    // the call succeeds.
    if (!varParameters || !m_factoryObject)
        return S_OK;
    std::vector<ComPtr<_VJPLCreationParameter>> parameters;
    HRESULT hr = parameterList(varParameters, &parameters);
    if (FAILED(hr))
        return hr;
    auto map = kiv::com::makeCom<kivVJSchemaNamedMap>();
    if (!map)
        return E_OUTOFMEMORY;
    // Each parameter contributes two schema paths, and a path already in the map is not loaded
    // again. Two parameters that share an attribute schema but have different parameter schemas
    // take four passes and load three files.
    for (const auto &parameter : parameters) {
        for (auto get : {&_VJPLCreationParameter::get_AttributeSchema,
                         &_VJPLCreationParameter::get_ParameterSchema}) {
            const std::u16string path = parameterText(parameter.get(), get);
            // The entry is keyed by the path as the parameter gives it, while the file is opened
            // through loadablePath. Lookups must therefore use the parameter's own text.
            const Bstr key(path);
            ComPtr<IKWBSchema> known;
            if (FAILED(hr = map->getNamedItem(key, known.put())))
                return hr;
            if (known)
                continue;
            ComPtr<IKWBSchema> schema;
            if (FAILED(hr = m_factoryObject->createSchema(schema.put())))
                return hr;
            // If the factory object yields no schema, the call ends with a null result, and the
            // partly filled map is released with its local pointer.
            if (!schema)
                return S_OK;
            // An unloadable schema still gets its entry: the chapters that
            // use it then fail to open, book by book.
            VARIANT_BOOL loaded = VARIANT_FALSE;
            schema->loadFile(Bstr(loadablePath(path)), &loaded);
            ComPtr<IKWBSchema> added;
            if (FAILED(hr = map->add(key, schema.get(), added.put())))
                return hr;
        }
    }
    // QueryInterface takes the caller's reference before the local one is dropped on return, which
    // keeps the map alive.
    return map->QueryInterface(_kivVJSchemaNamedMap::iid, reinterpret_cast<void **>(lpResult));
}

HRESULT kivVJFactory::createKIVVJPlayList(_kivVJSchemaNamedMap *varSchemaMap,
                                          _kivVJPlayList **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (!varSchemaMap)
        return S_OK;
    auto manager = kiv::com::makeCom<kivVJPlayList>();
    if (!manager)
        return E_OUTOFMEMORY;
    // The schema map is set before the manager is handed out, so a client does not receive one
    // whose map was refused.
    HRESULT hr = manager->putref_schemaNamedMap(varSchemaMap);
    if (FAILED(hr))
        return hr;
    return manager->QueryInterface(_kivVJPlayList::iid, reinterpret_cast<void **>(lpResult));
}

HRESULT kivVJFactory::createPlayListAnalyzer(BSTR strPath,
                                             _VJPLCreationParameter *creationParameter,
                                             VARIANT_BOOL bPlayList,
                                             _VJPLPlayListAnalyzer **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    auto analyzer = kiv::com::makeCom<VJPLPlayListAnalyzerImpl>();
    if (!analyzer)
        return E_OUTOFMEMORY;
    // The analyzer is returned only if its setup both succeeds and reports VARIANT_TRUE; otherwise
    // the result stays null.
    VARIANT_BOOL initialized = VARIANT_FALSE;
    HRESULT hr = analyzer->initializeAnalyzer(strPath, creationParameter, bPlayList, &initialized);
    if (FAILED(hr) || !initialized)
        return hr;
    return analyzer->QueryInterface(_VJPLPlayListAnalyzer::iid,
                                    reinterpret_cast<void **>(lpResult));
}

// ---- VJPLPlayListAnalyzerImpl ----------------------------------------------------

const DispatchTable &VJPLPlayListAnalyzerImpl::dispatchTable() {
    // The one table answers for both interfaces of the object.
    using C = VJPLPlayListAnalyzerImpl::DefaultInterface;
    using A = _VJPLPlayListAnalyzer;
    static const DispatchTable table{
        member(u"initializeAnalyzer", 1, kMethod, &C::initializeAnalyzer),
        member(u"Extention", 2, kGet, &A::get_Extention),
        member(u"EmptyResource", 3, kGet, &A::get_EmptyResource),
        member(u"PlayListFolder", 4, kGet, &A::get_PlayListFolder),
    };
    return table;
}

HRESULT VJPLPlayListAnalyzerImpl::initializeAnalyzer(BSTR strPath,
                                                     _VJPLCreationParameter *creationParameter,
                                                     VARIANT_BOOL bPlayList,
                                                     VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    m_path = textOf(strPath);
    m_parameter = creationParameter;
    // Only VARIANT_TRUE, which is -1, selects playlist mode; a caller that passes 1 gets the
    // folder mode of get_PlayListFolder.
    m_playList = bPlayList == VARIANT_TRUE;
    *lpResult = VARIANT_TRUE;
    return S_OK;
}

HRESULT VJPLPlayListAnalyzerImpl::get_Extention(BSTR *pVal) {
    return readText(parameterText(m_parameter.get(), &_VJPLCreationParameter::get_Extention), pVal);
}

HRESULT VJPLPlayListAnalyzerImpl::get_EmptyResource(BSTR *pVal) {
    return readText(parameterText(m_parameter.get(), &_VJPLCreationParameter::get_EmptyResource),
                    pVal);
}

// Chooses between three answers: empty text without a creation parameter, the parameter's own
// PlayListPath in playlist mode, and otherwise the path given at setup, run through
// appendBackslash, followed by the parameter's FolderName.
HRESULT VJPLPlayListAnalyzerImpl::get_PlayListFolder(BSTR *pVal) {
    if (!m_parameter)
        return readText(u"", pVal);
    if (m_playList)
        return readText(parameterText(m_parameter.get(), &_VJPLCreationParameter::get_PlayListPath),
                        pVal);
    return readText(kivVJModule::appendBackslash(m_path) +
                        parameterText(m_parameter.get(), &_VJPLCreationParameter::get_FolderName),
                    pVal);
}

} // namespace kiv::vj
