/*
 * Offers movie loading, thumbnail export and conversion as a COM object, with a dispatch table for
 * calls by name. load() fills m_info and m_moviePath and sets m_loaded; the getters answer from
 * m_info once that flag is set, and export_() works on m_moviePath. convert() takes its own path
 * and leaves this state alone. A file that cannot be loaded or exported is told through the result
 * value with S_OK, while a failed conversion is reported as a COM error.
 */
#include "SWFParser.h"

#include "Paths.h"
#include "SwfConvert.h"
#include "ThumbnailExport.h"

#include "kivcom/dispatch.h"
#include "kivflash/FrameRenderer.h"

#include <new>

namespace kivSWF {

namespace {

// The colour argument of export is unsigned: system colours (0x800000xx)
// arrive as VT_UI4 as well as VT_I4.
HRESULT colourArgument(DISPPARAMS *params, UINT index, OLE_COLOR *out) {
    const VARIANT *arg = kiv::com::dispArgument(params, index);
    if (kiv::com::disp::isMissing(arg)) {
        *out = 0;
        return S_OK;
    }
    // Taken as it is, because a value such as 0x80000005 lies above the range of the LONG used
    // below.
    if (arg->vt == VT_UI4) {
        *out = arg->ulVal;
        return S_OK;
    }
    LONG value = 0;
    // A system colour passed as VT_I4 is negative here; the cast back to unsigned restores its
    // bits.
    HRESULT hr = kiv::com::DispArg<LONG>::get(*arg, &value);
    *out = OLE_COLOR(value);
    return hr;
}

// Written by hand because the colour needs colourArgument. Reading stops at the first bad
// argument, and export_ is then not called.
HRESULT invokeExport(IUnknown *self, DISPPARAMS *params, VARIANT *result) {
    kiv::com::disp::In<BSTR> dest;
    kiv::com::disp::In<ExportType> type;
    kiv::com::disp::In<LONG> numbers[3];
    OLE_COLOR colour = 0;
    HRESULT hr = dest.read(kiv::com::dispArgument(params, 0));
    if (SUCCEEDED(hr))
        hr = type.read(kiv::com::dispArgument(params, 1));
    for (UINT i = 0; i < 3 && SUCCEEDED(hr); ++i)
        hr = numbers[i].read(kiv::com::dispArgument(params, i + 2));
    if (SUCCEEDED(hr))
        hr = colourArgument(params, 5, &colour);
    if (FAILED(hr))
        return hr;
    ExportResult outcome = exportResultFailure;
    // self must be the object's ISWFParser pointer; the cast goes through that interface so that
    // the address is adjusted correctly.
    hr = static_cast<SWFParser *>(static_cast<ISWFParser *>(self))
             ->export_(dest.get(), type.get(), numbers[0].get(), numbers[1].get(), numbers[2].get(),
                       colour, &outcome);
    // result is null when the caller ignores the return value.
    if (SUCCEEDED(hr) && result) {
        result->vt = VT_I4;
        result->lVal = outcome;
    }
    return hr;
}

} // namespace

const kiv::com::DispatchTable &SWFParser::dispatchTable() {
    namespace disp = kiv::com::disp;
    using I = ISWFParser;
    // Built on the first call and shared by all instances. Callers may keep the numeric ids, so
    // they must stay stable and unique.
    static const kiv::com::DispatchTable table{
        disp::call(u"load", 1, disp::Method, &I::load),
        disp::call(u"width", 2, disp::Get, &I::get_width),
        disp::call(u"height", 3, disp::Get, &I::get_height),
        disp::call(u"frameRate", 4, disp::Get, &I::get_frameRate),
        disp::call(u"frameCount", 5, disp::Get, &I::get_frameCount),
        disp::call(u"fileVersion", 6, disp::Get, &I::get_fileVersion),
        {u"export", 7, disp::Method, &invokeExport},
        disp::call(u"convert", 8, disp::Method, &I::convert),
    };
    return table;
}

HRESULT SWFParser::load(BSTR bstrPath, VARIANT_BOOL *bResult) {
    if (!bResult)
        return E_POINTER;
    *bResult = VARIANT_FALSE;
    // Cleared before the attempt, so a failed load also forgets the previous movie: the getters
    // return S_FALSE and an export gets an empty path. m_info keeps its old values, hidden by
    // m_loaded.
    m_loaded = false;
    m_moviePath.clear();
    try {
        std::string path;
        MovieInfo info;
        if (!loadMovieInfo(fsPath(kiv::com::bstrToUtf8(bstrPath)), &info, &path))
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

// Before a successful load *pVal is left untouched, so callers must tell S_FALSE from S_OK.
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
// The raw 8.8 value: 24 frames per second reads as 6144, and a JPEG picture as 0.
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
        std::string dest = existingPath(fsPath(kiv::com::bstrToUtf8(DestPath)));
        // m_loaded is not consulted; without a loaded movie the request carries an empty path.
        ThumbnailRequest request{m_moviePath, dest, type, Frame, width, height, BackGround};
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
        // Every type other than convertTypeAVM1 is passed on as true.
        outcome =
            convertMovie(fsPath(kiv::com::bstrToUtf8(path)), type != convertTypeAVM1, &message);
    } catch (const std::bad_alloc &) {
        // Unlike load() and export_(), running out of memory is visible to the caller here.
        return E_OUTOFMEMORY;
    }
    if (outcome == ConvertOutcome::Failed)
        return kiv::com::reportErrorUtf8(message, ProgIdSWFParserVersioned);
    // An outcome that is neither Failed nor Converted returns S_OK with convertResultFailure, so
    // callers must look at *lpResult too.
    if (outcome == ConvertOutcome::Converted)
        *lpResult = convertResultSuccess;
    return S_OK;
}

} // namespace kivSWF
