// The session repositories of the player: every repository file of the
// repository folder, loaded at start under its connection name, found by the
// entry name of a repository client, and written back at exit when changed.
// Also the repository service's name and port settings.
//
// Texts are UTF-8. A failed COM call raises kiv::com::ComError.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CSessionContextInterface;
class CSessionRepository;

class CRepositoryManager {
  public:
    // The two schemes a repository file is read under, below the
    // application folder.
    static constexpr std::string_view kAttributeScheme =
        "Settings\\Server\\Repository_Attribute_Scheme.xml";
    static constexpr std::string_view kEntryScheme =
        "Settings\\Server\\Repository_Entry_Scheme.xml";
    static constexpr std::int32_t kDefaultServerPort = 2001;

    explicit CRepositoryManager(CSessionContextInterface &context);
    virtual ~CRepositoryManager();
    CRepositoryManager(const CRepositoryManager &) = delete;
    CRepositoryManager &operator=(const CRepositoryManager &) = delete;

    // Generates the service name when the profile asks for it, then loads
    // every "*.xml" file directly in the repository folder, in name order;
    // of two files with one connection name the first is kept. A file that
    // does not load, holds no repository record or does not open under
    // either scheme is skipped. False, with no repository, when a scheme
    // file is missing.
    bool load();
    // The repository of that connection name (exact compare), or none.
    CSessionRepository *find(std::string_view name) const;
    // Writes every changed repository, in name order. False when any of
    // them could not be written; the others are still written, and the
    // paths of those that were not are added to `unsaved` when given.
    bool saveAll(std::vector<std::string> *unsaved = nullptr);

    // The profile's REPOSITORY_SERVICE_NAME, "" when missing.
    std::string getServiceName() const;
    // Puts the name into the profile in memory; "" becomes "REPOSITORY".
    void setServiceName(std::string_view name);
    // The option REPOSITORY_SERVER_PORT; 2001 when it or the option store is
    // missing.
    std::int32_t getServerPort() const;
    // Writes the port into the option store; nothing without one.
    void setServerPort(std::int32_t port);

  private:
    void generateServiceName();

    CSessionContextInterface &m_context;
    std::map<std::string, std::unique_ptr<CSessionRepository>, std::less<>> m_repositories;
};
