#include "FLVParser.h"

#include "FlvToSwfConverter.h"
#include "Paths.h"

#include "kivcom/dispatch.h"

#include <new>

namespace kivSWF {

const kiv::com::DispatchTable &FLVParser::dispatchTable() {
    static const kiv::com::DispatchTable table{
        kiv::com::disp::call(u"export", 1, kiv::com::disp::Method, &IFLVParser::export_),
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
