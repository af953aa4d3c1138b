#include "SWFParser.h"

#include "Paths.h"
#include "SwfConvert.h"
#include "ThumbnailExport.h"

#include "kivflash/FrameRenderer.h"

#include <new>

namespace kivSWF {

namespace {

using kiv::com::dispArgument;
using kiv::com::DispatchMember;

SWFParser *self(IUnknown *unknown) {
    return static_cast<SWFParser *>(static_cast<ISWFParser *>(unknown));
}

HRESULT longArgument(DISPPARAMS *params, UINT index, LONG *out) {
    const VARIANT *arg = dispArgument(params, index);
    if (!arg)
        return DISP_E_BADPARAMCOUNT;
    // Colours above 0x7FFFFFFF arrive as unsigned.
    if (arg->vt == VT_UI4) {
        *out = LONG(arg->ulVal);
        return S_OK;
    }
    return kiv::com::DispArg<LONG>::get(*arg, out);
}

HRESULT bstrArgument(DISPPARAMS *params, UINT index, kiv::com::Variant *holder, BSTR *out) {
    const VARIANT *arg = dispArgument(params, index);
    if (!arg)
        return DISP_E_BADPARAMCOUNT;
    return kiv::com::DispArg<BSTR>::get(*arg, holder, out);
}

void setLong(VARIANT *result, LONG value) {
    if (result) {
        result->vt = VT_I4;
        result->lVal = value;
    }
}

DispatchMember getter(const char16_t *name, DISPID id, HRESULT (SWFParser::*get)(LONG *)) {
    return {name, id, DISPATCH_PROPERTYGET,
            [get](IUnknown *unknown, DISPPARAMS *, VARIANT *result) {
                LONG value = 0;
                HRESULT hr = (self(unknown)->*get)(&value);
                if (hr == S_OK)
                    setLong(result, value);
                return hr;
            }};
}

} // namespace

const kiv::com::DispatchTable &SWFParser::dispatchTable() {
    static const kiv::com::DispatchTable table{
        {u"load", 1, DISPATCH_METHOD,
         [](IUnknown *unknown, DISPPARAMS *params, VARIANT *result) {
             kiv::com::Variant holder;
             BSTR path = nullptr;
             HRESULT hr = bstrArgument(params, 0, &holder, &path);
             if (FAILED(hr))
                 return hr;
             VARIANT_BOOL loaded = VARIANT_FALSE;
             hr = self(unknown)->load(path, &loaded);
             if (SUCCEEDED(hr) && result) {
                 result->vt = VT_BOOL;
                 result->boolVal = loaded;
             }
             return hr;
         }},
        getter(u"width", 2, &SWFParser::get_width),
        getter(u"height", 3, &SWFParser::get_height),
        getter(u"frameRate", 4, &SWFParser::get_frameRate),
        getter(u"frameCount", 5, &SWFParser::get_frameCount),
        getter(u"fileVersion", 6, &SWFParser::get_fileVersion),
        {u"export", 7, DISPATCH_METHOD,
         [](IUnknown *unknown, DISPPARAMS *params, VARIANT *result) {
             kiv::com::Variant holder;
             BSTR dest = nullptr;
             LONG values[5] = {};
             HRESULT hr = bstrArgument(params, 0, &holder, &dest);
             for (UINT i = 0; i < 5 && SUCCEEDED(hr); ++i)
                 hr = longArgument(params, i + 1, &values[i]);
             if (FAILED(hr))
                 return hr;
             ExportResult outcome = exportResultFailure;
             hr = self(unknown)->export_(dest, ExportType(values[0]), values[1], values[2],
                                         values[3], OLE_COLOR(values[4]), &outcome);
             if (SUCCEEDED(hr))
                 setLong(result, outcome);
             return hr;
         }},
        {u"convert", 8, DISPATCH_METHOD,
         [](IUnknown *unknown, DISPPARAMS *params, VARIANT *result) {
             kiv::com::Variant holder;
             BSTR path = nullptr;
             LONG type = 0;
             HRESULT hr = bstrArgument(params, 0, &holder, &path);
             if (SUCCEEDED(hr))
                 hr = longArgument(params, 1, &type);
             if (FAILED(hr))
                 return hr;
             SwfConvertResult outcome = convertResultFailure;
             hr = self(unknown)->convert(path, ConvertType(type), &outcome);
             if (SUCCEEDED(hr))
                 setLong(result, outcome);
             return hr;
         }},
    };
    return table;
}

HRESULT SWFParser::load(BSTR bstrPath, VARIANT_BOOL *bResult) {
    if (!bResult)
        return E_POINTER;
    *bResult = VARIANT_FALSE;
    m_loaded = false;
    m_moviePath.clear();
    try {
        std::string path = fsPath(kiv::com::bstrToUtf8(bstrPath));
        MovieInfo info;
        if (!loadMovieInfo(path, &info))
            return S_OK;
        m_info = info;
        m_moviePath = std::move(path);
        m_loaded = true;
        *bResult = VARIANT_TRUE;
    } catch (const std::bad_alloc &) {
        // Out of memory reads as a file that could not be loaded.
    }
    return S_OK;
}

HRESULT SWFParser::field(std::int32_t value, LONG *pVal) const {
    if (!pVal)
        return E_POINTER;
    if (!m_loaded)
        return S_FALSE;
    *pVal = value;
    return S_OK;
}

HRESULT SWFParser::get_width(LONG *pVal) {
    return field(m_info.width, pVal);
}
HRESULT SWFParser::get_height(LONG *pVal) {
    return field(m_info.height, pVal);
}
HRESULT SWFParser::get_frameRate(LONG *pVal) {
    return field(m_info.frameRate, pVal);
}
HRESULT SWFParser::get_frameCount(LONG *pVal) {
    return field(m_info.frameCount, pVal);
}
HRESULT SWFParser::get_fileVersion(LONG *pVal) {
    return field(m_info.version, pVal);
}

HRESULT SWFParser::export_(BSTR DestPath, ExportType type, LONG Frame, LONG width, LONG height,
                           OLE_COLOR BackGround, ExportResult *pExportResult) {
    if (!pExportResult)
        return E_POINTER;
    *pExportResult = exportResultFailure;
    try {
        ThumbnailRequest request{
            m_moviePath, fsPath(kiv::com::bstrToUtf8(DestPath)), type, Frame, width, height,
            BackGround};
        std::unique_ptr<kiv::flash::FrameRenderer> renderer = kiv::flash::createFrameRenderer();
        std::string error;
        if (exportThumbnail(*renderer, request, &error))
            *pExportResult = exportResultSuccess;
    } catch (const std::bad_alloc &) {
        // Reported as a failed export.
    }
    return S_OK;
}

HRESULT SWFParser::convert(BSTR path, ConvertType type, SwfConvertResult *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = convertResultFailure;
    std::string message;
    ConvertOutcome outcome = ConvertOutcome::Failed;
    try {
        outcome =
            convertMovie(fsPath(kiv::com::bstrToUtf8(path)), type != convertTypeAVM1, &message);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    if (outcome == ConvertOutcome::Failed)
        return kiv::com::reportErrorUtf8(message, ProgIdSWFParserVersioned);
    if (outcome == ConvertOutcome::Converted)
        *lpResult = convertResultSuccess;
    return S_OK;
}

} // namespace kivSWF
