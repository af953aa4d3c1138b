// The operator's implementation: the file primitives on std::filesystem and
// POSIX calls, and the roots of the synchronisation in progress, which
// confine what the primitives may touch.
#pragma once

#include "filesync/FileSyncOperator.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

class CFileSyncOperatorImpl : public CFileSyncOperator {
  public:
    CFileSyncOperatorImpl();

    std::unique_ptr<CFileSyncRuleInterface>
    createRule(const FileSyncRuleParameters &parameters) override;
    std::unique_ptr<CFileSyncRuleListInterface> createRuleList() override;
    std::unique_ptr<CFileSyncRuleReaderInterface>
    createRuleReader(const std::string &ruleScheme, int ruleSchemeType,
                     const std::string &attributeScheme, int attributeSchemeType) override;
    bool synchronize(CFileSyncRuleInterface *rule, const std::string &sourceRoot,
                     const std::string &destinationRoot) override;
    bool deleteFile(const std::string &path) override;
    bool removeFolder(const std::string &path, bool recursive) override;
    bool copyFile(const std::string &sourcePath, const std::string &destinationPath,
                  std::int32_t overwriteMethod) override;
    bool createFolder(const std::string &path) override;
    bool isFolder(const std::string &path) override;
    void setLog(FileSyncLog log) override;
    void log(const std::string &text) override;

  private:
    bool synchronizing() const { return !m_destinationRoot.empty(); }
    // The path to write or delete: during a synchronisation only one inside
    // the destination root (refusals are logged), otherwise the path itself.
    // Its folder is resolved; its last name is taken as it stands.
    std::string target(const std::string &path, const char *operation);
    // The file to read, with its status: during a synchronisation only one
    // that resolves inside the source root (refusals are logged). Empty when
    // refused or missing.
    std::string source(const std::string &path, struct stat *info);
    // The real path of a folder, remembered for the synchronisation: a rule
    // asks for the same few folders once per file.
    std::optional<std::string> realFolderOf(const std::string &folder);
    bool clear(const std::string &path, bool isFolder);

    // Real paths, set only while synchronize runs.
    std::string m_sourceRoot;
    std::string m_destinationRoot;
    std::unordered_map<std::string, std::optional<std::string>> m_realFolders;
    // The seed entry isFolder looked at last: a rule asks about an entry
    // and then copies it. Only sources are read from here; the seed is not
    // changed by a synchronisation.
    std::string m_lastEntryPath;
    struct stat m_lastEntry {};
    FileSyncLog m_log;
};
