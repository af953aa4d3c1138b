/*
 * Decides at start-up whether the data folder must be built, brought up to date or left alone, and
 * collects what went wrong as text lines instead of passing record database errors on. The
 * data-folder object says where the folder lies and whether it exists; a missing one is built and
 * the step ends there. An existing one goes through the build information reader, and only a newer
 * shipped build leads to the synchronisation rules, followed by the write of the installed number.
 * Other programs enter through a wrapper that runs the same step and prefixes its failures.
 */
#include "filesync/DataFolderPreparation.h"

#include "filesync/FileSyncRules.h"
#include "kivFile.h"
#include "kivcom/com.h"
#include "kivshell/path.h"
#include "settings/BuildInfoReader.h"

using kiv::com::Bstr;
using kiv::shell::combine;

namespace {

// Where the step's files lie, below the application folder (the shipped
// side) and the data folder.
constexpr const char *SeedFolder = "First Run";
constexpr const char *InstalledBuildInfo = "buildInfo.xml";
// This file lies at the root of the seed tree under the same name as the installed one, so a data
// folder built from that tree starts out with the shipped number.
constexpr const char *ShippedBuildInfo = "First Run/buildInfo.xml";
constexpr const char *BuildInfoScheme = "Settings/Server/buildInfo_scheme.xml";
constexpr const char *BuildStepKey = "BUILD_INFO_BUILD_STEPPING";
constexpr const char *RuleScheme = "Settings/Server/FileSync_Scheme.xml";
constexpr const char *AttributeScheme = "Settings/Server/FileSyncAttribute_Scheme.xml";
constexpr const char *FirstRunRules = "Settings/FileSync/FirstRun.xml";

// An error may carry no description; what() then keeps the failure line from ending after its
// colon.
std::string describe(const kiv::com::ComError &error) {
    return error.description().empty() ? std::string(error.what()) : error.description();
}

// Loads the schemes, then the rules, then runs them. The first load that fails adds one line to
// the failures and returns before synchronize is called. A load can fail by an empty pointer or by
// a ComError, so both are handled at each stage. The operator is declared first and therefore
// outlives the reader and the root rule.
void synchronise(const std::string &seed, const std::string &dataFolder,
                 const std::string &applicationFolder, const FileSyncLog &log,
                 std::vector<std::string> &failures) {
    CFileSyncOperator fileOperator;
    fileOperator.setLog(log);
    // The record database raises an error for a scheme file it cannot read;
    // that is one more way for the rules not to load.
    std::unique_ptr<CFileSyncRuleReaderInterface> reader;
    try {
        reader = fileOperator.createRuleReader(combine(applicationFolder, RuleScheme), 0,
                                               combine(applicationFolder, AttributeScheme), 0);
    } catch (const kiv::com::ComError &error) {
        failures.push_back("the synchronisation schemes could not be loaded: " + describe(error));
        return;
    }
    if (!reader) {
        failures.push_back("the synchronisation schemes " + combine(applicationFolder, RuleScheme) +
                           " and " + combine(applicationFolder, AttributeScheme) +
                           " could not be loaded");
        return;
    }
    const std::string rules = combine(applicationFolder, FirstRunRules);
    std::unique_ptr<CFileSyncRuleInterface> root;
    try {
        root = reader->load(fileOperator, rules, 0);
    } catch (const kiv::com::ComError &error) {
        failures.push_back("the synchronisation rules " + rules +
                           " could not be read: " + describe(error));
        return;
    }
    if (!root) {
        failures.push_back("no synchronisation rule could be read from " + rules);
        return;
    }
    // A rule's own answer says little (a group always answers false); what
    // it refused went to the log.
    fileOperator.synchronize(root.get(), seed, dataFolder);
}

} // namespace

DataFolderPreparation prepareDataFolder(IDataFolderObject *dataFolder,
                                        const std::string &applicationFolder,
                                        const FileSyncLog &log) {
    DataFolderPreparation result;
    if (!dataFolder) {
        result.failures.push_back("there is no data-folder object");
        return result;
    }
    // What is being done, for a record database error's message.
    std::string step = "asking the data-folder object for the data folder";
    try {
        Bstr dataPath;
        kiv::com::check(dataFolder->getPath(ptData, dataPath.put()));
        const std::string data = dataPath.utf8();
        const std::string seed = combine(applicationFolder, SeedFolder);
        const std::string installed = combine(data, InstalledBuildInfo);

        VARIANT_BOOL exists = VARIANT_FALSE;
        kiv::com::check(dataFolder->isFolderExists(&exists));
        // Only VARIANT_TRUE, which is -1, counts as an existing folder; any other value takes the
        // building branch.
        if (exists != VARIANT_TRUE) {
            // The outcome names the branch taken, not its success: a build that fails still
            // answers Built, with a line in the failures.
            result.outcome = DataFolderOutcome::Built;
            // The step text must be set before the calls it describes, because the handler at the
            // end puts it in front of the error, as in "building the data folder D from S: " and
            // the error's own text.
            step = "building the data folder " + data + " from " + seed;
            VARIANT_BOOL built = VARIANT_FALSE;
            kiv::com::check(dataFolder->buildFolder(Bstr::fromUtf8(seed), &built));
            if (built != VARIANT_TRUE)
                result.failures.push_back("the data folder " + data + " could not be made from " +
                                          seed);
            return result;
        }

        // An existing data folder without its build information is compared
        // too: its installed step counts 0, so it is brought up to date and
        // receives the shipped file, instead of never being updated.
        CBuildInfoReader reader;
        const std::string scheme = combine(applicationFolder, BuildInfoScheme);
        step = "loading the build information scheme " + scheme;
        if (!reader.open(scheme, 0, BuildStepKey)) {
            result.failures.push_back("the build information scheme " + scheme +
                                      " could not be loaded");
            return result;
        }
        const std::string shipped = combine(applicationFolder, ShippedBuildInfo);
        step = "reading the build information " + shipped + " and " + installed;
        if (!reader.setFiles(shipped, installed)) {
            result.failures.push_back("the shipped build information " + shipped +
                                      " could not be read");
            return result;
        }
        // Below 1 covers equal numbers as well as a newer installed build. With 40 shipped, an
        // installed 40 or 41 ends here as Unchanged, while an installed file that is missing
        // counts 0 and goes on to the rules.
        if (reader.compare() < 1)
            return result;

        result.outcome = DataFolderOutcome::Synchronised;
        synchronise(seed, data, applicationFolder, log, result.failures);
        // The number is written after the rules have run: if start-up is cut short while they run,
        // this step has not yet written it.
        step = "writing the installed build information " + installed;
        if (!reader.update())
            result.failures.push_back("the installed build information " + installed +
                                      " could not be written");
    } catch (const kiv::com::ComError &error) {
        result.failures.push_back(step + ": " + describe(error));
    }
    return result;
}

std::vector<std::string> prepareDataFolderFor(std::string_view program,
                                              IDataFolderObject *dataFolder) {
    const std::string prefix = std::string(program) + ": ";
    if (!dataFolder)
        return {prefix + "the data-folder object (kivFile.DataFolderObject) cannot be created, "
                         "so the data folder and its settings are missing"};
    Bstr application;
    // No try block surrounds this call, so its result is tested by hand. An empty path is refused
    // too, because the seed, scheme and rule paths are all built on it.
    if (FAILED(dataFolder->getPath(ptApp, application.put())) || application.utf8().empty())
        return {prefix + "the data-folder object names no application folder, so the data "
                         "folder cannot be prepared"};
    // Paths the rules refuse are left out quietly, as at the player's start.
    std::vector<std::string> lines;
    // Looping over a member of the returned temporary is sound: the range binds to that member,
    // which keeps the whole result alive until the loop ends. The outcome itself is dropped.
    for (const std::string &failure :
         prepareDataFolder(dataFolder, application.utf8(), [](const std::string &) {}).failures)
        lines.push_back(prefix + "data folder: " + failure);
    return lines;
}
