// kivarc as its users run it, and its archives against an independent reader
// and Debian's lhasa.
#include "TestSupport.h"

#include "kivtext/text.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the built kivarc binary in a child process and judges it by its exit code, its two output
// streams and the files it leaves behind. Each test makes its own TempFolder, prepares a tree or a
// handmade archive in it, and goes through kivarc() to run(), which returns an Outcome. The tree
// tests share makeTree and TreeOrder, which must change together: one creates the entries, the
// other gives the exact order expected of them. Archives are then checked byte by byte with
// readArchive, by the external lha program, and by unpacking them again; handmade bad archives
// cover the refusals.
extern char **environ;

using namespace KIVArchiver;
using namespace archivetest;
using kiv::test::readFile;
using kiv::test::TempFolder;
using kiv::test::writeFile;

namespace {

struct Outcome {
    // Stays -1 when the program could not be started or was ended by a signal, so neither can pass
    // for the 0, 1 or 2 the tests expect.
    int exitCode = -1;
    std::string out;
    std::string err;
    std::vector<std::string> lines() const { return split(out); }
    std::vector<std::string> errorLines() const { return split(err); }
    // A line end closes a line and opens no empty one after it: "a\nb\n" gives "a" and "b", while
    // "a\n\nb" keeps the empty line in the middle. A last line without a line end still counts,
    // and empty text gives no lines.
    static std::vector<std::string> split(const std::string &text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
};

// Runs a program with its output and errors in files of `temp`.
Outcome run(const TempFolder &temp, std::vector<std::string> argv) {
    Outcome result;
    // Files rather than pipes let the child write any amount while the parent just waits. They lie
    // in `temp` itself, so they are removed before returning; otherwise they would show up where a
    // test lists the folder's entries.
    const std::string outPath = (temp / ".out").string();
    const std::string errPath = (temp / ".err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With standard input at its end, a program that asks a question cannot hang the test.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The pointers lead into the strings of `argv`, which is this function's own copy and must
    // stay untouched until the spawn. The null pointer marks the end of the array.
    std::vector<char *> args;
    for (std::string &arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    // A name without a slash, such as "lha", is looked up in PATH; kivarc comes with its folder
    // and is used as given. The result is an error number, 0 for a started child.
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // The exit status means something only after a normal exit, so a crash gives -1 and not a
        // number that looks like a reported failure.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

Outcome kivarc(const TempFolder &temp, std::vector<std::string> args) {
    args.insert(args.begin(), std::string(KIV_TEST_BIN_DIR) + "/kivarc");
    return run(temp, std::move(args));
}

bool haveLha() {
    return access("/usr/bin/lha", X_OK) == 0;
}

// A tree with Japanese names (some with 0x5C second bytes), an empty file, a
// read-only file, an empty folder and a name whose header needs padding.
void makeTree(const fs::path &root) {
    writeFile(root / "ArchiveList.xml", "<ArchiveList/>");
    writeFile(root / "表示/ソフト.xml", "software");
    writeFile(root / "表示/予定表.txt", std::string(5000, 'y'));
    writeFile(root / "empty.txt", "");
    writeFile(root / "readonly.txt", "do not change");
    // Set after the contents are written. The round trip expects the extra header 0x40 for this
    // file and a copy its owner cannot write to either.
    chmod((root / "readonly.txt").c_str(), 0444);
    fs::create_directories(root / "空のフォルダ");
    // The one path of 195 bytes in the tree; the round trip recognises the padded entry by that
    // length.
    writeFile(root / std::string(195, 'p'), "padded");
    writeFile(root / "mylist/playlist/playlist0003.xml", "<playlist/>");
    // Stamps come last because creating a file inside a folder changes the folder's own time. The
    // first entry visited gets 1500001000, the next 1500002000, so no two are equal. The visiting
    // order is unspecified, so tests compare with the time on disk, not with fixed numbers.
    long stamp = 1500000000;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        setMtime(entry.path(), stamp += 1000);
}

const std::vector<std::string> TreeOrder = {
    "ArchiveList.xml",
    "empty.txt",
    std::string(195, 'p'),
    "readonly.txt",
    "mylist/",
    "mylist/playlist/",
    "mylist/playlist/playlist0003.xml",
    "空のフォルダ/",
    "表示/",
    "表示/ソフト.xml",
    "表示/予定表.txt",
};

TEST(ArchiverKivarc, UsageErrorsExitTwo) {
    TempFolder temp;
    // The rows are no command, a missing argument for c, l and x, an unknown command, and one
    // argument too many for l. The first row spells out its type because the bare braces after it
    // give the compiler nothing to deduce from.
    for (const std::vector<std::string> &args : {std::vector<std::string>{},
                                                 {"c", "a"},
                                                 {"l"},
                                                 {"x", "a"},
                                                 {"q", "a", "b"},
                                                 {"l", "a", "b"}}) {
        const Outcome r = kivarc(temp, args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("usage"), std::string::npos);
    }
}

TEST(ArchiverKivarc, CreateListTestExtractRoundTrip) {
    TempFolder temp;
    const fs::path root = temp / "tree";
    makeTree(root);
    const std::string archive = (temp / "tree.qar").string();

    const Outcome created = kivarc(temp, {"c", archive, root.string()});
    EXPECT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(created.err, "");
    EXPECT_EQ(created.lines(), TreeOrder);

    // The bytes, read by hand: layout, order, padding, CRCs, 0xFF names, times.
    std::vector<ReadEntry> entries;
    std::string why;
    ASSERT_TRUE(readArchive(readFile(archive), entries, &why)) << why;
    // The loop below indexes TreeOrder by entry number, so a differing count has to stop the test
    // here.
    ASSERT_EQ(entries.size(), TreeOrder.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ReadEntry &e = entries[i];
        const std::string &path = TreeOrder[i];
        const bool folder = path.ends_with('/');
        EXPECT_TRUE(e.headerCrcOk) << path;
        EXPECT_TRUE(e.dataCrcOk) << path;
        EXPECT_EQ(e.method, folder ? "-lhd-" : "-lh0-") << path;
        // The archive holds code page 932 bytes, so the expected names are converted before they
        // are cut. Cutting at '/' is still sound: 0x2F is never the second byte of a character in
        // that code page.
        std::string disk = kiv::text::utf8ToCp932(path);
        // For a file in the root rfind finds nothing, and npos + 1 wraps to 0: the folder part is
        // empty and the name is the whole path. A folder entry is the reverse, all folder part and
        // no name.
        std::string folderPart = folder ? disk : disk.substr(0, disk.rfind('/') + 1);
        std::string namePart = folder ? "" : disk.substr(disk.rfind('/') + 1);
        // Only separators: the names hold no "\\" of their own.
        std::replace(folderPart.begin(), folderPart.end(), '/', '\xFF');
        EXPECT_EQ(e.name, namePart) << path;
        EXPECT_EQ(e.folder, folderPart) << path;
        const std::vector<std::uint8_t> types = folderPart.empty()
                                                    ? std::vector<std::uint8_t>{0x01}
                                                    : std::vector<std::uint8_t>{0x01, 0x02};
        // The order of the extended headers is checked too. ArchiveList.xml gives 01 41 00,
        // readonly.txt 01 40 41 00, and "mylist/" 01 02 40 41 00.
        std::vector<std::uint8_t> expected = types;
        if (folder || path == "readonly.txt")
            expected.push_back(0x40);
        expected.push_back(0x41);
        expected.push_back(0x00);
        EXPECT_EQ(e.types, expected) << path;
        EXPECT_EQ(e.timeStamp, std::uint32_t(mtimeOf(root / path))) << path;
        // Windows file time counts 100-nanosecond steps from 1601, and 11644473600 is the seconds
        // from there to 1970. A time of 1500001000 becomes 13144474600 seconds, then
        // 131444746000000000 steps, which needs the 64-bit arithmetic.
        EXPECT_EQ(e.lastWrite, (std::uint64_t(mtimeOf(root / path)) + 11644473600ull) * 10000000ull)
            << path;
        if (!folder) {
            EXPECT_EQ(e.data, readFile(root / path)) << path;
        }
        EXPECT_EQ(e.padded, path.size() == 195) << path;
    }
    EXPECT_EQ(entries[1].storedSize, 0u);
    EXPECT_EQ(entries[3].attributes, 0x21);
    // The 0x5C here is the second half of ソ, not a backslash. Code that took it for a separator
    // would split the name or turn the byte into 0xFF.
    EXPECT_EQ(entries[9].name, "\x83\x5C\x83t\x83g.xml"); // ソフト
    EXPECT_EQ(entries[9].folder, "\x95\x5C\x8E\xA6\xFF"); // 表示

    const Outcome listed = kivarc(temp, {"l", archive});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    ASSERT_EQ(listed.lines().size(), TreeOrder.size());
    // "<ArchiveList/>" is 14 bytes, and -lh0- stores data uncompressed, so the listed stored size
    // equals the file's length.
    EXPECT_EQ(listed.lines()[0], "-lh0- 14 ArchiveList.xml");
    EXPECT_EQ(listed.lines()[4], "-lhd- 0 mylist/");
    EXPECT_EQ(listed.lines()[10], "-lh0- 5000 表示/予定表.txt");

    const Outcome tested = kivarc(temp, {"t", archive});
    EXPECT_EQ(tested.exitCode, 0) << tested.err;
    std::vector<std::string> oks;
    for (const std::string &path : TreeOrder)
        oks.push_back("ok " + path);
    EXPECT_EQ(tested.lines(), oks);

    fs::create_directories(temp / "out");
    // The second round has to replace files that already exist, readonly.txt among them, and end
    // with the same result.
    for (int round = 0; round < 2; ++round) { // the second over the first
        const Outcome extracted = kivarc(temp, {"x", archive, (temp / "out").string()});
        EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
        EXPECT_EQ(extracted.lines(), TreeOrder);
        EXPECT_EQ(treeOf(temp / "out"), treeOf(root));
        for (const std::string &path : TreeOrder) {
            // Folders are compared as well, so a folder whose time was disturbed by files written
            // into it afterwards fails here.
            EXPECT_EQ(mtimeOf(temp / "out" / path), mtimeOf(root / path)) << path;
            EXPECT_EQ(ownerWritable(temp / "out" / path), ownerWritable(root / path)) << path;
        }
    }
}

TEST(ArchiverKivarc, ArchivesPassDebiansLhasa) {
    // scripts/deps installs lhasa; CI must run this.
    ASSERT_TRUE(haveLha()) << "lhasa is missing: run scripts/deps";
    TempFolder temp;
    const fs::path root = temp / "tree";
    makeTree(root);
    const std::string archive = (temp / "tree.lzh").string();
    ASSERT_EQ(kivarc(temp, {"c", archive, root.string()}).exitCode, 0);

    const Outcome tested = run(temp, {"lha", "t", archive});
    EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;
    fs::create_directories(temp / "lha");
    // The options extract, overwrite without asking, and unpack into the folder given after "w=".
    const Outcome extracted = run(temp, {"lha", "-xfw=" + (temp / "lha").string(), archive});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.out << extracted.err;
    // lhasa keeps the names' code page 932 bytes and takes 0xFF for a
    // separator: every name comes back, also those holding a character whose
    // second byte is 5C, such as "表" (95 5C) and "ソ" (83 5C).
    std::map<std::string, std::string> expected;
    for (const auto &[path, contents] : treeOf(root))
        expected[kiv::text::utf8ToCp932(path)] = contents;
    EXPECT_EQ(treeOf(temp / "lha"), expected);
}

TEST(ArchiverKivarc, ErrorsAreLinesAndTheExitCodeIsOne) {
    TempFolder temp;
    const fs::path root = temp / "tree";
    writeFile(root / "a.txt", "a");
    // A four-byte UTF-8 character that code page 932 cannot express, so the entry has no storable
    // name.
    writeFile(root / "\xF0\x9F\x98\x80.txt", "emoji");
    fs::create_symlink("/etc/passwd", root / "link");
    const Outcome created = kivarc(temp, {"c", (temp / "a.qar").string(), root.string()});
    EXPECT_EQ(created.exitCode, 1);
    EXPECT_EQ(created.lines(), std::vector<std::string>{"a.txt"});
    // The fields are code, target and message. The link's message is empty, which leaves its line
    // ending in a tab.
    EXPECT_EQ(created.errorLines(),
              (std::vector<std::string>{"error\t5\t" + (root / "link").string() + "\t",
                                        "error\t0\t" + (root / "\xF0\x9F\x98\x80.txt").string() +
                                            "\t" + MessageBadPath}));
    // Entries that were refused do not spoil the archive: the one written with a.txt alone still
    // tests well.
    EXPECT_EQ(kivarc(temp, {"t", (temp / "a.qar").string()}).exitCode, 0);

    const Outcome missing =
        kivarc(temp, {"c", (temp / "b.qar").string(), (temp / "none").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.errorLines(),
              std::vector<std::string>{"error\t3\t" + (temp / "none").string() + "\t"});
    // When the folder cannot be walked, kivarc returns before it creates the archive, so not even
    // an empty file is left.
    EXPECT_FALSE(fs::exists(temp / "b.qar"));
}

TEST(ArchiverKivarc, HostileArchivesExitOneAndWriteNothingOutsideTheTarget) {
    Entry badCrc = Entry::file("victim.txt", "evil");
    badCrc.dataCrc = 1;
    Entry levelOne = Entry::file("a.txt", "a");
    levelOne.level = 1;
    Entry huge = Entry::file("a.txt", "a");
    // The header claims almost 4 GiB while one byte of data follows, so the size must be checked
    // against what the file really holds.
    huge.storedSize = 0xFFFFFFF0u;
    const std::string whole =
        archiveBytes({Entry::file("a.txt", "a"), Entry::file("b.txt", "bbbb")});
    // Names that may not be made still read and test well: only `x`
    // refuses them.
    struct Case {
        const char *what;
        std::string bytes;
        // Decides only the outcome of `t`; `x` must fail for every row.
        bool testFails;
    };
    const std::vector<Case> cases = {
        {"parent step", archiveBytes({Entry::file("x.txt", "evil", "..\\")}), false},
        {"rooted", archiveBytes({Entry::file("x.txt", "evil", "\\tmp\\")}), false},
        {"device", archiveBytes({Entry::file("AUX.txt", "evil")}), false},
        {"separator in name", archiveBytes({Entry::file("..\\x.txt", "evil")}), false},
        {"through the planted link", archiveBytes({Entry::file("x.txt", "evil", "link\\")}), false},
        {"broken data over an existing file", archiveBytes({badCrc}), true},
        {"truncated", whole.substr(0, whole.size() - 3), true},
        {"stored size 0xFFFFFFF0", archiveBytes({huge}), true},
        {"level 1", archiveBytes({levelOne}), true},
        {"the same file twice",
         archiveBytes({Entry::file("victim.txt", "first"), Entry::file("victim.txt", "second")}),
         true},
        {"empty file", "", true},
        {"text file", "this is not an archive\n", true},
    };
    for (const auto &[what, bytes, testFails] : cases) {
        // A fresh folder for each row keeps what one archive left behind from hiding or causing
        // the failure of the next.
        TempFolder temp;
        writeFile(temp / "target/victim.txt", "precious");
        writeFile(temp / "outside/keep.txt", "keep");
        // The archive with "link\" in its path would write x.txt into `outside` if extraction
        // followed this link.
        fs::create_directory_symlink(temp / "outside", temp / "target/link");
        writeFile(temp / "in.qar", bytes);
        const auto before = treeOf(temp / "outside");
        for (const char *command : {"t", "x"}) {
            std::vector<std::string> args{command, (temp / "in.qar").string()};
            // `t` takes the archive alone; a target as well would be bad usage and exit 2.
            if (std::string_view(command) == "x")
                args.push_back((temp / "target").string());
            const Outcome r = kivarc(temp, args);
            // Expects 0 only for `t` on a row whose test should succeed, and 1 for everything
            // else.
            EXPECT_EQ(r.exitCode, std::string_view(command) == "t" && !testFails ? 0 : 1)
                << what << " " << command;
            // Error lines are required of `x` only, since `t` reports a damaged entry on standard
            // output and may leave standard error empty.
            if (std::string_view(command) == "x") {
                EXPECT_FALSE(r.errorLines().empty()) << what;
                for (const std::string &line : r.errorLines())
                    EXPECT_TRUE(line.starts_with("error\t")) << what << ": " << line;
            }
        }
        EXPECT_EQ(treeOf(temp / "outside"), before) << what;
        EXPECT_EQ(readFile(temp / "target/victim.txt"), "precious") << what;
        // A step to the parent of `target` would land here, for example as a new x.txt beside
        // in.qar.
        EXPECT_EQ(temp.entries(), (std::vector<std::string>{"in.qar", "outside", "target"}))
            << what;
    }
}

// An archive holding a file twice means nothing certain: it is listed as it
// stands, fails its test and extracts nothing, and the error names the file.
TEST(ArchiverKivarc, AFileHeldTwiceRefusesTheArchive) {
    TempFolder temp;
    const std::string path = (temp / "twice.qar").string();
    writeFile(path, archiveBytes({Entry::file("a.txt", "a"), Entry::folder("sub\\"),
                                  Entry::file("x.txt", "1", "sub\\"), Entry::file("b.txt", "b"),
                                  Entry::file("x.txt", "2", "sub\\")}));
    // The error names the entry by its display path, with '/' where the archive was given a
    // backslash.
    const std::string error = std::string("error\t0\tsub/x.txt\t") + MessageDuplicateEntry;
    const Outcome listed = kivarc(temp, {"l", path});
    EXPECT_EQ(listed.exitCode, 1);
    // Both copies are listed, although the command then fails.
    EXPECT_EQ(listed.lines().size(), 5u) << listed.out;
    EXPECT_EQ(listed.errorLines(), std::vector<std::string>{error});
    EXPECT_EQ(kivarc(temp, {"t", path}).exitCode, 1);
    fs::create_directories(temp / "out");
    const Outcome extracted = kivarc(temp, {"x", path, (temp / "out").string()});
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_EQ(extracted.out, "");
    EXPECT_EQ(extracted.errorLines(), std::vector<std::string>{error});
    // Even a.txt, which comes before the repeated name, is not written: the refusal covers the
    // whole archive, not just the second copy.
    EXPECT_TRUE(fs::is_empty(temp / "out"));

    // The same name in two folders, or in another case, is two files.
    writeFile(path, archiveBytes({Entry::file("x.txt", "1", "a\\"), Entry::file("x.txt", "2"),
                                  Entry::file("X.txt", "3")}));
    // The target is still empty from the refused run, so whatever is found there now comes from
    // this archive.
    const Outcome distinct = kivarc(temp, {"x", path, (temp / "out").string()});
    EXPECT_EQ(distinct.exitCode, 0) << distinct.err;
    EXPECT_EQ(readFile(temp / "out/a/x.txt"), "1");
    EXPECT_EQ(readFile(temp / "out/x.txt"), "2");
    // x.txt and X.txt can only both keep their contents on a file system that tells case apart.
    EXPECT_EQ(readFile(temp / "out/X.txt"), "3");
}

} // namespace
