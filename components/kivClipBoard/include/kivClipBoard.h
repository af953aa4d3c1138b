// kivClipBoard: a window control that tells its host each time the contents
// of the clipboard change. Include this header and create the class by ProgID
// or class id; never link the module. The host activates the control in a
// parent widget (IInPlaceControl of platform/ui): it watches the clipboard
// only while its window exists.
#pragma once

#include "kivcom/interfaces.h"

// Type library KIVCLIPBOARDLib 1.0.
inline constexpr GUID LIBID_KIVCLIPBOARDLib =
    kiv::com::guid("{0A404A22-BAAE-4F24-B8DC-D06C18A972DA}");

// The control's default interface; it has no members of its own.
struct IKIVClipBoardSeeker : IDispatch {
    static constexpr IID iid = kiv::com::guid("{C4187100-30A5-40BA-98F3-97E9FEC91276}");
    using Base = IDispatch;
};

// Outgoing interface (dispatch only): Update, no parameters, each time the
// clipboard changes.
inline constexpr IID DIID__IKIVClipBoardSeekerEvents =
    kiv::com::guid("{F79D909B-ABDE-44F6-B589-8B9BC746F17E}");
enum _IKIVClipBoardSeekerEventsDispIds : DISPID {
    DISPID_KIVClipBoardSeeker_Update = 1,
};

inline constexpr const IID &IID_IKIVClipBoardSeeker = IKIVClipBoardSeeker::iid;

inline constexpr CLSID CLSID_kivClipBoardSeeker =
    kiv::com::guid("{DE9ED3C3-AA98-4D7D-B415-3815760A87E8}");

namespace kivClipBoard {
inline constexpr const char *ProgIdSeeker = "KivClipBoard.kivClipBoardSeeker";
inline constexpr const char *ProgIdSeekerVersion1 = "KivClipBoard.kivClipBoardSeeker.1";
} // namespace kivClipBoard
