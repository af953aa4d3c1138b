/*
 * Carries out one folder rule: copies the entries of a source folder, removes destination entries
 * the source lacks, then repeats the work in sub-folders. The order matters, because the copy pass
 * records the names that the removal pass must spare, sub-folders included. A lower-case extension
 * table, built once per run, lets attribute rules override the folder's two methods entry by
 * entry. Each sub-folder gets a temporary rule of its own, with this rule's paths as its roots.
 * All writing and deleting goes through the operator.
 */
#include "FileSyncFolderRule.h"

#include "SyncPaths.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"
#include "kivtext/text.h"

#include <algorithm>
#include <map>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace {

using ExtensionTable = std::map<std::string, CFileSyncAttributeRuleInterface *>;

// Because lstat looks at the entry itself, a link whose target is gone still counts as existing.
bool exists(const std::string &path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The folder must not be empty, since back() needs a character to look at. The test avoids a
// double slash after a root such as "/".
std::string child(const std::string &folder, const std::string &name) {
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Extensions are keyed in lower case; a later rule for the same extension
// replaces an earlier one.
ExtensionTable extensionTable(CFileSyncRuleListInterface *rules) {
    ExtensionTable table;
    if (!rules)
        return table;
    for (std::int32_t i = 0; i < rules->count(); ++i) {
        // Rules of another kind in the list give a null pointer here and are passed over.
        auto *rule = dynamic_cast<CFileSyncAttributeRuleInterface *>(rules->item(i));
        if (rule)
            table[kiv::text::asciiLower(rule->getValue())] = rule;
    }
    return table;
}

// The attribute rule of a name's extension: the rules files write it with or
// without its dot, so both are tried, the dotted form first.
CFileSyncAttributeRuleInterface *ruleOf(const ExtensionTable &table, const std::string &name) {
    // "Skin.XML" is looked up as ".xml" and then as "xml", so when the list holds both spellings
    // the dotted rule wins whatever their order.
    const std::string extension = kiv::text::asciiLower(kiv::shell::extension(name));
    if (auto found = table.find(extension); found != table.end())
        return found->second;
    if (!extension.empty())
        if (auto found = table.find(extension.substr(1)); found != table.end())
            return found->second;
    return nullptr;
}

// Tells whether a removal pass is worth running although the folder's own method keeps everything:
// one extension with Always is enough.
bool anyRemovesAlways(CFileSyncRuleListInterface *rules) {
    if (!rules)
        return false;
    for (std::int32_t i = 0; i < rules->count(); ++i) {
        auto *rule = dynamic_cast<CFileSyncAttributeRuleInterface *>(rules->item(i));
        if (rule && rule->getRemoveMethod() == FileSyncRemove::Always)
            return true;
    }
    return false;
}

} // namespace

CFileSyncFolderRule::CFileSyncFolderRule(std::unique_ptr<CFileSyncRuleListInterface> attributeRules)
    : m_attributeRules(std::move(attributeRules)) {}

std::int32_t CFileSyncFolderRule::getType() const {
    return FileSyncRuleType::Folder;
}

void CFileSyncFolderRule::setValue(const std::string &value) {
    m_value = kiv::shell::toBackslashes(value);
}

bool CFileSyncFolderRule::execute(CFileSyncOperator &fileOperator, const std::string &sourceRoot,
                                  const std::string &destinationRoot) {
    const filesync::SyncPath source = filesync::sourceBelow(sourceRoot, m_value);
    const filesync::SyncPath destination = filesync::targetBelow(destinationRoot, m_value);
    if (!source || !destination) {
        fileOperator.log("FileSync: the rule for \"" + m_value +
                         "\" is skipped: " + (source ? destination.reason : source.reason));
        return false;
    }

    // Inherited rules take the place of the rule's own list; the two are not merged.
    CFileSyncRuleListInterface *attributeRules = m_inherited ? m_inherited : m_attributeRules.get();
    const ExtensionTable extensions = extensionTable(attributeRules);

    struct stat sourceInfo {};
    if (::stat(source.path.c_str(), &sourceInfo) != 0)
        return false;
    // A rule that names a single file ends here with the folder's overwrite method; neither the
    // extension table nor the removal pass applies to it.
    if (!S_ISDIR(sourceInfo.st_mode))
        return fileOperator.copyFile(source.path, destination.path, m_overwriteMethod);

    struct stat destinationInfo {};
    const bool destinationExists = ::lstat(destination.path.c_str(), &destinationInfo) == 0;
    if (destinationExists && S_ISLNK(destinationInfo.st_mode)) {
        fileOperator.log("FileSync: the rule for \"" + m_value +
                         "\" is skipped: the destination folder is a symbolic link");
        return false;
    }

    // A seed folder that cannot be read says nothing about what the data
    // folder may keep: without its listing the removal pass would take
    // everything.
    std::error_code unreadable;
    const std::vector<std::string> names =
        kiv::shell::listFolder(source.path, kiv::shell::FolderEntries::All, &unreadable);
    if (unreadable) {
        fileOperator.log("FileSync: the rule for \"" + m_value + "\" is skipped: " + source.path +
                         " cannot be read (" + unreadable.message() + ")");
        return false;
    }

    // When the folder cannot be created the result stays false, so nothing is copied and no
    // sub-folder is queued.
    bool result = destinationExists || fileOperator.createFolder(destination.path);
    std::vector<std::string> subFolders;
    std::set<std::string> present;
    if (result) {
        for (const std::string &name : names) {
            const std::string from = child(source.path, name);
            // Without the deep flag a folder falls through to copyFile, which refuses anything but
            // a regular file. If the destination has an entry of that name, the existence test
            // below still protects it from removal.
            if (m_deep && fileOperator.isFolder(from)) {
                subFolders.push_back(name);
                present.insert(name);
                continue;
            }
            std::int32_t method = m_overwriteMethod;
            if (CFileSyncAttributeRuleInterface *rule = ruleOf(extensions, name);
                rule && rule->getOverwriteMethod() != FileSyncOverwrite::Owner)
                method = rule->getOverwriteMethod();
            const std::string to = child(destination.path, name);
            // Each copy overwrites the result, so the rule answers for the last file only. Under
            // Newest a destination that is already up to date answers false, which is why the
            // existence test must also mark the name as present.
            result = fileOperator.copyFile(from, to, method);
            // A copy that answered true left the file there, unless the method
            // touches nothing.
            if ((result && method != FileSyncOverwrite::NoOperate) || exists(to))
                present.insert(name);
        }
    }

    if (m_removeMethod == FileSyncRemove::Always || anyRemovesAlways(m_attributeRules.get())) {
        for (const std::string &name : kiv::shell::listFolder(destination.path)) {
            if (present.count(name))
                continue;
            // The extension's method goes before the folder's. With Always on the folder and
            // NoOperate for ".xml", an extra "a.txt" is deleted and "b.xml" stays. Folder names
            // are matched by extension in the same way as file names.
            std::int32_t method = m_removeMethod;
            if (CFileSyncAttributeRuleInterface *rule = ruleOf(extensions, name);
                rule && rule->getRemoveMethod() != FileSyncRemove::Owner)
                method = rule->getRemoveMethod();
            if (method != FileSyncRemove::Always)
                continue;
            const std::string path = child(destination.path, name);
            // A link to a folder is no folder to isFolder, so it goes to deleteFile and only the
            // link itself is removed.
            if (fileOperator.isFolder(path))
                fileOperator.removeFolder(path, true);
            else
                fileOperator.deleteFile(path);
        }
    }

    for (const std::string &name : subFolders) {
        FileSyncRuleParameters parameters;
        parameters.validFields =
            FileSyncRuleParameters::FieldType | FileSyncRuleParameters::FieldFlag |
            FileSyncRuleParameters::FieldOverwriteMethod |
            FileSyncRuleParameters::FieldRemoveMethod | FileSyncRuleParameters::FieldValue |
            FileSyncRuleParameters::FieldInheritedAttributeRules;
        parameters.type = FileSyncRuleType::Folder;
        parameters.flag = m_deep;
        parameters.overwriteMethod = m_overwriteMethod;
        parameters.removeMethod = m_removeMethod;
        parameters.value = name;
        // The same list is handed down through every level. It belongs to the topmost rule, whose
        // execute is still running, so it outlives the temporary rules that use it. Their own
        // answers are not looked at.
        parameters.inheritedAttributeRules = attributeRules;
        if (std::unique_ptr<CFileSyncRuleInterface> rule = fileOperator.createRule(parameters))
            rule->execute(fileOperator, source.path, destination.path);
    }
    return result;
}
