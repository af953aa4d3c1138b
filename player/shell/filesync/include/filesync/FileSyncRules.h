// The rules of a folder synchronisation: folder rules name a folder (or one
// file) below both roots with its overwrite and remove methods; attribute
// rules give the methods of one file extension inside a folder rule; a group
// runs the rules it holds in order. The rules file of the first run is read
// into a root group by a rule reader, which the operator makes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CFileSyncOperator;
class CFileSyncRuleListInterface;

class CFileSyncRuleInterface {
  public:
    virtual ~CFileSyncRuleInterface() = default;
    virtual std::int32_t getType() const = 0;
    virtual bool getFlag() const = 0;
    virtual void setFlag(bool flag) = 0;
    // The rules this one holds; none for an attribute rule.
    virtual CFileSyncRuleListInterface *getRules() = 0;
    // Applies the rule from sourceRoot to destinationRoot.
    virtual bool execute(CFileSyncOperator &fileOperator, const std::string &sourceRoot,
                         const std::string &destinationRoot) = 0;
};

class CFileSyncFolderRuleInterface : public CFileSyncRuleInterface {
  public:
    virtual CFileSyncRuleListInterface *getAttributeRules() = 0;
    virtual std::int32_t getRemoveMethod() const = 0;
    virtual void setRemoveMethod(std::int32_t method) = 0;
    virtual std::int32_t getOverwriteMethod() const = 0;
    virtual void setOverwriteMethod(std::int32_t method) = 0;
    virtual std::string getValue() const = 0;
    virtual void setValue(const std::string &value) = 0;
};

class CFileSyncAttributeRuleInterface : public CFileSyncRuleInterface {
  public:
    virtual std::int32_t getRemoveMethod() const = 0;
    virtual void setRemoveMethod(std::int32_t method) = 0;
    virtual std::int32_t getOverwriteMethod() const = 0;
    virtual void setOverwriteMethod(std::int32_t method) = 0;
    virtual std::string getValue() const = 0;
    virtual void setValue(const std::string &value) = 0;
};

class CFileSyncRuleGroupInterface : public CFileSyncRuleInterface {};

// An ordered list that owns its rules.
class CFileSyncRuleListInterface {
  public:
    virtual ~CFileSyncRuleListInterface() = default;
    // False for no rule.
    virtual bool add(std::unique_ptr<CFileSyncRuleInterface> rule) = 0;
    // False (and the new rule destroyed) when the reference is not in the list.
    virtual bool insertBefore(std::unique_ptr<CFileSyncRuleInterface> rule,
                              const CFileSyncRuleInterface *reference) = 0;
    // Destroys the rule; false when it is not in the list.
    virtual bool remove(const CFileSyncRuleInterface *rule) = 0;
    // None for an index out of range.
    virtual CFileSyncRuleInterface *item(std::int32_t index) const = 0;
    virtual std::int32_t count() const = 0;
};

class CFileSyncRuleReaderInterface {
  public:
    virtual ~CFileSyncRuleReaderInterface() = default;
    // Reads a rules file (source type 0, a path) or text (1) into a root
    // group; none when it cannot be read or yields no folder rule.
    virtual std::unique_ptr<CFileSyncRuleInterface>
    load(CFileSyncOperator &fileOperator, const std::string &rules, int sourceType) = 0;
};
