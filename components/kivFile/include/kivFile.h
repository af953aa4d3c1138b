// kivFile: the data-folder object, which names the application folder and the
// per-user data folder and seeds the data folder on a first run. Include this
// header and create the class by ProgID or class id; never link the module.
#pragma once

#include "kivcom/interfaces.h"

// Type library KIVFILELib 1.0.
inline constexpr GUID LIBID_KIVFILELib = kiv::com::guid("{292EEF15-9FF7-4815-9C6D-5B761AE1DCDA}");

enum PathType : LONG {
    ptApp = 0,  // the application folder
    ptData = 1, // the per-user data folder
};

struct IDataFolderObject : IDispatch {
    static constexpr IID iid = kiv::com::guid("{F4849850-828E-4D83-8103-CE128FFBE00D}");
    using Base = IDispatch;
    // hInstance is a module token (0: the calling program; see
    // kiv::appdirs::moduleToken). Always true.
    virtual HRESULT initialize(LONG hInstance, BSTR CompanyName, BSTR ProductName,
                               VARIANT_BOOL *bResult) = 0;
    // Whether the data folder exists (false before initialize).
    virtual HRESULT isFolderExists(VARIANT_BOOL *bResult) = 0;
    // Makes the data folder and copies the tree of SourcePath into it; false
    // when the data folder already exists or cannot be made.
    virtual HRESULT buildFolder(BSTR SourcePath, VARIANT_BOOL *bResult) = 0;
    // Fails with DISP_E_EXCEPTION and error information for an unknown kind
    // or before initialize.
    virtual HRESULT getPath(PathType PathType, BSTR *pResult) = 0;
};

// Outgoing interface; it has no members and is never raised.
inline constexpr IID DIID__IDataFolderObjectEvents =
    kiv::com::guid("{90993ACB-547F-4789-ABE1-C704D3FA220D}");

inline constexpr const IID &IID_IDataFolderObject = IDataFolderObject::iid;

inline constexpr CLSID CLSID_DataFolderObject =
    kiv::com::guid("{1A06DF40-4B15-4619-9529-40F9F1CC07C9}");

namespace kivFile {
inline constexpr const char *ProgIdDataFolderObject = "KivFile.DataFolderObject";
} // namespace kivFile
