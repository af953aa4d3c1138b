// The small rule classes: the rule list, the attribute rule and the group.
// The folder rule, which does the work, has its own file.
#pragma once

#include "filesync/FileSyncOperator.h"
#include "filesync/FileSyncRules.h"

#include <memory>
#include <vector>

class CFileSyncRuleList : public CFileSyncRuleListInterface {
  public:
    bool add(std::unique_ptr<CFileSyncRuleInterface> rule) override;
    bool insertBefore(std::unique_ptr<CFileSyncRuleInterface> rule,
                      const CFileSyncRuleInterface *reference) override;
    bool remove(const CFileSyncRuleInterface *rule) override;
    CFileSyncRuleInterface *item(std::int32_t index) const override;
    std::int32_t count() const override;

  private:
    std::vector<std::unique_ptr<CFileSyncRuleInterface>> m_rules;
};

// The methods of one file extension inside a folder rule. It does nothing
// by itself: the folder rule looks it up.
class CFileSyncAttributeRule : public CFileSyncAttributeRuleInterface {
  public:
    std::int32_t getType() const override;
    bool getFlag() const override { return false; }
    void setFlag(bool) override {}
    CFileSyncRuleListInterface *getRules() override { return nullptr; }
    bool execute(CFileSyncOperator &, const std::string &, const std::string &) override {
        return false;
    }
    std::int32_t getRemoveMethod() const override { return m_removeMethod; }
    void setRemoveMethod(std::int32_t method) override { m_removeMethod = method; }
    std::int32_t getOverwriteMethod() const override { return m_overwriteMethod; }
    void setOverwriteMethod(std::int32_t method) override { m_overwriteMethod = method; }
    std::string getValue() const override { return m_value; }
    void setValue(const std::string &value) override { m_value = value; }

  private:
    std::int32_t m_overwriteMethod = FileSyncOverwrite::Newest;
    std::int32_t m_removeMethod = FileSyncRemove::Always;
    std::string m_value;
};

// Runs its rules in order while it is enabled. Its answer is always false:
// nobody reads it.
class CFileSyncRuleGroup : public CFileSyncRuleGroupInterface {
  public:
    explicit CFileSyncRuleGroup(std::unique_ptr<CFileSyncRuleListInterface> rules);
    std::int32_t getType() const override;
    bool getFlag() const override { return m_enabled; }
    void setFlag(bool flag) override { m_enabled = flag; }
    CFileSyncRuleListInterface *getRules() override { return m_rules.get(); }
    bool execute(CFileSyncOperator &fileOperator, const std::string &sourceRoot,
                 const std::string &destinationRoot) override;

  private:
    std::unique_ptr<CFileSyncRuleListInterface> m_rules;
    bool m_enabled = false;
};
