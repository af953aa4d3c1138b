// DataFolderObject, the only class of kivFile.
#pragma once

#include "CDataFolder.h"
#include "kivFile.h"

#include "kivcom/object.h"

namespace kivFile {

class DataFolderObject final
    : public kiv::com::ComObject<DataFolderObject, IDataFolderObject, ISupportErrorInfo,
                                 IConnectionPointContainer> {
  public:
    // InterfaceSupportsErrorInfo answers S_OK for this interface, and getPath reports its error
    // under the same id.
    static constexpr IID errorInfoIid = IDataFolderObject::iid;
    static const kiv::com::DispatchTable &dispatchTable();
    kiv::com::ConnectionPointList &connectionPoints() { return m_points; }

    HRESULT initialize(LONG hInstance, BSTR CompanyName, BSTR ProductName,
                       VARIANT_BOOL *bResult) override;
    HRESULT isFolderExists(VARIANT_BOOL *bResult) override;
    HRESULT buildFolder(BSTR SourcePath, VARIANT_BOOL *bResult) override;
    HRESULT getPath(PathType PathType, BSTR *pResult) override;

  private:
    CDataFolder m_folder;
    // Base classes are constructed before members, so identity() can already be called in this
    // initializer. The one connection point is for the outgoing interface without members.
    kiv::com::ConnectionPointList m_points{identity(), {DIID__IDataFolderObjectEvents}};
};

} // namespace kivFile
