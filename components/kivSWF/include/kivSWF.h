// kivSWF: reads movie headers and picture sizes, draws movie thumbnails,
// switches movies between the two ActionScript machines and builds SWF movies
// from FLV video. Include this header and create the classes by ProgID or
// class id; never link the module.
#pragma once

#include "kivcom/interfaces.h"

// Type library KIVSWFLib 1.0.
inline constexpr GUID LIBID_KIVSWFLib = kiv::com::guid("{4988834F-FF70-44DD-9381-9FC38F71FBDD}");

// A colour as automation passes it: 0x00BBGGRR, 0x80000000 | system colour
// index, 0x01000000 | palette index or 0x02BBGGRR.
using OLE_COLOR = DWORD;

enum ExportType : LONG {
    exportTypeBmp = 0,
    exportTypeSwf = 1,
    exportTypeJpeg = 2,
    exportTypeSwf2 = 3,
};

enum ExportResult : LONG {
    exportResultSuccess = 0,
    exportResultFailure = 1,
};

// "Inscribed" and "circumscribed" name the stage, not the video: inscribed
// makes the video cover the stage, circumscribed fits it inside.
enum ExportResizeMethod : LONG {
    resizeMethodNoResize = 0,
    resizeMethodInscribedSimilar = 1,
    resizeMethodCircumscribedSimilar = 2,
    resizeMethodFitScreen = 3,
    resizeMethodFitMovie = 4,
};

enum SwfConvertResult : LONG {
    convertResultSuccess = 0,
    convertResultFailure = 1,
};

enum ConvertType : LONG {
    convertTypeAVM1 = 0,
    convertTypeAVM2 = 1,
};

// Reads a movie header (or a JPEG picture's size), draws one frame of the
// loaded movie into a BMP or JPEG file and rewrites a movie for the other
// ActionScript machine.
struct ISWFParser : IDispatch {
    static constexpr IID iid = kiv::com::guid("{A189B11F-4BCB-4A86-9BD6-53DB5D492A41}");
    using Base = IDispatch;
    // S_OK always; bResult tells whether the file was read.
    virtual HRESULT load(BSTR bstrPath, VARIANT_BOOL *bResult) = 0;
    // The getters answer S_FALSE and leave pVal alone while nothing is loaded.
    virtual HRESULT get_width(LONG *pVal) = 0;
    virtual HRESULT get_height(LONG *pVal) = 0;
    // The header's raw 8.8 fixed-point value (24 frames per second is 6144).
    virtual HRESULT get_frameRate(LONG *pVal) = 0;
    virtual HRESULT get_frameCount(LONG *pVal) = 0;
    virtual HRESULT get_fileVersion(LONG *pVal) = 0;
    // Late-bound name "export" (a C++ keyword). S_OK always; the outcome is
    // pExportResult. Only exportTypeBmp and exportTypeJpeg are served.
    virtual HRESULT export_(BSTR DestPath, ExportType ExportType, LONG Frame, LONG width,
                            LONG height, OLE_COLOR BackGround, ExportResult *pExportResult) = 0;
    // Rewrites the movie at path in place. S_OK with convertResultFailure when
    // the movie already suits the target machine; DISP_E_EXCEPTION with error
    // information on any error, the file left untouched.
    virtual HRESULT convert(BSTR path, ConvertType ConvertType, SwfConvertResult *lpResult) = 0;
};

// Builds an SWF movie that plays the video of an FLV file.
struct IFLVParser : IDispatch {
    static constexpr IID iid = kiv::com::guid("{DE0573AF-592F-4E3E-8980-B4F297B22608}");
    using Base = IDispatch;
    // Late-bound name "export". S_OK always; the outcome is pExportResult.
    // Only exportTypeSwf (version 8) and exportTypeSwf2 (version 9) are served.
    virtual HRESULT export_(BSTR SrcFilePath, BSTR DestFilePath, ExportType ExportType,
                            LONG nMovieWidth, LONG nMovieHeight, ExportResizeMethod resizeMethod,
                            LONG nFrameRate, ExportResult *pExportResult) = 0;
};

// Outgoing interfaces; they have no members and are never raised.
inline constexpr IID DIID__ISWFParserEvents =
    kiv::com::guid("{3059927C-E371-4A17-84B3-67BD635299B6}");
inline constexpr IID DIID__IFLVParserEvents =
    kiv::com::guid("{F1932F4C-C230-4938-8607-222085F0A655}");

inline constexpr const IID &IID_ISWFParser = ISWFParser::iid;
inline constexpr const IID &IID_IFLVParser = IFLVParser::iid;

inline constexpr CLSID CLSID_SWFParser = kiv::com::guid("{F6E9CD2E-B476-4DD7-AEDA-0A626D4CA8EC}");
inline constexpr CLSID CLSID_FLVParser = kiv::com::guid("{23DC3E1C-9271-4B8A-A3DC-4AD23068D773}");

namespace kivSWF {
inline constexpr const char *ProgIdSWFParser = "KivSWF.SWFParser";
inline constexpr const char *ProgIdSWFParserVersioned = "KivSWF.SWFParser.1";
inline constexpr const char *ProgIdFLVParser = "KivSWF.FLVParser";
inline constexpr const char *ProgIdFLVParserVersioned = "KivSWF.FLVParser.1";
} // namespace kivSWF
