/*
 * Collects the text that a handler supplies for one environment marker. Setting PlaneText replaces
 * what was collected, writeText adds to its end, and MultiText takes the final string through
 * text() once the event is over.
 */
#include "PlaneTextStream.h"

#include "kivcom/dispatch.h"

#include <new>

namespace kiv::xml {

HRESULT PlaneTextStream::put_PlaneText(BSTR value) try {
    m_text = bstrView(value);
    return S_OK;
} catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
}

HRESULT PlaneTextStream::get_PlaneText(BSTR *value) {
    if (!value)
        return E_POINTER;
    *value = allocBstr(m_text);
    return *value ? S_OK : E_OUTOFMEMORY;
}

// No caller reads the result.
HRESULT PlaneTextStream::writeText(BSTR strText, VARIANT_BOOL *result) try {
    if (result)
        *result = VARIANT_FALSE;
    // Appending lets several calls, or several handlers sharing the stream, build the value piece
    // by piece in call order.
    m_text += bstrView(strText);
    return S_OK;
} catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
}

const DispatchTable &PlaneTextStream::dispatchTable() {
    using I = _PlaneTextStream;
    static const DispatchTable table{
        disp::put(u"PlaneText", 1, disp::PutValue, &I::put_PlaneText),
        disp::call(u"PlaneText", 1, disp::Get, &I::get_PlaneText),
        disp::call(u"writeText", 2, disp::Method, &I::writeText),
    };
    return table;
}

} // namespace kiv::xml
