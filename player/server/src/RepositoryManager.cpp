/*
 * Builds the set of session repositories from the XML files of a folder and keeps them by
 * connection name. load opens each file through the record database with two schemes, one for the
 * file's attributes and one for its entries, and makes a repository out of each file that fits.
 * find and saveAll work on the map that load filled, so before it they find nothing and have
 * nothing to save. The service name and the server port are not held here but read from and
 * written to the session context on each call.
 */
#include "server/RepositoryManager.h"

#include "server/SessionContextInterface.h"
#include "server/SessionRepository.h"

#include "settings/SettingsStore.h"

#include "kivcom/comptr.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"
#include "kivtext/text.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::com::throwIfFailed;

namespace {

constexpr std::string_view kServiceName = "REPOSITORY_SERVICE_NAME";
constexpr std::string_view kServiceGenName = "REPOSITORY_SERVICE_GEN_NAME";
constexpr std::string_view kServerPort = "REPOSITORY_SERVER_PORT";
constexpr std::string_view kRepositoryPath = "REPOSITORY_PATH";
constexpr std::string_view kConnectionName = "REPOSITORY_CONNECTION_NAME";

// The overload with an error code is used so that a missing or unreadable path counts as no file
// instead of throwing.
bool isFile(const std::string &path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// A scheme file loaded into a new schema of the record database.
ComPtr<IKWBSchema> loadScheme(ITrove *database, const std::string &path) {
    ComPtr<IKWBSchema> schema;
    throwIfFailed(database->createSchema(schema.put()));
    if (!schema)
        return nullptr;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    throwIfFailed(schema->loadFile(Bstr::fromUtf8(path), &loaded));
    return schema;
}

// A record set opened on the schema and connection; none when it does not
// open.
ComPtr<IKWBRecordSet> openSet(ITrove *database, IKWBSchema *schema, IKWBConnection *connection) {
    ComPtr<IKWBRecordSet> set;
    throwIfFailed(database->createRecordSet(set.put()));
    if (!set)
        return nullptr;
    // The set can fail to open without a failing HRESULT; the flag tells, and the caller then
    // skips the file.
    VARIANT_BOOL opened = VARIANT_FALSE;
    throwIfFailed(set->openConnection(schema, connection, &opened));
    return opened != VARIANT_FALSE ? set : nullptr;
}

} // namespace

CRepositoryManager::CRepositoryManager(CSessionContextInterface &context) : m_context(context) {}

CRepositoryManager::~CRepositoryManager() = default;

// Returns false when a scheme file or the database is missing. True says that the folder was gone
// through, not that a repository was found: files that do not fit are skipped without a word.
bool CRepositoryManager::load() {
    // The word counts in upper or lower case, but no other value does. This comes before the
    // checks below, so a new name is set even when load then returns false.
    if (kiv::text::asciiLower(m_context.getProfileString(kServiceGenName)) == "true")
        generateServiceName();

    constexpr int kApp = CSessionContextInterface::kApplicationFolderKind;
    const std::string attributePath = m_context.resolvePath(kAttributeScheme, kApp);
    const std::string entryPath = m_context.resolvePath(kEntryScheme, kApp);
    if (!isFile(attributePath) || !isFile(entryPath))
        return false;
    const ComPtr<ITrove> database = m_context.getDatabase();
    if (!database)
        return false;
    const ComPtr<IKWBSchema> attributeScheme = loadScheme(database.get(), attributePath);
    const ComPtr<IKWBSchema> entryScheme = loadScheme(database.get(), entryPath);

    const std::string folder = m_context.resolvePath(m_context.getProfileString(kRepositoryPath),
                                                     CSessionContextInterface::kDataFolderKind);
    // Sorted, so that of two files with one connection name the same one
    // wins on every start.
    for (const std::string &name :
         kiv::shell::listFolder(folder, kiv::shell::FolderEntries::Files)) {
        // The comparison ignores case, so both a.xml and A.XML are taken.
        if (!kiv::text::equalsIgnoreAsciiCase(kiv::shell::extension(name), ".xml"))
            continue;
        const std::string path = kiv::shell::combine(folder, name);

        ComPtr<IKWBConnection> connection;
        throwIfFailed(database->createConnection(connection.put()));
        if (!connection)
            continue;
        VARIANT_BOOL loaded = VARIANT_FALSE;
        // A file that reports itself as not loaded is skipped, but a failing HRESULT throws and
        // ends the whole load. Repositories added before that stay in the map.
        throwIfFailed(connection->loadFile(Bstr::fromUtf8(path), &loaded));
        if (loaded == VARIANT_FALSE)
            continue;

        // Other settings files may share the folder (the data folder itself
        // when no folder is set); one without a repository record is none of
        // ours, and taking it would let a client's put rewrite it.
        const ComPtr<IKWBRecordSet> attributes =
            openSet(database.get(), attributeScheme.get(), connection.get());
        if (!attributes)
            continue;
        CSettingsStore attributeStore;
        attributeStore.attach(attributes.get());
        if (attributeStore.getCount() < 1)
            continue;
        std::string connectionName;
        attributeStore.getString(kConnectionName, connectionName);
        // The first file wins: if a.xml and b.xml both name the connection "main" and a.xml is
        // listed first, b.xml is left out and saveAll does not touch it.
        if (m_repositories.contains(connectionName))
            continue;

        const ComPtr<IKWBRecordSet> entries =
            openSet(database.get(), entryScheme.get(), connection.get());
        if (!entries)
            continue;
        // The entries are opened on the same connection as the attributes. The path goes along
        // because saveAll reports repositories by it.
        auto repository = std::make_unique<CSessionRepository>();
        repository->attach(path, entries.get());
        m_repositories.emplace(std::move(connectionName), std::move(repository));
    }
    return true;
}

void CRepositoryManager::generateServiceName() {
    // When no GUID can be made, the service name stays as it was.
    GUID guid{};
    if (FAILED(CoCreateGuid(&guid)))
        return;
    // The text takes 32 hex digits and 4 hyphens, 36 characters and the closing zero, so 40 bytes
    // are enough. Digits are upper case and padded: a Data1 of 0x1A2B is written as 00001A2B.
    char text[40] = {};
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  unsigned(guid.Data1), unsigned(guid.Data2), unsigned(guid.Data3),
                  unsigned(guid.Data4[0]), unsigned(guid.Data4[1]), unsigned(guid.Data4[2]),
                  unsigned(guid.Data4[3]), unsigned(guid.Data4[4]), unsigned(guid.Data4[5]),
                  unsigned(guid.Data4[6]), unsigned(guid.Data4[7]));
    setServiceName(text);
}

// The pointer is a loan, since the map keeps ownership; null means that no repository has that
// name.
CSessionRepository *CRepositoryManager::find(std::string_view name) const {
    const auto found = m_repositories.find(name);
    return found == m_repositories.end() ? nullptr : found->second.get();
}

// One failure does not stop the others from being saved. With three repositories of which the
// second fails, the third is still written, the result is false and the list gains one path. The
// list is optional and is appended to, not cleared.
bool CRepositoryManager::saveAll(std::vector<std::string> *unsaved) {
    bool allSaved = true;
    for (const auto &[name, repository] : m_repositories) {
        if (repository->save())
            continue;
        allSaved = false;
        if (unsaved)
            unsaved->push_back(repository->getPath());
    }
    return allSaved;
}

std::string CRepositoryManager::getServiceName() const {
    return m_context.getProfileString(kServiceName);
}

void CRepositoryManager::setServiceName(std::string_view name) {
    // An empty name is replaced by a fixed one, so this method does not store an empty service
    // name.
    m_context.setProfileString(kServiceName, name.empty() ? std::string_view("REPOSITORY") : name);
}

std::int32_t CRepositoryManager::getServerPort() const {
    // The default is put in first, so it stands if the lookup leaves the variable alone.
    std::int32_t port = kDefaultServerPort;
    m_context.getOptionInt(kServerPort, port);
    return port;
}

void CRepositoryManager::setServerPort(std::int32_t port) {
    m_context.setOptionInt(kServerPort, port);
}
