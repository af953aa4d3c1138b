// A folder rule: brings one folder (or one file) below the destination root
// up to date from the same path below the source root, under its overwrite
// and remove methods and the per-extension methods of its attribute rules.
#pragma once

#include "filesync/FileSyncOperator.h"
#include "filesync/FileSyncRules.h"

#include <memory>

class CFileSyncFolderRule : public CFileSyncFolderRuleInterface {
  public:
    explicit CFileSyncFolderRule(std::unique_ptr<CFileSyncRuleListInterface> attributeRules);

    std::int32_t getType() const override;
    // Deep: sub-folders are synchronised by the same rule.
    bool getFlag() const override { return m_deep; }
    void setFlag(bool flag) override { m_deep = flag; }
    CFileSyncRuleListInterface *getRules() override { return m_attributeRules.get(); }
    bool execute(CFileSyncOperator &fileOperator, const std::string &sourceRoot,
                 const std::string &destinationRoot) override;

    CFileSyncRuleListInterface *getAttributeRules() override { return m_attributeRules.get(); }
    std::int32_t getRemoveMethod() const override { return m_removeMethod; }
    void setRemoveMethod(std::int32_t method) override { m_removeMethod = method; }
    std::int32_t getOverwriteMethod() const override { return m_overwriteMethod; }
    void setOverwriteMethod(std::int32_t method) override { m_overwriteMethod = method; }
    std::string getValue() const override { return m_value; }
    // Stored in the "\" form of the rules files.
    void setValue(const std::string &value) override;

    // The attribute rules a sub-folder's rule takes from its parent; used,
    // not owned.
    void setInheritedAttributeRules(CFileSyncRuleListInterface *rules) { m_inherited = rules; }

  private:
    bool m_deep = false;
    std::unique_ptr<CFileSyncRuleListInterface> m_attributeRules;
    std::int32_t m_overwriteMethod = FileSyncOverwrite::Newest;
    std::int32_t m_removeMethod = FileSyncRemove::Always;
    std::string m_value;
    CFileSyncRuleListInterface *m_inherited = nullptr;
};
