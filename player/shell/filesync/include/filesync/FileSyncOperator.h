// The file system as the first-run synchronisation of the data folder touches
// it: copies under an overwrite method, deletions, removal of whole folders,
// folder creation. The operator also makes the synchronisation rules and runs
// a rule between a source root and a destination root.
//
// While a synchronisation runs, every path the operator writes or deletes
// must lie inside the destination root and every file it reads inside the
// source root: rule values come from a settings file and the data folder may
// hold symbolic links, neither of which may reach anything outside. A link
// in the destination is deleted or replaced as a link and never followed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CFileSyncOperatorImpl;
class CFileSyncRuleInterface;
class CFileSyncRuleListInterface;
class CFileSyncRuleReaderInterface;

// What a file copy does when the destination exists. Stored rules may hold
// any number; numbers outside these copy nothing.
namespace FileSyncOverwrite {
enum : std::int32_t { Owner = 0, Always = 1, Newest = 2, NoOverWrite = 3, NoOperate = 4 };
}
// What the removal pass does with destination entries the source lacks.
namespace FileSyncRemove {
enum : std::int32_t { Owner = 0, Always = 1, NoOperate = 2 };
}
namespace FileSyncRuleType {
enum : std::int32_t { Folder = 0, Attribute = 1, Group = 2 };
}

// What createRule is given; validFields says which fields were filled in.
struct FileSyncRuleParameters {
    enum Field : std::uint32_t {
        FieldType = 0x01,
        FieldFlag = 0x02,
        FieldOverwriteMethod = 0x04,
        FieldRemoveMethod = 0x08,
        FieldValue = 0x10,
        FieldInheritedAttributeRules = 0x20,
    };
    std::uint32_t validFields = 0;
    std::int32_t type = 0;
    // Deep for a folder rule, enabled for a group; an attribute rule has none.
    bool flag = false;
    std::int32_t overwriteMethod = 0;
    std::int32_t removeMethod = 0;
    // A folder rule's path below both roots; an attribute rule's extension.
    std::string value;
    // Used, not owned, by the new rule.
    CFileSyncRuleListInterface *inheritedAttributeRules = nullptr;
};

// Where the operator says what it refused to do.
using FileSyncLog = std::function<void(const std::string &text)>;

class CFileSyncOperator {
  public:
    CFileSyncOperator();
    virtual ~CFileSyncOperator();
    CFileSyncOperator(const CFileSyncOperator &) = delete;
    CFileSyncOperator &operator=(const CFileSyncOperator &) = delete;

    // A new rule, or none when the parameters lack a field the type needs.
    virtual std::unique_ptr<CFileSyncRuleInterface>
    createRule(const FileSyncRuleParameters &parameters);
    virtual std::unique_ptr<CFileSyncRuleListInterface> createRuleList();
    // Source types: 0 the text is a path, 1 the text is the scheme itself.
    // None when either scheme cannot be loaded.
    virtual std::unique_ptr<CFileSyncRuleReaderInterface>
    createRuleReader(const std::string &ruleScheme, int ruleSchemeType,
                     const std::string &attributeScheme, int attributeSchemeType);
    // Runs the rule from sourceRoot to destinationRoot; false without a rule
    // or when either root is not an existing folder.
    virtual bool synchronize(CFileSyncRuleInterface *rule, const std::string &sourceRoot,
                             const std::string &destinationRoot);
    // Deletes one file (or symbolic link); true when it is gone.
    virtual bool deleteFile(const std::string &path);
    // Removes a folder below the destination root of the synchronisation in
    // progress; outside a synchronisation nothing is removed. Without the
    // recursive flag the folder must be empty.
    virtual bool removeFolder(const std::string &path, bool recursive);
    // Copies one file under an overwrite method (FileSyncOverwrite). "Newest"
    // compares modification times in whole seconds; a destination whose time
    // cannot be read (it is missing, or a link) counts as older. The copy
    // keeps the source's times and permissions and takes the destination's
    // name only when complete; whatever was in the way is removed first.
    virtual bool copyFile(const std::string &sourcePath, const std::string &destinationPath,
                          std::int32_t overwriteMethod);
    // Creates one folder level; false when the path exists.
    virtual bool createFolder(const std::string &path);
    // True for a folder; false for a file, a symbolic link and a missing path.
    virtual bool isFolder(const std::string &path);

    // The log takes a line for each rule or path the operator refused.
    virtual void setLog(FileSyncLog log);
    virtual void log(const std::string &text);

  protected:
    // The implementation is an operator itself and must not make another one.
    struct NoImplementation {};
    explicit CFileSyncOperator(NoImplementation);

  private:
    std::unique_ptr<CFileSyncOperatorImpl> m_impl;
};
