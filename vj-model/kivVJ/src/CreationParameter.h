// The description of one list type, and how the library reads any object
// that offers _VJPLCreationParameter.
#pragma once

#include "Common.h"

namespace kiv::vj {

// Plain storage for one list type: every put replaces a member without checking it, and every get
// hands out a new BSTR or a reference to the stored object. An object made other than through
// create starts with its three key lists null.
class VJPLCreationParameter final
    : public kiv::com::ComObject<VJPLCreationParameter, _VJPLCreationParameter, ISupportErrorInfo> {
  public:
    using DefaultInterface = _VJPLCreationParameter;
    static constexpr IID errorInfoIid = _VJPLCreationParameter::iid;
    static const kiv::com::DispatchTable &dispatchTable();
    // The class factory's entry: the three key lists are new record-store
    // objects, so a creation fails when the record store is missing.
    static HRESULT create(REFIID riid, void **ppv);

    // All text properties follow this pair: store copies the caller's text, readText allocates a
    // fresh BSTR that the caller must free.
    HRESULT put_ImportResourceFolder(BSTR v) override { return store(&m_importResourceFolder, v); }
    HRESULT get_ImportResourceFolder(BSTR *p) override {
        return readText(m_importResourceFolder, p);
    }
    HRESULT put_FileResourcePath(BSTR v) override { return store(&m_fileResourcePath, v); }
    HRESULT get_FileResourcePath(BSTR *p) override { return readText(m_fileResourcePath, p); }
    HRESULT put_NewRowResource(BSTR v) override { return store(&m_newRowResource, v); }
    HRESULT get_NewRowResource(BSTR *p) override { return readText(m_newRowResource, p); }
    HRESULT put_PlayListPath(BSTR v) override { return store(&m_playListPath, v); }
    HRESULT get_PlayListPath(BSTR *p) override { return readText(m_playListPath, p); }
    HRESULT put_EmptyResource(BSTR v) override { return store(&m_emptyResource, v); }
    HRESULT get_EmptyResource(BSTR *p) override { return readText(m_emptyResource, p); }
    HRESULT put_AttributeSchema(BSTR v) override { return store(&m_attributeSchema, v); }
    HRESULT get_AttributeSchema(BSTR *p) override { return readText(m_attributeSchema, p); }
    HRESULT put_Extention(BSTR v) override { return store(&m_extention, v); }
    HRESULT get_Extention(BSTR *p) override { return readText(m_extention, p); }
    // Any IDispatch is taken here, even one that is no key list. Readers find that out later, when
    // they ask the object for IKWBRecordMapKeys.
    HRESULT putref_Keywords(IDispatch *v) override { return storeRef(&m_keywords, v); }
    // The caller gets the stored object itself and not a copy, so keys it adds there become part
    // of this description.
    HRESULT get_Keywords(IDispatch **p) override { return readObject(m_keywords, p); }
    HRESULT putref_ResourceKeywords(IDispatch *v) override {
        return storeRef(&m_resourceKeywords, v);
    }
    HRESULT get_ResourceKeywords(IDispatch **p) override {
        return readObject(m_resourceKeywords, p);
    }
    HRESULT putref_HiddenKeywords(IDispatch *v) override { return storeRef(&m_hiddenKeywords, v); }
    HRESULT get_HiddenKeywords(IDispatch **p) override { return readObject(m_hiddenKeywords, p); }
    HRESULT put_ParameterSchema(BSTR v) override { return store(&m_parameterSchema, v); }
    HRESULT get_ParameterSchema(BSTR *p) override { return readText(m_parameterSchema, p); }
    HRESULT put_TypeName(BSTR v) override { return store(&m_typeName, v); }
    HRESULT get_TypeName(BSTR *p) override { return readText(m_typeName, p); }
    HRESULT put_FolderName(BSTR v) override { return store(&m_folderName, v); }
    HRESULT get_FolderName(BSTR *p) override { return readText(m_folderName, p); }

  private:
    // Copies the text, so the caller keeps ownership of its BSTR and may free it after the call.
    // The result is always S_OK.
    static HRESULT store(std::u16string *member, BSTR value) {
        *member = textOf(value);
        return S_OK;
    }
    // Replaces the reference held before; null is accepted and leaves the property without an
    // object.
    static HRESULT storeRef(ComPtr<IDispatch> *member, IDispatch *value) {
        *member = value;
        return S_OK;
    }

    // The texts are empty until they are put, so a get before any put returns "" and not null.
    std::u16string m_importResourceFolder;
    std::u16string m_fileResourcePath;
    std::u16string m_newRowResource;
    std::u16string m_playListPath;
    std::u16string m_emptyResource;
    std::u16string m_attributeSchema;
    std::u16string m_extention;
    std::u16string m_parameterSchema;
    // Compared exactly, letter case included, when createFileResource looks for the description of
    // a type.
    std::u16string m_typeName;
    // Appended to the factory's root path to form the folder whose files are counted and swept.
    std::u16string m_folderName;
    // The order of these keys matters: createFieldPositions turns the key at index i into record
    // position 2 * i + 1, so moving a key changes which field is read.
    ComPtr<IDispatch> m_keywords;
    ComPtr<IDispatch> m_resourceKeywords;
    ComPtr<IDispatch> m_hiddenKeywords;
};

// A text property of any description; "" when it cannot be read.
std::u16string parameterText(_VJPLCreationParameter *parameter,
                             HRESULT (_VJPLCreationParameter::*get)(BSTR *));
// A key list of a description as IKWBRecordMapKeys; null when absent.
ComPtr<IKWBRecordMapKeys> parameterKeys(_VJPLCreationParameter *parameter,
                                        HRESULT (_VJPLCreationParameter::*get)(IDispatch **));

// The descriptions of a list, in order.
HRESULT parameterList(_VJPLCreationParameters *parameters,
                      std::vector<ComPtr<_VJPLCreationParameter>> *list);

} // namespace kiv::vj
