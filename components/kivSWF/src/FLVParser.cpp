#include "FLVParser.h"

#include "FlvToSwfConverter.h"
#include "Paths.h"

#include <new>

namespace kivSWF {

const kiv::com::DispatchTable &FLVParser::dispatchTable() {
    static const kiv::com::DispatchTable table{
        {u"export", 1, DISPATCH_METHOD,
         [](IUnknown *unknown, DISPPARAMS *params, VARIANT *result) -> HRESULT {
             kiv::com::Variant holders[2];
             BSTR paths[2] = {};
             LONG values[5] = {};
             for (UINT i = 0; i < 2; ++i) {
                 const VARIANT *arg = kiv::com::dispArgument(params, i);
                 if (!arg)
                     return DISP_E_BADPARAMCOUNT;
                 HRESULT hr = kiv::com::DispArg<BSTR>::get(*arg, &holders[i], &paths[i]);
                 if (FAILED(hr))
                     return hr;
             }
             for (UINT i = 0; i < 5; ++i) {
                 const VARIANT *arg = kiv::com::dispArgument(params, i + 2);
                 if (!arg)
                     return DISP_E_BADPARAMCOUNT;
                 HRESULT hr = kiv::com::DispArg<LONG>::get(*arg, &values[i]);
                 if (FAILED(hr))
                     return hr;
             }
             ExportResult outcome = exportResultFailure;
             HRESULT hr =
                 static_cast<FLVParser *>(static_cast<IFLVParser *>(unknown))
                     ->export_(paths[0], paths[1], ExportType(values[0]), values[1], values[2],
                               ExportResizeMethod(values[3]), values[4], &outcome);
             if (SUCCEEDED(hr) && result) {
                 result->vt = VT_I4;
                 result->lVal = outcome;
             }
             return hr;
         }},
    };
    return table;
}

HRESULT FLVParser::export_(BSTR SrcFilePath, BSTR DestFilePath, ExportType type, LONG nMovieWidth,
                           LONG nMovieHeight, ExportResizeMethod resizeMethod, LONG nFrameRate,
                           ExportResult *pExportResult) {
    if (!pExportResult)
        return E_POINTER;
    *pExportResult = exportResultFailure;
    if (type != exportTypeSwf && type != exportTypeSwf2)
        return S_OK;
    try {
        CFlvToSwfConverter converter;
        if (converter.convert(fsPath(kiv::com::bstrToUtf8(SrcFilePath)),
                              fsPath(kiv::com::bstrToUtf8(DestFilePath)),
                              type == exportTypeSwf ? 8 : 9, nMovieWidth, nMovieHeight,
                              resizeMethod, nFrameRate))
            *pExportResult = exportResultSuccess;
    } catch (const std::bad_alloc &) {
        // Reported as a failed export.
    }
    return S_OK;
}

} // namespace kivSWF
