/*
 * Brings files the user picked or dropped into a play list as new rows, movies for LinkMovie and
 * mixed contents for OnAirContents. importPlayList takes the names from the drop or from a dialog
 * and hands them to importFiles. That has prepareImport make a dated folder, places the files
 * there or leaves them where they are, and adds the rows last, once the files have their final
 * names. Rows hold paths relative to the type's folder, and a file outside it gets none.
 * copyFolder brings along the folder that belongs to a web page.
 */
#include "playlistops/PlayListImporter.h"

#include "playlistops/FilePathEnumerator.h"
#include "playlistops/PlayListShellInterface.h"
#include "playlistops/PlayListTool.h"
#include "playlistops/RestoreObjects.h"

#include "ComQuery.h"
#include "ImportFiles.h"
#include "ToolSupport.h"
#include "kivSWF.h"
#include "kivcom/com.h"
#include "kivshell/filecopy.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"
#include "templates/MoviePageBuilder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <queue>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComError;
using kiv::com::ComPtr;
using kiv::playlistops::ask;
using kiv::playlistops::copyToNewFile;
using kiv::playlistops::creationText;
using kiv::playlistops::numberedName;
using kiv::playlistops::numberedPaths;
using kiv::playlistops::pathTaken;
using kiv::playlistops::placeNewFile;

namespace {

constexpr std::int64_t ProgressBlock = 8388608; // 8 MiB
// With more marks than this, createProgress is asked for a real dialog.
constexpr std::size_t MostMarksWithoutDialog = 3;
// Bounds the search for a number that is free for both a page and its folder: 0 to 99999 are
// tried, then the file is passed over with a warning.
constexpr int MostNumbers = 100000;

// Changes A to Z and leaves other bytes alone, whatever the locale, so the bytes of a UTF-8 name
// outside ASCII stay intact.
std::string lowerAscii(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// A file as the importers see it: its own name on this file system (where
// "\" is an ordinary character), split at the last dot.
struct SourceName {
    std::string name;
    std::string base;
    std::string extension; // with its dot, as written
    std::string lowerExtension;
};

// For "/in/a.b.SWF" the base is "a.b", the extension ".SWF" and the lower one ".swf". A name
// without a dot is all base; ".swf" has an empty base.
SourceName sourceName(const std::string &path) {
    SourceName result;
    result.name = fs::path(path).filename().string();
    const std::size_t dot = result.name.rfind('.');
    result.base = dot == std::string::npos ? result.name : result.name.substr(0, dot);
    result.extension = dot == std::string::npos ? std::string() : result.name.substr(dot);
    result.lowerExtension = lowerAscii(result.extension);
    return result;
}

// The real path of an existing file or folder, links resolved; "" when it
// cannot be found.
std::string realPath(const std::string &path) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    return ec ? std::string() : real.string();
}

// Compares text, so both paths must be real ones already. The character after the prefix has to be
// a slash: "/d/Movie2/a.swf" is not inside "/d/Movie". The folder itself is not inside either, and
// an empty folder holds nothing, so a type folder that was not found makes files count as lying
// outside.
bool isInside(const std::string &path, const std::string &folder) {
    return !folder.empty() && path.size() > folder.size() && path.starts_with(folder) &&
           (folder.back() == '/' || path[folder.size()] == '/');
}

// Why a file cannot be imported: "" when it is a regular file (links followed).
std::string unreadableReason(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return "does not exist";
    if (!S_ISREG(info.st_mode))
        return "is not a regular file";
    return {};
}

bool isFlvVideo(const std::string &path) {
    // O_NONBLOCK keeps the open from waiting for a writer should the path lead to a pipe by now.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    char signature[3] = {};
    // A file shorter than three bytes fails the count and is no FLV.
    const bool flv =
        ::read(fd, signature, sizeof signature) == 3 && std::string_view(signature, 3) == "FLV";
    ::close(fd);
    return flv;
}

// Serves the progress display, so a file that cannot be measured counts as 0 and raises no error;
// the import loop finds and reports it later.
std::int64_t fileSize(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return info.st_size;
}

// Removes what an import made, newest first: files, then the folders they
// were in once empty.
void removeMade(const std::vector<std::string> &made) {
    // Expects each folder to stand in the list before what was put in it. For {p.files,
    // p.files/a.jpg} the picture goes first and the folder is then empty. rmdir refuses a folder
    // that holds anything else, so files this import did not make keep their place, and lstat
    // makes a link go itself and not what it leads to.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        struct stat info {};
        if (::lstat(it->c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            ::rmdir(it->c_str());
        else
            ::unlink(it->c_str());
    }
}

// One row to add: the file it names and its title; for a copy still in a
// batch, the source and the copy's number there.
struct RowSource {
    // For a copy in the batch this is the source until the batch has been committed, then the path
    // of the copy. An empty path marks a row to be dropped because its copy failed.
    std::string path;
    std::string title;
    std::optional<std::size_t> copy = std::nullopt;
    // The number of the movie's picture in the same batch; empty when none was drawn or added.
    std::optional<std::size_t> thumbnail = std::nullopt;
};

// The field positions of a list type's keywords, looked up once.
class FieldWriter {
  public:
    // Without a map each position stays -1, and set() then leaves the rows as they are.
    FieldWriter(_VJPLNamedParameterMap *map, std::initializer_list<const char *> keywords) {
        for (const char *keyword : keywords) {
            LONG position = -1;
            if (map)
                check(map->getNamedItem(Bstr::fromUtf8(keyword), &position));
            m_positions.emplace_back(keyword, position);
        }
    }
    // A keyword the constructor was not given, or one with a negative position, is ignored without
    // an error. A new field therefore has to be added to the constructor's list as well as to the
    // calls.
    void set(IKWBFields *fields, std::string_view keyword, const std::string &value) const {
        for (const auto &[name, position] : m_positions) {
            if (name != keyword || position < 0)
                continue;
            ComPtr<IKWBField> field;
            check(fields->get_item(position, field.put()));
            if (field)
                check(field->put_value(Bstr::fromUtf8(value)));
        }
    }

  private:
    // The names are views of the strings passed in and must outlive the writer; the importers pass
    // string literals.
    std::vector<std::pair<std::string_view, LONG>> m_positions;
};

// Appends a copy of the template's row 0 to every chapter of the target and
// answers the new row of the "parameter" chapter with its index.
ComPtr<IPlayListRow> appendRow(CPlayListShellInterface &shell, IPlayListLibrary *library,
                               IPlayListBook *target, IPlayListBook *rowTemplate, LONG &index) {
    // An empty answer means that the row was not added or could not be fetched, which the
    // importers treat as a file without a row. A failed call, or a missing parameter chapter,
    // throws instead.
    ComPtr<_playListUtility> utility;
    check(kiv::com::createInstance(kivVJ::ProgIdplayListUtility, &utility));
    VARIANT_BOOL added = VARIANT_FALSE;
    check(utility->addRow(target, 0, rowTemplate, &added));
    if (added != VARIANT_TRUE)
        return {};
    LONG count = 0;
    check(utility->getRowCount(target, &count));
    // The new row is the last one: with 4 rows before, the count is now 5 and the index 4.
    index = count - 1;
    CPlayListTool tool(shell);
    ComPtr<IPlayListChapter> chapter =
        tool.getChapter(library, target, CPlayListTool::ParameterChapter);
    if (!chapter)
        throw ComError(E_POINTER);
    ComPtr<IPlayListRows> rows;
    check(chapter->get_rows(rows.put()));
    ComPtr<IPlayListRow> row;
    if (rows)
        check(rows->get_item(index, row.put()));
    return row;
}

// Throws when the record or its fields are missing, so the callers use the result without testing
// it.
ComPtr<IKWBFields> fieldsOf(IPlayListRow *row) {
    ComPtr<IDispatch> record;
    check(row->get_record(record.put()));
    auto kwbRecord = ask<IKWBRecord>(record.get());
    if (!kwbRecord)
        throw ComError(E_POINTER);
    ComPtr<IKWBFields> fields;
    check(kwbRecord->get_fields(fields.put()));
    if (!fields)
        throw ComError(E_POINTER);
    return fields;
}

// The real path of a type's folder below the data folder; "" when there is
// no creation parameter or no such folder.
std::string typeFolderOf(CPlayListShellInterface &shell, _VJPLCreationParameter *parameter) {
    if (!parameter)
        return {};
    // isInside and relativePathTo compare this folder with files whose links are resolved, so its
    // own links have to be resolved too.
    return realPath(
        shell.resolvePath(creationText(parameter, &_VJPLCreationParameter::get_FolderName), 2));
}

// Makes the import folder and tells whether this import made it.
bool makeImportFolder(const std::string &folder, bool &made) {
    std::error_code ec;
    // create_directories answers false for a folder that was there already, so whether it was made
    // and whether it is usable are two separate answers. A cancelled import removes the folder on
    // the strength of the first.
    made = fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

// The representation frame the new rows take from row 0 of the template, when
// it is a plain whole number (empty is frame 0); none for any other text,
// whose frame only the movie utility reads.
std::optional<LONG> templateFrame(CPlayListShellInterface &shell, IPlayListLibrary *library,
                                  IPlayListBook *rowTemplate, _VJPLNamedParameterMap *map) {
    // Tests results with FAILED and does not throw: whatever is missing on the way to the value
    // just means that no pictures are drawn ahead, and the import goes on.
    LONG position = -1;
    if (!map || !rowTemplate ||
        FAILED(map->getNamedItem(Bstr::fromUtf8("representationFrame"), &position)) || position < 0)
        return std::nullopt;
    ComPtr<IPlayListChapter> chapter =
        CPlayListTool(shell).getChapter(library, rowTemplate, CPlayListTool::ParameterChapter);
    ComPtr<IPlayListRows> rows;
    ComPtr<IPlayListRow> row;
    ComPtr<IDispatch> record;
    if (!chapter || FAILED(chapter->get_rows(rows.put())) || !rows ||
        FAILED(rows->get_item(0, row.put())) || !row || FAILED(row->get_record(record.put())))
        return std::nullopt;
    auto kwbRecord = ask<IKWBRecord>(record.get());
    ComPtr<IKWBFields> fields;
    ComPtr<IKWBField> field;
    Bstr value;
    if (!kwbRecord || FAILED(kwbRecord->get_fields(fields.put())) || !fields ||
        FAILED(fields->get_item(position, field.put())) || !field ||
        FAILED(field->get_value(value.put())))
        return std::nullopt;
    const std::string text = value.utf8();
    // Nine digits at most, since 999999999 still fits a LONG and ten digits may not. "12" gives
    // frame 12, while "-1" and "1.5" give none.
    if (text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return text.empty() ? 0 : LONG(std::stol(text));
}

// A private folder for pictures on their way into a batch, on a memory file
// system where there is one, so that the flush of each costs nothing.
std::string makeScratchFolder() {
    // The temporary folder is tried when no folder can be made in /dev/shm; an empty answer means
    // that neither worked.
    for (const std::string &base : {std::string("/dev/shm"), CPlayListTool::getTemporaryFolder()})
        if (std::string folder = PlayListTool::makeTemporaryFolder(base); !folder.empty())
            return folder;
    return {};
}

// The thumbnails of a link-movie import's copies, drawn before the rows are
// made. Left to the movie utility, each picture would be drawn and flushed on
// its own as its row is filled in, one commit of the file system's journal per
// movie. Drawn here, from the source, each goes into the copy batch right
// behind its movie, under the name the utility gives it ("<movie
// name>.Frame(<frame>).thumbnail.jpg"), so that it is flushed side by side with
// the copies, named (never over another file) once its movie has its name,
// and its folder flushed with theirs. The utility then finds it newer than
// the movie and leaves it be; a picture that could not be made here is drawn
// by the utility as before.
class ThumbnailDrafts {
  public:
    ThumbnailDrafts(std::optional<LONG> frame, LONG width, LONG height, OLE_COLOR background)
        : m_width(width), m_height(height), m_background(background) {
        // Without a frame or a positive size m_suffix stays empty, which turns drawing off: add()
        // then answers nothing for each movie.
        if (frame && width > 0 && height > 0) {
            m_frame = *frame;
            m_suffix = kivVJ::thumbnailSuffix(*frame);
        }
    }
    ~ThumbnailDrafts() {
        std::error_code ec;
        if (!m_scratch.empty())
            fs::remove_all(m_scratch, ec);
    }
    // A copy would share the scratch folder, and the first of the two to be destroyed would remove
    // it from under the other.
    ThumbnailDrafts(const ThumbnailDrafts &) = delete;
    ThumbnailDrafts &operator=(const ThumbnailDrafts &) = delete;

    // Adds the thumbnail of the movie `source` to `copies`, to be named
    // beside copy `movie` of it; its number there when it was added.
    std::optional<std::size_t> add(kiv::shell::CopyBatch &copies, std::size_t movie,
                                   const std::string &source, const std::string &folder) {
        // The draft has to be complete before it is added, because the batch reads its bytes in
        // add() and the file is unlinked right after.
        const std::string draft = draw(source);
        if (draft.empty())
            return std::nullopt;
        // The movie's final name is not known yet, so the name is worked out when it is asked for.
        // A movie that became "a.swf" with frame 3 gives "a.swf.Frame(3).thumbnail.jpg". Only the
        // first attempt has a name, as a numbered picture would no longer match its movie; a movie
        // left without a name gives its picture none. The batch is held by reference and has to
        // stay in place until then.
        const auto names = [&copies, movie, suffix = m_suffix](int attempt) {
            const std::string &moviePath = copies.path(movie);
            return attempt == 0 && !moviePath.empty() ? moviePath + suffix : std::string();
        };
        const bool added = bool(copies.add(draft, folder, names));
        // The batch holds the picture's bytes from here on.
        ::unlink(draft.c_str());
        if (!added)
            return std::nullopt;
        return copies.size() - 1;
    }

  private:
    // The picture of `source` in the scratch folder; "" when none was drawn.
    std::string draw(const std::string &source) {
        if (m_suffix.empty() || m_failed)
            return {};
        // Folder and parser are made for the first picture and kept for the next ones, so an
        // import that copies nothing makes neither.
        if (!m_parser) {
            m_scratch = makeScratchFolder();
            if (m_scratch.empty() ||
                FAILED(kiv::com::createInstance(kivSWF::ProgIdSWFParser, &m_parser)) || !m_parser) {
                // A setup that failed is not tried again for each further movie. A single movie
                // that does not load leaves this flag alone, and the next one is still drawn.
                m_failed = true;
                return {};
            }
        }
        VARIANT_BOOL loaded = VARIANT_FALSE;
        if (FAILED(m_parser->load(Bstr::fromUtf8(source), &loaded)) || !loaded)
            return {};
        // One name serves all drafts, since add() removes each before the next is drawn.
        const std::string draft = m_scratch + "/thumbnail.jpg";
        // Starts as a failure, so an export that reports success without setting a result is not
        // taken for a picture.
        ExportResult exported = exportResultFailure;
        if (FAILED(m_parser->export_(Bstr::fromUtf8(draft), exportTypeJpeg, m_frame, m_width,
                                     m_height, m_background, &exported)) ||
            exported != exportResultSuccess) {
            ::unlink(draft.c_str());
            return {};
        }
        return draft;
    }

    LONG m_frame = 0;
    LONG m_width;
    LONG m_height;
    OLE_COLOR m_background;
    std::string m_suffix; // "" when no thumbnail is drawn here
    std::string m_scratch;
    ComPtr<ISWFParser> m_parser;
    bool m_failed = false;
};

// The movie utility draws a thumbnail again unless it is newer than its
// movie; a picture copied in the same tick of the clock as its movie is made
// a nanosecond newer.
void makeNewerThan(const std::string &thumbnail, const std::string &movie) {
    struct stat movieInfo {};
    struct stat thumbnailInfo {};
    // With either file gone there is nothing to compare, and the picture is left as it is.
    if (::stat(movie.c_str(), &movieInfo) != 0 || ::lstat(thumbnail.c_str(), &thumbnailInfo) != 0)
        return;
    const timespec &was = movieInfo.st_mtim;
    const timespec &is = thumbnailInfo.st_mtim;
    if (is.tv_sec > was.tv_sec || (is.tv_sec == was.tv_sec && is.tv_nsec > was.tv_nsec))
        return;
    // The access time is left out and the modification time starts from the movie's.
    timespec times[2] = {{0, UTIME_OMIT}, was};
    // Nanoseconds must stay below 1000000000: a movie of 5 s and 999999999 ns gives its picture 6
    // s and 0 ns.
    if (++times[1].tv_nsec == 1000000000) {
        times[1].tv_nsec = 0;
        ++times[1].tv_sec;
    }
    ::utimensat(AT_FDCWD, thumbnail.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace

// ---------------------------------------------------------------------------

CPlayListFileImporter::CPlayListFileImporter(CPlayListShellInterface &shell,
                                             CPlayListImporterWindowsInterface &windows,
                                             const kiv::shell::Clock &clock)
    : m_shell(shell), m_windows(windows), m_clock(clock) {}

bool CPlayListFileImporter::importPlayList(IPlayListLibrary *library, IPlayListBook *target,
                                           IPlayListBook *rowTemplate,
                                           _VJPLNamedParameterMap *parameterMap,
                                           const QMimeData *drop) {
    log(1, "call");
    // A drop already carries the files, so no dialog is shown for it. Both ways end in
    // importFiles, which works on the enumerator made here and must be done with it on return.
    if (drop) {
        CFilePathFileDropEnumerator files(&m_shell);
        files.initialize(drop);
        return importFiles(library, target, rowTemplate, parameterMap, files);
    }
    std::vector<std::string> names;
    if (!m_windows.getOpenFileNames(fileDialogRequest(), names)) {
        log(1, "ファイル選択がキャンセルされた");
        log(1, "finish");
        return false;
    }
    CFilePathDialogEnumerator files;
    files.initialize(std::move(names));
    return importFiles(library, target, rowTemplate, parameterMap, files);
}

CPlayListFileImporter::ImportPlace CPlayListFileImporter::prepareImport(const char *rootKey,
                                                                        const char *copyKey,
                                                                        const char *typeName) {
    ImportPlace place;
    place.importFolder =
        importFolderName(m_shell.resolvePath(m_shell.getProfileString(rootKey), 2));
    // The answer is not needed: when the folder cannot be made, realPath finds nothing, and the
    // empty placeFolder is what the importers test before they place a file.
    makeImportFolder(place.importFolder, place.madeFolder);
    place.placeFolder = realPath(place.importFolder);
    place.copyAll = m_shell.getProfileBool(copyKey);
    // May be empty; typeFolder is then empty too, and the importers stop before they add any rows.
    place.parameter = m_shell.getCreationParameter(typeName);
    place.typeFolder = typeFolderOf(m_shell, place.parameter.get());
    return place;
}

std::string CPlayListFileImporter::importFolderName(const std::string &root) const {
    const kiv::shell::LocalDateTime t = kiv::shell::localDateTime(m_clock.now());
    char stamp[32];
    // Local time to the second, so 5 March 2024, 07:08:09 gives "20240305070809". Two imports
    // within one second get the same folder; the second then finds it in place, madeFolder is
    // false and a cancel does not remove it.
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return root + "/" + stamp;
}

// Writes nothing; the link movie importer has its own version, which writes to the shell's log.
void CPlayListFileImporter::log(int, const std::string &) {}

void CPlayListFileImporter::warn(const std::string &text) {
    m_shell.writeLog(3, "CPlayListImporter::importPlayList(): " + text);
}

// ---------------------------------------------------------------------------

void CPlayListLinkMovieImporter::log(int level, const std::string &text) {
    m_shell.writeLog(level, "CPlayListLinkMovieImporter::importPlayList(): " + text);
}

CPlayListImporterWindowsInterface::FileDialogRequest
CPlayListLinkMovieImporter::fileDialogRequest() const {
    // The filters only help the user choose. Dropped files never pass through them, so importFiles
    // tests the extensions again.
    return {"swf",
            {"素材ファイル (*.swf *.jpg *.jpeg *.flv)", "SWF (*.swf)",
             "JPEGイメージ (*.jpg *.jpeg)", "FLV (*.flv)"}};
}

// Works in four steps: measure all files, queue the copies and convert videos, give the copies
// their names, add the rows. A cancel, a name with "&" or a missing creation parameter answers
// false; files passed over one by one do not, and their reason goes to the log, except for an
// unknown extension.
bool CPlayListLinkMovieImporter::importFiles(IPlayListLibrary *library, IPlayListBook *target,
                                             IPlayListBook *rowTemplate,
                                             _VJPLNamedParameterMap *parameterMap,
                                             CFilePathEnumerator &files) {
    const ImportPlace place =
        prepareImport("LINKMOVIE_IMPORT_PATH", "LINKMOVIE_IMPORT_SAME_ROOT_IMPORT", "LinkMovie");
    const std::string &importFolder = place.importFolder;
    const std::string &placeFolder = place.placeFolder;
    const std::string &typeFolder = place.typeFolder;
    const ComPtr<_VJPLCreationParameter> &parameter = place.parameter;

    // Measure everything first, and refuse the whole import for one name
    // the player cannot pass on.
    std::vector<std::int64_t> sizes;
    std::int64_t total = 0;
    // Walks a clone, because the copy loop below still needs the enumerator at its first file.
    for (std::unique_ptr<CFilePathEnumerator> walk = files.clone(); !walk->isEnd(); walk->next()) {
        const std::string path = walk->getCurrentPath();
        const SourceName name = sourceName(path);
        // Tested for each file before any is copied, even for one whose extension would be passed
        // over later.
        if (name.base.find('&') != std::string::npos) {
            log(1, "ファイル中に利用不可の文字を発見");
            m_windows.showMessage("インポート元のファイルに記号'&'が含まれたファイル" + name.base +
                                  name.extension +
                                  "はインポートできません。\nファイル名を変更してからインポート"
                                  "してください。");
            log(1, "finish");
            return false;
        }
        // Each file gets an entry, 0 if need be, so that the index in the copy loop finds the size
        // of the same file.
        sizes.push_back(fileSize(path));
        total += sizes.back();
    }

    std::vector<std::int64_t> marks;
    PlayListTool::createProgressMarks(marks, total, ProgressBlock);
    std::unique_ptr<CProgressUI> progress =
        m_windows.createProgress(marks.size() > MostMarksWithoutDialog);
    if (!progress)
        progress = std::make_unique<CNullProgressDlg>();
    progress->holdOperation(m_shell);
    progress->setRange(0, int(marks.size()) - 1);
    progress->setPos(0);
    progress->setStep(1);

    // The movie utility that fills in the rows, made before the copies so
    // that their thumbnails are drawn with them only when it will use them.
    const std::string dataFolder = m_shell.getBaseFolder(2);
    const LONG thumbnailWidth = m_shell.getProfileInt("LINKMOVIE_THUMBNAIL_WIDTH");
    const LONG thumbnailHeight = m_shell.getProfileInt("LINKMOVIE_THUMBNAIL_HEIGHT");
    const OLE_COLOR thumbnailBackground = m_shell.getProfileColor("LINKMOVIE_THUMBNAIL_BG");
    ComPtr<_movieUtility> movieUtility;
    if (ComPtr<_kivVJPlayList> manager = parameter ? m_shell.getVJPlayList() : nullptr)
        check(manager->createMovieUtility(Bstr::fromUtf8(dataFolder), parameter.get(),
                                          thumbnailWidth, thumbnailHeight, thumbnailBackground,
                                          movieUtility.put()));
    // Without a utility there is no frame, so no picture is drawn ahead.
    ThumbnailDrafts thumbnails(
        movieUtility ? templateFrame(m_shell, library, rowTemplate, parameterMap) : std::nullopt,
        thumbnailWidth, thumbnailHeight, thumbnailBackground);

    std::vector<RowSource> rows;
    // Paths this import made itself, for removal after a cancel. Files used where they lie must
    // not be entered, or a cancel would delete the user's originals.
    std::vector<std::string> made;
    // The copies and their thumbnails: the disk writes each while the next
    // is made; they get their names, in order, when all are made.
    kiv::shell::CopyBatch copies(kiv::shell::FolderFlush::Caller);
    ComPtr<IFLVParser> flvParser;
    // Remembers the attempt, not its success: a parser that cannot be created is not asked for
    // again at each video.
    bool flvParserTried = false;
    std::int64_t running = 0;
    std::size_t nextMark = 0;
    // The cancel is looked at between files, so a file once begun is finished. The index counts
    // files that are passed over too, which keeps it in step with sizes.
    for (std::size_t i = 0; !files.isEnd() && !progress->isCancelled(); files.next(), ++i) {
        const std::string path = files.getCurrentPath();
        progress->setText("インポート中... " + path);
        const SourceName name = sourceName(path);
        bool advance = true;
        const bool accepted = name.lowerExtension == ".swf" || name.lowerExtension == ".jpg" ||
                              name.lowerExtension == ".jpeg" || name.lowerExtension == ".flv";
        std::string reason;
        // The tests run from cheap to costly, and their order decides which warning is written; a
        // file of another type is passed over without one.
        if (!accepted) {
            // passed over
        } else if (name.name.find('\\') != std::string::npos) {
            warn(path + " is passed over: its name holds \"\\\"");
        } else if (!(reason = unreadableReason(path)).empty()) {
            warn(path + " is passed over: it " + reason);
        } else if (placeFolder.empty()) {
            warn(path + " is passed over: the import folder " + importFolder + " cannot be made");
        } else if (name.lowerExtension == ".flv") {
            if (!flvParserTried) {
                flvParserTried = true;
                if (FAILED(kiv::com::createInstance(kivSWF::ProgIdFLVParser, &flvParser)))
                    flvParser.reset();
            }
            std::optional<std::string> swf;
            // The converter reads tags wherever it finds them and would make
            // an empty movie of any file; only an FLV video is converted.
            if (flvParser && isFlvVideo(path)) {
                // The copies before it take their names first.
                copies.commit();
                // Both "a.swf" and "a.flv" want to become "a.swf" in the import folder. Committing
                // first settles the copy's name, so the converted video has to look for a free
                // one. The converter writes to the temporary path it is handed, and the lambda's
                // answer tells whether that file is complete.
                swf =
                    placeNewFile(placeFolder, name.base, ".swf", [&](const std::string &temporary) {
                        // Both the call and the result it reports have to be good.
                        ExportResult result = exportResultFailure;
                        return SUCCEEDED(flvParser->export_(
                                   Bstr::fromUtf8(path).get(), Bstr::fromUtf8(temporary).get(),
                                   exportTypeSwf, 0, 0, resizeMethodFitMovie, 0, &result)) &&
                               result == exportResultSuccess;
                    });
            }
            if (swf) {
                // Has its final name already, so the row carries no copy number and the commit
                // below leaves it alone.
                rows.push_back({*swf, name.base});
                made.push_back(*swf);
            } else {
                warn(path + " is passed over: it is no FLV video that converts to SWF");
                // A video that does not convert leaves the progress where it is; files passed over
                // for other reasons still count.
                advance = false;
            }
        } else {
            const std::string real = realPath(path);
            // A file already below the type's folder can be named by a row as it is, so it is
            // neither copied nor given a picture here. The copyAll setting forces a copy all the
            // same.
            if (!place.copyAll && isInside(real, typeFolder)) {
                rows.push_back({real, name.base});
            } else if (copies.add(path, placeFolder,
                                  numberedPaths(placeFolder, name.base, name.extension))) {
                // Taken before the picture is added, which would make the movie the last but one
                // in the batch. The path stays the source's for now, so a failed copy can still be
                // reported under the name the user knows.
                const std::size_t movie = copies.size() - 1;
                rows.push_back(
                    {path, name.base, movie, thumbnails.add(copies, movie, path, placeFolder)});
            } else {
                warn(path + " is passed over: it cannot be copied to " + importFolder);
            }
        }
        if (!advance)
            continue;
        running += i < sizes.size() ? sizes[i] : 0;
        // One large file may pass several marks and takes a step for each: with marks at 8388608
        // and 16777216, a file of 20000000 bytes gives two steps.
        for (; nextMark < marks.size() && marks[nextMark] < running; ++nextMark)
            progress->stepIt();
    }
    // From here on nothing asks for a cancel any more; naming the copies and adding the rows run
    // to their end.
    progress.reset();

    // Files left over mean that the loop ended through a cancel. A cancel during the last file
    // comes too late: the list is at its end and the import is carried through.
    if (!files.isEnd()) {
        log(1, "ファイルのインポート中にユーザによる中断");
        // The files have to go before the folder, since rmdir takes only an empty one. A folder
        // that was there before this import is left in place.
        copies.abandon();
        removeMade(made);
        if (place.madeFolder)
            ::rmdir(importFolder.c_str());
        log(1, "finish");
        return false;
    }
    // Names the copies still waiting; their results and final paths can be read after this.
    copies.commit();
    for (RowSource &row : rows) {
        if (!row.copy)
            continue;
        // A failed copy costs its own row and no other. A failed picture does not cost the movie
        // its row.
        if (copies.result(*row.copy)) {
            row.path = copies.path(*row.copy);
            made.push_back(row.path);
            if (row.thumbnail && copies.result(*row.thumbnail)) {
                made.push_back(copies.path(*row.thumbnail));
                makeNewerThan(made.back(), row.path);
            }
        } else {
            warn(row.path + " is passed over: it cannot be copied to " + importFolder);
            row.path.clear();
        }
    }
    std::erase_if(rows, [](const RowSource &row) { return row.path.empty(); });
    // The batch was told to leave the flush of the folder to its caller. It is done once for all
    // names, before the rows refer to them, and is not needed when each file was used where it
    // lay.
    if (!made.empty())
        kiv::shell::syncFolder(placeFolder);

    FieldWriter fields(parameterMap, {"title", "movieName", "gatherX", "gatherY", "author", "genre",
                                      "creationDate", "path", "movieWidth", "movieHeight",
                                      "movieOffsetX", "movieOffsetY"});
    // Without the parameter there is no type folder that the rows' paths could be relative to.
    if (!parameter) {
        log(1, "生成パラメータの取得に失敗");
        log(1, "finish");
        return false;
    }
    ComPtr<_kivVJFileResource> fileResource = m_shell.getFileResource("LinkMovie");
    log(1, "終了-行追加");

    for (const RowSource &source : rows) {
        log(0, "タイトル=" + source.title);
        // With the type folder "/d/LinkMovie", the file "/d/LinkMovie/in/a.swf" becomes
        // "in/a.swf". A result that climbs out with ".." means that the import folder is set up
        // outside the type's folder, and such a file gets no row.
        std::optional<std::string> relative = kiv::shell::relativePathTo(typeFolder, source.path);
        if (!relative || relative->starts_with("../") || *relative == "..") {
            warn(source.path + " gets no row: it lies outside " + typeFolder);
            continue;
        }
        // "./a.swf" and "a.swf" name the same file; the row gets the short form.
        std::string rowPath = *relative;
        if (rowPath.starts_with("./"))
            rowPath.erase(0, 2);
        log(0, "パス(相対)=" + rowPath);
        LONG index = -1;
        ComPtr<IPlayListRow> row = appendRow(m_shell, library, target, rowTemplate, index);
        // One row that cannot be added does not end the import.
        if (!row)
            continue;
        check(row->put_tagName(Bstr::fromUtf8(source.title)));
        ComPtr<IKWBFields> rowFields = fieldsOf(row.get());
        fields.set(rowFields.get(), "title", source.title);
        fields.set(rowFields.get(), "movieName", rowPath);
        fields.set(rowFields.get(), "gatherX", "center");
        fields.set(rowFields.get(), "gatherY", "center");
        fields.set(rowFields.get(), "author", "User");
        fields.set(rowFields.get(), "genre", "User PlayList");
        // The new row is a copy of the template's, so fields that do not apply are emptied or they
        // would keep the template's values.
        for (const char *empty :
             {"creationDate", "path", "movieWidth", "movieHeight", "movieOffsetX", "movieOffsetY"})
            fields.set(rowFields.get(), empty, "");
        if (!movieUtility)
            throw ComError(E_POINTER);
        VARIANT_BOOL updated = VARIANT_FALSE;
        // Needs movieName in place, as the row is all it is given. A failed call ends the import
        // with an exception, while the flag it sets is not looked at.
        check(movieUtility->updateMovieResourceInfo(row.get(), &updated));
        if (fileResource) {
            VARIANT_BOOL counted = VARIANT_FALSE;
            // Is handed the index and not the path, so the row has to be filled in by now.
            check(fileResource->refRow(VARIANT_TRUE, library, target, index, &counted));
        }
    }
    log(1, "終了-行追加");
    log(1, "finish");
    return true;
}

// ---------------------------------------------------------------------------

CPlayListImporterWindowsInterface::FileDialogRequest
CPlayListOnAirContentsImporter::fileDialogRequest() const {
    // No default extension, as no single type stands out here. "All files" lets the user pick
    // anything, but importFiles still keeps to OnAirExtensions.
    return {"",
            {"コンテンツファイル (*.swf *.htm *.html *.gif *.jpg *.jpeg *.flv *.mov *.wmv *.avi)",
             "SWF (*.swf)", "ムービーファイル (*.flv *.mov *.wmv *.avi)",
             "HTMLファイル (*.htm *.html)", "画像ファイル (*.gif *jpg *.jpeg)",
             "全てのファイル (*.*)"}};
}

namespace {

// Compared with the lowered extension, so an entry has to be in lower case and start with its dot.
const char *const OnAirExtensions[] = {".swf",  ".htm", ".html", ".gif", ".jpg",
                                       ".jpeg", ".flv", ".mov",  ".wmv", ".avi"};

// A link to a folder answers false, which keeps copies from following links out of the source.
bool isDirectoryItself(const std::string &path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

} // namespace

// Places each file at once, with no batch, progress display or cancel. A web page takes its
// companion folder along, a file with a page builder gets a page made for it, and the rest are
// plain copies. The rows follow when all files are placed.
bool CPlayListOnAirContentsImporter::importFiles(IPlayListLibrary *library, IPlayListBook *target,
                                                 IPlayListBook *rowTemplate,
                                                 _VJPLNamedParameterMap *parameterMap,
                                                 CFilePathEnumerator &files) {
    const ImportPlace place = prepareImport("ON_AIR_CONTENTS_IMPORT_PATH",
                                            "ON_AIR_CONTENTS_RESOURCE_IMPORT", "OnAirContents");
    const std::string &importFolder = place.importFolder;
    const std::string &placeFolder = place.placeFolder;
    const std::string &typeFolder = place.typeFolder;
    const ComPtr<_VJPLCreationParameter> &parameter = place.parameter;
    const auto folderLog = [this](const std::string &text) { warn(text); };

    std::vector<RowSource> rows;
    // The folders whose new entries must reach the disk before rows name them.
    std::vector<std::string> placedFolders;
    for (; !files.isEnd(); files.next()) {
        const std::string path = files.getCurrentPath();
        const SourceName name = sourceName(path);
        if (std::find(std::begin(OnAirExtensions), std::end(OnAirExtensions),
                      name.lowerExtension) == std::end(OnAirExtensions))
            continue;
        if (name.name.find('\\') != std::string::npos) {
            warn(path + " is passed over: its name holds \"\\\"");
            continue;
        }
        if (const std::string reason = unreadableReason(path); !reason.empty()) {
            warn(path + " is passed over: it " + reason);
            continue;
        }
        const std::string real = realPath(path);
        // Comes before the test of the import folder, so files already below the type's folder get
        // their rows even when that folder cannot be made.
        if (!place.copyAll && isInside(real, typeFolder)) {
            rows.push_back({real, name.base});
            continue;
        }
        if (placeFolder.empty()) {
            warn(path + " is passed over: the import folder " + importFolder + " cannot be made");
            continue;
        }

        std::optional<std::string> placed;
        if (name.lowerExtension == ".htm" || name.lowerExtension == ".html") {
            // For "/in/page.html" this is "/in/page", and "/in/page.files" is looked for before
            // "/in/page_files". The first one found is taken and its ending kept, because the
            // links in the page are written with it.
            const std::string sourceStem = fs::path(path).parent_path().string() + "/" + name.base;
            std::string suffix;
            for (const char *each : {".files", "_files"})
                if (isDirectoryItself(sourceStem + each)) {
                    suffix = each;
                    break;
                }
            // A page without a folder can take any free number by itself.
            if (suffix.empty()) {
                placed = copyToNewFile(path, placeFolder, name.base, name.extension);
            } else {
                // The page and its folder take one number, so that the page
                // still finds its folder.
                for (int n = 0; n < MostNumbers && !placed; ++n) {
                    const std::string folder =
                        placeFolder + "/" + numberedName(name.base, n, suffix);
                    // Either name being taken rules the number out for both.
                    if (pathTaken(placeFolder + "/" + numberedName(name.base, n, name.extension)) ||
                        pathTaken(folder))
                        continue;
                    // The test above may be out of date by now; mkdir is what really claims the
                    // name. EEXIST therefore moves on to the next number, while any other error
                    // would come back with each number and ends the search.
                    if (::mkdir(folder.c_str(), 0777) != 0) {
                        if (errno == EEXIST)
                            continue;
                        break;
                    }
                    // The folder exists before copyFolder runs, which therefore does not list it
                    // as made. It is entered here, ahead of its contents, so that removeMade
                    // reaches it last.
                    std::vector<std::string> companion{folder};
                    // The folder is filled before the page is copied, so the page does not appear
                    // without it. Passing n makes the page take the number its folder has.
                    if (PlayListImporter::copyFolder(sourceStem + suffix, folder, folderLog,
                                                     &companion))
                        placed = copyToNewFile(path, placeFolder, name.base, name.extension, n);
                    if (!placed) {
                        removeMade(companion);
                        break;
                    }
                }
            }
        } else if (std::unique_ptr<CMoviePageBuilder> builder =
                       m_windows.createMoviePageBuilder(name.lowerExtension)) {
            // The page and its ".files" folder share a number here too. Both are claimed, the
            // folder by mkdir and the page by O_EXCL, before the builder is started.
            for (int n = 0; n < MostNumbers && !placed; ++n) {
                const std::string page = placeFolder + "/" + numberedName(name.base, n, ".html");
                const std::string folder = placeFolder + "/" + numberedName(name.base, n, ".files");
                if (pathTaken(page) || pathTaken(folder))
                    continue;
                if (::mkdir(folder.c_str(), 0777) != 0) {
                    if (errno == EEXIST)
                        continue;
                    break;
                }
                // Holds the page's name while the builder writes it.
                const int held =
                    ::open(page.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                // The folder just made is given back first, or each number that fails here would
                // leave an empty one behind.
                if (held < 0) {
                    ::rmdir(folder.c_str());
                    if (errno == EEXIST)
                        continue;
                    break;
                }
                ::close(held);
                bool built = false;
                // The builder writes straight to the final names, so both a failure and an
                // exception have to clear away page and folder. An exception is passed on and ends
                // the whole import before any row is added; a plain failure costs this file only.
                try {
                    built = builder->build(page, path);
                } catch (...) {
                    ::unlink(page.c_str());
                    std::error_code ec;
                    fs::remove_all(folder, ec);
                    throw;
                }
                if (built) {
                    placed = page;
                } else {
                    ::unlink(page.c_str());
                    std::error_code ec;
                    fs::remove_all(folder, ec);
                    // The name was free, so another number would not help the build.
                    break;
                }
            }
        } else {
            // Reached when the windows interface has no page builder for the extension.
            placed = copyToNewFile(path, placeFolder, name.base, name.extension);
        }
        if (placed) {
            rows.push_back({*placed, name.base});
            // The import folder is entered once however many files are placed; it stays out when
            // all rows name files used where they lie.
            if (placedFolders.empty())
                placedFolders.push_back(placeFolder);
        } else
            warn(path + " is passed over: it cannot be placed in " + importFolder);
    }

    for (const std::string &folder : placedFolders)
        kiv::shell::syncFolder(folder);

    FieldWriter fields(parameterMap, {"title", "filename", "author", "genre", "creationDate",
                                      "path", "thumbnailFile", "thumbnailFileFrame"});
    // No picture is drawn for these rows; each gets the same default file and frame from the
    // profile.
    const std::string thumbnailFile =
        m_shell.getProfileString("ON_AIR_CONTENTS_DEFAULT_THUMBNAIL_FILE");
    const std::string thumbnailFrame =
        m_shell.getProfileString("ON_AIR_CONTENTS_DEFAULT_THUMBNAIL_FILE_FRAME");
    if (!parameter)
        return false;
    for (const RowSource &source : rows) {
        std::optional<std::string> relative = kiv::shell::relativePathTo(typeFolder, source.path);
        if (!relative || relative->starts_with("../") || *relative == "..") {
            warn(source.path + " gets no row: it lies outside " + typeFolder);
            continue;
        }
        LONG index = -1;
        ComPtr<IPlayListRow> row = appendRow(m_shell, library, target, rowTemplate, index);
        if (!row)
            continue;
        check(row->put_tagName(Bstr::fromUtf8(source.title)));
        ComPtr<IKWBFields> rowFields = fieldsOf(row.get());
        fields.set(rowFields.get(), "title", source.title);
        fields.set(rowFields.get(), "filename", *relative);
        fields.set(rowFields.get(), "author", "User");
        fields.set(rowFields.get(), "genre", "User PlayList");
        fields.set(rowFields.get(), "creationDate", "");
        fields.set(rowFields.get(), "path", "");
        fields.set(rowFields.get(), "thumbnailFile", thumbnailFile);
        fields.set(rowFields.get(), "thumbnailFileFrame", thumbnailFrame);
    }
    // True even when no file led to a row; the log tells which were passed over.
    return true;
}

// ---------------------------------------------------------------------------

std::unique_ptr<CPlayListImporter>
createPlayListImporter(std::string_view typeName, CPlayListShellInterface &shell,
                       CPlayListImporterWindowsInterface &windows, const kiv::shell::Clock &clock) {
    // Type names are compared exactly, case included. The importer goes on using shell and windows
    // after this returns, so both must outlive it.
    if (typeName == "LinkMovie")
        return std::make_unique<CPlayListLinkMovieImporter>(shell, windows, clock);
    if (typeName == "OnAirContents")
        return std::make_unique<CPlayListOnAirContentsImporter>(shell, windows, clock);
    // Other types get an importer too, so the caller never receives a null pointer.
    return std::make_unique<CPlayListNullImporter>();
}

namespace PlayListImporter {

// Copies all or nothing: a failure removes what this call made and leaves `made` untouched. The
// target may exist already; it is then filled, not listed as made, and not removed on failure.
// Links and special files are left out with a message and do not count as failures.
bool copyFolder(const std::string &source, const std::string &target,
                const std::function<void(const std::string &)> &log,
                std::vector<std::string> *made) {
    if (source.empty() || target.empty() || !isDirectoryItself(source))
        return false;
    std::vector<std::string> mine;
    const auto fail = [&mine] {
        removeMade(mine);
        return false;
    };
    // The queue takes a folder before those inside it, so the parent of each new folder is already
    // there for mkdir.
    std::queue<fs::path> folders;
    folders.push(source);
    while (!folders.empty()) {
        const fs::path folder = folders.front();
        folders.pop();
        const fs::path relative = folder.lexically_relative(source);
        // With source "/in/p.files", the folder "/in/p.files/img" has the relative path "img" and
        // goes to target + "/img". The source itself gives ".", which stands for the target.
        const std::string counterpart =
            relative == "." ? target : (fs::path(target) / relative).string();
        if (!isDirectoryItself(counterpart)) {
            if (::mkdir(counterpart.c_str(), 0777) != 0)
                return fail();
            // Entered before the files that go into it, the order removeMade relies on.
            mine.push_back(counterpart);
        }
        std::error_code ec;
        const std::vector<std::string> names =
            kiv::shell::listFolder(folder.string(), kiv::shell::FolderEntries::All, &ec);
        // A folder that cannot be listed fails the copy, since a partial list would pass for a
        // complete one.
        if (ec)
            return fail();
        for (const std::string &entryName : names) {
            const std::string entry = (folder / entryName).string();
            struct stat info {};
            if (::lstat(entry.c_str(), &info) != 0)
                return fail();
            // Tested on the entry itself through lstat: a followed link could lead out of the
            // source or back into it without end.
            if (S_ISLNK(info.st_mode)) {
                if (log)
                    log(entry + " is a symbolic link and is not copied");
            } else if (S_ISDIR(info.st_mode)) {
                folders.push(entry);
            } else if (S_ISREG(info.st_mode)) {
                const std::string copy = counterpart + "/" + entryName;
                if (!kiv::shell::copyFileDurably(entry, copy))
                    return fail();
                // Entered only after the copy succeeded, so a failure does not remove a file this
                // call did not make.
                mine.push_back(copy);
            } else if (log) {
                log(entry + " is not a regular file and is not copied");
            }
        }
        kiv::shell::syncFolder(counterpart);
    }
    // Added behind the caller's own entries, so a removal in reverse order takes these first.
    if (made)
        made->insert(made->end(), mine.begin(), mine.end());
    return true;
}

} // namespace PlayListImporter
