// The archive operations: folder walk, create, extract, isArchive, and the
// safety of extraction against hostile archives.
#include "TestSupport.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

using namespace KIVArchiver;
using namespace archivetest;
using kiv::test::readFile;
using kiv::test::TempFolder;
using kiv::test::writeFile;

namespace {

// Display paths use "/" and end in "/" for a folder, so the expected lists below tell "sub/" the
// folder from a file named "sub".
std::vector<std::string> pathsOf(const CLzhElements &elements) {
    std::vector<std::string> paths;
    for (int i = 0; i < elements.count(); ++i)
        paths.push_back(elements.get(i)->getDisplayPath());
    return paths;
}

// Records what create() and extract() report and can ask them to stop. The starting values show
// calls that did not come: total stays -1 without begin(), ended stays 0 without end().
class RecordingListener : public CProgressListener {
  public:
    void begin(std::int64_t total) override { this->total = total; }
    void progress(bool &continueFlag, const std::string &name, std::int64_t amount) override {
        names.push_back(name);
        sum += amount;
        // The call is recorded before the stop is asked for, so stopAfter = 2 leaves two names in
        // the list when the run obeys at once. The comparison is >= so that a run that goes on
        // regardless is told again at each later call. 0 means no stop.
        if (stopAfter && names.size() >= stopAfter)
            continueFlag = false;
    }
    void end() override { ++ended; }
    void entryDone(const CLzhElement &element) override {
        // Called for folder entries too, unlike progress(), so `done` can be longer than `names`.
        done.push_back(element.getDisplayPath());
    }

    std::int64_t total = -1;
    std::int64_t sum = 0;
    std::vector<std::string> names;
    std::vector<std::string> done;
    std::size_t stopAfter = 0;
    int ended = 0;
};

// Written in neither alphabetical nor walk order, so that the sorted lists the tests expect have
// to come from addFolder() itself. Four files and two folders give six elements.
void makeWalkTree(const fs::path &root) {
    writeFile(root / "z.xml", "z");
    writeFile(root / "sub/deep/c.xml", "c");
    writeFile(root / "sub/b.xml", "b");
    writeFile(root / "a.xml", "a");
}

// The order matters to extraction as well: a folder's entry comes before the entries of what is in
// it. The root itself gets no entry.
TEST(ArchiverAddFolder, WalksDepthFirstWithFilesBeforeSubfolders) {
    TempFolder temp;
    makeWalkTree(temp / "root");
    CSimpleArchive archive;
    CLzhElements elements;
    ASSERT_TRUE(archive.addFolder(&elements, nullptr, temp / "root", temp / "root"));
    EXPECT_EQ(pathsOf(elements), (std::vector<std::string>{"a.xml", "z.xml", "sub/", "sub/b.xml",
                                                           "sub/deep/", "sub/deep/c.xml"}));
    EXPECT_TRUE(errorsOf(archive).empty());

    // A subfolder listed from the root comes with its own entry first, and
    // lands before the given element.
    CLzhElements more;
    // The folder is given with a trailing slash here and without one below; both forms must give
    // the same paths.
    ASSERT_TRUE(archive.addFolder(&more, nullptr, temp / "root", temp / "root/sub/"));
    EXPECT_EQ(pathsOf(more),
              (std::vector<std::string>{"sub/", "sub/b.xml", "sub/deep/", "sub/deep/c.xml"}));
    CLzhElement *first = more.get(0);
    // The list now holds "sub/deep/" and its file twice. addFolder() accepts that; it is create()
    // that refuses a repeated name, as RefusesTwoEntriesOfOneName checks.
    ASSERT_TRUE(archive.addFolder(&more, first, temp / "root", temp / "root/sub/deep"));
    EXPECT_EQ(pathsOf(more),
              (std::vector<std::string>{"sub/deep/", "sub/deep/c.xml", "sub/", "sub/b.xml",
                                        "sub/deep/", "sub/deep/c.xml"}));
}

// Each failing call is followed by its own check of the errors, which must hold that call's error
// alone and not those of the calls before it.
TEST(ArchiverAddFolder, RefusesMissingListsAndFolders) {
    TempFolder temp;
    fs::create_directories(temp / "root");
    CSimpleArchive archive;
    EXPECT_FALSE(archive.addFolder(nullptr, nullptr, temp / "root", temp / "root"));
    EXPECT_EQ(errorsOf(archive),
              (std::vector<ErrorInfo>{{0, (temp / "root").string(), MessageNoList}}));
    CLzhElements elements;
    // Here the root, the third argument, is missing, while the folder to list exists; the next
    // call has it the other way round. Both give code 3, and the target names the path that was
    // not found.
    EXPECT_FALSE(archive.addFolder(&elements, nullptr, temp / "none", temp / "root"));
    EXPECT_EQ(errorsOf(archive), (std::vector<ErrorInfo>{{3, (temp / "none").string(), ""}}));
    EXPECT_FALSE(archive.addFolder(&elements, nullptr, temp / "root", temp / "root/none"));
    EXPECT_EQ(codesOf(archive), std::vector<int>{3});
    EXPECT_EQ(elements.count(), 0);
}

// Eight names in the root besides what is outside it: two are listed and six give an error. Links,
// whether to files or folders, and the FIFO give code 5, while names that cannot be written in an
// archive give code 0.
TEST(ArchiverAddFolder, LeavesOutLinksSpecialFilesAndNamesWithoutArchiveForm) {
    TempFolder temp;
    const fs::path root = temp / "root";
    writeFile(root / "a.txt", "a");
    writeFile(temp / "outside/secret", "s");
    fs::create_directory_symlink(temp / "outside", root / "linkdir");
    fs::create_symlink(temp / "outside/secret", root / "link.txt");
    // Opening a FIFO for reading waits for a writer, so a walk that opened it instead of looking
    // at its type would hang here.
    ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
    writeFile(root / "\xF0\x9F\x98\x80.txt", "emoji");
    // A backslash is an ordinary character in a file name here but separates folders in an
    // archive, so this file would come back as "slash" in a folder "back".
    writeFile(root / "back\\slash", "b");
    // The literal is split because a hex escape takes in every hex digit that follows: with "dir"
    // joined on, the d would become part of \x80.
    writeFile(root / "\xF0\x9F\x98\x80"
                     "dir/inner.txt",
              "lost with its folder");
    writeFile(root / "z.txt", "z");
    CSimpleArchive archive;
    CLzhElements elements;
    ASSERT_TRUE(archive.addFolder(&elements, nullptr, root, root));
    EXPECT_EQ(pathsOf(elements), (std::vector<std::string>{"a.txt", "z.txt"}));
    // Keyed by the last path component, since the order of the errors is not what is tested. The
    // file in the refused folder must not add an error of its own, or the count would be seven.
    std::map<std::string, ErrorInfo> byName;
    for (const ErrorInfo &e : errorsOf(archive))
        byName.emplace(fs::path(e.target).filename().string(), e);
    // Checked before the lookups because operator[] makes up an entry with code 0 for an absent
    // name, and 0 is also the code expected of some names below.
    ASSERT_EQ(byName.size(), 6u);
    EXPECT_EQ(byName["linkdir"].code, 5);
    EXPECT_EQ(byName["link.txt"].code, 5);
    EXPECT_EQ(byName["fifo"].code, 5);
    EXPECT_EQ(byName["\xF0\x9F\x98\x80.txt"],
              (ErrorInfo{0, (root / "\xF0\x9F\x98\x80.txt").string(), MessageBadPath}));
    EXPECT_EQ(byName["back\\slash"].code, 0);
    EXPECT_EQ(byName["\xF0\x9F\x98\x80"
                     "dir"]
                  .code,
              0);
}

// Every entry written must come out again under its own name: names that
// extraction refuses, and names whose code page 932 form reads back as
// another name, are left out with an error.
TEST(ArchiverAddFolder, LeavesOutNamesThatWouldNotComeBackAsThemselves) {
    TempFolder temp;
    const fs::path root = temp / "root";
    const std::vector<std::string> refused{"aux.jpg",     "con",         "NUL.txt",
                                           "com1.dat",    "lpt9.tar.gz", "a:b.txt",
                                           "c\u2016.swf", "\u301C.swf",  "PRN"};
    for (const std::string &name : refused)
        writeFile(root / name, name);
    writeFile(root / "Aux/inner.txt", "lost with its folder");
    writeFile(root / "c\u2225.swf", "kept");
    // Starts with a device name, but the whole part before the dot is "console", so a check by
    // prefix alone would wrongly refuse it.
    writeFile(root / "console.txt", "kept");
    CSimpleArchive archive;
    CLzhElements elements;
    ASSERT_TRUE(archive.addFolder(&elements, nullptr, root, root));
    EXPECT_EQ(pathsOf(elements), (std::vector<std::string>{"console.txt", "c\u2225.swf"}));
    std::vector<ErrorInfo> expected;
    for (const std::string &name : refused)
        expected.push_back({0, (root / name).string(), MessageBadPath});
    // A refused folder gives one error for itself and none for the file inside, which is never
    // reached.
    expected.push_back({0, (root / "Aux").string(), MessageBadPath});
    std::vector<ErrorInfo> errors = errorsOf(archive);
    const auto byTarget = [](const ErrorInfo &a, const ErrorInfo &b) {
        return a.target < b.target;
    };
    // Both lists are sorted by target, so that the comparison covers every error without fixing
    // the order in which the walk meets the names.
    std::sort(errors.begin(), errors.end(), byTarget);
    std::sort(expected.begin(), expected.end(), byTarget);
    EXPECT_EQ(errors, expected);

    // The round trip shows that the names kept by addFolder() are also accepted by extraction,
    // with no error on the way.
    ASSERT_TRUE(archive.create(temp / "a.qar", &elements, nullptr));
    // extract() does not make the target folder, see MissingTargetFailsEveryEntry, so it has to
    // exist first.
    fs::create_directories(temp / "out");
    ASSERT_TRUE(archive.extract(temp / "a.qar", temp / "out", nullptr, nullptr));
    EXPECT_TRUE(errorsOf(archive).empty());
    EXPECT_EQ(treeOf(temp / "out"), (std::map<std::string, std::string>{{"c\u2225.swf", "kept"},
                                                                        {"console.txt", "kept"}}));
}

// The file is made exactly MaxArchiveSize long, the smallest length that must be refused, so a
// check with > in place of >= would fail here.
TEST(ArchiverAddFolder, FilesOf2GiBOrMoreAreNotListed) {
    TempFolder temp;
    const fs::path root = temp / "root";
    writeFile(root / "small", "s");
    writeFile(root / "huge", "");
    // Sparse: no disk space is used.
    ASSERT_EQ(truncate((root / "huge").c_str(), off_t(MaxArchiveSize)), 0);
    CSimpleArchive archive;
    CLzhElements elements;
    ASSERT_TRUE(archive.addFolder(&elements, nullptr, root, root));
    EXPECT_EQ(pathsOf(elements), std::vector<std::string>{"small"});
    EXPECT_EQ(errorsOf(archive), (std::vector<ErrorInfo>{{5, (root / "huge").string(), ""}}));
}

// A null list is a failure, but an empty one is a valid run whose result is the single zero byte
// that ends an archive. isArchive() wants a stored file, so it says no to that result.
TEST(ArchiverCreate, EmptyListWritesTheEndByteOnlyWhichIsNoArchive) {
    TempFolder temp;
    CSimpleArchive archive;
    CLzhElements elements;
    EXPECT_FALSE(archive.create(temp / "a.qar", nullptr, nullptr));
    ASSERT_TRUE(archive.create(temp / "a.qar", &elements, nullptr));
    EXPECT_EQ(readFile(temp / "a.qar"), std::string(1, '\0'));
    EXPECT_FALSE(archive.isArchive(temp / "a.qar"));
}

TEST(ArchiverCreate, ReportsProgressPerNamedEntryAndEachEntryWritten) {
    TempFolder temp;
    makeWalkTree(temp / "root");
    CSimpleArchive archive;
    CLzhElements elements;
    ASSERT_TRUE(archive.addFolder(&elements, nullptr, temp / "root", temp / "root"));
    RecordingListener listener;
    ASSERT_TRUE(archive.create(temp / "a.qar", &elements, &listener));
    // The total is the size of the finished file without its end byte, so it covers headers as
    // well as file contents.
    EXPECT_EQ(listener.total, std::int64_t(fs::file_size(temp / "a.qar")) - 1);
    // Progress is reported for the four files only, yet the amounts add up to the total. The bytes
    // of the two folder entries must therefore be counted in the calls made for files.
    EXPECT_EQ(listener.sum, listener.total);
    EXPECT_EQ(listener.names,
              (std::vector<std::string>{"a.xml", "z.xml", "sub/b.xml", "sub/deep/c.xml"}));
    // All six elements are reported as done, in list order, the folders among them.
    EXPECT_EQ(listener.done, pathsOf(elements));
    EXPECT_EQ(listener.ended, 1);
}

// create() with the process's file size limit lowered to `limit` bytes (the
// signal of a write past it ignored, so that the write fails instead), then
// put back.
bool createUnderFileSizeLimit(CSimpleArchive &archive, const fs::path &path, CLzhElements &elements,
                              rlim_t limit) {
    // Limit and signal handling belong to the whole process, so both are saved here and have to be
    // put back before other tests write files.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    auto *previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. An unprivileged process can raise it again up to the hard
    // limit, but could not undo a lowered hard limit.
    small.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool created = archive.create(path, &elements, nullptr);
    // The limit goes back before the signal handling does; in the other order a write past the
    // small limit could still end the process in between.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    return created;
}

// Stopping at the second of four files leaves a partly written archive, which must not show up
// anywhere: the older file keeps its contents and no other file stays beside it.
TEST(ArchiverCreate, StoppedRunKeepsTheOlderArchive) {
    TempFolder temp;
    makeWalkTree(temp / "root");
    writeFile(temp / "a.qar", "older");
    CSimpleArchive archive;
    CLzhElements elements;
    ASSERT_TRUE(archive.addFolder(&elements, nullptr, temp / "root", temp / "root"));
    RecordingListener listener;
    listener.stopAfter = 2;
    EXPECT_FALSE(archive.create(temp / "a.qar", &elements, &listener));
    EXPECT_EQ(readFile(temp / "a.qar"), "older");
    // end() is called for a stopped run too, so a listener can close its display there.
    EXPECT_EQ(listener.ended, 1);
    EXPECT_EQ(temp.entries(), (std::vector<std::string>{"a.qar", "root"}));
}

TEST(ArchiverCreate, WriteFailureGivesFalseAndNoFile) {
    TempFolder temp;
    // 20000 bytes are well past the limit of 4096 set below, so the write fails partway whatever
    // the headers take up.
    writeFile(temp / "root/big", std::string(20000, 'b'));
    writeFile(temp / "a.qar", "older");
    CSimpleArchive archive;
    CLzhElements elements;
    ASSERT_TRUE(archive.addFolder(&elements, nullptr, temp / "root", temp / "root"));
    // A file size limit makes the writes fail as a full disk would.
    const bool created = createUnderFileSizeLimit(archive, temp / "a.qar", elements, 4096);
    EXPECT_FALSE(created);
    EXPECT_EQ(readFile(temp / "a.qar"), "older");
    // A leftover partial or temporary file would appear in this listing, so this checks the
    // clean-up and not just the return value.
    EXPECT_EQ(temp.entries(), (std::vector<std::string>{"a.qar", "root"}));
}

// Extraction would write the second entry of a name over the first.
TEST(ArchiverCreate, RefusesTwoEntriesOfOneName) {
    TempFolder temp;
    writeFile(temp / "root/a.txt", "a");
    writeFile(temp / "root/sub/b.txt", "b");
    writeFile(temp / "a.qar", "older");
    CSimpleArchive archive;
    CLzhElements elements;
    ASSERT_TRUE(archive.addFolder(&elements, nullptr, temp / "root", temp / "root"));
    // Listing "sub" by itself adds its folder entry and file a second time, since addFolder() does
    // not look for repeats.
    ASSERT_TRUE(archive.addFolder(&elements, nullptr, temp / "root", temp / "root/sub"));
    ASSERT_EQ(pathsOf(elements),
              (std::vector<std::string>{"a.txt", "sub/", "sub/b.txt", "sub/", "sub/b.txt"}));
    RecordingListener listener;
    EXPECT_FALSE(archive.create(temp / "a.qar", &elements, &listener));
    // One error only, for the first repeated entry in list order, with the display path as its
    // target because the clash is inside the archive. "sub/b.txt" is repeated too but is not
    // reached.
    EXPECT_EQ(errorsOf(archive), (std::vector<ErrorInfo>{{0, "sub/", MessageBadPath}}));
    EXPECT_EQ(readFile(temp / "a.qar"), "older");
    EXPECT_EQ(temp.entries(), (std::vector<std::string>{"a.qar", "root"}));
}

// The reader refuses files of MaxArchiveSize or more, so such a file is never
// begun. The sources are sparse, and the file size limit makes a writer that
// did begin fail fast with another error instead of filling the disk.
TEST(ArchiverCreate, RefusesArchivesTheReaderWouldRefuse) {
    TempFolder temp;
    const fs::path root = temp / "root";
    for (const char *name : {"half1", "half2"}) {
        writeFile(root / name, "");
        // Each half is below the limit on a single file, so addFolder() lists both. Together they
        // are MaxArchiveSize of data before a single header byte, so only a check of the sum can
        // refuse them.
        ASSERT_EQ(truncate((root / name).c_str(), off_t(MaxArchiveSize / 2)), 0);
    }
    writeFile(temp / "a.qar", "older");
    CSimpleArchive archive;
    CLzhElements elements;
    ASSERT_TRUE(archive.addFolder(&elements, nullptr, root, root));
    ASSERT_EQ(elements.count(), 2);
    // The limit of 1 << 20 bytes, 1 MiB, is far below the data. A writer that began would fail on
    // it and not with the expected code 2 and MessageBadSize.
    const bool created = createUnderFileSizeLimit(archive, temp / "a.qar", elements, 1 << 20);
    EXPECT_FALSE(created);
    EXPECT_EQ(errorsOf(archive),
              (std::vector<ErrorInfo>{{2, (temp / "a.qar").string(), MessageBadSize}}));
    EXPECT_EQ(readFile(temp / "a.qar"), "older");
    EXPECT_EQ(temp.entries(), (std::vector<std::string>{"a.qar", "root"}));
}

// The list is made first and the files are changed before create() runs, so the sizes taken while
// listing are out of date. A vanished file costs its entry and an error, not the run.
TEST(ArchiverCreate, VanishedOrShrunkSourcesAreHandled) {
    TempFolder temp;
    writeFile(temp / "root/gone.txt", "gone");
    writeFile(temp / "root/shrinks.txt", "0123456789");
    writeFile(temp / "root/stays.txt", "stays");
    CSimpleArchive archive;
    CLzhElements elements;
    ASSERT_TRUE(archive.addFolder(&elements, nullptr, temp / "root", temp / "root"));
    fs::remove(temp / "root/gone.txt");
    writeFile(temp / "root/shrinks.txt", "0123");
    // Still true, although one source is gone: the error list is where a caller learns that the
    // archive lacks an entry.
    ASSERT_TRUE(archive.create(temp / "a.qar", &elements, nullptr));
    EXPECT_EQ(errorsOf(archive),
              (std::vector<ErrorInfo>{{5, (temp / "root/gone.txt").string(), ""}}));
    std::vector<ReadEntry> entries;
    std::string why;
    ASSERT_TRUE(readArchive(readFile(temp / "a.qar"), entries, &why)) << why;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "shrinks.txt");
    // The file had 10 bytes when listed and has 4 now. The header must give the 4 bytes really
    // stored, or a reader would take the next 6 bytes, part of the following entry, as data.
    EXPECT_EQ(entries[0].storedSize, 4u);
    EXPECT_EQ(entries[0].fileSize, 4u);
    EXPECT_EQ(entries[0].data, "0123");
    EXPECT_TRUE(entries[0].dataCrcOk);
    // The header CRC covers the two size fields, so it has to be worked out after they are
    // corrected to 4.
    EXPECT_TRUE(entries[0].headerCrcOk);
    EXPECT_EQ(entries[1].data, "stays");
}

// An entry starts with two bytes of header size, then the method, so the method cannot be found
// before offset 2. Data may come before the first entry, as in a self-extracting file.
TEST(ArchiverIsArchive, NeedsAStoredFileAtOffsetTwoOrLater) {
    TempFolder temp;
    CSimpleArchive archive;
    const auto is = [&](const std::string &bytes) {
        writeFile(temp / "f", bytes);
        return archive.isArchive(temp / "f");
    };
    EXPECT_TRUE(is(archiveBytes({Entry::file("a", "1")})));
    // With the four bytes of "stub" in front, the method is at offset 6, so looking at offset 2
    // alone would miss it.
    EXPECT_TRUE(is("stub" + archiveBytes({Entry::file("a", "1")})));
    // A folder entry has the method "-lhd-", which does not count: the answer needs at least one
    // stored file.
    EXPECT_FALSE(is(archiveBytes({Entry::folder("d\\")})));
    EXPECT_FALSE(is(std::string(1, '\0')));
    EXPECT_FALSE(is(""));
    EXPECT_FALSE(is("-lh0- at the start"));
    EXPECT_FALSE(is("just some text\n"));
    EXPECT_FALSE(archive.isArchive(temp / "missing"));
    EXPECT_FALSE(archive.isArchive(temp.path()));
    writeFile(temp / "huge", archiveBytes({Entry::file("a", "1")}));
    // The front is still a good archive and the rest reads as zeros, so the length alone can be
    // the reason for the refusal.
    ASSERT_EQ(truncate((temp / "huge").c_str(), off_t(MaxArchiveSize)), 0);
    EXPECT_FALSE(archive.isArchive(temp / "huge"));
    // A "no" is an answer and not an error, even for a missing file, so nothing is left on the
    // list at the end.
    EXPECT_TRUE(errorsOf(archive).empty());
}

// ------------------------------------------------------------ extract

struct Extracted {
    // Tells whether the archive could be read at all. Entries that fail one by one leave it true
    // and are found in `errors`, so tests check both.
    bool result = false;
    std::vector<ErrorInfo> errors;
    RecordingListener listener;
};

// Runs one extraction of `bytes`, which are saved as "in.qar" in `temp`; tests that list the
// folder have to expect that name. The archive object ends with this call, so its errors are
// copied into the result first.
std::unique_ptr<Extracted> extractBytes(const TempFolder &temp, const std::string &bytes,
                                        const fs::path &target,
                                        CLzhElementFilter *filter = nullptr) {
    writeFile(temp / "in.qar", bytes);
    auto out = std::make_unique<Extracted>();
    CSimpleArchive archive;
    out->result = archive.extract(temp / "in.qar", target, filter, &out->listener);
    out->errors = errorsOf(archive);
    return out;
}

TEST(ArchiverExtract, GivesBackTheTreeWithTimesAndReadOnlyBit) {
    TempFolder temp;
    const fs::path root = temp / "root";
    makeWalkTree(root);
    writeFile(root / "ro.txt", "read only");
    // In code page 932 the second byte of both characters is 0x5C, the code of the backslash. Code
    // that looked for separators byte by byte would cut these names apart.
    writeFile(root / "表/ソ.txt", "so");
    writeFile(root / "empty.txt", "");
    // With no file inside, this folder can come back only through its own entry.
    fs::create_directories(root / "emptydir");
    chmod((root / "ro.txt").c_str(), 0444);
    // The path length in bytes is added to the time, so "a.xml" gets 1500000005 and
    // "sub/deep/c.xml" 1500000014. Most entries then differ, and a time given to the wrong one
    // shows.
    for (const char *path : {"a.xml", "z.xml", "sub/b.xml", "sub/deep/c.xml", "ro.txt", "表/ソ.txt",
                             "empty.txt", "sub/deep", "sub", "emptydir", "表"})
        setMtime(root / path, 1500000000 + long(std::string(path).size()));
    CSimpleArchive archive;
    CLzhElements elements;
    ASSERT_TRUE(archive.addFolder(&elements, nullptr, root, root));
    ASSERT_TRUE(archive.create(temp / "a.qar", &elements, nullptr));
    ASSERT_TRUE(archive.isArchive(temp / "a.qar"));

    fs::create_directories(temp / "out");
    // The second round finds everything in place, including the read-only file, and must replace
    // it with the same result and no error.
    for (int round = 0; round < 2; ++round) { // the second over the first
        RecordingListener listener;
        ASSERT_TRUE(archive.extract(temp / "a.qar", temp / "out", nullptr, &listener));
        EXPECT_TRUE(errorsOf(archive).empty());
        EXPECT_EQ(treeOf(temp / "out"), treeOf(root));
        for (const auto &[path, contents] : treeOf(root)) {
            // Making a file in a folder changes that folder's time, so folders match here only if
            // their times are set after their contents are written.
            EXPECT_EQ(mtimeOf(temp / "out" / path), mtimeOf(root / path)) << path;
            EXPECT_EQ(ownerWritable(temp / "out" / path), ownerWritable(root / path)) << path;
        }
        EXPECT_EQ(listener.total, std::int64_t(fs::file_size(temp / "a.qar")) - 1);
        EXPECT_EQ(listener.sum, listener.total);
        // Entries are reported in archive order, folders included, just as create() reported them.
        EXPECT_EQ(listener.done, pathsOf(elements));
    }
}

// An entry the filter turns down is left out without making the run fail.
TEST(ArchiverExtract, FilterChoosesTheEntries) {
    TempFolder temp;
    struct OnlyXml : CLzhElementFilter {
        bool accept(CLzhElement *e) override { return e->getDisplayPath().ends_with(".xml"); }
    } filter;
    fs::create_directories(temp / "out");
    const auto run =
        extractBytes(temp, archiveBytes({Entry::file("a.xml", "a"), Entry::file("b.txt", "b")}),
                     temp / "out", &filter);
    EXPECT_TRUE(run->result);
    EXPECT_EQ(treeOf(temp / "out"), (std::map<std::string, std::string>{{"a.xml", "a"}}));
}

// "c.txt" is a good stored entry, but reading ends at the compressed one before it, so it is not
// extracted. What came earlier still counts, and the result is true with code 1 on the list.
TEST(ArchiverExtract, StopsReadingAtACompressedEntryButExtractsWhatCameBefore) {
    TempFolder temp;
    fs::create_directories(temp / "out");
    Entry compressed = Entry::file("b.txt", "zz");
    compressed.method = "-lh5-";
    const auto run = extractBytes(
        temp, archiveBytes({Entry::file("a.txt", "a"), compressed, Entry::file("c.txt", "c")}),
        temp / "out");
    EXPECT_TRUE(run->result);
    EXPECT_EQ(run->errors,
              (std::vector<ErrorInfo>{{1, (temp / "in.qar").string(), MessageUnsupported}}));
    EXPECT_EQ(treeOf(temp / "out"), (std::map<std::string, std::string>{{"a.txt", "a"}}));

    // With nothing readable before the compressed entry the whole run fails, and the error is the
    // one for a file that is no archive, not code 1.
    const auto only = extractBytes(temp, archiveBytes({compressed}), temp / "out");
    EXPECT_FALSE(only->result);
    EXPECT_EQ(only->errors,
              (std::vector<ErrorInfo>{{0, (temp / "in.qar").string(), MessageNoMapping}}));
}

TEST(ArchiverExtract, FilesThatAreNoArchiveFailWithTheMappingError) {
    TempFolder temp;
    fs::create_directories(temp / "out");
    for (const std::string &bytes : {std::string(), std::string("plain text\n")}) {
        const auto run = extractBytes(temp, bytes, temp / "out");
        EXPECT_FALSE(run->result);
        EXPECT_EQ(run->errors,
                  (std::vector<ErrorInfo>{{0, (temp / "in.qar").string(), MessageNoMapping}}));
        // The run fails before begin() and end(), so a listener must not rely on end() after a
        // false result.
        EXPECT_EQ(run->listener.ended, 0);
    }
    CSimpleArchive archive;
    EXPECT_FALSE(archive.extract(temp / "missing.qar", temp / "out", nullptr, nullptr));
    // A file that cannot be opened and one that is too long have codes of their own, 5 and 2,
    // apart from the code 0 of a file without entries.
    EXPECT_EQ(codesOf(archive), std::vector<int>{5});
    writeFile(temp / "huge.qar", archiveBytes({Entry::file("a", "1")}));
    ASSERT_EQ(truncate((temp / "huge.qar").c_str(), off_t(MaxArchiveSize)), 0);
    EXPECT_FALSE(archive.extract(temp / "huge.qar", temp / "out", nullptr, nullptr));
    EXPECT_EQ(codesOf(archive), std::vector<int>{2});
    // No target file and no "missing.qar" may have been made by the failed runs.
    EXPECT_TRUE(temp.entries() == (std::vector<std::string>{"huge.qar", "in.qar", "out"}));
}

TEST(ArchiverExtract, DataCrcMismatchKeepsTheExistingFile) {
    TempFolder temp;
    writeFile(temp / "out/d/victim.txt", "precious");
    Entry bad = Entry::file("victim.txt", "replacement", "d\\");
    // Only the stored data CRC is wrong. entryBytes() works out the header CRC over the header
    // with this value in it, so the header passes and the entry fails at its data.
    bad.dataCrc = 0x1111;
    const auto run = extractBytes(
        temp, archiveBytes({Entry::folder("d\\"), bad, Entry::file("after.txt", "after", "d\\")}),
        temp / "out");
    EXPECT_TRUE(run->result);
    ASSERT_EQ(run->errors.size(), 1u);
    EXPECT_EQ(run->errors[0].code, 6);
    // For an entry in a folder the target is the folder's path, and the file name is in the
    // message only. For one at the top, as in the next test, the target is the file name.
    EXPECT_EQ(run->errors[0].target, "d/");
    EXPECT_EQ(run->errors[0].message,
              "フォルダ" + (temp / "out").string() +
                  " 内にサブフォルダd/ にファイルvictim.txt を作成できません。");
    // The old contents survive, so the data must be checked before the existing file is replaced.
    // The entry after the bad one is extracted as usual.
    EXPECT_EQ(treeOf(temp / "out"),
              (std::map<std::string, std::string>{
                  {"d", "/"}, {"d/victim.txt", "precious"}, {"d/after.txt", "after"}}));
}

TEST(ArchiverExtract, HeaderCrcMismatchIsPassedOverButRecorded) {
    TempFolder temp;
    fs::create_directories(temp / "out");
    Entry bad = Entry::file("bad.txt", "bad");
    // The right CRC is changed by a XOR with a nonzero value, so the stored one is sure to differ.
    bad.breakHeaderCrc = true;
    const auto run =
        extractBytes(temp, archiveBytes({bad, Entry::file("good.txt", "good")}), temp / "out");
    EXPECT_TRUE(run->result);
    ASSERT_EQ(run->errors.size(), 1u);
    EXPECT_EQ(run->errors[0].code, 6);
    EXPECT_EQ(run->errors[0].target, "bad.txt");
    EXPECT_EQ(treeOf(temp / "out"), (std::map<std::string, std::string>{{"good.txt", "good"}}));
    // The entry passed over gets no progress call; its failure is seen in the errors alone.
    EXPECT_EQ(run->listener.names, std::vector<std::string>{"good.txt"});
}

TEST(ArchiverExtract, ReplacesReadOnlyFilesAndKeepsExistingFolders) {
    TempFolder temp;
    writeFile(temp / "out/ro.txt", "old");
    chmod((temp / "out/ro.txt").c_str(), 0444);
    fs::create_directories(temp / "out/d");
    Entry folder = Entry::folder("d\\");
    // Entry::folder() writes name, folder, attributes, times and CRC, so index 3 is the times
    // header, whose middle value is the last write. It counts 100 ns steps from 1601, which is
    // 11644473600 seconds before 1970: (1400000000 + 11644473600) * 10000000 = 130444736000000000.
    folder.headers[3].second =
        le64(0) + le64((1400000000ull + 11644473600ull) * 10000000ull) + le64(0);
    const auto run =
        extractBytes(temp, archiveBytes({Entry::file("ro.txt", "new"), folder}), temp / "out");
    EXPECT_TRUE(run->errors.empty());
    EXPECT_EQ(readFile(temp / "out/ro.txt"), "new");
    // The entry has the default attributes, 0x20, without the read-only bit, so the new file does
    // not take over the 0444 of the file it replaces.
    EXPECT_TRUE(ownerWritable(temp / "out/ro.txt"));
    // The folder was there already; it is not an error, and it still gets the time from its entry.
    EXPECT_EQ(mtimeOf(temp / "out/d"), 1400000000);
}

TEST(ArchiverExtract, ArchivesOfOtherToolsAreReadWhole) {
    // Unix OS byte, the CRC header first, Unix headers, no 0x41 (the base
    // time stamp gives the time), a folder entry first.
    TempFolder temp;
    fs::create_directories(temp / "out");
    const auto unixEntry = [](std::string method, std::string name, std::string folder,
                              std::string data, std::uint32_t time) {
        Entry e;
        e.method = std::move(method);
        e.os = 'U';
        e.data = std::move(data);
        e.timeStamp = time;
        // With the CRC header first, the CRC is at offset 24 + 3 = 27, so a reader cannot count on
        // finding it at the end of the chain. The 0x5x headers are Unix mode, owner and time, and
        // must not disturb the reading.
        e.headers = {
            {0x00, le16(0)},    {0x01, Entry::toFF(name)},       {0x02, Entry::toFF(folder)},
            {0x50, le16(0755)}, {0x51, le16(1000) + le16(1000)}, {0x54, le32(time)}};
        return e;
    };
    const std::string bytes =
        archiveBytes({unixEntry("-lhd-", "", "dir\\", "", 1300000000),
                      unixEntry("-lh0-", "f.txt", "dir\\", "unix", 1300000100),
                      unixEntry("-lh0-", "g.txt", "dir\\sub\\", "deeper", 1300000200)});
    ListingFilter listing;
    // The filter refuses everything, so this pass leaves "out" empty for the extraction below, and
    // refusing is no error.
    const auto listed = extractBytes(temp, bytes, temp / "out", &listing);
    EXPECT_TRUE(listed->errors.empty());
    EXPECT_EQ(listing.listed, (std::vector<Listed>{{"-lhd-", "dir/", 0, true, true},
                                                   {"-lh0-", "dir/f.txt", 4, true, true},
                                                   {"-lh0-", "dir/sub/g.txt", 6, true, true}}));
    const auto run = extractBytes(temp, bytes, temp / "out");
    EXPECT_TRUE(run->result);
    EXPECT_TRUE(run->errors.empty());
    // No entry describes "dir/sub"; extraction has to make it on the way to "g.txt".
    EXPECT_EQ(
        treeOf(temp / "out"),
        (std::map<std::string, std::string>{
            {"dir", "/"}, {"dir/f.txt", "unix"}, {"dir/sub", "/"}, {"dir/sub/g.txt", "deeper"}}));
    // Making "f.txt" and "sub" changed the time of "dir" after its entry was read, so the time
    // must be set again, or only set, at the end.
    EXPECT_EQ(mtimeOf(temp / "out/dir"), 1300000000);
    EXPECT_EQ(mtimeOf(temp / "out/dir/f.txt"), 1300000100);
    EXPECT_EQ(mtimeOf(temp / "out/dir/sub/g.txt"), 1300000200);
}

// A file cut short, inside an entry or between two (the end byte missing),
// gives what was whole and the size error.
TEST(ArchiverExtract, CutArchivesEndReadingWithASizeError) {
    const std::string bytes = archiveBytes({Entry::file("a.txt", "a"), Entry::file("b.txt", "b")});
    // One entry without the end byte: 24 bytes of base header, 8 for the name, 27 for the times, 5
    // for the CRC, 2 to end the chain and 1 of data, 67 in all. The whole archive is 67 + 67 + 1 =
    // 135 bytes, and the cuts leave 132, 67 and 134.
    const std::size_t first = archiveBytes({Entry::file("a.txt", "a")}).size() - 1;
    struct Cut {
        const char *what;
        std::size_t size;
        std::map<std::string, std::string> extracted;
    };
    for (const Cut &cut :
         {Cut{"inside the second entry", bytes.size() - 3, {{"a.txt", "a"}}},
          Cut{"between the entries", first, {{"a.txt", "a"}}},
          Cut{"before the end byte", bytes.size() - 1, {{"a.txt", "a"}, {"b.txt", "b"}}}}) {
        TempFolder temp;
        fs::create_directories(temp / "out");
        const auto run = extractBytes(temp, bytes.substr(0, cut.size), temp / "out");
        EXPECT_TRUE(run->result) << cut.what;
        EXPECT_EQ(run->errors,
                  (std::vector<ErrorInfo>{{2, (temp / "in.qar").string(), MessageBadSize}}))
            << cut.what;
        // In the last case both files are whole and come out, yet the missing end byte is still
        // reported with code 2.
        EXPECT_EQ(treeOf(temp / "out"), cut.extracted) << cut.what;
    }
}

// Point by point: names that would land outside the target, or mean
// something else on Windows, are refused with code 6 and nothing is written.
TEST(ArchiverExtract, RefusesUnsafeNamesWritingNothing) {
    struct Case {
        const char *what;
        Entry entry;
    };
    const auto named = [](std::string name, std::string folder = {}) {
        return Entry::file(std::move(name), "evil", std::move(folder));
    };
    Entry namedFolder = Entry::folder("d\\");
    // A folder entry keeps its path in the folder header and has an empty name, index 0 here. With
    // a name as well it is unclear what should be made, so it must be refused.
    namedFolder.headers[0].second = "link";
    Entry emptyNameFile = Entry::file("", "x");
    // An empty path makes Entry::file() leave out the folder header altogether, so this is a
    // folder entry with no path at all.
    Entry noFolderPath = Entry::folder("");
    // Entry::file() turns each backslash into the 0xFF that separates folders in an archive. The
    // names with a NUL are built with an explicit length, because a plain literal would end at the
    // NUL and test a harmless name.
    const std::vector<Case> cases = {
        {"separator in a name", named("a\\b.txt")},
        {"slash in a name", named("a/b.txt")},
        {"parent step in the folder", named("x.txt", "..\\")},
        {"parent step deeper", named("x.txt", "d\\..\\..\\")},
        {"parent step as the name", named("..")},
        {"dot component", named("x.txt", ".\\")},
        {"dot name", named(".")},
        {"empty component", named("x.txt", "d\\\\e\\")},
        {"rooted folder", named("x.txt", "\\tmp\\")},
        {"rooted slash folder", named("x.txt", "/tmp\\")},
        {"UNC folder", named("x.txt", "\\\\server\\share\\")},
        {"drive letter folder", named("x.txt", "C:\\")},
        {"drive-relative name", named("C:x.txt")},
        {"NUL in a name", named(std::string("a\0b", 3))},
        {"NUL in a folder", named("x.txt", std::string("d\0e\\", 4))},
        {"device name", named("CON")},
        {"device with extension", named("nul.txt")},
        {"device in any case", named("x.txt", "Com1\\")},
        {"printer port", named("lpt9.log")},
        {"undecodable name", named("\x81\x20")},
        {"unmapped pair", named("\x85\x40.txt")},
        {"named folder entry", namedFolder},
        {"file without a name", emptyNameFile},
        {"folder without a path", noFolderPath},
    };
    // Each case has its own folder, so that something written by one case cannot be blamed on the
    // next.
    for (const Case &c : cases) {
        TempFolder temp;
        fs::create_directories(temp / "target");
        const auto run = extractBytes(temp, archiveBytes({c.entry}), temp / "target");
        EXPECT_TRUE(run->result) << c.what;
        ASSERT_EQ(run->errors.size(), 1u) << c.what;
        EXPECT_EQ(run->errors[0].code, 6) << c.what;
        EXPECT_TRUE(treeOf(temp / "target").empty()) << c.what;
        // The target is checked above; this looks beside it, where a parent step would have
        // landed.
        EXPECT_EQ(temp.entries(), (std::vector<std::string>{"in.qar", "target"})) << c.what;
        EXPECT_TRUE(run->listener.done.empty()) << c.what;
    }
}

TEST(ArchiverExtract, NeverWritesThroughALink) {
    TempFolder temp;
    fs::create_directories(temp / "target");
    writeFile(temp / "outside/victim.txt", "untouched");
    fs::create_directory_symlink(temp / "outside", temp / "target/planted");
    fs::create_symlink(temp / "outside/victim.txt", temp / "target/file-link");
    // This link leads back into the target, so writing through it would stay inside. It is refused
    // all the same: the rule is about links, not about where they lead.
    fs::create_directory_symlink(temp / "target", temp / "target/inside-link");
    const auto run = extractBytes(
        temp,
        archiveBytes({Entry::file("victim.txt", "evil", "planted\\"),
                      Entry::folder("planted\\sub\\"), Entry::file("file-link", "evil"),
                      Entry::file("x.txt", "evil", "inside-link\\"),
                      Entry::file("fine.txt", "fine")}),
        temp / "target");
    EXPECT_TRUE(run->result);
    // Four of the five entries go through a link: a file and a folder under "planted", the linked
    // file itself, and "x.txt" under "inside-link". Only "fine.txt" has a path of its own.
    EXPECT_EQ(run->errors.size(), 4u);
    for (const ErrorInfo &e : run->errors)
        EXPECT_EQ(e.code, 6);
    EXPECT_EQ(treeOf(temp / "outside"),
              (std::map<std::string, std::string>{{"victim.txt", "untouched"}}));
    EXPECT_EQ(readFile(temp / "target/fine.txt"), "fine");
    // The link is neither followed nor replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(temp / "target/file-link"));
    EXPECT_FALSE(fs::exists(temp / "target/x.txt"));
}

TEST(ArchiverExtract, MissingTargetFailsEveryEntry) {
    TempFolder temp;
    const auto run = extractBytes(temp, archiveBytes({Entry::file("a.txt", "a")}), temp / "none");
    // The archive itself was readable, so the result is true. The missing target shows as code 6
    // on the entry, and extraction does not create the folder.
    EXPECT_TRUE(run->result);
    ASSERT_EQ(run->errors.size(), 1u);
    EXPECT_EQ(run->errors[0].code, 6);
    EXPECT_FALSE(fs::exists(temp / "none"));
}

TEST(ArchiverExtract, ListenerStopsTheRun) {
    TempFolder temp;
    fs::create_directories(temp / "out");
    writeFile(temp / "in.qar",
              archiveBytes({Entry::file("a", "a"), Entry::file("b", "b"), Entry::file("c", "c")}));
    CSimpleArchive archive;
    RecordingListener listener;
    listener.stopAfter = 1;
    // True although the listener stopped the run, whereas a stopped create() gives false: the
    // files extracted so far are kept. The stop takes effect after "a" is complete, so "b" and "c"
    // are not begun.
    EXPECT_TRUE(archive.extract(temp / "in.qar", temp / "out", nullptr, &listener));
    EXPECT_EQ(treeOf(temp / "out"), (std::map<std::string, std::string>{{"a", "a"}}));
    EXPECT_EQ(listener.ended, 1);
}

} // namespace
