// Completing rows from the movies they name: link movies get the movie's
// size and the offsets of their gather settings, and every list type with
// pictures a JPEG thumbnail of one frame beside the movie.
#pragma once

#include "Common.h"

#include "kivSWF.h"
#include "kivshell/confine.h"

#include <memory>

namespace kiv::vj {

class movieUtilityParameter final
    : public kiv::com::ComObject<movieUtilityParameter, _movieUtilityParameter, ISupportErrorInfo> {
  public:
    using DefaultInterface = _movieUtilityParameter;
    static constexpr IID errorInfoIid = _movieUtilityParameter::iid;
    static const kiv::com::DispatchTable &dispatchTable();

#define KIV_VJ_LONG_PROPERTY(name)                                                                 \
    HRESULT put_##name(LONG v) override {                                                          \
        m_##name = v;                                                                              \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT get_##name(LONG *p) override {                                                         \
        return readValue(m_##name, p);                                                             \
    }                                                                                              \
    LONG m_##name = 0;

    KIV_VJ_LONG_PROPERTY(thumbnailHeight)
    KIV_VJ_LONG_PROPERTY(thumbnailWidth)
    KIV_VJ_LONG_PROPERTY(updateResource)
    KIV_VJ_LONG_PROPERTY(thumbnailJPGPath)
    KIV_VJ_LONG_PROPERTY(representationFrame)
    KIV_VJ_LONG_PROPERTY(movieOffsetY)
    KIV_VJ_LONG_PROPERTY(movieOffsetX)
    KIV_VJ_LONG_PROPERTY(gatherY)
    KIV_VJ_LONG_PROPERTY(gatherX)
    KIV_VJ_LONG_PROPERTY(movieHeight)
    KIV_VJ_LONG_PROPERTY(movieWidth)
    KIV_VJ_LONG_PROPERTY(movieName)
#undef KIV_VJ_LONG_PROPERTY

    HRESULT put_backGroundColor(OLE_COLOR v) override {
        m_backGroundColor = v;
        return S_OK;
    }
    HRESULT get_backGroundColor(OLE_COLOR *p) override {
        return readValue(m_backGroundColor, p);
    }
    HRESULT put_rootPath(BSTR v) override {
        m_rootPath = textOf(v);
        return S_OK;
    }
    HRESULT get_rootPath(BSTR *p) override {
        return readText(m_rootPath, p);
    }

    OLE_COLOR m_backGroundColor = 0;
    std::u16string m_rootPath;
};

class movieUtilityfactory final
    : public kiv::com::ComObject<movieUtilityfactory, _movieUtilityfactory, ISupportErrorInfo> {
  public:
    using DefaultInterface = _movieUtilityfactory;
    static constexpr IID errorInfoIid = _movieUtilityfactory::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT createParameter(BSTR strRootPath, _VJPLCreationParameter *varCreationParameter,
                            LONG nThumbnailWidth, LONG nThumbnailHeight, OLE_COLOR clrBackGround,
                            _movieUtilityParameter **lpResult) override;
};

class movieUtility final
    : public kiv::com::ComObject<movieUtility, _movieUtility, ISupportErrorInfo> {
  public:
    using DefaultInterface = _movieUtility;
    static constexpr IID errorInfoIid = _movieUtility::iid;
    static constexpr const char16_t *Source = u"kivVJ.movieUtility";
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT putref_logger(IDispatch *newVal) override;
    HRESULT get_logger(IDispatch **pVal) override;
    HRESULT get_thumnailWidth(LONG *pVal) override;
    HRESULT put_thumbnailWidth(LONG newVal) override;
    HRESULT get_thumnailHeight(LONG *pVal) override;
    HRESULT put_thumbnailHeight(LONG newVal) override;
    HRESULT get_thumnailBackGround(OLE_COLOR *pVal) override;
    HRESULT put_thumbnailBackGround(OLE_COLOR newVal) override;
    HRESULT updateMovieResourceInfo(IPlayListRow *varlinkMovieRow, VARIANT_BOOL *lpResult) override;

    // Keeps the parameter and makes the utility ready; false, keeping
    // nothing, for a parameter the rows cannot be completed with.
    HRESULT initializeUtility(_movieUtilityParameter *parameter, bool *result);
    // The type's folder the rows' movies lie in, to confine the movies of
    // one pass over many rows through (its folder and the subfolders on the
    // way resolved once); nothing when the utility is not ready or the
    // folder is missing. It is to live no longer than the pass.
    std::unique_ptr<kiv::shell::Confiner> movieFolder();
    // updateMovieResourceInfo, the movie confined through `movies` when
    // given (from movieFolder()), else below the folder looked up afresh.
    HRESULT updateRow(IPlayListRow *row, kiv::shell::Confiner *movies, VARIANT_BOOL *lpResult);

  private:
    HRESULT noParameter();

    LoggerMember m_logger;
    ComPtr<_movieUtilityParameter> m_parameter;
    bool m_ready = false;
    ComPtr<ISWFParser> m_parser;
};

// The number at the start of a text, as the rows write frame numbers:
// leading blanks skipped, an optional sign, digits and a fraction; 0 when
// there is none. Made whole with halves to the even neighbour.
LONG leadingNumber(std::u16string_view text);
// The offset that places a movie of `size` pixels by its gather setting:
// 0 for "head", minus the size for "tail", else half the size made whole
// with halves to the even neighbour.
LONG gatherOffset(std::u16string_view gather, LONG size);

} // namespace kiv::vj
