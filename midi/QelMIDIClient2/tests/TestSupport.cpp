/*
 * Gives the tests a client that runs on real files, with the dialog logic working on a view object
 * instead of the Qt window. A test creates a ClientWorld, writes the project, profile and option
 * files the client should find at its start, and then calls start(). close() needs a started
 * dialog.
 */
#include "TestSupport.h"

#include "kivcom/com.h"

namespace midiclienttest {

namespace {

// The pointer exists only so that the registration runs during static initialization, before the
// tests start; GoogleTest owns and deletes the environment.
const auto *const environment = ::testing::AddGlobalTestEnvironment(new kiv::test::GuiEnvironment(
    {"libkivmsxml.so", "libTrove2.so", "libkivFile.so", "libkivLogging.so", "libkivMIDIParser.so",
     "libkivMMCtrl.so", "libkivPlayList2.so", "libkivSWF.so", "libkivVJ.so", "libkivXML.so",
     "libkivMOP.so", "libkivMOML.so"}));

} // namespace

fs::path installedAppFolder() {
    return fs::path(KIV_TEST_BIN_DIR).parent_path();
}

std::string effectorFile(const std::string &effectors) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<effectors>" + effectors + "</effectors>";
}

// Each pair is a stream's entryName and its MOP text. CDATA lets the text hold tags unescaped, but
// not the sequence that ends a CDATA section; the attribute values are inserted without escaping.
std::string effector(const std::string &type, const std::string &entryName,
                     const std::vector<std::pair<std::string, std::string>> &streams) {
    std::string records;
    for (const auto &[end, mop] : streams)
        records += "<stream type=\"direct\" entryName=\"" + end + "\"><mop><![CDATA[" + mop +
                   "]]></mop></stream>";
    return "<effector type=\"" + type + "\" entryName=\"" + entryName + "\"><streams>" + records +
           "</streams></effector>";
}

ClientWorld::ClientWorld() {
    // A data folder the player has prepared: its build is the shipped one,
    // so the client's start copies nothing into it.
    fs::create_directories(dataFolder());
    // copy_file throws if the target already exists, so each world needs a data folder without
    // this file.
    fs::copy_file(installedAppFolder() / "First Run" / "buildInfo.xml",
                  dataFolder() / "buildInfo.xml");
}

// The dialog goes first, while the app and view it refers to still exist; events left pending are
// then drained before those go too.
ClientWorld::~ClientWorld() {
    dialog.reset();
    kiv::test::drainEvents();
}

void ClientWorld::writeProject(const std::string &name, const std::string &fileName,
                               const std::string &content) {
    kiv::test::writeFile(projectFolder(name) / "effectors" / fileName, content);
}

void ClientWorld::writeProfile(const std::string &elements) {
    kiv::test::writeFile(dataFolder() / "Settings" / "MIDIClient" / "Profile.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Profile>" + elements +
                             "</Profile>\n");
}

void ClientWorld::writeOptions(const std::string &elements) {
    kiv::test::writeFile(optionFile(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option>" +
                                           elements + "</Option>\n");
}

// Same order as in the program: the app is initialized before the dialog is built on it. The fake
// folder object directs the app to this world's folders.
void ClientWorld::start(const std::vector<std::string> &arguments) {
    app.initInstance(arguments, kiv::com::makeCom<FakeDataFolder>(installedAppFolder().string(),
                                                                  dataFolder().string()));
    dialog = std::make_unique<CMIDIClientDlg>(app, view);
    dialog->onInitDialog();
}

// Runs the closing steps but keeps the dialog object, so a test can still examine it.
void ClientWorld::close() {
    dialog->onDestroy();
}

} // namespace midiclienttest
