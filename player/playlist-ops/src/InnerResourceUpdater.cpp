/*
 * Refreshes the movie resource information of playlist rows, for one row or for a whole book. The
 * factory picks an updater by type name and reads the thumbnail size and background from the
 * profile. The updater creates its movie utility on first need and keeps it, then passes rows to
 * it. Objects of the wrong kind make an update answer false, while failed COM calls and missing
 * parts throw ComError.
 */
#include "playlistops/InnerResourceUpdater.h"

#include "playlistops/PlayListShellInterface.h"
#include "playlistops/PlayListTool.h"

#include "ComQuery.h"
#include "kivcom/com.h"

#include <array>
#include <vector>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComError;
using kiv::com::ComPtr;
using kiv::playlistops::ask;

namespace {

// The profile keys that hold the thumbnail settings of one type name.
struct ThumbnailKeys {
    const char *typeName;
    const char *width;
    const char *height;
    const char *background;
};

constexpr std::array<ThumbnailKeys, 3> thumbnailKeys = {{
    {"PlayList", "PLAYLIST_THUMBNAIL_WIDTH", "PLAYLIST_THUMBNAIL_HEIGHT", "PLAYLIST_THUMBNAIL_BG"},
    {"LinkMovie", "LINKMOVIE_THUMBNAIL_WIDTH", "LINKMOVIE_THUMBNAIL_HEIGHT",
     "LINKMOVIE_THUMBNAIL_BG"},
    {"OnAirContents", "ON_AIR_CONTENTS_THUMBNAIL_WIDTH", "ON_AIR_CONTENTS_THUMBNAIL_HEIGHT",
     "ON_AIR_CONTENTS_THUMBNAIL_BG"},
}};

} // namespace

// Answers null for an unknown type name and also for a known one whose creation parameter is
// missing, so callers must test the result. The comparison is exact, including case.
std::unique_ptr<CPlayListInnerResourceUpdater>
CPlayListInnerResourceUpdaterFactory::create(std::string_view typeName) {
    for (const ThumbnailKeys &keys : thumbnailKeys) {
        if (typeName != keys.typeName)
            continue;
        const int width = m_shell.getProfileInt(keys.width);
        const int height = m_shell.getProfileInt(keys.height);
        const std::uint32_t background = m_shell.getProfileColor(keys.background);
        auto parameter = ask<_VJPLCreationParameter>(m_shell.getCreationParameter(typeName).get());
        if (!parameter)
            return nullptr;
        return std::make_unique<CPlayListInnerResourceUpdaterImpl>(m_shell, std::move(parameter),
                                                                   width, height, background);
    }
    // This type gets the null updater rather than a null pointer, so a caller can tell it from an
    // unknown name.
    if (typeName == "RepeatEffect")
        return std::make_unique<CPlayListInnerResourceUpdaterNull>();
    return nullptr;
}

CPlayListInnerResourceUpdaterImpl::CPlayListInnerResourceUpdaterImpl(
    CPlayListShellInterface &shell, ComPtr<_VJPLCreationParameter> parameter, int width, int height,
    std::uint32_t background)
    : m_shell(shell), m_parameter(std::move(parameter)), m_width(width), m_height(height),
      m_background(background) {}

CPlayListInnerResourceUpdaterImpl::~CPlayListInnerResourceUpdaterImpl() = default;

// The pointer is borrowed: m_movieUtility keeps the reference, so callers must not release it.
// Null means that the parameter, the manager or the utility itself is missing; a failed creation
// throws.
_movieUtility *CPlayListInnerResourceUpdaterImpl::getMovieUtility() {
    if (m_movieUtility)
        return m_movieUtility.get();
    if (!m_parameter)
        return nullptr;
    ComPtr<_kivVJPlayList> manager = m_shell.getVJPlayList();
    if (!manager)
        return nullptr;
    ComPtr<_movieUtility> utility;
    // Size and background are fixed into the utility here. As it is kept afterwards, later profile
    // changes do not reach this updater.
    check(manager->createMovieUtility(Bstr::fromUtf8(m_shell.getBaseFolder(2)), m_parameter.get(),
                                      m_width, m_height, m_background, utility.put()));
    // None now (a missing type folder) may be one at the next call.
    m_movieUtility = std::move(utility);
    return m_movieUtility.get();
}

// Works in two stages: first it collects the rows of the book's parameter chapter, then it updates
// them inside runWork(). False means that an argument had the wrong interface; a missing chapter
// or row list throws.
bool CPlayListInnerResourceUpdaterImpl::updateBook(IUnknown *library, IUnknown *book) {
    auto playListLibrary = ask<IPlayListLibrary>(library);
    auto playListBook = ask<IPlayListBook>(book);
    if (!playListLibrary || !playListBook)
        return false;
    CPlayListTool tool(m_shell);
    ComPtr<IPlayListChapter> chapter =
        tool.getChapter(playListLibrary.get(), playListBook.get(), CPlayListTool::ParameterChapter);
    if (!chapter)
        throw ComError(E_POINTER);
    ComPtr<IPlayListRows> rows;
    check(chapter->get_rows(rows.put()));
    if (!rows)
        throw ComError(E_POINTER);
    _movieUtility *utility = getMovieUtility();
    LONG count = 0;
    check(rows->get_count(&count));
    // A missing utility matters only when there are rows to update: an empty chapter still
    // succeeds without one.
    if (count > 0 && !utility)
        throw ComError(E_POINTER);
    // The rows are fetched before runWork() starts, so the work itself no longer reads the row
    // list. The vector's smart pointers hold a reference to each row meanwhile.
    std::vector<ComPtr<IPlayListRow>> items(static_cast<std::size_t>(count));
    for (LONG i = 0; i < count; ++i)
        check(rows->get_item(i, items[std::size_t(i)].put()));
    // Drawing the thumbnails takes long (seconds for a few movies): it goes
    // through the runner, everything shared with the library stays here.
    runWork([&] {
        // items and utility are captured by reference, so runWork() must not return before this
        // loop has ended. An error from check() leaves the remaining rows untouched.
        for (const ComPtr<IPlayListRow> &row : items) {
            VARIANT_BOOL updated = VARIANT_FALSE;
            check(utility->updateMovieResourceInfo(row.get(), &updated));
        }
    });
    return true;
}

bool CPlayListInnerResourceUpdaterImpl::updateRow(IUnknown *, IUnknown *row) {
    auto playListRow = ask<IPlayListRow>(row);
    if (!playListRow)
        return false;
    _movieUtility *utility = getMovieUtility();
    if (!utility)
        throw ComError(E_POINTER);
    // The flag is not passed on: true from this method means that the call succeeded, not that the
    // row changed.
    VARIANT_BOOL updated = VARIANT_FALSE;
    check(utility->updateMovieResourceInfo(playListRow.get(), &updated));
    return true;
}

// Index 0 is the width and 1 the height; for other values the answer is false and value stays as
// it was.
bool CPlayListInnerResourceUpdaterImpl::getThumbnailSize(int which, int &value) {
    if (which == 0)
        value = m_width;
    else if (which == 1)
        value = m_height;
    else
        return false;
    return true;
}
