// The session repositories: repository files found in the repository folder
// under the two schemes, values put and got by entry id, changed files
// written back, the repository service's name and port settings, and the
// getValue and putValue requests of repository clients.
#include "RecordingSender.h"
#include "SessionContextFake.h"

#include "server/Repository.h"
#include "server/RepositoryManager.h"
#include "server/SessionRepository.h"
#include "server/VJComponent.h"

#include "kivMOP.h"
#include "kivtest/files.h"
#include "msxml/msxml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;
using kiv::test::readFile;
using kiv::test::writeFile;
using servertest::FakeSessionContext;

namespace {

// Name and entries go in as they are, without escaping, so a caller passes text that is already
// valid XML. Without entries the file holds an empty REPOSITORY_ENTRIES element.
std::string repositoryFile(std::string_view name, std::string_view entries = {}) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Repository>"
                       "<REPOSITORY_ATTRIBUTE REPOSITORY_CONNECTION_NAME=\"";
    text += name;
    text += "\"/><REPOSITORY_ENTRIES>";
    text += entries;
    text += "</REPOSITORY_ENTRIES></Repository>\n";
    return text;
}

// The value is placed as markup, so "<a/>" becomes a child element of the value and not text.
std::string entry(std::string_view id, std::string_view value) {
    return "<REPOSITORY_ENTRY><REPOSITORY_ENTRY_ID>" + std::string(id) +
           "</REPOSITORY_ENTRY_ID><REPOSITORY_ENTRY_VALUE>" + std::string(value) +
           "</REPOSITORY_ENTRY_VALUE></REPOSITORY_ENTRY>";
}

// The application folder's schemes and a data folder whose "Repositories"
// folder the profile names.
class RepositoryTest : public ::testing::Test {
  protected:
    // The schemes come from the application folder in the source tree, while everything the tests
    // write goes below the temporary folder. The profile path is relative to the data folder.
    RepositoryTest() : settings(fs::path(KIV_SOURCE_DIR) / "app", folder / "data") {
        fs::create_directories(repositories());
        settings.profile["REPOSITORY_PATH"] = "Repositories";
    }

    fs::path repositories() const { return settings.dataFolder / "Repositories"; }
    void addFile(const std::string &name, const std::string &text) {
        writeFile(repositories() / name, text);
    }
    // Tells two cases apart: "(false)" when getValue reports failure, "(nothing)" when it reports
    // success but leaves the string untouched. The repository must not be null, so tests check
    // find first where that is in question.
    std::string value(CSessionRepository *repository, std::string_view id) {
        std::string xml = "(nothing)";
        if (!repository->getValue(id, xml))
            return "(false)";
        return xml;
    }

    // Must stay declared before settings, whose constructor is given a path below this folder;
    // members are built in this order.
    kiv::test::TempFolder folder;
    FakeSessionContext settings;
};

TEST_F(RepositoryTest, SampleRepositoryHoldsItsGreeting) {
    fs::copy_file(fs::path(KIV_SOURCE_DIR) / "app" / "SampleData" / "SampleRepository.xml",
                  repositories() / "SampleRepository.xml");
    CRepositoryManager manager(settings);
    ASSERT_TRUE(manager.load());
    CSessionRepository *sample = manager.find("sample");
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(value(sample, "greeting"), "<text>hello</text>");
    EXPECT_EQ(value(sample, "missing"), "(false)");
    // Connection names are compared with case: "sample" is found, "Sample" is not.
    EXPECT_EQ(manager.find("Sample"), nullptr);
}

TEST_F(RepositoryTest, FirstFileInNameOrderWinsARepeatedConnectionName) {
    // b.xml is created before A.xml, so taking the files in creation order would give <b/> instead
    // of <a/>.
    addFile("b.xml", repositoryFile("dup", entry("k", "<b/>")));
    addFile("A.xml", repositoryFile("dup", entry("k", "<a/>")));
    addFile("c.xml", repositoryFile("other", entry("k", "<c/>")));
    CRepositoryManager manager(settings);
    ASSERT_TRUE(manager.load());
    ASSERT_NE(manager.find("dup"), nullptr);
    EXPECT_EQ(value(manager.find("dup"), "k"), "<a/>");
    // The path shows which file stands behind the name, and so which one a save would write to.
    // The file that lost does not take part under this name.
    EXPECT_EQ(manager.find("dup")->getPath(), (repositories() / "A.xml").string());
    EXPECT_EQ(value(manager.find("other"), "k"), "<c/>");
}

TEST_F(RepositoryTest, FilesThatAreNoRepositoriesAreSkipped) {
    // Another settings file, a file whose document type declares an entity,
    // a malformed file, a folder and a file of another extension.
    addFile("buildInfo.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<buildInfo>"
                             "<BUILD_INFO_BUILD_STEPPING>1</BUILD_INFO_BUILD_STEPPING>"
                             "</buildInfo>\n");
    // The document type has to come after the XML declaration, so the declaration that
    // repositoryFile writes is cut off and a new one put in front. The rest is a complete
    // repository named "entity", which leaves the document type as the reason for the skip.
    addFile("entity.xml",
            "<?xml version=\"1.0\"?><!DOCTYPE Repository [<!ENTITY e \"x\">]>" +
                repositoryFile("entity").substr(
                    std::string_view("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n").size()));
    addFile("broken.xml", "<Repository><REPOSITORY_ATTRIBUTE");
    // The name ends in .xml, so the extension alone does not rule the folder out.
    fs::create_directories(repositories() / "folder.xml");
    addFile("other.txt", repositoryFile("text"));
    // Read before the load, to show after saveAll that a skipped file is not rewritten.
    const std::string buildInfo = readFile(repositories() / "buildInfo.xml");

    CRepositoryManager manager(settings);
    // Skipping files is no failure; load still succeeds with no repository found.
    ASSERT_TRUE(manager.load());
    // The empty name is looked up too, because a repository without a connection name is filed
    // under it. buildInfo.xml has no such name and must not turn up there.
    for (const char *name : {"", "entity", "text"})
        EXPECT_EQ(manager.find(name), nullptr) << name;
    EXPECT_TRUE(manager.saveAll());
    EXPECT_EQ(readFile(repositories() / "buildInfo.xml"), buildInfo);
}

TEST_F(RepositoryTest, RepositoryWithoutNameIsFoundUnderTheEmptyName) {
    // The attribute element is present but carries no REPOSITORY_CONNECTION_NAME. This is still a
    // repository, unlike the buildInfo file of the test before.
    addFile("r.xml", "<Repository><REPOSITORY_ATTRIBUTE/><REPOSITORY_ENTRIES>" +
                         entry("k", "<v/>") + "</REPOSITORY_ENTRIES></Repository>");
    CRepositoryManager manager(settings);
    ASSERT_TRUE(manager.load());
    ASSERT_NE(manager.find(""), nullptr);
    EXPECT_EQ(value(manager.find(""), "k"), "<v/>");
}

TEST_F(RepositoryTest, EmptyRepositoryPathSearchesTheDataFolder) {
    // With the setting gone the data folder itself is searched, but not the folders below it:
    // top.xml is found, Repositories/below.xml is not.
    settings.profile.erase("REPOSITORY_PATH");
    writeFile(settings.dataFolder / "top.xml", repositoryFile("top"));
    addFile("below.xml", repositoryFile("below"));
    CRepositoryManager manager(settings);
    ASSERT_TRUE(manager.load());
    EXPECT_NE(manager.find("top"), nullptr);
    EXPECT_EQ(manager.find("below"), nullptr);
}

TEST_F(RepositoryTest, MissingSchemeLoadsNothing) {
    // A valid repository is in place, so only the missing scheme can keep it from loading.
    addFile("r.xml", repositoryFile("r"));
    for (const char *missing : {"Repository_Attribute_Scheme.xml", "Repository_Entry_Scheme.xml"}) {
        // A new application folder for each round, so that the scheme left out now is not still
        // there from the round before.
        kiv::test::TempFolder application;
        for (const char *scheme :
             {"Repository_Attribute_Scheme.xml", "Repository_Entry_Scheme.xml"}) {
            // Copies the scheme that is not left out, so each round has exactly one of the two.
            if (std::string_view(scheme) != missing)
                writeFile(application / ("Settings/Server/" + std::string(scheme)),
                          readFile(fs::path(KIV_SOURCE_DIR) / "app/Settings/Server" / scheme));
        }
        settings.applicationFolder = application.path();
        CRepositoryManager manager(settings);
        EXPECT_FALSE(manager.load()) << missing;
        // find may be called after a failed load and gives null.
        EXPECT_EQ(manager.find("r"), nullptr) << missing;
    }
}

TEST_F(RepositoryTest, LaterRecordOfOneIdWins) {
    // Both records have the id "k" in one file. Here the later one wins, whereas among files with
    // one connection name the first wins.
    addFile("r.xml", repositoryFile("r", entry("k", "<first/>") + entry("k", "<second/>")));
    CRepositoryManager manager(settings);
    ASSERT_TRUE(manager.load());
    EXPECT_EQ(value(manager.find("r"), "k"), "<second/>");
}

TEST_F(RepositoryTest, GetGivesThePutElementExactly) {
    addFile("r.xml", repositoryFile("r"));
    CRepositoryManager manager(settings);
    ASSERT_TRUE(manager.load());
    CSessionRepository *repository = manager.find("r");
    ASSERT_NE(repository, nullptr);

    // Covers what a rewrite of the markup could change: escaped characters in attributes and in
    // text, the order of attributes, an empty element and a character outside ASCII.
    const std::string element = "<a x=\"1 &amp; 2\" y=\"&quot;\"><b>Rock &amp; Roll</b><c/>①</a>";
    ASSERT_TRUE(repository->putValue("k", element));
    EXPECT_EQ(value(repository, "k"), element);
    ASSERT_TRUE(manager.saveAll());

    // A second manager knows only what saveAll wrote, so this checks the file and not the values
    // in memory.
    CRepositoryManager reloaded(settings);
    ASSERT_TRUE(reloaded.load());
    EXPECT_EQ(value(reloaded.find("r"), "k"), element);
}

TEST_F(RepositoryTest, PutOfANewIdAppendsARecordAndASecondPutOverwritesIt) {
    addFile("r.xml", repositoryFile("r", entry("old", "<o/>")));
    CRepositoryManager manager(settings);
    ASSERT_TRUE(manager.load());
    CSessionRepository *repository = manager.find("r");
    // The first put finds no record "new" and adds one; the second finds it and replaces its
    // value.
    ASSERT_TRUE(repository->putValue("new", "<one/>"));
    ASSERT_TRUE(repository->putValue("new", "<two/>"));
    EXPECT_EQ(value(repository, "new"), "<two/>");
    EXPECT_EQ(value(repository, "old"), "<o/>");
    ASSERT_TRUE(manager.saveAll());

    const std::string saved = readFile(repositories() / "r.xml");
    EXPECT_NE(saved.find("<REPOSITORY_ENTRY_ID>new</REPOSITORY_ENTRY_ID>"), std::string::npos)
        << saved;
    EXPECT_EQ(saved.find("<one/>"), std::string::npos) << saved;
    // First and last occurrence agree only if the id stands in the file once, so the second put
    // added no further record. That the id is there at all was checked above, as two failed
    // searches would agree as well.
    EXPECT_EQ(saved.find("REPOSITORY_ENTRY_ID>new"), saved.rfind("REPOSITORY_ENTRY_ID>new"));
    EXPECT_NE(saved.find("<two/>"), std::string::npos) << saved;
}

TEST_F(RepositoryTest, PutOfTextThatIsNoDocumentChangesNothing) {
    addFile("r.xml", repositoryFile("r", entry("k", "<kept/>")));
    // Kept for a byte comparison after saveAll, which must leave an unmodified file as it is.
    const std::string before = readFile(repositories() / "r.xml");
    CRepositoryManager manager(settings);
    ASSERT_TRUE(manager.load());
    CSessionRepository *repository = manager.find("r");
    // Plain text, two elements, and a document with a declaration, which
    // stands alone but not inside the stored wrapper.
    for (const char *text : {"plain", "<a/><b/>", "<a>", "<?xml version=\"1.0\"?><a/>"}) {
        // Each text is tried on an existing id and on a new one: a refused put must neither touch
        // the old value nor leave an empty record behind.
        EXPECT_FALSE(repository->putValue("k", text)) << text;
        EXPECT_FALSE(repository->putValue("fresh", text)) << text;
    }
    // Eight refused puts leave the repository unmodified, and that is why saveAll does not write
    // it.
    EXPECT_FALSE(repository->isModified());
    EXPECT_EQ(value(repository, "k"), "<kept/>");
    EXPECT_EQ(value(repository, "fresh"), "(false)");
    ASSERT_TRUE(manager.saveAll());
    EXPECT_EQ(readFile(repositories() / "r.xml"), before);
}

TEST_F(RepositoryTest, PutOfEmptyTextStoresAnEmptyValue) {
    addFile("r.xml", repositoryFile("r", entry("k", "<old/>")));
    CRepositoryManager manager(settings);
    ASSERT_TRUE(manager.load());
    CSessionRepository *repository = manager.find("r");
    // Empty text is accepted where "plain" is refused. The put counts as a change, but getValue
    // then reports false, just as for an id that was never stored.
    ASSERT_TRUE(repository->putValue("k", ""));
    EXPECT_TRUE(repository->isModified());
    EXPECT_EQ(value(repository, "k"), "(false)");
    ASSERT_TRUE(manager.saveAll());
    EXPECT_EQ(readFile(repositories() / "r.xml").find("<old/>"), std::string::npos);

    CRepositoryManager reloaded(settings);
    ASSERT_TRUE(reloaded.load());
    // The emptied entry reads the same after a save and reload, so the old value does not come
    // back from the file.
    EXPECT_EQ(value(reloaded.find("r"), "k"), "(false)");
}

TEST_F(RepositoryTest, OnlyChangedRepositoriesAreWritten) {
    addFile("read.xml", repositoryFile("read", entry("k", "<r/>")));
    addFile("written.xml", repositoryFile("written"));
    const std::string readBefore = readFile(repositories() / "read.xml");
    // Equal contents alone would not show that the file was written again with the same bytes, so
    // the time is compared too.
    const auto readTime = fs::last_write_time(repositories() / "read.xml");
    CRepositoryManager manager(settings);
    ASSERT_TRUE(manager.load());
    // Reading a value must not mark the repository as changed.
    EXPECT_EQ(value(manager.find("read"), "k"), "<r/>");
    ASSERT_TRUE(manager.find("written")->putValue("k", "<w/>"));
    ASSERT_TRUE(manager.saveAll());

    EXPECT_EQ(readFile(repositories() / "read.xml"), readBefore);
    EXPECT_EQ(fs::last_write_time(repositories() / "read.xml"), readTime);
    EXPECT_NE(readFile(repositories() / "written.xml").find("<w/>"), std::string::npos);
}

TEST_F(RepositoryTest, FailedSaveIsReported) {
    addFile("r.xml", repositoryFile("r"));
    CRepositoryManager manager(settings);
    ASSERT_TRUE(manager.load());
    ASSERT_TRUE(manager.find("r")->putValue("k", "<v/>"));
    // Puts a folder where the file was. The folder inside it keeps it from being empty, so the
    // save can neither open it as a file nor replace it like an empty folder.
    fs::remove(repositories() / "r.xml");
    fs::create_directories(repositories() / "r.xml" / "in-the-way");
    std::vector<std::string> unsaved;
    EXPECT_FALSE(manager.saveAll(&unsaved));
    // The list names the unsaved repository by its full path.
    EXPECT_EQ(unsaved, std::vector<std::string>{(repositories() / "r.xml").string()});
    EXPECT_TRUE(fs::is_directory(repositories() / "r.xml" / "in-the-way"));
}

TEST_F(RepositoryTest, GeneratedServiceNameIsANewGuidTextAtEveryLoad) {
    // Turns the generated name on; the values in the next test, among them "1" and "yes", do not.
    settings.profile["REPOSITORY_SERVICE_GEN_NAME"] = "True";
    CRepositoryManager first(settings);
    ASSERT_TRUE(first.load());
    const std::string name = first.getServiceName();
    // Upper case hexadecimal digits in groups of 8, 4, 4, 4 and 12, without braces.
    EXPECT_TRUE(std::regex_match(
        name, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << name;
    CRepositoryManager second(settings);
    ASSERT_TRUE(second.load());
    EXPECT_NE(second.getServiceName(), name);
}

TEST_F(RepositoryTest, ServiceNameStaysAsConfiguredUnlessGenerated) {
    for (const char *flag : {"", "false", "1", "yes"}) {
        settings.profile["REPOSITORY_SERVICE_GEN_NAME"] = flag;
        settings.profile["REPOSITORY_SERVICE_NAME"] = "MINE";
        CRepositoryManager manager(settings);
        ASSERT_TRUE(manager.load());
        EXPECT_EQ(manager.getServiceName(), "MINE") << flag;
    }
    CRepositoryManager manager(settings);
    // The loop left "MINE" in the profile, yet an empty name gives "REPOSITORY". After the setting
    // is erased the same manager answers with an empty name, so the getter follows the profile and
    // has no default of its own.
    manager.setServiceName("");
    EXPECT_EQ(manager.getServiceName(), "REPOSITORY");
    settings.profile.erase("REPOSITORY_SERVICE_NAME");
    EXPECT_EQ(manager.getServiceName(), "");
}

TEST_F(RepositoryTest, ServerPortComesFromTheOptionStore) {
    CRepositoryManager manager(settings);
    // Without an option store the port is 2001 and setting it has no effect.
    EXPECT_EQ(manager.getServerPort(), 2001);
    manager.setServerPort(3000);
    EXPECT_EQ(manager.getServerPort(), 2001);

    // Creates an empty store. The port stays 2001 until one is set, and then 3000 is kept under
    // REPOSITORY_SERVER_PORT.
    settings.options.emplace();
    EXPECT_EQ(manager.getServerPort(), 2001);
    manager.setServerPort(3000);
    EXPECT_EQ(manager.getServerPort(), 3000);
    EXPECT_EQ(settings.options->at("REPOSITORY_SERVER_PORT"), 3000);
}

TEST(SessionRepository, AttachNeedsARecordSet) {
    CSessionRepository repository;
    // Without a record set the repository stays unattached: get and put fail, while save succeeds
    // because there is nothing to write.
    EXPECT_FALSE(repository.attach("x.xml", nullptr));
    EXPECT_FALSE(repository.putValue("k", "<v/>"));
    std::string xml = "kept";
    EXPECT_FALSE(repository.getValue("k", xml));
    // A failed getValue leaves the caller's string as it was.
    EXPECT_EQ(xml, "kept");
    EXPECT_TRUE(repository.save());
}

} // namespace

// ---- repository requests ---------------------------------------------------------------

namespace {

// Sends documents through the request handler to a manager that holds one repository, "k", with
// one stored entry. The handler reaches the manager through settings, and the sender records what
// goes back to the client.
class RepositoryRequestTest : public RepositoryTest {
  protected:
    RepositoryRequestTest() {
        // The file has to exist before load, which runs in the next line. The base class has
        // already made the folder.
        addFile("k.xml", repositoryFile("k", entry("stored", "<v a=\"1\">x</v>")));
        // An ASSERT cannot be used in a constructor, because it returns from the function.
        EXPECT_TRUE(manager.load());
        // The handler member is already built at this point, so it has to take the manager from
        // settings when a request arrives, not when it is constructed.
        settings.repositories = &manager;
    }

    // Loads the text into a new parser and hands it over on a connection whose entry name selects
    // the repository. The result is that of analyzeMOP. The sender is not cleared, so replies add
    // up over several calls in one test.
    bool run(std::string_view text, std::string_view entryName = "k") {
        const auto parser = kiv::test::create<_MOPParser>("kivMOP.MOPParser");
        VARIANT_BOOL loaded = VARIANT_FALSE;
        EXPECT_EQ(parser->loadXML(kiv::com::Bstr::fromUtf8(text), &loaded), S_OK);
        EXPECT_NE(loaded, VARIANT_FALSE) << text;
        const CVJComponentConnection connection(nullptr, std::string(entryName));
        return handler.analyzeMOP(&connection, parser.get(), &sender);
    }

    CRepositoryManager manager{settings};
    CRepository handler{settings};
    servertest::RecordingSender sender;
};

TEST_F(RepositoryRequestTest, PutsAloneAreStoredAndNotAnswered) {
    // The second put has a destination attribute, yet its value goes into the repository of the
    // connection's entry like the first.
    ASSERT_TRUE(run("<mop><putValue entryID=\"a\"><one/></putValue>"
                    "<putValue entryID=\"stored\" destination=\"elsewhere\"><two x=\"&amp;\"/>"
                    "</putValue></mop>"));
    EXPECT_TRUE(sender.replies().empty());
    EXPECT_TRUE(sender.sent().empty());
    EXPECT_EQ(value(manager.find("k"), "a"), "<one/>");
    EXPECT_EQ(value(manager.find("k"), "stored"), "<two x=\"&amp;\"/>");
}

TEST_F(RepositoryRequestTest, GetsAreAnsweredInOneReplyInDocumentOrder) {
    // The command between the requests is passed over without splitting the reply.
    ASSERT_TRUE(run("<mop><getValue entryID=\"nothing\"/><getValue tagID=\"t\" entryID=\"stored\"/>"
                    "<command>x</command><getValue tagID=\"\" entryID=\"\"/></mop>"));
    ASSERT_EQ(sender.replies().size(), 1u);
    // An id without a value still gets its requestResult, only empty, so each of the three
    // requests has an answer. The tagID is written only if it has text: the empty one is left out
    // like the missing one.
    EXPECT_EQ(sender.replies()[0],
              "<moml><requestResult entryID=\"nothing\" ></requestResult>"
              "<requestResult tagID=\"t\" entryID=\"stored\" ><v a=\"1\">x</v></requestResult>"
              "<requestResult entryID=\"\" ></requestResult></moml>");
}

TEST_F(RepositoryRequestTest, IdsGoBackEscapedAndTheValueAsStored) {
    // The parsed id is a"b&c. The get follows the put in the same document and already finds the
    // value, so requests run in document order.
    ASSERT_TRUE(run("<mop><putValue entryID=\"a&quot;b&amp;c\"><v>1 &lt; 2</v></putValue>"
                    "<getValue tagID=\"&quot;t&lt;\" entryID=\"a&quot;b&amp;c\"/></mop>"));
    ASSERT_EQ(sender.replies().size(), 1u);
    // The ids are escaped again for the reply, while the value goes in as stored markup; escaping
    // it too would turn &lt; into &amp;lt;.
    EXPECT_EQ(sender.replies()[0],
              "<moml><requestResult tagID=\"&quot;t&lt;\" entryID=\"a&quot;b&amp;c\" >"
              "<v>1 &lt; 2</v></requestResult></moml>");
    // Parsing the reply shows that it is well formed even with quotes and ampersands in the ids.
    const auto reply = kiv::test::create<IXMLDOMDocument>("MSXML.DOMDocument");
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ASSERT_EQ(reply->loadXML(kiv::com::Bstr::fromUtf8(sender.replies()[0]), &loaded), S_OK);
    EXPECT_NE(loaded, VARIANT_FALSE);
}

TEST_F(RepositoryRequestTest, EntryWithoutRepositoryIsIgnored) {
    // The request fails as a whole: no empty reply is sent, and the put does not fall back to the
    // repository "k".
    EXPECT_FALSE(run(
        "<mop><putValue entryID=\"a\"><one/></putValue><getValue entryID=\"a\"/></mop>", "nobody"));
    EXPECT_TRUE(sender.replies().empty());
    EXPECT_EQ(value(manager.find("k"), "a"), "(false)");
}

TEST_F(RepositoryRequestTest, MissingArgumentsOrMethodsRunNothing) {
    const CVJComponentConnection connection(nullptr, "k");
    const auto parser = kiv::test::create<_MOPParser>("kivMOP.MOPParser");
    EXPECT_FALSE(handler.analyzeMOP(&connection, parser.get(), &sender)); // nothing loaded
    EXPECT_FALSE(handler.analyzeMOP(nullptr, parser.get(), &sender));
    EXPECT_FALSE(handler.analyzeMOP(&connection, parser.get(), nullptr));
    EXPECT_FALSE(handler.analyzeMOP(&connection, nullptr, &sender));
    // A real COM object of another kind: the handler has to ask for the parser interface and give
    // up when it is not there.
    const auto notAParser = kiv::test::create<IUnknown>("MSXML.DOMDocument");
    EXPECT_FALSE(handler.analyzeMOP(&connection, notAParser.get(), &sender));
    // A document without requests gives false, while one with puts alone gives true although
    // neither is answered.
    EXPECT_FALSE(run("<mop></mop>"));
    EXPECT_TRUE(sender.replies().empty());
    EXPECT_TRUE(handler.setName("label"));
    EXPECT_EQ(handler.getName(), "label");
}

} // namespace
