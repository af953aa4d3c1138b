// The public factory classes: each reads the element a caller hands it with
// the reader of its method kind. The default interfaces have no members of
// their own; the work is behind _MOPMethodFactory.
#pragma once

#include "Readers.h"
#include "kivcom/dispatch.h"

namespace kiv::mop {

// Turns one DOM element into one object, with the reader chosen at compile time. Each alias below
// pairs an empty public interface with a Reader, and that pair is all that sets the factories
// apart. Early-bound calls reach createMethod through _MOPMethodFactory, late-bound ones through
// the dispatch table, and both run the same body.
template <class Interface, Reader Read>
class MethodFactory final : public ComObject<MethodFactory<Interface, Read>, Interface,
                                             _MOPMethodFactory, ISupportErrorInfo> {
  public:
    using DefaultInterface = Interface;
    // Names _MOPMethodFactory and not Interface, because createMethod is declared there.
    static constexpr IID errorInfoIid = _MOPMethodFactory::iid;
    static const DispatchTable &dispatchTable();

    // Null for no element, and for an object that is not a DOM element.
    HRESULT createMethod(IDispatch *varElem, IDispatch **result) override {
        // The result is cleared before anything can fail, so each later early return leaves null
        // behind.
        if (!result)
            return E_POINTER;
        *result = nullptr;
        ComPtr<IXMLDOMElement> element;
        if (!varElem || FAILED(varElem->QueryInterface(IXMLDOMElement::iid, element.putVoid())))
            return S_OK;
        // The reader needs the node name as well, so a failure to get it skips Read and is
        // returned below.
        Bstr name;
        HRESULT hr = nodeName(element.get(), &name);
        ComPtr<IDispatch> method;
        // Read may succeed and leave method null, which goes out as S_OK with null.
        if (SUCCEEDED(hr))
            hr = Read(element.get(), name.view(), &method);
        if (FAILED(hr))
            return hr;
        *result = method.detach();
        return S_OK;
    }
};

template <class Interface, Reader Read>
const DispatchTable &MethodFactory<Interface, Read>::dispatchTable() {
    // Built once, on the first call, and separately for each instantiation.
    static const DispatchTable table{
        disp::call(u"createMethod", 1, disp::Method, &_MOPMethodFactory::createMethod),
    };
    return table;
}

using MOPTargetsMethodFactory = MethodFactory<_MOPTargetsMethodFactory, readTargetsList>;
using MOPCmdMethodFactory = MethodFactory<_MOPCmdMethodFactory, readCommandMethod>;
using MOPGetCmdStateMethodFactory =
    MethodFactory<_MOPGetCmdStateMethodFactory, readGetCommandStateMethod>;
using MOPGetValueMethodFactory = MethodFactory<_MOPGetValueMethodFactory, readGetValueMethod>;
using MOPPutValueMethodFactory = MethodFactory<_MOPPutValueMethodFactory, readPutValueMethod>;
using MOPLoadMethodFactory = MethodFactory<_MOPLoadMethodFactory, readLoadMethod>;
using MOPSetEffectMethodFactory = MethodFactory<_MOPSetEffectMethodFactory, readSetEffectMethod>;
using MOPResetEffMethodFactory = MethodFactory<_MOPResetEffMethodFactory, readResetEffectMethod>;
using MOPSltEffMethodFactory = MethodFactory<_MOPSltEffMethodFactory, readSelectEffectMethod>;
using MOPGetCurMethodFactory = MethodFactory<_MOPGetCurMethodFactory, readGetCurrentMethod>;
using MOPSwapConnectMethodFactory =
    MethodFactory<_MOPSwapConnectMethodFactory, readSwapConnectMethod>;
using MOPTrunOffMethodFactory = MethodFactory<_MOPTrunOffMethodFactory, readTurnOffMethod>;

} // namespace kiv::mop
