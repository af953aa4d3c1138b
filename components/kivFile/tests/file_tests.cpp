/*
 * Tests the data folder on two levels. Most cases create the COM object by ProgID and drive it
 * through IDataFolderObject, so they also cover the module, its registration and the string
 * conversions; the others call copyTree directly and compare the reported steps with an expected
 * list. The fixture gives each test its own directory and points the XDG variables into it, so
 * that the data folder and the log land there and not in the user's home. A test calls initialize
 * before it expects paths or a successful build.
 */
#include "CDataFolder.h"
#include "kivFile.h"

#include "kivappdirs/appdirs.h"
#include "kivcom/com.h"
#include "kivtest/files.h"
#include "kivtest/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

using namespace kiv::com;
using kiv::test::readFile;
using kiv::test::writeFile;
namespace fs = std::filesystem;

namespace {

void *openModule(const char *path) {
    // The canonical path is absolute, so dlopen loads exactly this file and does not go through
    // the library search path.
    return dlopen(fs::canonical(path).c_str(), RTLD_NOW);
}

// Lists everything below root, hidden entries included, as sorted relative paths with a slash
// after each folder. The directory iterator promises no order, so two trees could not be compared
// without the sort.
std::vector<std::string> treeOf(const fs::path &root) {
    std::vector<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it)
        entries.push_back(fs::relative(it->path(), root).generic_string() +
                          (it->is_directory() ? "/" : ""));
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The logging modules take the copy's failures.
const auto *const registryEnvironment =
    ::testing::AddGlobalTestEnvironment(new kiv::test::RegistryEnvironment(
        {"libkivFile.so", "libkivLogging.so", "libkivLoggingSvr.so"}));

// Each test has its own folder, data home and log.
class DataFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir =
            kiv::test::tempDir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_dir);
        // The data home does not exist yet, as on a fresh account.
        setenv("XDG_DATA_HOME", (m_dir / "share").c_str(), 1);
        // The log test reads its file below this folder.
        setenv("XDG_STATE_HOME", (m_dir / "state").c_str(), 1);
        ASSERT_EQ(createInstance(kivFile::ProgIdDataFolderObject, &m_object), S_OK);
    }
    void TearDown() override {
        // The object goes first, while the variables and the folder it was set up with still
        // exist.
        m_object.reset();
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_STATE_HOME");
        fs::remove_all(m_dir);
    }
    // A failed ASSERT leaves only this helper; the calling test goes on.
    void initialize(LONG token = 0) {
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(m_object->initialize(token, Bstr(u"KIV"), Bstr(u"Lumora"), &result), S_OK);
        ASSERT_EQ(result, VARIANT_TRUE);
    }
    std::string path(PathType kind) {
        Bstr result;
        EXPECT_EQ(m_object->getPath(kind, result.put()), S_OK);
        // An empty path must arrive as an empty string and not as null, which utf8() alone might
        // not tell apart.
        EXPECT_FALSE(result.isNull());
        return result.utf8();
    }
    bool build(const std::string &source) {
        // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a result that buildFolder never
        // wrote fails the check below.
        VARIANT_BOOL result = 7;
        EXPECT_EQ(m_object->buildFolder(Bstr::fromUtf8(source), &result), S_OK);
        EXPECT_TRUE(result == VARIANT_TRUE || result == VARIANT_FALSE);
        return result == VARIANT_TRUE;
    }
    bool exists() {
        VARIANT_BOOL result = 7;
        EXPECT_EQ(m_object->isFolderExists(&result), S_OK);
        return result == VARIANT_TRUE;
    }
    // The expected path, put together independently of kiv::appdirs from the data home of SetUp
    // and the names that initialize passes.
    fs::path dataFolder() const { return m_dir / "share" / "KIV" / "Lumora"; }

    fs::path m_dir;
    ComPtr<IDataFolderObject> m_object;
};

TEST_F(DataFolderTest, NamesTheApplicationAndDataFolders) {
    initialize();
    EXPECT_EQ(path(ptData), dataFolder().string());
    // The test program lives in build/tests, outside the installed tree.
    EXPECT_EQ(path(ptApp), fs::read_symlink("/proc/self/exe").parent_path().string());
}

TEST_F(DataFolderTest, AModuleTokenNamesTheModulesInstalledTree) {
    void *module = openModule(KIV_FILE_MODULE);
    ASSERT_NE(module, nullptr);
    // Any address inside the module could identify it; the exported entry point is one that dlsym
    // can find.
    std::int32_t token = kiv::appdirs::moduleToken(dlsym(module, "DllGetClassObject"));
    ASSERT_GT(token, 0);
    // With a token the application folder follows the module and no longer the running program.
    initialize(token);
    // app/modules/libkivFile.so belongs to the tree app/.
    EXPECT_EQ(path(ptApp), fs::canonical(KIV_FILE_MODULE).parent_path().parent_path().string());
}

TEST_F(DataFolderTest, ATokenOfNoModuleGivesAnEmptyApplicationFolder) {
    // Neither number belongs to a loaded module. The data folder comes from the company and
    // product names alone, so it must be right even when the application folder is empty; the
    // second round also shows that initialize can be repeated on one object.
    for (LONG token : {-1, 1 << 30}) {
        SCOPED_TRACE(token);
        initialize(token);
        EXPECT_EQ(path(ptApp), "");
        EXPECT_EQ(path(ptData), dataFolder().string());
    }
}

TEST_F(DataFolderTest, UnknownKindsAndUninitialisedLookupsFail) {
    struct Case {
        bool initialised;
        LONG kind;
    };
    // Kind 2 is the telling one: it is unknown to PathType but equals CDataFolder::PathData, so it
    // would succeed if getPath forwarded it unmapped.
    const Case cases[] = {{false, ptApp}, {false, ptData}, {true, 2}, {true, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) +
                     (c.initialised ? "" : " before initialize"));
        // A new object for each case, because nothing takes an object back to its state before
        // initialize.
        ComPtr<IDataFolderObject> object;
        ASSERT_EQ(createInstance(kivFile::ProgIdDataFolderObject, &object), S_OK);
        if (c.initialised) {
            VARIANT_BOOL ignored;
            object->initialize(0, Bstr(u"KIV"), Bstr(u"Lumora"), &ignored);
        }
        // A non-null marker that is never dereferenced; the null check below proves that getPath
        // clears the result even when it fails.
        BSTR result = reinterpret_cast<BSTR>(0x1);
        EXPECT_EQ(object->getPath(static_cast<PathType>(c.kind), &result), DISP_E_EXCEPTION);
        EXPECT_EQ(result, nullptr);
        ComPtr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
        Bstr description, source;
        info->GetDescription(description.put());
        info->GetSource(source.put());
        EXPECT_EQ(description.view(), u"未対応のパス種類です。");
        EXPECT_EQ(source.utf8(), "KivFile.DataFolderObject");
    }
    EXPECT_EQ(m_object.as<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IDataFolderObject::iid),
              S_OK);
}

TEST_F(DataFolderTest, ExistenceFollowsTheBuild) {
    EXPECT_FALSE(exists()) << "before initialize";
    // Without initialize the data folder's path is empty, so the build stops before it copies
    // anything.
    EXPECT_FALSE(build((m_dir / "First Run").string())) << "before initialize";
    initialize();
    EXPECT_FALSE(exists());
    // A missing source does not fail the build: the folder is made, nothing is copied into it, and
    // the result is still true.
    EXPECT_TRUE(build((m_dir / "missing").string())) << "the XDG data home is made along the way";
    EXPECT_TRUE(exists());
}

TEST_F(DataFolderTest, AnExistingDataFolderIsLeftUntouched) {
    initialize();
    // Writing this file also creates the data folder, which is what makes the build below refuse.
    // Neither the newer Option.xml nor the additional Profile.xml may arrive.
    writeFile(dataFolder() / "Option.xml", "mine");
    writeFile(m_dir / "First Run" / "Option.xml", "newer");
    writeFile(m_dir / "First Run" / "Profile.xml", "new");
    EXPECT_FALSE(build((m_dir / "First Run").string()));
    EXPECT_EQ(treeOf(dataFolder()), (std::vector<std::string>{"Option.xml"}));
    EXPECT_EQ(readFile(dataFolder() / "Option.xml"), "mine");
}

TEST_F(DataFolderTest, SourcesThatCannotBeCopiedLeaveAnEmptyDataFolder) {
    writeFile(m_dir / "First Run" / "Option.xml", "x");
    // A relative source would depend on the working folder; it does not
    // share the application folder's root.
    fs::path previous = fs::current_path();
    // From here the relative "First Run" names a real folder, so an empty result proves that
    // relative sources are refused and not just that nothing was found.
    fs::current_path(m_dir);
    // One source for each way to be turned down: a relative path, a folder that does not exist,
    // and a file in place of a folder.
    const std::string sources[] = {"First Run", (m_dir / "missing").string(),
                                   (m_dir / "First Run" / "Option.xml").string()};
    for (const std::string &source : sources) {
        SCOPED_TRACE(source);
        // The build refuses an existing data folder, so the one from the previous round has to go
        // first.
        fs::remove_all(m_dir / "share");
        initialize();
        EXPECT_TRUE(build(source));
        EXPECT_TRUE(fs::is_directory(dataFolder()));
        EXPECT_TRUE(fs::is_empty(dataFolder()));
    }
    // The working folder must be moved out of m_dir before TearDown deletes it.
    fs::current_path(previous);
}

TEST_F(DataFolderTest, CopiesTheWholeTreeWithEitherSeparator) {
    writeFile(m_dir / "First Run" / "Option.xml", "option");
    writeFile(m_dir / "First Run" / ".hidden", "h");
    writeFile(m_dir / "First Run" / "Books" / "album" / "book.xml", "book");
    fs::create_directories(m_dir / "First Run" / "Empty");
    initialize();
    // The path mixes both separators: slashes inside m_dir and a backslash before the last name,
    // which is turned into a slash before the source is looked up.
    EXPECT_TRUE(build(m_dir.string() + "\\First Run"));
    EXPECT_EQ(treeOf(dataFolder()),
              (std::vector<std::string>{".hidden", "Books/", "Books/album/", "Books/album/book.xml",
                                        "Empty/", "Option.xml"}));
    EXPECT_EQ(readFile(dataFolder() / "Books" / "album" / "book.xml"), "book");
}

// Names with characters the Japanese ANSI code page lacks pass unchanged.
TEST_F(DataFolderTest, PathsKeepEveryCharacter) {
    // The emoji lies outside the basic plane: two UTF-16 units here, four UTF-8 bytes in the next
    // line. A conversion that worked unit by unit would spoil it.
    const std::u16string product = u"Lumora é😀";
    const std::string productUtf8 = "Lumora \xC3\xA9\xF0\x9F\x98\x80";
    const fs::path source = m_dir / "First Run \xC3\xBC";
    writeFile(source / "R\xC3\xA9sum\xC3\xA9" / "\xE8\xA1\xA8.xml", "x");
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(m_object->initialize(0, Bstr(u"KIV"), Bstr(product), &result), S_OK);
    const fs::path data = m_dir / "share" / "KIV" / productUtf8;
    EXPECT_EQ(path(ptData), data.string());
    EXPECT_TRUE(build(source.string()));
    EXPECT_EQ(readFile(data / "R\xC3\xA9sum\xC3\xA9" / "\xE8\xA1\xA8.xml"), "x");
}

TEST_F(DataFolderTest, IsLateBound) {
    initialize();
    const char16_t *name = u"getPath";
    DISPID id = 0;
    ASSERT_EQ(m_object->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR *>(&name), 1, 0, &id), S_OK);
    Variant kind = Variant::fromLong(ptData);
    // One positional argument and no named ones. params holds the address of kind, so the
    // assignment further down changes the argument of the second call as well.
    DISPPARAMS params{&kind, nullptr, 1, 0};
    Variant result;
    ASSERT_EQ(
        m_object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
        S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(bstrToUtf8(result.bstrVal), dataFolder().string());

    kind = Variant::fromLong(2);
    EXCEPINFO excep{};
    Variant failed;
    // Through Invoke the error text comes back in the EXCEPINFO, not only in the thread's error
    // object.
    EXPECT_EQ(m_object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &failed, &excep, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(bstrView(excep.bstrDescription), u"未対応のパス種類です。");
    // The caller of Invoke owns the strings in the EXCEPINFO and has to free them.
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);
}

// ---- the tree copy, step by step ---------------------------------------------------------

using Kind = kivFile::CopyStep::Kind;

// A CopyStep without its error text, so that expected lists do not depend on the system's wording
// of messages.
struct Step {
    Kind kind;
    std::string path;
    bool succeeded;
    bool operator==(const Step &o) const {
        return kind == o.kind && path == o.path && succeeded == o.succeeded;
    }
};

std::ostream &operator<<(std::ostream &out, const Step &s) {
    // Indexed by the enumerator's value, so the names must stay in the order of CopyStep::Kind.
    // googletest uses this operator to print the steps when a comparison fails.
    const char *kinds[] = {"folder", "file", "skipped", "unreadable"};
    return out << kinds[int(s.kind)] << ' ' << s.path << (s.succeeded ? "" : " (failed)");
}

// Runs copyTree with a listener that records the steps in the order they are reported, failed and
// skipped ones included.
std::vector<Step> copyWatched(const fs::path &from, const fs::path &to) {
    std::vector<Step> steps;
    kivFile::copyTree(from, to, [&](const kivFile::CopyStep &s) {
        steps.push_back({s.kind, s.relativePath, s.succeeded});
    });
    return steps;
}

TEST_F(DataFolderTest, CopyGoesBreadthFirstInNameOrder) {
    fs::path src = m_dir / "src", dst = m_dir / "dst";
    writeFile(src / "b.txt", "b");
    writeFile(src / "A.txt", "new A");
    writeFile(src / "a2" / "x.txt", "x");
    writeFile(src / "c" / "z.txt", "z");
    writeFile(src / "c" / "d" / "y.txt", "y");
    writeFile(src / ".hidden", "h");
    writeFile(src / "_notes", "n");
    // This also creates dst: copyTree makes the folders below its destination but not the
    // destination itself.
    writeFile(dst / "A.txt", "old A");

    // Names sort by their upper-cased form, so "A.txt" comes before "a2", and "_notes" after "c",
    // because '_' (0x5F) follows 'C' (0x43). The contents of a2 and c appear only once the top
    // folder is finished, and c/d/y.txt comes last, as c/d joined the queue while c was being
    // read.
    EXPECT_EQ(copyWatched(src, dst), (std::vector<Step>{
                                         {Kind::File, ".hidden", true},
                                         {Kind::File, "A.txt", true},
                                         {Kind::Folder, "a2", true},
                                         {Kind::File, "b.txt", true},
                                         {Kind::Folder, "c", true},
                                         {Kind::File, "_notes", true},
                                         {Kind::File, "a2/x.txt", true},
                                         {Kind::Folder, "c/d", true},
                                         {Kind::File, "c/z.txt", true},
                                         {Kind::File, "c/d/y.txt", true},
                                     }));
    EXPECT_EQ(readFile(dst / "A.txt"), "new A") << "a file of the same name is replaced";
    EXPECT_EQ(treeOf(src), treeOf(dst));
}

TEST_F(DataFolderTest, CopyOrderIsTheFolderListingOrderBeyondAscii) {
    fs::path src = m_dir / "src", dst = m_dir / "dst";
    // Full-width C and b: their bytes put C first, their upper-cased forms b.
    writeFile(src / "\xEF\xBC\xA3.txt", "C");
    // Upper-cased, this name begins EF BC A2, just below the EF BC A3 of the other; as written,
    // its EF BD 82 would sort after it.
    writeFile(src / "\xEF\xBD\x82.txt", "b");
    fs::create_directories(dst);
    EXPECT_EQ(copyWatched(src, dst), (std::vector<Step>{
                                         {Kind::File, "\xEF\xBD\x82.txt", true},
                                         {Kind::File, "\xEF\xBC\xA3.txt", true},
                                     }));
}

// The player's later update synchronisation copies a shipped file only when it
// is newer than the data folder's copy, so a copy must keep the source's time.
TEST_F(DataFolderTest, CopiedFilesKeepTheirTimeAndPermissions) {
    fs::path src = m_dir / "src", dst = m_dir / "dst";
    // The longest name a folder takes must still copy.
    const std::string names[] = {"Option.xml", std::string(255, 'n')};
    // 400 days back, so a copy stamped with the current time cannot pass by accident.
    const auto shipped = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const std::string &name : names) {
        writeFile(src / name, "shipped");
        fs::last_write_time(src / name, shipped);
        // The temporary file of the copy starts as 0600 from mkstemp; the group's read permission
        // can reach the target only if it is carried over from the source.
        fs::permissions(src / name,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    fs::create_directories(dst);
    // Despite its text this file has the later time stamp. copyTree compares no times, so it is
    // replaced all the same.
    writeFile(dst / "Option.xml", "older copy");

    std::vector<Step> steps = copyWatched(src, dst);
    for (const std::string &name : names) {
        // Shortens the 255-character name in failure messages.
        SCOPED_TRACE(name.substr(0, 16));
        EXPECT_EQ(std::count(steps.begin(), steps.end(), Step{Kind::File, name, true}), 1);
        ASSERT_TRUE(fs::exists(dst / name));
        EXPECT_EQ(readFile(dst / name), "shipped");
        EXPECT_EQ(fs::last_write_time(dst / name), shipped);
        EXPECT_EQ(fs::status(dst / name).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    // A leftover would show here, since treeOf also lists names that begin with a dot.
    EXPECT_EQ(treeOf(dst), treeOf(src)) << "no temporary file is left behind";
}

TEST_F(DataFolderTest, CopyDoesNotFollowLinkedFolders) {
    fs::path src = m_dir / "src", dst = m_dir / "dst";
    writeFile(src / "c" / "file.txt", "f");
    // Link targets are relative to the folder that holds the link, so both this one and "self"
    // lead back to src and would recurse without end if followed.
    fs::create_directory_symlink("..", src / "c" / "loop");
    fs::create_directory_symlink(".", src / "self");
    fs::create_symlink("c/file.txt", src / "link.txt");
    fs::create_symlink("nowhere", src / "broken");
    fs::create_directories(dst);

    // "broken" does not lead to a folder, so it is tried as a file and fails because its target is
    // absent. The entries after it are still copied.
    EXPECT_EQ(copyWatched(src, dst), (std::vector<Step>{
                                         {Kind::File, "broken", false},
                                         {Kind::Folder, "c", true},
                                         {Kind::File, "link.txt", true},
                                         {Kind::SkippedFolder, "self", false},
                                         {Kind::File, "c/file.txt", true},
                                         {Kind::SkippedFolder, "c/loop", false},
                                     }));
    EXPECT_EQ(treeOf(dst), (std::vector<std::string>{"c/", "c/file.txt", "link.txt"}));
    EXPECT_FALSE(fs::is_symlink(dst / "link.txt")) << "a linked file is copied as a file";
    EXPECT_EQ(readFile(dst / "link.txt"), "f");
}

TEST_F(DataFolderTest, FailedCopiesAreLoggedAndTheBuildStillSucceeds) {
    writeFile(m_dir / "First Run" / "Option.xml", "x");
    fs::create_symlink("nowhere", m_dir / "First Run" / "broken");
    fs::create_directory_symlink(".", m_dir / "First Run" / "self");
    initialize();
    EXPECT_TRUE(build((m_dir / "First Run").string()));
    // Neither the broken link nor the linked folder leaves anything in the data folder.
    EXPECT_EQ(treeOf(dataFolder()), (std::vector<std::string>{"Option.xml"}));

    std::string log = readFile(m_dir / "state" / "KIV" / "log" / "kivLoggingSvr.log");
    // The searched text stops before the reason, whose wording comes from the system. A failed
    // file is logged as an error, a skipped folder as a warning.
    EXPECT_NE(log.find(" ERROR [KivFile.DataFolderObject] DataFolderObject::buildFolder: cannot "
                       "copy file \"broken\": "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" WARN [KivFile.DataFolderObject] DataFolderObject::buildFolder: skipped "
                       "folder \"self\": "),
              std::string::npos)
        << log;
}

} // namespace
