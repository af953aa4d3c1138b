/*
 * Holds rules in order and runs them. The list owns its rules and finds them by object address,
 * not by content; a group walks its list and passes the operator and both roots on to each rule.
 */
#include "FileSyncRules.h"

#include <algorithm>

bool CFileSyncRuleList::add(std::unique_ptr<CFileSyncRuleInterface> rule) {
    if (!rule)
        return false;
    m_rules.push_back(std::move(rule));
    return true;
}

// With rules A and B held, inserting C before B gives A, C, B. When the reference is not held,
// nothing is inserted and the rule passed in is destroyed, as this method took ownership.
bool CFileSyncRuleList::insertBefore(std::unique_ptr<CFileSyncRuleInterface> rule,
                                     const CFileSyncRuleInterface *reference) {
    if (!rule)
        return false;
    auto at = std::find_if(m_rules.begin(), m_rules.end(),
                           [reference](const auto &held) { return held.get() == reference; });
    if (at == m_rules.end())
        return false;
    m_rules.insert(at, std::move(rule));
    return true;
}

// Erasing also destroys the rule, so pointers to it are invalid after a true result.
bool CFileSyncRuleList::remove(const CFileSyncRuleInterface *rule) {
    auto at = std::find_if(m_rules.begin(), m_rules.end(),
                           [rule](const auto &held) { return held.get() == rule; });
    if (at == m_rules.end())
        return false;
    m_rules.erase(at);
    return true;
}

CFileSyncRuleInterface *CFileSyncRuleList::item(std::int32_t index) const {
    if (index < 0 || std::size_t(index) >= m_rules.size())
        return nullptr;
    return m_rules[std::size_t(index)].get();
}

std::int32_t CFileSyncRuleList::count() const {
    return std::int32_t(m_rules.size());
}

std::int32_t CFileSyncAttributeRule::getType() const {
    return FileSyncRuleType::Attribute;
}

CFileSyncRuleGroup::CFileSyncRuleGroup(std::unique_ptr<CFileSyncRuleListInterface> rules)
    : m_rules(std::move(rules)) {}

std::int32_t CFileSyncRuleGroup::getType() const {
    return FileSyncRuleType::Group;
}

bool CFileSyncRuleGroup::execute(CFileSyncOperator &fileOperator, const std::string &sourceRoot,
                                 const std::string &destinationRoot) {
    if (!m_enabled || !m_rules)
        return false;
    // The results of the rules are dropped, so one that returns false does not stop those after
    // it.
    for (std::int32_t i = 0; i < m_rules->count(); ++i)
        m_rules->item(i)->execute(fileOperator, sourceRoot, destinationRoot);
    return false;
}
