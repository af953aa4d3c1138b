// FLVParser: builds an SWF movie that plays an FLV video.
#pragma once

#include "kivSWF.h"

#include "kivcom/object.h"

namespace kivSWF {

class FLVParser final : public kiv::com::ComObject<FLVParser, IFLVParser, ISupportErrorInfo,
                                                   IConnectionPointContainer> {
  public:
    static constexpr IID errorInfoIid = IFLVParser::iid;
    static const kiv::com::DispatchTable &dispatchTable();
    kiv::com::ConnectionPointList &connectionPoints() { return m_points; }

    HRESULT export_(BSTR SrcFilePath, BSTR DestFilePath, ExportType ExportType, LONG nMovieWidth,
                    LONG nMovieHeight, ExportResizeMethod resizeMethod, LONG nFrameRate,
                    ExportResult *pExportResult) override;

  private:
    // An FLVParser raises no events.
    kiv::com::ConnectionPointList m_points{identity(), {}};
};

} // namespace kivSWF
