/*
 * Late-bound table and factory of the list type description, and helpers that read any
 * implementation of _VJPLCreationParameter through its interface alone. create fills the three key
 * lists before it hands the object out, so a caller never receives one with a list left unmade.
 * The helpers take a pointer to the getter they should call, which lets one function serve all
 * properties of the same type.
 */
#include "CreationParameter.h"

#include "Dispatch.h"

namespace kiv::vj {

const DispatchTable &VJPLCreationParameter::dispatchTable() {
    using C = VJPLCreationParameter::DefaultInterface;
    // The put and the get of a property are two entries with the same name and number, told apart
    // by their kind. A new property needs a number of its own.
    static const DispatchTable table{
        member(u"ImportResourceFolder", 1, kPut, &C::put_ImportResourceFolder),
        member(u"ImportResourceFolder", 1, kGet, &C::get_ImportResourceFolder),
        member(u"FileResourcePath", 2, kPut, &C::put_FileResourcePath),
        member(u"FileResourcePath", 2, kGet, &C::get_FileResourcePath),
        member(u"NewRowResource", 3, kPut, &C::put_NewRowResource),
        member(u"NewRowResource", 3, kGet, &C::get_NewRowResource),
        member(u"PlayListPath", 4, kPut, &C::put_PlayListPath),
        member(u"PlayListPath", 4, kGet, &C::get_PlayListPath),
        member(u"EmptyResource", 5, kPut, &C::put_EmptyResource),
        member(u"EmptyResource", 5, kGet, &C::get_EmptyResource),
        member(u"AttributeSchema", 6, kPut, &C::put_AttributeSchema),
        member(u"AttributeSchema", 6, kGet, &C::get_AttributeSchema),
        member(u"Extention", 7, kPut, &C::put_Extention),
        member(u"Extention", 7, kGet, &C::get_Extention),
        member(u"Keywords", 8, kPutRef, &C::putref_Keywords),
        member(u"Keywords", 8, kGet, &C::get_Keywords),
        member(u"ResourceKeywords", 9, kPutRef, &C::putref_ResourceKeywords),
        member(u"ResourceKeywords", 9, kGet, &C::get_ResourceKeywords),
        member(u"HiddenKeywords", 10, kPutRef, &C::putref_HiddenKeywords),
        member(u"HiddenKeywords", 10, kGet, &C::get_HiddenKeywords),
        member(u"ParameterSchema", 11, kPut, &C::put_ParameterSchema),
        member(u"ParameterSchema", 11, kGet, &C::get_ParameterSchema),
        member(u"TypeName", 12, kPut, &C::put_TypeName),
        member(u"TypeName", 12, kGet, &C::get_TypeName),
        member(u"FolderName", 13, kPut, &C::put_FolderName),
        member(u"FolderName", 13, kGet, &C::get_FolderName),
    };
    return table;
}

HRESULT VJPLCreationParameter::create(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    auto parameter = kiv::com::makeCom<VJPLCreationParameter>();
    if (!parameter)
        return E_OUTOFMEMORY;
    // A failure on any of the lists returns at once with *ppv still null, and the half-filled
    // object is released by its ComPtr.
    for (ComPtr<IDispatch> *keys :
         {&parameter->m_keywords, &parameter->m_resourceKeywords, &parameter->m_hiddenKeywords}) {
        ComPtr<IKWBRecordMapKeys> list;
        HRESULT hr = kiv::com::createInstance(Trove2::ProgIdKWBRecordMapKeys, &list);
        if (FAILED(hr))
            return hr;
        *keys = ComPtr<IDispatch>(list.get());
    }
    // The query gives the caller its own reference; the local one ends with this method.
    return parameter->QueryInterface(riid, ppv);
}

std::u16string parameterText(_VJPLCreationParameter *parameter,
                             HRESULT (_VJPLCreationParameter::*get)(BSTR *)) {
    if (!parameter)
        return {};
    Bstr text;
    // A failed read and an empty property look alike to the caller.
    if (FAILED((parameter->*get)(text.put())))
        return {};
    return text.str();
}

ComPtr<IKWBRecordMapKeys> parameterKeys(_VJPLCreationParameter *parameter,
                                        HRESULT (_VJPLCreationParameter::*get)(IDispatch **)) {
    if (!parameter)
        return nullptr;
    ComPtr<IDispatch> keys;
    if (FAILED((parameter->*get)(keys.put())))
        return nullptr;
    // The getter returns a plain IDispatch, so the key list interface has to be asked for here.
    return keys.as<IKWBRecordMapKeys>();
}

HRESULT parameterList(_VJPLCreationParameters *parameters,
                      std::vector<ComPtr<_VJPLCreationParameter>> *list) {
    // Cleared before anything can fail, so no entry of an earlier call survives. A null
    // `parameters` is an empty list and no error.
    list->clear();
    if (!parameters)
        return S_OK;
    LONG count = 0;
    HRESULT hr = parameters->get_count(&count);
    if (FAILED(hr))
        return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<_VJPLCreationParameter> parameter;
        // An error ends the reading and leaves the entries read so far in `list`, so callers must
        // test the result before using it.
        if (FAILED(hr = parameters->get_item(i, parameter.put())))
            return hr;
        list->push_back(std::move(parameter));
    }
    return S_OK;
}

} // namespace kiv::vj
