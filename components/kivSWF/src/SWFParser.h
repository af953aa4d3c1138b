// SWFParser: movie header and picture size, thumbnails, and the switch
// between the two ActionScript machines.
#pragma once

#include "MovieInfo.h"
#include "kivSWF.h"

#include "kivcom/object.h"

namespace kivSWF {

class SWFParser final : public kiv::com::ComObject<SWFParser, ISWFParser, ISupportErrorInfo,
                                                   IConnectionPointContainer> {
  public:
    static constexpr IID errorInfoIid = ISWFParser::iid;
    static const kiv::com::DispatchTable &dispatchTable();
    kiv::com::ConnectionPointList &connectionPoints() { return m_points; }

    HRESULT load(BSTR bstrPath, VARIANT_BOOL *bResult) override;
    HRESULT get_width(LONG *pVal) override;
    HRESULT get_height(LONG *pVal) override;
    HRESULT get_frameRate(LONG *pVal) override;
    HRESULT get_frameCount(LONG *pVal) override;
    HRESULT get_fileVersion(LONG *pVal) override;
    HRESULT export_(BSTR DestPath, ExportType ExportType, LONG Frame, LONG width, LONG height,
                    OLE_COLOR BackGround, ExportResult *pExportResult) override;
    HRESULT convert(BSTR path, ConvertType ConvertType, SwfConvertResult *lpResult) override;

  private:
    HRESULT field(std::int32_t value, LONG *pVal) const;
    MovieInfo m_info;
    bool m_loaded = false;
    std::string m_moviePath; // UTF-8, as the file system takes it
    // An SWFParser raises no events.
    kiv::com::ConnectionPointList m_points{identity(), {}};
};

} // namespace kivSWF
