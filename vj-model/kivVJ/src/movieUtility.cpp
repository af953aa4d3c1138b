/*
 * Fills in play list rows from the SWF movies they name and draws a JPEG thumbnail beside each
 * movie when the present one is absent or not newer. The factory turns a creation parameter into
 * column positions, with 0 meaning that a keyword was not found. initializeUtility checks those
 * positions and must succeed before a row can be completed. updateRow then reads the movie name
 * from the record, confines it to the type's folder, loads it, writes the fields back and renews
 * the thumbnail. The parameter and the SWF parser are kept in the utility and shared by all its
 * rows.
 */
#include "movieUtility.h"

#include "CreationParameter.h"
#include "Dispatch.h"
#include "Files.h"
#include "kivVJModule.h"

#include "kivshell/confine.h"
#include "kivshell/path.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::vj {

namespace {

using namespace kivVJModule;

// Rounds to the nearest whole number, a tie going to the even neighbour: 2.5 gives 2, 3.5 gives 4
// and -2.5 gives -2.
double halvesToEven(double x) {
    // floor goes down for negative numbers too, so the fraction is at least 0 and the same two
    // comparisons serve both signs: -2.5 splits into -3 and 0.5.
    const double low = std::floor(x);
    const double fraction = x - low;
    if (fraction > 0.5)
        return low + 1;
    if (fraction < 0.5)
        return low;
    // Only a tie gets here for finite input. fmod of a negative odd number is -1, not 1, so the
    // test compares with 0.
    return std::fmod(low, 2.0) == 0 ? low : low + 1;
}

// Clamps before converting, because casting a double that does not fit in a LONG is undefined
// behaviour.
LONG toLong(double x) {
    // Written as a negated comparison so that NaN, which fails every ordering test, is caught here
    // as well and gives the minimum.
    if (!(x >= double(std::numeric_limits<LONG>::min())))
        return x > 0 ? std::numeric_limits<LONG>::max() : std::numeric_limits<LONG>::min();
    if (x > double(std::numeric_limits<LONG>::max()))
        return std::numeric_limits<LONG>::max();
    return LONG(x);
}

std::u16string decimal(LONG n) {
    return toUtf16(std::to_string(n));
}

// Seconds decide first and nanoseconds only break a tie. Equal times count as true, so a thumbnail
// with the very timestamp of its movie is drawn again.
bool sameOrLater(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

// The folder part of a path as written, with its own separators.
std::u16string_view writtenFolder(std::u16string_view path) {
    // Both separators count, and the last one stays in the result: "a\b/c.swf" gives "a\b/". A
    // bare file name gives an empty view. The view points into the caller's text and must not
    // outlive it.
    const std::size_t last = path.find_last_of(u"/\\");
    return last == std::u16string_view::npos ? std::u16string_view() : path.substr(0, last + 1);
}

// A new, empty file in the folder of `target` that no one else opened. Its
// name is short, so that a thumbnail whose own name just fits still has one;
// it is created with the mode every new file gets (0666 less the umask),
// which the picture written over it keeps, as mkstemp's 0600 would hide
// thumbnails from the other accounts that read the data folder.
int createTemporaryBeside(const std::string &target, std::string *path) {
    // The process id keeps processes apart and the atomic counter keeps threads and successive
    // calls apart, so two drawings do not pick the same name.
    static std::atomic<unsigned> counter = 0;
    const std::string folder = kiv::shell::folderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = folder + "/.thumbnail-" + std::to_string(::getpid()) + "-" +
                std::to_string(++counter) + ".tmp";
        // O_EXCL makes the call fail when the name exists in any form, even as a dangling link, so
        // nothing already there is opened or overwritten.
        const int fd =
            ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        // Only a name already taken, such as a file left behind by an earlier process with the
        // same id, is worth another try. Any other error would come back each time, so -1 is
        // returned at once.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Drops the getter's HRESULT: if it fails without writing, the value stays 0, which for a column
// position means "not found".
LONG parameterValue(_movieUtilityParameter *parameter,
                    HRESULT (_movieUtilityParameter::*get)(LONG *)) {
    LONG value = 0;
    (parameter->*get)(&value);
    return value;
}

} // namespace

// Copies the accepted characters into a narrow string and stops at the first one that does not
// fit: " -12.5x" becomes "-12.5" and then -12, while "1e3" gives 1 because no exponent is read.
LONG leadingNumber(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() &&
           (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n'))
        ++i;
    std::string number;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        number += char(text[i++]);
    // Tracks whether a digit was seen on either side of the point, so ".5" counts as a number
    // while "-", "." and an empty text give 0.
    bool digits = false;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        number += char(text[i++]);
        digits = true;
    }
    if (i < text.size() && text[i] == u'.') {
        number += '.';
        ++i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            number += char(text[i++]);
            digits = true;
        }
    }
    if (!digits)
        return 0;
    // A run of digits too long for a double becomes infinity in strtod, passes through the
    // rounding as infinity and is clamped to the largest LONG.
    return toLong(halvesToEven(std::strtod(number.c_str(), nullptr)));
}

// The setting is compared exactly, case included, so an empty or unknown text takes the half. A
// size of 325 gives 0 for "head", -325 for "tail" and 162 otherwise, as 162.5 is a tie.
LONG gatherOffset(std::u16string_view gather, LONG size) {
    if (gather == u"head")
        return 0;
    if (gather == u"tail")
        return -size;
    return toLong(halvesToEven(double(size) / 2));
}

// ---- movieUtilityParameter ------------------------------------------------------------

const DispatchTable &movieUtilityParameter::dispatchTable() {
    using C = movieUtilityParameter::DefaultInterface;
    // The put and get of a property share one name and one id, and the access kind tells them
    // apart. Script callers may hold on to ids, so existing numbers should stay as they are.
    static const DispatchTable table{
        member(u"backGroundColor", 1, kPut, &C::put_backGroundColor),
        member(u"backGroundColor", 1, kGet, &C::get_backGroundColor),
        member(u"thumbnailHeight", 2, kPut, &C::put_thumbnailHeight),
        member(u"thumbnailHeight", 2, kGet, &C::get_thumbnailHeight),
        member(u"thumbnailWidth", 3, kPut, &C::put_thumbnailWidth),
        member(u"thumbnailWidth", 3, kGet, &C::get_thumbnailWidth),
        member(u"rootPath", 4, kPut, &C::put_rootPath),
        member(u"rootPath", 4, kGet, &C::get_rootPath),
        member(u"updateResource", 5, kPut, &C::put_updateResource),
        member(u"updateResource", 5, kGet, &C::get_updateResource),
        member(u"thumbnailJPGPath", 6, kPut, &C::put_thumbnailJPGPath),
        member(u"thumbnailJPGPath", 6, kGet, &C::get_thumbnailJPGPath),
        member(u"representationFrame", 7, kPut, &C::put_representationFrame),
        member(u"representationFrame", 7, kGet, &C::get_representationFrame),
        member(u"movieOffsetY", 8, kPut, &C::put_movieOffsetY),
        member(u"movieOffsetY", 8, kGet, &C::get_movieOffsetY),
        member(u"movieOffsetX", 9, kPut, &C::put_movieOffsetX),
        member(u"movieOffsetX", 9, kGet, &C::get_movieOffsetX),
        member(u"gatherY", 10, kPut, &C::put_gatherY),
        member(u"gatherY", 10, kGet, &C::get_gatherY),
        member(u"gatherX", 11, kPut, &C::put_gatherX),
        member(u"gatherX", 11, kGet, &C::get_gatherX),
        member(u"movieHeight", 12, kPut, &C::put_movieHeight),
        member(u"movieHeight", 12, kGet, &C::get_movieHeight),
        member(u"movieWidth", 13, kPut, &C::put_movieWidth),
        member(u"movieWidth", 13, kGet, &C::get_movieWidth),
        member(u"movieName", 14, kPut, &C::put_movieName),
        member(u"movieName", 14, kGet, &C::get_movieName),
    };
    return table;
}

// ---- movieUtilityfactory ------------------------------------------------------------------

const DispatchTable &movieUtilityfactory::dispatchTable() {
    using C = movieUtilityfactory::DefaultInterface;
    static const DispatchTable table{
        member(u"createParameter", 1, kMethod, &C::createParameter),
    };
    return table;
}

// Input that cannot be used is answered with S_OK and a null *lpResult, so callers must test the
// pointer as well as the HRESULT. Failure codes are kept for a null lpResult, lack of memory and
// errors while reading the keywords.
HRESULT movieUtilityfactory::createParameter(BSTR strRootPath,
                                             _VJPLCreationParameter *varCreationParameter,
                                             LONG nThumbnailWidth, LONG nThumbnailHeight,
                                             OLE_COLOR clrBackGround,
                                             _movieUtilityParameter **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    const std::u16string root = textOf(strRootPath);
    // Zero sizes are refused here, although initializeUtility refuses only negative ones. Only the
    // root folder is checked at this point; the type's own folder below it is checked by
    // initializeUtility.
    if (!varCreationParameter || nThumbnailWidth <= 0 || nThumbnailHeight <= 0 ||
        !existingFolder(root))
        return S_OK;
    auto parameter = kiv::com::makeCom<movieUtilityParameter>();
    if (!parameter)
        return E_OUTOFMEMORY;
    parameter->m_rootPath =
        appendBackslash(root) +
        parameterText(varCreationParameter, &_VJPLCreationParameter::get_FolderName);
    parameter->m_thumbnailWidth = nThumbnailWidth;
    parameter->m_thumbnailHeight = nThumbnailHeight;
    parameter->m_backGroundColor = clrBackGround;

    ComPtr<IKWBRecordMapKeys> keys =
        parameterKeys(varCreationParameter, &_VJPLCreationParameter::get_Keywords);
    if (!keys)
        return S_OK;
    std::vector<std::u16string> keywords;
    HRESULT hr = keywordTexts(keys.get(), &keywords);
    if (FAILED(hr))
        return hr;

    const std::u16string type =
        parameterText(varCreationParameter, &_VJPLCreationParameter::get_TypeName);
    // Pairs a keyword with the member that receives its position. The pointers lead into the new
    // parameter object, which outlives this list.
    std::vector<std::pair<std::u16string_view, LONG *>> targets;
    if (type == u"LinkMovie") {
        parameter->m_updateResource = urmLinkMovie;
        targets = {{u"movieName", &parameter->m_movieName},
                   {u"movieWidth", &parameter->m_movieWidth},
                   {u"movieHeight", &parameter->m_movieHeight},
                   {u"gatherX", &parameter->m_gatherX},
                   {u"gatherY", &parameter->m_gatherY},
                   {u"movieOffsetX", &parameter->m_movieOffsetX},
                   {u"movieOffsetY", &parameter->m_movieOffsetY},
                   {u"representationFrame", &parameter->m_representationFrame},
                   {u"thumbnailJPGPath", &parameter->m_thumbnailJPGPath}};
    } else if (type == u"PlayList" || type == u"OnAirContents") {
        // The thumbnail is drawn from "thumbnailFile", not from "filename".
        parameter->m_updateResource = urmThumbnailOnly;
        targets = {{u"thumbnailFile", &parameter->m_movieName},
                   {u"thumbnailFileFrame", &parameter->m_representationFrame},
                   {u"thumbnailJPGPath", &parameter->m_thumbnailJPGPath}};
    } else {
        // Other types have no movie to complete from, so the half-filled parameter is dropped and
        // the caller gets null.
        return S_OK;
    }
    // Keyword i belongs to position 2i + 1: the first gives 1, the third gives 5. The result is
    // never 0, which leaves 0 free for "not found". If a keyword occurs twice the later one wins,
    // and a missing one is not an error until initializeUtility checks.
    for (std::size_t i = 0; i < keywords.size(); ++i)
        for (auto &[keyword, position] : targets)
            if (keywords[i] == keyword)
                *position = LONG(2 * i + 1);
    // QueryInterface adds the reference that the caller receives and must release.
    return parameter->QueryInterface(_movieUtilityParameter::iid,
                                     reinterpret_cast<void **>(lpResult));
}

// ---- movieUtility ---------------------------------------------------------------------------

const DispatchTable &movieUtility::dispatchTable() {
    using C = movieUtility::DefaultInterface;
    // The getters spelt "thumnail" and the setters spelt "thumbnail" are separate members with
    // their own ids, so through IDispatch reading and writing a size need different names.
    // initializeUtility, movieFolder and updateRow are absent and can be called only from C++.
    static const DispatchTable table{
        member(u"logger", 1, kPutRef, &C::putref_logger),
        member(u"logger", 1, kGet, &C::get_logger),
        member(u"thumnailWidth", 2, kGet, &C::get_thumnailWidth),
        member(u"thumbnailWidth", 3, kPut, &C::put_thumbnailWidth),
        member(u"thumnailHeight", 4, kGet, &C::get_thumnailHeight),
        member(u"thumbnailHeight", 5, kPut, &C::put_thumbnailHeight),
        member(u"thumnailBackGround", 6, kGet, &C::get_thumnailBackGround),
        member(u"thumbnailBackGround", 7, kPut, &C::put_thumbnailBackGround),
        member(u"updateMovieResourceInfo", 8, kMethod, &C::updateMovieResourceInfo),
    };
    return table;
}

HRESULT movieUtility::putref_logger(IDispatch *newVal) {
    return m_logger.put(newVal, Source, errorInfoIid);
}

HRESULT movieUtility::get_logger(IDispatch **pVal) {
    return m_logger.get(pVal);
}

// Shared by the six properties below, which have nothing to read or write until initializeUtility
// has stored a parameter.
HRESULT movieUtility::noParameter() {
    return failure(E_FAIL, u"パラメータが設定されていません。", Source, errorInfoIid);
}

HRESULT movieUtility::get_thumnailWidth(LONG *pVal) {
    return m_parameter ? m_parameter->get_thumbnailWidth(pVal) : noParameter();
}
// Writes into the stored parameter object itself, so other holders of it see the change and the
// next thumbnail drawn uses it. The checks of initializeUtility are not repeated.
HRESULT movieUtility::put_thumbnailWidth(LONG newVal) {
    return m_parameter ? m_parameter->put_thumbnailWidth(newVal) : noParameter();
}
HRESULT movieUtility::get_thumnailHeight(LONG *pVal) {
    return m_parameter ? m_parameter->get_thumbnailHeight(pVal) : noParameter();
}
HRESULT movieUtility::put_thumbnailHeight(LONG newVal) {
    return m_parameter ? m_parameter->put_thumbnailHeight(newVal) : noParameter();
}
HRESULT movieUtility::get_thumnailBackGround(OLE_COLOR *pVal) {
    return m_parameter ? m_parameter->get_backGroundColor(pVal) : noParameter();
}
HRESULT movieUtility::put_thumbnailBackGround(OLE_COLOR newVal) {
    return m_parameter ? m_parameter->put_backGroundColor(newVal) : noParameter();
}

// Unsuitable parameters give S_OK with *result false; an HRESULT failure comes only from reading
// the root path.
HRESULT movieUtility::initializeUtility(_movieUtilityParameter *parameter, bool *result) {
    *result = false;
    if (!parameter)
        return S_OK;
    using P = _movieUtilityParameter;
    Bstr root;
    HRESULT hr = parameter->get_rootPath(root.put());
    if (FAILED(hr))
        return hr;
    if (!existingFolder(root.view()) || parameterValue(parameter, &P::get_thumbnailWidth) < 0 ||
        parameterValue(parameter, &P::get_thumbnailHeight) < 0)
        return S_OK;
    // These three columns are needed whatever the list type: the movie to open, the frame to draw
    // and the field that receives the thumbnail's path.
    for (auto get : {&P::get_movieName, &P::get_representationFrame, &P::get_thumbnailJPGPath})
        if (parameterValue(parameter, get) == 0)
            return S_OK;
    // Link movies also get their size and offsets written, so six more columns must have been
    // found; for other types a 0 in them is normal.
    if (parameterValue(parameter, &P::get_updateResource) == urmLinkMovie)
        for (auto get : {&P::get_movieWidth, &P::get_movieHeight, &P::get_gatherX, &P::get_gatherY,
                         &P::get_movieOffsetX, &P::get_movieOffsetY})
            if (parameterValue(parameter, get) == 0)
                return S_OK;
    // Stored only after every check has passed, so a refused parameter leaves an earlier one, and
    // the ready state, as they were.
    m_parameter = parameter;
    m_ready = true;
    *result = true;
    return S_OK;
}

HRESULT movieUtility::updateMovieResourceInfo(IPlayListRow *varlinkMovieRow,
                                              VARIANT_BOOL *lpResult) {
    return updateRow(varlinkMovieRow, nullptr, lpResult);
}

// Reads the root path and looks the folder up again on each call, since either may have changed
// since initializeUtility.
std::unique_ptr<kiv::shell::Confiner> movieUtility::movieFolder() {
    if (!m_ready)
        return nullptr;
    Bstr rootText;
    if (FAILED(m_parameter->get_rootPath(rootText.put())))
        return nullptr;
    const std::optional<std::string> folder = existingFolder(rootText.view());
    if (!folder)
        return nullptr;
    return std::make_unique<kiv::shell::Confiner>(*folder);
}

// A row that cannot be completed gives S_OK with VARIANT_FALSE, so a pass over many rows can go
// on; a failed HRESULT is kept for calls that themselves fail.
HRESULT movieUtility::updateRow(IPlayListRow *varlinkMovieRow, kiv::shell::Confiner *movies,
                                VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    if (!m_ready || !varlinkMovieRow)
        return S_OK;
    ComPtr<IDispatch> held;
    HRESULT hr = varlinkMovieRow->get_record(held.put());
    if (FAILED(hr))
        return hr;
    ComPtr<IKWBRecord> record = held.as<IKWBRecord>();
    if (!record)
        return S_OK;

    using P = _movieUtilityParameter;
    _movieUtilityParameter *parameter = m_parameter.get();
    std::u16string movieText;
    if (FAILED(hr = fieldValue(record.get(), parameterValue(parameter, &P::get_movieName),
                               &movieText)))
        return hr;

    // The movie named by the row must lie inside the type's folder and be a
    // regular file; anything else is a movie that cannot be read.
    std::unique_ptr<kiv::shell::Confiner> ownFolder;
    // ownFolder is declared outside this block because movies borrows its pointer and is used
    // after the block ends.
    if (!movies) {
        ownFolder = movieFolder();
        if (!ownFolder)
            return S_OK;
        movies = ownFolder.get();
    }
    kiv::shell::ConfinedFile movieInfo;
    // The confiner also fills movieInfo, whose file kind and modification time are used below.
    // From here on movie.path, not the row's text, is what gets opened.
    const kiv::shell::ConfinedPath movie =
        movies->confine(toUtf8(movieText), kiv::shell::NameMatch::IgnoreCase, &movieInfo);
    if (!movie) {
        // A folder gone since the pass began reads as one missing from the start.
        if (movie.error != kiv::shell::ConfineError::Empty &&
            movie.error != kiv::shell::ConfineError::FolderMissing)
            m_logger.warn(u"movieUtility.updateMovieResourceInfo(): " + movieText + u" - " +
                          toUtf16(kiv::shell::describe(movie.error)));
        return S_OK;
    }
    if (!movieInfo.regular)
        return S_OK;

    // The parser is created for the first row that needs it and reused for later ones; a failed
    // creation is tried again with the next row.
    if (!m_parser && FAILED(hr = kiv::com::createInstance(kivSWF::ProgIdSWFParser, &m_parser)))
        return hr;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (FAILED(hr = m_parser->load(Bstr::fromUtf8(movie.path), &loaded)))
        return hr;
    if (!loaded)
        return S_OK;

    if (parameterValue(parameter, &P::get_updateResource) == urmLinkMovie) {
        LONG width = 0;
        LONG height = 0;
        if (FAILED(hr = m_parser->get_width(&width)) || FAILED(hr = m_parser->get_height(&height)))
            return hr;
        std::u16string gatherX;
        std::u16string gatherY;
        // The chain stops at the first failure, and fields already set in the record are not put
        // back. A movie 550 wide whose gatherX is "tail" gets width "550" and offset "-550".
        if (FAILED(hr = setFieldValue(record.get(), parameterValue(parameter, &P::get_movieWidth),
                                      decimal(width))) ||
            FAILED(hr = setFieldValue(record.get(), parameterValue(parameter, &P::get_movieHeight),
                                      decimal(height))) ||
            FAILED(hr = fieldValue(record.get(), parameterValue(parameter, &P::get_gatherX),
                                   &gatherX)) ||
            FAILED(hr = setFieldValue(record.get(), parameterValue(parameter, &P::get_movieOffsetX),
                                      decimal(gatherOffset(gatherX, width)))) ||
            FAILED(hr = fieldValue(record.get(), parameterValue(parameter, &P::get_gatherY),
                                   &gatherY)) ||
            FAILED(hr = setFieldValue(record.get(), parameterValue(parameter, &P::get_movieOffsetY),
                                      decimal(gatherOffset(gatherY, height)))))
            return hr;
    }

    std::u16string frameText;
    if (FAILED(hr = fieldValue(record.get(), parameterValue(parameter, &P::get_representationFrame),
                               &frameText)))
        return hr;
    // An empty or non-numeric field gives frame 0.
    const LONG frame = leadingNumber(frameText);
    const std::string realName(kiv::shell::fileName(movie.path));
    const std::string suffix = kivVJ::thumbnailSuffix(frame);
    const std::string thumbnail = kiv::shell::folderOf(movie.path) + "/" + realName + suffix;

    // Only a regular file is a thumbnail; a link or folder at its name, of
    // whatever age, is no picture of this movie.
    struct stat thumbnailInfo {};
    // The order matters: the kind and time are read only once lstat has succeeded. lstat looks at
    // a link itself instead of following it, so a link counts as no thumbnail.
    if (::lstat(thumbnail.c_str(), &thumbnailInfo) != 0 || !S_ISREG(thumbnailInfo.st_mode) ||
        sameOrLater(movieInfo.modified, thumbnailInfo.st_mtim)) {
        // Drawn into a temporary file beside it and renamed into place, so
        // that a failed drawing never leaves half a picture under the name.
        std::string temporary;
        // The descriptor is closed at once because the parser writes by path; creating the file
        // serves to reserve the name.
        const int fd = createTemporaryBeside(thumbnail, &temporary);
        bool made = false;
        if (fd >= 0) {
            ::close(fd);
            // Starts as failure, so an export that returns without setting it does not count as a
            // picture.
            ExportResult exported = exportResultFailure;
            hr = m_parser->export_(
                Bstr::fromUtf8(temporary), exportTypeJpeg, frame,
                parameterValue(parameter, &P::get_thumbnailWidth),
                parameterValue(parameter, &P::get_thumbnailHeight),
                [&] {
                    OLE_COLOR colour = 0;
                    parameter->get_backGroundColor(&colour);
                    return colour;
                }(),
                &exported);
            // rename runs only after a successful export and replaces an old thumbnail in one
            // step. If any part fails, the temporary file is removed and the old thumbnail stays.
            made = SUCCEEDED(hr) && exported == exportResultSuccess &&
                   ::rename(temporary.c_str(), thumbnail.c_str()) == 0;
            if (!made)
                ::unlink(temporary.c_str());
        }
        // A failed drawing is logged but does not end the row: hr is overwritten below, and the
        // path is still written and VARIANT_TRUE returned.
        if (!made)
            m_logger.error(
                u"movieUtility.updateMovieResourceInfo(): サムネイルファイルの作成に失敗");
    }

    // Joins the folder as the row wrote it, separators included, with the file name taken from the
    // confined path. The field thus stays relative in the same way as the movie's own:
    // "pics\a.swf" gives "pics\a.swf" plus the suffix.
    if (FAILED(hr = setFieldValue(record.get(), parameterValue(parameter, &P::get_thumbnailJPGPath),
                                  std::u16string(writtenFolder(movieText)) + toUtf16(realName) +
                                      toUtf16(suffix))))
        return hr;
    *lpResult = VARIANT_TRUE;
    return S_OK;
}

} // namespace kiv::vj
