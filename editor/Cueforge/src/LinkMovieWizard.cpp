/*
 * Checks what the user entered in the link-movie wizard, proposes names, and carries out the file
 * work at its end. The page checks return the failure to show, or nothing when the page passes.
 * The joined paths in results and copyPlan come from the same joinPath, so the copies and the
 * saved list agree on where things lie. finish has to run before buildAndSave, because the new
 * document is filled from the storage folder that finish creates and fills.
 */
#include "LinkMovieWizard.h"

#include "ComSupport.h"
#include "CommandRegistry.h"
#include "CueforgeWindow.h"
#include "DocumentTemplate.h"
#include "MainFrame.h"
#include "Paths.h"
#include "PlayList.h"
#include "PlayListDocument.h"

#include "kivshell/atomicfile.h"
#include "kivshell/clock.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace cueforge::wizard {

namespace {

namespace fs = std::filesystem;

// Used both to find the scheme for reading titles and to create the new document, so both refer to
// the same template type.
constexpr const char *LinkMovieType = "LinkMovie";
constexpr const char *TitlePrefix = "リンクムービー";

bool isFolder(const std::string &path) {
    // The error_code overloads here and in exists make a path that cannot be examined count as
    // absent instead of throwing.
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

bool exists(const std::string &path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

// The title a list stores: the value beside the first "title" key.
std::optional<std::string> storedTitle(ITrove *trove, IKWBSchema *schema, const std::string &path) {
    ComPtr<IKWBConnection> connection;
    ComPtr<IKWBRecordSet> set;
    VARIANT_BOOL loaded = VARIANT_FALSE, opened = VARIANT_FALSE;
    // The steps depend on each other and stop at the first failure. loadFile and openConnection
    // report twice, through the result code and through a flag, and both must be good.
    if (FAILED(trove->createConnection(connection.put())) || !connection ||
        FAILED(connection->loadFile(bstr(path), &loaded)) || !isTrue(loaded) ||
        FAILED(trove->createRecordSet(set.put())) || !set ||
        FAILED(set->openConnection(schema, connection.get(), &opened)) || !isTrue(opened))
        return std::nullopt;
    for (LONG i = 0, count = recordCount(set.get()); i < count; ++i) {
        // Value 0 of a record is its key and value 1 its content. A list without a "title" key
        // gives nothing, which differs from a stored title that is empty.
        ComPtr<IKWBRecord> record = recordAt(set.get(), i);
        if (valueAt(record.get(), 0) == "title")
            return valueAt(record.get(), 1);
    }
    return std::nullopt;
}

std::string reason(int error) {
    return std::strerror(error);
}

// Copies through a temporary file beside the target, so that a failed copy
// never leaves half a file under the target's name. The errno of the
// failure, 0 on success.
int copyFile(const std::string &source, const std::string &target) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    kiv::shell::AtomicFile out(target);
    int error = 0;
    if (!out.open()) {
        error = out.error();
    } else {
        std::array<char, 1 << 16> buffer;
        for (;;) {
            // A read may deliver less than the buffer holds, so only the got bytes are written. An
            // interrupted read is repeated, and 0 means the end of the file.
            const ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = errno;
                break;
            }
            if (got == 0)
                break;
            if (!out.write(std::string_view(buffer.data(), std::size_t(got)))) {
                error = out.error();
                break;
            }
        }
        // Only a source read and written to its end is committed; any earlier error leaves the
        // target name as it was.
        if (error == 0 && !out.commit())
            error = out.error();
    }
    ::close(in);
    // The errno was saved in error at the moment of failure, so closing the source cannot
    // overwrite it.
    return error;
}

} // namespace

std::optional<PageFailure> checkFileSettings(const FileSettings &s) {
    // The empty boxes are ruled out before any path is built, because joinPath turns an empty
    // folder and "a" into "/a", which would test the root folder.
    if (s.parentFolder.empty())
        return PageFailure{"保存位置が指定されていません。", "TextParentFolder"};
    if (s.title.empty())
        return PageFailure{"タイトルが指定されていません。", "TextTitle"};
    if (s.playListFileName.empty())
        return PageFailure{"ファイル名が指定されていません。", "TextPlayListFilename"};
    if (s.folder.empty())
        return PageFailure{"格納フォルダが指定されていません。", "TextFolder"};
    if (!isFolder(s.parentFolder))
        return PageFailure{"保存フォルダが存在しません。", "TextParentFolder"};
    if (exists(joinPath(s.parentFolder, s.playListFileName)))
        return PageFailure{"既存のファイルが指定されています。", "TextPlayListFilename"};
    // The folder on disk must agree with the user's choice: a new folder must not exist yet, and
    // an existing one must be there.
    const bool storageExists = isFolder(joinPath(s.parentFolder, s.folder));
    if (storageExists && !s.folderExists)
        return PageFailure{"既存の格納フォルダが指定されています。", "TextFolder"};
    if (!storageExists && s.folderExists)
        return PageFailure{"存在しないフォルダです。", "TextFolder"};
    // Left until last because it opens the lists in the folder one by one. No single box is named
    // for the focus.
    if (titleInUse(s.parentFolder, s.title))
        return PageFailure{"同名のタイトルが存在しています。", ""};
    return std::nullopt;
}

bool titleInUse(const std::string &parentFolder, const std::string &title) {
    ComPtr<ITrove> trove = PlayList::getDatabase();
    const std::string schemePath = PlayList::getDocumentTemplate().getScheme(LinkMovieType, 1);
    ComPtr<IKWBSchema> schema =
        schemePath.empty() ? nullptr : loadSchema(trove.get(), fileEdge(schemePath));
    // Without a scheme no list can be read, so no title counts as taken.
    if (!schema)
        return false;
    for (const std::string &name :
         kiv::shell::listFolder(parentFolder, kiv::shell::FolderEntries::Files)) {
        const std::string_view extension = kiv::shell::extension(name);
        if (extension != ".xml" && extension != ".lm")
            continue;
        const std::optional<std::string> stored =
            storedTitle(trove.get(), schema.get(), joinPath(parentFolder, name));
        // The comparison is exact, letter case included; an unreadable list or one without a title
        // does not match.
        if (stored && *stored == title)
            return true;
    }
    return false;
}

std::optional<PageFailure> checkSourceFiles(const std::vector<ImportEntry> &entries) {
    std::optional<PageFailure> failure;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string &name = entries[i].name;
        // The loop does not stop at a failure, so a later one replaces an earlier one. Positions
        // are shown from 1: an empty name at index 2 is reported as number 3. An empty list
        // passes.
        if (name.empty())
            failure = PageFailure{" " + std::to_string(i + 1) + "番目のファイル名は無効です。", ""};
        else if (name.find('&') != std::string::npos)
            failure = PageFailure{"ファイル名" + name +
                                      " に記号'&'が使われています。インポートするにはをファイル名"
                                      "から記号'&'を削除してから追加してください。",
                                  ""};
    }
    return failure;
}

std::optional<PageFailure> checkDefaultParameters(const std::string &author,
                                                  const std::string &genre) {
    if (author.empty())
        return PageFailure{"作成者名が入力されていません", "TextAuthor"};
    if (genre.empty())
        return PageFailure{"ジャンルが入力されていません", "TextGenre"};
    return std::nullopt;
}

std::string sanitizeTitle(std::string_view title) {
    std::string result(title);
    // Replaces byte for byte, so "a:b?" becomes "a b " with its length unchanged. The listed
    // characters are ASCII, so the bytes of multi-byte UTF-8 characters do not match.
    for (char &c : result)
        if (std::string_view("\\/:*?<>|").find(c) != std::string_view::npos)
            c = ' ';
    return result;
}

std::string proposedFileName(std::string_view title) {
    return sanitizeTitle(title) + ".lm";
}

std::string defaultTitle(const kiv::shell::Clock &clock) {
    const kiv::shell::LocalDateTime t = kiv::shell::localDateTime(clock.now());
    char time[16];
    // The remainders keep each field to two digits, so the text fits the buffer. Only the time is
    // padded: 5 March 2024, 09:07:02 gives "202435" and then "090702".
    std::snprintf(time, sizeof time, "%02d%02d%02d", t.hour % 100, t.minute % 100, t.second % 100);
    return TitlePrefix + std::to_string(t.year) + std::to_string(t.month) + std::to_string(t.day) +
           time;
}

std::string defaultParentFolder() {
    MainFrame &frame = PlayList::getMainFrame();
    return fileEdge(
        frame.getAbstPath(frame.profileValue(frame.PropertyInfo(), "PLAYLISTWIZARD_LINKMOVIE_PATH"),
                          MainFrame::DataFolder));
}

// Options number a three by three grid row by row: option 5 has x = 2 and y = 1, and optionOf
// gives back 2 + 3 * 1 = 5.
int gatherXOf(int option) {
    return option % 3;
}

int gatherYOf(int option) {
    return option / 3;
}

int optionOf(int gatherX, int gatherY) {
    return gatherX + 3 * gatherY;
}

std::string gatherText(int option) {
    // The order must follow the same numbering: index 5 is right across and middle down. Any
    // option outside 0 to 8 gives "".
    static constexpr std::array<const char *, 9> texts{
        "左上揃え", "横：中揃え　縦：上揃え", "右上揃え", "横：左揃え　縦：中揃え",
        "中央揃え", "横：右揃え　縦：中揃え", "左下揃え", "横：中揃え　縦：下揃え",
        "右下揃え"};
    return option >= 0 && option < 9 ? texts[std::size_t(option)] : "";
}

std::string namingText(int namingMethod) {
    // Any value other than 1 gives the text for names with their extension.
    return namingMethod == 1 ? "拡張子を含まないファイル名" : "拡張子を含んだファイル名";
}

std::string joinPath(const std::string &folder, const std::string &name) {
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        return folder + name;
    return folder + "/" + name;
}

WizardResults results(const FileSettings &settings, const std::string &author,
                      const std::string &genre, int gatherX, int gatherY, int namingMethod) {
    WizardResults r;
    // Distinguishes a completed run from a default WizardResults, where Finished is false. The
    // settings are not checked again here.
    r.Finished = true;
    r.Folder = joinPath(settings.parentFolder, settings.folder);
    r.saveFileName = joinPath(settings.parentFolder, settings.playListFileName);
    r.Title = settings.title;
    r.Author = author;
    r.Genre = genre;
    r.gatherX = gatherX;
    r.gatherY = gatherY;
    r.namingMethod = namingMethod;
    return r;
}

std::vector<CopyStep> copyPlan(const std::vector<ImportEntry> &entries,
                               const std::string &storageFolder) {
    std::vector<CopyStep> plan;
    for (const ImportEntry &entry : entries) {
        CopyStep step{joinPath(entry.folder, entry.name), joinPath(storageFolder, entry.name)};
        // Compares the paths as text, which keeps a file from being copied onto itself. An entry
        // "a.avi" from "/d/m" with the storage folder "/d/m/" gives "/d/m/a.avi" twice and is left
        // out.
        if (step.source != step.target)
            plan.push_back(std::move(step));
    }
    return plan;
}

std::optional<std::string> finish(const std::string &storageFolder, bool folderExists,
                                  const std::vector<CopyStep> &plan) {
    // EEXIST is accepted, so a second try after a failed copy can go on with the folder the first
    // one made. The process umask narrows the mode 0777.
    if (!folderExists && ::mkdir(storageFolder.c_str(), 0777) != 0 && errno != EEXIST)
        return "格納フォルダ " + storageFolder + " を作成できませんでした。\n" + reason(errno);
    // copyFile returns 0 on success, so the condition holds only for a failure, and its errno
    // supplies the reason in the message.
    for (const CopyStep &step : plan)
        if (const int error = copyFile(step.source, step.target))
            return "ファイル " + step.source + " を " + step.target +
                   " にコピーできませんでした。\n" + reason(error);
    return std::nullopt;
}

bool buildAndSave(ICueforgeWindow &frm, const WizardResults &r) {
    frm.show();
    frm.newPlayList(LinkMovieType);
    // The empty LinkMovie document has to be in the window before this fills it. On failure the
    // window stays open and nothing is saved.
    if (!frm.buildMovieLink(r.Folder, r.Title, r.Author, r.Genre, r.gatherX, r.gatherY,
                            r.namingMethod))
        return false;
    PlayListDocument *document = frm.getDocument();
    if (!document)
        return false;
    // Must come before the save command, which reads its path from LastUsedFile; with an empty
    // name it would open the save dialog instead of writing to the wizard's file.
    document->setLastUsedFile(r.saveFileName);
    return Commands::execute("CueCmdFileSave", &frm);
}

} // namespace cueforge::wizard
