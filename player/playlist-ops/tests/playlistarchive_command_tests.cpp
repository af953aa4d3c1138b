// The playlistarchive program run the way its users run it, over a data
// folder that firstrun built: archives written, read back by another parser,
// and restored, each command a process of its own.
#include "kivtest/files.h"
#include "kivtest/process.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using kiv::test::ScopedEnv;
using kiv::test::TempFolder;

const std::string Bin = KIV_TEST_BIN_DIR;
const std::string Success = "マイリストのアーカイブに成功しました。";

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::vector<std::string> sortedLines(const std::string &text) {
    std::vector<std::string> lines = kiv::test::linesOf(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string complaints(const std::string &err) {
    std::istringstream lines(err);
    std::string result;
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("log "))
            result += line + "\n";
    return result;
}

// The entries of a stored LHA level-2 archive, read without the archiver:
// path ("/" separators, folders ending in "/") -> data.
bool readArchive(const std::string &bytes, std::map<std::string, std::string> &entries) {
    auto u16 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1]))
                                                            << 8;
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::size_t at = 0;
    while (at + 26 <= bytes.size() && bytes[at] != 0) {
        const std::uint32_t headerSize = u16(at);
        const std::string method = bytes.substr(at + 2, 5);
        const std::uint32_t packed = u32(at + 7);
        if (bytes[at + 20] != 2 || (method != "-lh0-" && method != "-lhd-") ||
            at + headerSize + packed > bytes.size())
            return false;
        std::string name, folder;
        for (std::size_t ext = at + 24; ext + 2 <= at + headerSize;) {
            const std::uint32_t size = u16(ext);
            if (size == 0)
                break;
            if (size < 3 || ext + size > at + headerSize)
                return false;
            const std::string body = bytes.substr(ext + 3, size - 3);
            if (bytes[ext + 2] == 1)
                name = body;
            else if (bytes[ext + 2] == 2)
                folder = body;
            ext += size;
        }
        for (char &c : folder)
            if (c == char(0xFF))
                c = '/';
        entries[folder + name] = bytes.substr(at + headerSize, packed);
        at += headerSize + packed;
    }
    return at < bytes.size() && bytes[at] == 0;
}

class PlayListArchiveCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string out;
        ASSERT_EQ(kiv::test::runProgram({Bin + "/firstrun"}, &out), 0) << out;
        ASSERT_TRUE(fs::is_directory(data()));
        // The first library build draws the thumbnails; later ones find them.
        books();
    }

    fs::path data() const { return m_home.path() / "KIV/Lumora"; }
    fs::path work() const { return m_work.path(); }

    // The program over the data folder, or over `folder` when one is given.
    Outcome run(std::vector<std::string> arguments, const fs::path &folder = {}) {
        arguments.insert(arguments.begin(), {Bin + "/playlistarchive", "--data",
                                             (folder.empty() ? data() : folder).string()});
        Outcome outcome;
        const fs::path errFile = m_err.path() / "stderr.txt";
        outcome.status = kiv::test::runProgram(arguments, &outcome.out, {}, errFile.string());
        outcome.err = kiv::test::readFile(errFile);
        return outcome;
    }
    std::string books() {
        Outcome outcome = run({"books"});
        EXPECT_EQ(outcome.status, 0) << complaints(outcome.err);
        return outcome.out;
    }
    // Every file below the data folder (or `folder`) with its bytes.
    std::map<std::string, std::string> snapshot(const fs::path &folder = {}) const {
        const fs::path root = folder.empty() ? data() : folder;
        std::map<std::string, std::string> files;
        for (const auto &entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), root).string()] =
                    kiv::test::readFile(entry.path());
        return files;
    }
    std::vector<std::string> qelFolders() const {
        std::vector<std::string> names;
        for (const std::string &name : m_temporary.entries())
            if (name.starts_with("Qel"))
                names.push_back(name);
        return names;
    }
    // The three sample books of two types in one archive.
    fs::path archiveSamples(const std::string &name = "out.qar") {
        const fs::path out = work() / name;
        Outcome outcome = run({"archive", out.string(), "album:PlayList:Closing",
                               "mylist:PlayList:Favourites", "album:LinkMovie:Shapes"});
        EXPECT_EQ(outcome.status, 0) << complaints(outcome.err);
        EXPECT_EQ(outcome.out, Success + "\n");
        return out;
    }
    // The shipped profile with these elements added.
    void setProfile(const std::string &elements) {
        const fs::path profile = data() / "Settings/Profiles/Default.xml";
        if (m_profile.empty())
            m_profile = kiv::test::readFile(profile);
        std::string text = m_profile;
        const std::size_t end = text.rfind("</Profile>");
        ASSERT_NE(end, std::string::npos);
        text.insert(end, elements);
        kiv::test::writeFile(profile, text);
    }

  private:
    std::string m_profile;
    TempFolder m_home;
    TempFolder m_err;
    TempFolder m_work;
    TempFolder m_temporary;
    ScopedEnv m_dataHome{"XDG_DATA_HOME", m_home.path().c_str()};
    ScopedEnv m_tmpdir{"TMPDIR", m_temporary.path().c_str()};
};

TEST_F(PlayListArchiveCommand, ArchivesReadBackWithTheirResources) {
    const auto before = snapshot();
    const fs::path out = archiveSamples();
    EXPECT_EQ(snapshot(), before) << "operation 0 changes nothing";
    EXPECT_TRUE(qelFolders().empty());

    std::map<std::string, std::string> entries;
    ASSERT_TRUE(readArchive(kiv::test::readFile(out), entries));
    for (const char *name :
         {"ArchiveList.xml", "linkmovie/playlist0002.xml", "playlist/playlist0000.xml",
          "mylist/playlist/playlist0001.xml", "merge0001.files/", "merge0002.files/"})
        EXPECT_TRUE(entries.contains(name)) << name;
    // LinkMovie's files sit in the first merge folder, PlayList's in the
    // second, each byte for byte.
    int linkMovieFiles = 0, playListFiles = 0;
    for (const auto &[path, bytes] : entries) {
        if (path.ends_with("/"))
            continue;
        const std::string name = fs::path(path).filename().string();
        if (path.starts_with("merge0001.files/")) {
            ++linkMovieFiles;
            EXPECT_EQ(bytes, kiv::test::readFile(data() / "LinkMovies/shapes" / name)) << path;
        } else if (path.starts_with("merge0002.files/")) {
            ++playListFiles;
            EXPECT_EQ(bytes, kiv::test::readFile(data() / "Movies/clips" / name)) << path;
        }
    }
    EXPECT_GT(linkMovieFiles, 0);
    EXPECT_GT(playListFiles, 0);
    const std::string list = entries["ArchiveList.xml"];
    EXPECT_NE(list.find("mylist\\playlist\\playlist0001.xml"), std::string::npos) << list;

    if (fs::exists("/usr/bin/lha")) {
        std::string said;
        EXPECT_EQ(kiv::test::runProgram({"/usr/bin/lha", "t", out.string()}, &said), 0) << said;
    }
}

TEST_F(PlayListArchiveCommand, RestoresByMethod) {
    const fs::path out = archiveSamples();
    const auto before = snapshot();

    // Every title is taken: refused with the positions, nothing changed.
    Outcome refused = run({"restore", out.string()});
    EXPECT_EQ(refused.status, 1) << complaints(refused.err);
    EXPECT_EQ(refused.out, "2\trmImport\tLinkMovie\talbum\tShapes\t\n"
                           "2\trmImport\tPlayList\talbum\tClosing\t\n"
                           "2\trmImport\tPlayList\tmylist\tFavourites\t\n"
                           "既存の素材との整合性に問題があります。\n位置=[1,2,3]\n");
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(qelFolders().empty());

    Outcome renamed = run({"restore", "--method", "newtitle", out.string()});
    EXPECT_EQ(renamed.status, 0) << complaints(renamed.err);
    EXPECT_NE(renamed.out.find("マイリストの復元に成功しました。"), std::string::npos)
        << renamed.out;
    const std::string after = books();
    for (const char *line :
         {"LinkMovie\talbum\tShapes(1)\t3\n", "PlayList\talbum\tClosing(1)\t1\n",
          "PlayList\tmylist\tFavourites(1)\t2\n", "LinkMovie\talbum\tShapes\t3\n",
          "PlayList\talbum\tClosing\t1\n", "PlayList\tmylist\tFavourites\t2\n"})
        EXPECT_NE(after.find(line), std::string::npos) << line << after;
    EXPECT_TRUE(qelFolders().empty());

    // Overwriting keeps each title once.
    Outcome overwritten =
        run({"restore", "--method", "overwrite", "--only", "album:PlayList:Closing", "--only",
             "mylist:PlayList:Favourites", out.string()});
    EXPECT_EQ(overwritten.status, 0) << overwritten.out << complaints(overwritten.err);
    EXPECT_EQ(sortedLines(books()), sortedLines(after));

    Outcome usage = run({"restore", "--only", "album:Nothing:X", out.string()});
    EXPECT_EQ(usage.status, 2);

    // A book that is not there is refused, not a usage error, and nothing
    // is touched.
    const auto kept = snapshot();
    const fs::path none = work() / "none.qar";
    const std::vector<std::pair<std::vector<std::string>, std::string>> missing = {
        {{"restore", "--only", "album:PlayList:Nowhere", out.string()},
         "no such book in the archive: album:PlayList:Nowhere"},
        {{"restore", "--only", "album:PlayList:Closing", "--only", "album:PlayList:Favourites",
          out.string()},
         "no such book in the archive: album:PlayList:Favourites"},
        {{"archive", none.string(), "album:PlayList:Closing", "mylist:PlayList:Nowhere"},
         "no such book: mylist:PlayList:Nowhere"},
    };
    for (const auto &[arguments, why] : missing) {
        Outcome refused = run(arguments);
        EXPECT_EQ(refused.status, 1) << arguments[0] << complaints(refused.err);
        const std::vector<std::string> lines = kiv::test::linesOf(complaints(refused.err));
        EXPECT_EQ(lines, std::vector<std::string>{why}) << arguments[0];
        EXPECT_EQ(snapshot(), kept) << arguments[0];
    }
    EXPECT_FALSE(fs::exists(none));
    EXPECT_TRUE(qelFolders().empty());
}

// Files whose names differ only in case are two files: an album naming both
// is archived, and restored with each row keeping its own.
TEST_F(PlayListArchiveCommand, NamesDifferingOnlyInCaseKeepTheirOwnFiles) {
    kiv::test::writeFile(data() / "Movies/case/Clip.swf", "upper");
    kiv::test::writeFile(data() / "Movies/case/clip.swf", "lower");
    std::string rows;
    for (const char *path : {"case/Clip.swf", "case/clip.swf", "case/CLIP.SWF"})
        rows += std::string("<row><param><key>title</key><value>r</value></param><param><key>"
                            "filename</key><value>") +
                path + "</value></param></row>";
    kiv::test::writeFile(data() / "Movies/cases.fpl",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
                         "<attribute><key>type</key><value>PlayList</value></attribute>"
                         "<attribute><key>title</key><value>Cases</value></attribute>"
                         "</attributes><rows>" +
                             rows + "</rows></playListBook>\n");
    const fs::path out = work() / "cases.qar";
    Outcome archived = run({"archive", out.string(), "album:PlayList:Cases"});
    ASSERT_EQ(archived.status, 0) << archived.out << complaints(archived.err);
    std::map<std::string, std::string> entries;
    ASSERT_TRUE(readArchive(kiv::test::readFile(out), entries));
    std::map<std::string, std::string> merged;
    for (const auto &[path, bytes] : entries)
        if (path.starts_with("merge0001.files/") && !path.ends_with("/"))
            merged[path.substr(16)] = bytes;
    EXPECT_EQ(merged, (std::map<std::string, std::string>{{"Clip.swf", "upper"},
                                                          {"clip(1).swf", "lower"}}));

    Outcome restored = run({"restore", "--method", "newtitle", out.string()});
    ASSERT_EQ(restored.status, 0) << restored.out << complaints(restored.err);
    // What the rows of the album of this title hold, row by row.
    auto rowContents = [&](const std::string &title) {
        std::vector<std::string> contents;
        for (const auto &entry : fs::directory_iterator(data() / "Movies")) {
            if (!entry.is_regular_file())
                continue;
            const std::string text = kiv::test::readFile(entry.path());
            if (text.find("<value>" + title + "</value>") == std::string::npos)
                continue;
            const std::string key = "<key>filename</key><value>";
            for (std::size_t at = text.find(key); at != std::string::npos;
                 at = text.find(key, at + 1)) {
                const std::size_t begin = at + key.size();
                contents.push_back(kiv::test::readFile(
                    data() / "Movies" / text.substr(begin, text.find("</value>", begin) - begin)));
            }
        }
        return contents;
    };
    EXPECT_EQ(rowContents("Cases(1)"), (std::vector<std::string>{"upper", "lower", "upper"}));

    // An archive another writer made, whose merge folder holds both files.
    auto escaped = [](std::string text) {
        for (std::size_t at = 0; (at = text.find_first_of("<>", at)) != std::string::npos;)
            text.replace(at, 1, text[at] == '<' ? "&lt;" : "&gt;");
        return text;
    };
    const fs::path hand = work() / "hand";
    kiv::test::writeFile(
        hand / "ArchiveList.xml",
        "<ArchiveList><ARCHIVE><ARCHIVE_PLAYLISTS>" +
            escaped(
                "<PlayLists><PlayList><ACHIVE_PLAYLIST_TYPE>PlayList</ACHIVE_PLAYLIST_TYPE>"
                "<ACHIVE_PLAYLIST_PATH>playlist\\playlist0000.xml</ACHIVE_PLAYLIST_PATH>"
                "<ARCHIVE_PLAYLIST_TITLE>Hand</ARCHIVE_PLAYLIST_TITLE></PlayList></PlayLists>") +
            "</ARCHIVE_PLAYLISTS><ARCHIVE_MERGES>" +
            escaped("<Merges><Merge><ACHIVE_MERGE_TYPE>PlayList</ACHIVE_MERGE_TYPE>"
                    "<ACHIVE_MERGE_PATH>merge0001.files</ACHIVE_MERGE_PATH></Merge></Merges>") +
            "</ARCHIVE_MERGES></ARCHIVE></ArchiveList>");
    std::string handRows;
    for (const char *path : {"Clip.swf", "clip.swf"})
        handRows += std::string("<row><param><key>title</key><value>r</value></param><param>"
                                "<key>filename</key><value>") +
                    path + "</value></param></row>";
    kiv::test::writeFile(hand / "playlist/playlist0000.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
                         "<attribute><key>type</key><value>PlayList</value></attribute>"
                         "<attribute><key>title</key><value>Hand</value></attribute>"
                         "</attributes><rows>" +
                             handRows + "</rows></playListBook>\n");
    kiv::test::writeFile(hand / "merge0001.files/Clip.swf", "upper of hand");
    kiv::test::writeFile(hand / "merge0001.files/clip.swf", "lower of hand");
    const fs::path handArchive = work() / "hand.qar";
    std::string said;
    ASSERT_EQ(
        kiv::test::runProgram({Bin + "/kivarc", "c", handArchive.string(), hand.string()}, &said),
        0)
        << said;
    Outcome handRestored = run({"restore", handArchive.string()});
    ASSERT_EQ(handRestored.status, 0) << handRestored.out << complaints(handRestored.err);
    EXPECT_EQ(rowContents("Hand"), (std::vector<std::string>{"upper of hand", "lower of hand"}));
}

// A resource file that cannot be copied into the archive's merge folder (a
// full disk) fails the archive, and the reason names the file.
TEST_F(PlayListArchiveCommand, AResourceThatCannotBeCopiedIsNamed) {
    std::string said;
    if (!fs::exists("/usr/bin/unshare") ||
        kiv::test::runProgram({"/usr/bin/unshare", "-Urm", "/bin/true"}, &said) != 0)
        GTEST_SKIP() << "no mount name space here (unshare -Urm fails) for a small tmpfs";
    const fs::path big = data() / "Movies/big/big.swf";
    kiv::test::writeFile(big, std::string(256 << 10, 'x'));
    kiv::test::writeFile(data() / "Movies/big.fpl",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
                         "<attribute><key>type</key><value>PlayList</value></attribute>"
                         "<attribute><key>title</key><value>Big</value></attribute></attributes>"
                         "<rows><row><param><key>title</key><value>r</value></param><param>"
                         "<key>filename</key><value>big/big.swf</value></param></row></rows>"
                         "</playListBook>\n");
    // The merge folders go below the temporary folder: a small disk there.
    const fs::path archive = work() / "big.qar";
    const fs::path errFile = work() / "stderr.txt";
    Outcome full;
    full.status =
        kiv::test::runProgram({"/usr/bin/unshare", "-Urm", "/bin/sh", "-c",
                               "mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 9; exec \"$@\"",
                               std::getenv("TMPDIR"), Bin + "/playlistarchive", "--data",
                               data().string(), "archive", archive.string(), "album:PlayList:Big"},
                              &full.out, {}, errFile.string());
    full.err = kiv::test::readFile(errFile);
    EXPECT_EQ(full.status, 1) << complaints(full.err);
    EXPECT_EQ(full.out, "マイリストのアーカイブに失敗しました。\n");
    const std::vector<std::string> lines = kiv::test::linesOf(full.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("cannot copy " + big.string() + " (")) << lines.back();
    EXPECT_FALSE(fs::exists(archive));
}

// A command line the program cannot take is refused before the data folder
// is opened: on a folder no library was built from yet, where building one
// draws the thumbnails, nothing is written.
TEST_F(PlayListArchiveCommand, UsageErrorsTouchNothing) {
    TempFolder home;
    {
        ScopedEnv dataHome("XDG_DATA_HOME", home.path().c_str());
        std::string said;
        ASSERT_EQ(kiv::test::runProgram({Bin + "/firstrun"}, &said), 0) << said;
    }
    const fs::path fresh = home.path() / "KIV/Lumora";
    const auto before = snapshot(fresh);
    const std::string archive = (work() / "x.qar").string();
    const std::vector<std::vector<std::string>> cases = {
        {"frobnicate"},
        {"books", "extra"},
        {"books", "--take", "--take"},
        {"archive", "--op", "3", archive, "album:PlayList:Closing"},
        {"archive", "--op", "-1", archive, "album:PlayList:Closing"},
        {"archive", "--op", "one", archive, "album:PlayList:Closing"},
        {"archive", "--cancel-at", "2x", archive, "album:PlayList:Closing"},
        {"archive", "--cancel-at", "99999999999", archive, "album:PlayList:Closing"},
        {"archive", "--op"},
        {"archive", archive},
        {"archive", archive, "album:PlayList:Closing", "album:PlayList"},
        {"archive", archive, "shelf:PlayList:Closing"},
        {"archive", archive, "album:Movies:Closing"},
        {"archive", archive, "mylist:PlayList:"},
        {"archive", archive, "mylist:PlayList:Favourites", "album:PlayList:Closing",
         "mylist:PlayList:Favourites"},
        {"restore"},
        {"restore", archive, archive},
        {"restore", "--method", "all", archive},
        {"restore", "--only", "album:PlayList", archive},
        {"restore", "--method"},
    };
    for (const auto &arguments : cases) {
        std::string line;
        for (const std::string &word : arguments)
            line += word + " ";
        Outcome outcome = run(arguments, fresh);
        EXPECT_EQ(outcome.status, 2) << line << complaints(outcome.err);
        EXPECT_EQ(outcome.out, "") << line;
        EXPECT_EQ(outcome.err.find("log "), std::string::npos) << line;
        EXPECT_EQ(snapshot(fresh), before) << line;
    }
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_TRUE(qelFolders().empty());

    // A book the archive does not hold is refused before the library is built.
    const fs::path samples = archiveSamples();
    Outcome refused = run({"restore", "--only", "album:PlayList:Nowhere", samples.string()}, fresh);
    EXPECT_EQ(refused.status, 1) << complaints(refused.err);
    EXPECT_EQ(complaints(refused.err), "no such book in the archive: album:PlayList:Nowhere\n");
    EXPECT_EQ(snapshot(fresh), before);
    EXPECT_TRUE(qelFolders().empty());
}

TEST_F(PlayListArchiveCommand, DeletesOnlyAfterAWholeArchive) {
    const fs::path older = work() / "older.qar";
    kiv::test::writeFile(older, "an older archive");
    const std::string listed = books();

    Outcome missingFolder =
        run({"archive", "--op", "1", (work() / "none/out.qar").string(), "album:PlayList:Closing"});
    EXPECT_EQ(missingFolder.status, 1);
    EXPECT_EQ(missingFolder.out, "マイリストのアーカイブに失敗しました。\n");
    Outcome cancelled =
        run({"archive", "--op", "1", "--cancel-at", "1", older.string(), "album:PlayList:Closing"});
    EXPECT_EQ(cancelled.status, 3);
    EXPECT_EQ(cancelled.out, "アーカイブ処理を中断しました。\n");
    EXPECT_EQ(kiv::test::readFile(older), "an older archive");
    EXPECT_EQ(books(), listed);
    EXPECT_EQ(run({"archive", older.string(), "album:PlayList:Nothing"}).status, 1);
    EXPECT_EQ(run({"archive", older.string(), "album:PlayList"}).status, 2);
    EXPECT_TRUE(qelFolders().empty());

    Outcome moved = run({"archive", "--op", "1", older.string(), "album:PlayList:Closing",
                         "mylist:PlayList:Favourites"});
    EXPECT_EQ(moved.status, 0) << complaints(moved.err);
    const std::string after = books();
    EXPECT_EQ(after.find("\tClosing\t"), std::string::npos) << after;
    EXPECT_EQ(after.find("\tFavourites\t"), std::string::npos) << after;
    std::map<std::string, std::string> entries;
    EXPECT_TRUE(readArchive(kiv::test::readFile(older), entries));
    EXPECT_TRUE(entries.contains("playlist/playlist0000.xml"));

    // An empty ARCHIVE names no file: saving fails, deleting only needs none.
    Outcome unnamed = run({"archive", "", "album:LinkMovie:Shapes"});
    EXPECT_EQ(unnamed.status, 1) << complaints(unnamed.err);
    EXPECT_EQ(unnamed.out, "マイリストのアーカイブに失敗しました。\n");
    Outcome unnamedRestore = run({"restore", ""});
    EXPECT_EQ(unnamedRestore.status, 1) << complaints(unnamedRestore.err);
    EXPECT_EQ(unnamedRestore.out, "ファイル名が無効です。\n");
    EXPECT_NE(books().find("LinkMovie\talbum\tShapes\t"), std::string::npos);
    Outcome deleted = run({"archive", "--op", "2", "", "album:LinkMovie:Shapes"});
    EXPECT_EQ(deleted.status, 0) << complaints(deleted.err);
    EXPECT_EQ(deleted.out, Success + "\n");
    EXPECT_EQ(books().find("LinkMovie\talbum\tShapes\t"), std::string::npos);
    EXPECT_TRUE(qelFolders().empty());
}

// An ARCHIVE written over the book file it archives (a slip in a save
// dialog) is refused before anything is written: exit 1, the clash named,
// the book and its file as they were.
TEST_F(PlayListArchiveCommand, AnArchiveOverItsOwnBookIsRefused) {
    const auto before = snapshot();
    const std::string listed = books();
    for (const char *operation : {"0", "1"}) {
        const fs::path book = data() / "LinkMovies/Shapes.lm";
        Outcome refused =
            run({"archive", "--op", operation, book.string(), "album:LinkMovie:Shapes"});
        EXPECT_EQ(refused.status, 1) << complaints(refused.err);
        const std::vector<std::string> lines = kiv::test::linesOf(refused.out);
        ASSERT_EQ(lines.size(), 2u) << refused.out;
        EXPECT_NE(lines[0].find("LinkMovies/Shapes.lm"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "マイリストのアーカイブに失敗しました。");
        EXPECT_EQ(snapshot(), before) << operation;
        EXPECT_EQ(books(), listed) << operation;
        EXPECT_TRUE(qelFolders().empty());
    }
}

// The temporary folder of a run that a kill cut short goes at the next
// start; one of a run still going stays.
TEST_F(PlayListArchiveCommand, LeftoversOfKilledRunsGoAtTheNextStart) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    const fs::path temporary = std::getenv("TMPDIR");
    const std::string left = "Qel" + std::to_string(child) + "-AbC123";
    const std::string going = "Qel" + std::to_string(::getpid()) + "-AbC123";
    kiv::test::writeFile(temporary / left / "merge0001.files/a.swf", "a");
    fs::create_directory(temporary / going);
    books();
    EXPECT_EQ(qelFolders(), std::vector<std::string>{going});
    fs::remove(temporary / going);
}

// An error half-way, a book file that cannot be deleted, ends the command as
// the dialog ends it: its failure message last, the reason on standard error,
// exit 1. Whole or nothing: whatever was replaced or brought in before the
// error is undone, so the data folder is as it was, and the same command
// once the cause is gone adds no copies.
TEST_F(PlayListArchiveCommand, AnErrorHalfWayIsToldAsAFailure) {
    const fs::path out = archiveSamples();
    const std::string listedBefore = books();
    struct Case {
        const char *name;
        fs::path locked;
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"archive and delete",
         data() / "Movies",
         {"archive", "--op", "1", (work() / "again.qar").string(), "album:PlayList:Closing"},
         "マイリストのアーカイブに失敗しました。"},
        // The album Closing is replaced before the my list is met.
        {"restore over an album",
         data() / "Movies/Closing.FPL",
         {"restore", "--method", "overwrite", out.string()},
         "マイリストの復元に失敗しました。"},
        {"restore over a my list",
         data() / "MyLists/PlayList/Favourites.fpl",
         {"restore", "--method", "overwrite", out.string()},
         "マイリストの復元に失敗しました。"},
    };
    for (const Case &c : cases) {
        const auto before = snapshot();
        const bool imported = fs::exists(data() / "Movies/_Import");
        {
            kiv::test::Immutable locked(c.locked);
            if (!locked.held())
                GTEST_SKIP() << "nothing can be made immutable here";
            Outcome outcome = run(c.arguments);
            EXPECT_EQ(outcome.status, 1) << c.name;
            const std::vector<std::string> lines = kiv::test::linesOf(outcome.out);
            EXPECT_TRUE(!lines.empty() && lines.back() == c.message) << c.name << "\n"
                                                                     << outcome.out;
            EXPECT_NE(complaints(outcome.err).find("playlistarchive: "), std::string::npos)
                << c.name << complaints(outcome.err);
            EXPECT_EQ(snapshot(), before) << c.name;
            EXPECT_EQ(books(), listedBefore) << c.name;
            EXPECT_EQ(fs::exists(data() / "Movies/_Import"), imported) << c.name;
            EXPECT_TRUE(qelFolders().empty()) << c.name;
        }
        if (c.arguments[0] != "restore")
            continue;
        // Once the file can go, the same restore replaces each book once.
        Outcome again = run(c.arguments);
        EXPECT_EQ(again.status, 0) << c.name << complaints(again.err);
        const std::string listed = books();
        EXPECT_EQ(listed.find("(1)"), std::string::npos) << c.name << "\n" << listed;
        EXPECT_EQ(sortedLines(listed), sortedLines(listedBefore)) << c.name;
    }
}

// PlayList's albums gone, its my list kept: a restore file brings back the
// albums alone, kept on disk; none, or a missing one, changes nothing.
TEST_F(PlayListArchiveCommand, RestoreFilesRebuildEmptyShelves) {
    const fs::path out = archiveSamples();
    for (const char *album : {"Opening.fpl", "Closing.FPL", "b.xml"})
        ASSERT_TRUE(fs::remove(data() / "Movies" / album)) << album;

    Outcome plain = run({"books", "--take"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.find("PlayList\talbum"), std::string::npos) << plain.out;
    setProfile("<MOVIE_RESTORE_FILE_PATH>" + (work() / "missing.qar").string() +
               "</MOVIE_RESTORE_FILE_PATH>");
    const auto profiled = snapshot();
    Outcome missing = run({"books", "--take"});
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.out.find("PlayList\talbum"), std::string::npos) << missing.out;
    EXPECT_EQ(snapshot(), profiled);

    setProfile("<MOVIE_RESTORE_FILE_PATH>" + out.string() + "</MOVIE_RESTORE_FILE_PATH>");
    Outcome taken = run({"books", "--take"});
    EXPECT_EQ(taken.status, 0) << complaints(taken.err);
    EXPECT_NE(taken.out.find("PlayList\talbum\tClosing\t1\n"), std::string::npos) << taken.out;
    EXPECT_EQ(std::count(taken.out.begin(), taken.out.end(), '\n'),
              std::count(plain.out.begin(), plain.out.end(), '\n') + 1)
        << taken.out;
    EXPECT_NE(books().find("PlayList\talbum\tClosing\t1\n"), std::string::npos);
    EXPECT_TRUE(qelFolders().empty());
}

// Archives written by hand that try to lead the restore astray.
TEST_F(PlayListArchiveCommand, HostileArchivesChangeNothing) {
    auto escape = [](const std::string &text) {
        std::string out;
        for (char c : text)
            out += c == '<'   ? std::string("&lt;")
                   : c == '>' ? std::string("&gt;")
                   : c == '&' ? std::string("&amp;")
                              : std::string(1, c);
        return out;
    };
    auto rowsOf = [](const std::vector<std::pair<std::string, std::string>> &rows) {
        std::string text = "<PlayLists>";
        for (const auto &[path, title] : rows)
            text += "<PlayList><ACHIVE_PLAYLIST_TYPE>PlayList</ACHIVE_PLAYLIST_TYPE>"
                    "<ACHIVE_PLAYLIST_PATH>" +
                    path +
                    "</ACHIVE_PLAYLIST_PATH>"
                    "<ARCHIVE_PLAYLIST_TITLE>" +
                    title + "</ARCHIVE_PLAYLIST_TITLE></PlayList>";
        return text + "</PlayLists>";
    };
    auto listOf = [&](const std::string &rows, const std::string &mergePath) {
        return "<ArchiveList><ARCHIVE><ARCHIVE_PLAYLISTS>" + escape(rows) +
               "</ARCHIVE_PLAYLISTS><ARCHIVE_MERGES>" +
               escape("<Merges><Merge><ACHIVE_MERGE_TYPE>PlayList</ACHIVE_MERGE_TYPE>"
                      "<ACHIVE_MERGE_PATH>" +
                      mergePath + "</ACHIVE_MERGE_PATH></Merge></Merges>") +
               "</ARCHIVE_MERGES></ARCHIVE></ArchiveList>";
    };
    const std::string book =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
        "<attribute><key>type</key><value>PlayList</value></attribute>"
        "<attribute><key>title</key><value>Evil</value></attribute>"
        "</attributes><rows><row><param><key>title</key><value>x</value>"
        "</param><param><key>filename</key><value>";
    auto bookNaming = [&](const std::string &file) {
        return book + file + "</value></param></row></rows></playListBook>\n";
    };
    kiv::test::writeFile(work() / "secret.swf", "secret");
    std::string many;
    {
        std::vector<std::pair<std::string, std::string>> rows;
        for (int i = 0; i < 20000; ++i)
            rows.emplace_back("playlist\\playlist0000.xml", "T" + std::to_string(i));
        rows.emplace_back("playlist\\playlist0000.xml", "Closing");
        many = rowsOf(rows);
    }
    struct Case {
        std::string name;
        std::string list;
        std::vector<std::pair<std::string, std::string>> files;
        std::string message;
    };
    const std::string ok = "playlist\\playlist0000.xml";
    const std::vector<Case> cases = {
        {"dotdot", listOf(rowsOf({{"..\\..\\secret.xml", "Evil"}}), "merge0001.files"), {}, ""},
        {"absolute",
         listOf(rowsOf({{(work() / "secret.xml").string(), "Evil"}}), "merge0001.files"),
         {},
         ""},
        {"missing", listOf(rowsOf({{"playlist\\none.xml", "Evil"}}), "merge0001.files"), {}, ""},
        {"twice",
         listOf(rowsOf({{ok, "Evil"}, {ok, "Evil"}}), "merge0001.files"),
         {},
         "重複している項目名があります。\n位置=[2]\n"},
        {"mergeout",
         listOf(rowsOf({{ok, "Evil"}}), "../../merge0001.files"),
         {},
         "マイリストの復元に失敗しました。\n"},
        {"doctype",
         "<?xml version=\"1.0\"?><!DOCTYPE ArchiveList [<!ENTITY x SYSTEM "
         "\"file:///etc/passwd\">]>" +
             listOf(rowsOf({{ok, "&x;"}}), "merge0001.files"),
         {},
         "アーカイブリストファイルもしくはスキーマファイルに異状があります。\n"},
        {"many", listOf(many, "merge0001.files"), {}, ""},
    };
    const auto before = snapshot();
    for (const Case &c : cases) {
        const fs::path folder = work() / c.name;
        kiv::test::writeFile(folder / "ArchiveList.xml", c.list);
        kiv::test::writeFile(folder / "playlist/playlist0000.xml", bookNaming("clip.swf"));
        kiv::test::writeFile(folder / "merge0001.files/clip.swf", "clip");
        const fs::path archive = work() / (c.name + ".qar");
        std::string said;
        ASSERT_EQ(
            kiv::test::runProgram({Bin + "/kivarc", "c", archive.string(), folder.string()}, &said),
            0)
            << said;
        Outcome outcome = run({"restore", archive.string()});
        EXPECT_EQ(outcome.status, 1) << c.name << complaints(outcome.err);
        if (!c.message.empty()) {
            EXPECT_TRUE(outcome.out.ends_with(c.message)) << c.name << ": " << outcome.out;
        }
        EXPECT_EQ(snapshot(), before) << c.name;
        EXPECT_TRUE(qelFolders().empty()) << c.name;
    }

    // A merge file whose CRC does not match stops before the first import.
    {
        const fs::path folder = work() / "crc";
        kiv::test::writeFile(folder / "ArchiveList.xml",
                             listOf(rowsOf({{ok, "Evil"}}), "merge0001.files"));
        kiv::test::writeFile(folder / "playlist/playlist0000.xml", bookNaming("clip.swf"));
        kiv::test::writeFile(folder / "merge0001.files/clip.swf", "CLIPDATA");
        const fs::path archive = work() / "crc.qar";
        std::string said;
        ASSERT_EQ(
            kiv::test::runProgram({Bin + "/kivarc", "c", archive.string(), folder.string()}, &said),
            0);
        std::string bytes = kiv::test::readFile(archive);
        const std::size_t at = bytes.find("CLIPDATA");
        ASSERT_NE(at, std::string::npos);
        bytes[at] = 'X';
        kiv::test::writeFile(archive, bytes);
        Outcome outcome = run({"restore", archive.string()});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(outcome.out.ends_with("マージファイル展開中にエラーが発生しました。\n"))
            << outcome.out;
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(qelFolders().empty());
    }

    // A book file held twice: the list would show one and the restore take
    // the other. Refused before the list is read.
    {
        const fs::path first = work() / "twice1", second = work() / "twice2";
        kiv::test::writeFile(first / "ArchiveList.xml",
                             listOf(rowsOf({{ok, "Evil"}}), "merge0001.files"));
        kiv::test::writeFile(first / "playlist/playlist0000.xml", bookNaming("clip.swf"));
        kiv::test::writeFile(first / "merge0001.files/clip.swf", "clip");
        std::string other = bookNaming("clip.swf");
        other.replace(other.find("Evil"), 4, "Other");
        kiv::test::writeFile(second / "playlist/playlist0000.xml", other);
        std::string bytes;
        for (const fs::path &folder : {first, second}) {
            const fs::path archive = folder.string() + ".qar";
            std::string said;
            ASSERT_EQ(kiv::test::runProgram(
                          {Bin + "/kivarc", "c", archive.string(), folder.string()}, &said),
                      0);
            // The first archive's end byte goes: the second's entries follow.
            if (!bytes.empty())
                bytes.pop_back();
            bytes += kiv::test::readFile(archive);
        }
        const fs::path archive = work() / "twice.qar";
        kiv::test::writeFile(archive, bytes);
        Outcome outcome = run({"restore", archive.string()});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "アーカイブに同じ名前の項目が重複しています。\n"
                               "項目=playlist/playlist0000.xml\n");
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(qelFolders().empty());
    }

    // A row naming a file outside brings nothing in from there.
    {
        const fs::path folder = work() / "reach";
        kiv::test::writeFile(folder / "ArchiveList.xml",
                             listOf(rowsOf({{ok, "Evil"}}), "merge0001.files"));
        kiv::test::writeFile(
            folder / "playlist/playlist0000.xml",
            bookNaming("../../../../../../../../.." + (work() / "secret.swf").string()));
        fs::create_directories(folder / "merge0001.files");
        const fs::path archive = work() / "reach.qar";
        std::string said;
        ASSERT_EQ(
            kiv::test::runProgram({Bin + "/kivarc", "c", archive.string(), folder.string()}, &said),
            0);
        run({"restore", archive.string()});
        for (const auto &entry : fs::recursive_directory_iterator(data()))
            if (entry.is_regular_file()) {
                EXPECT_NE(kiv::test::readFile(entry.path()), "secret") << entry.path();
            }
        EXPECT_TRUE(qelFolders().empty());
    }
}

} // namespace
