// The operator's implementation: the file primitives on std::filesystem and
// POSIX calls, and the roots of the synchronisation in progress, which
// confine what the primitives may touch.
#pragma once

#include "filesync/FileSyncOperator.h"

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
    std::string target(const std::string &path, const char *operation);
    bool clear(const std::string &path);

    // Real paths, set only while synchronize runs.
    std::string m_sourceRoot;
    std::string m_destinationRoot;
    FileSyncLog m_log;
};
