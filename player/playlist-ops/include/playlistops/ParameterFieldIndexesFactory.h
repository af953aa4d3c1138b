// The record-field positions at which the rows of a list type name their
// resource files, one per resource keyword in the keywords' order. A factory
// is made for one operation and builds each type's positions once.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CPlayListShellInterface;

class CParameterFieldIndexesFactory {
  public:
    explicit CParameterFieldIndexesFactory(CPlayListShellInterface &shell) : m_shell(shell) {}
    virtual ~CParameterFieldIndexesFactory();
    CParameterFieldIndexesFactory(const CParameterFieldIndexesFactory &) = delete;
    CParameterFieldIndexesFactory &operator=(const CParameterFieldIndexesFactory &) = delete;

    // The type's positions, owned by the factory and kept for its life; null
    // for an empty name. A type without creation parameter, resource keywords
    // or named parameter map raises E_POINTER and nothing is cached.
    const std::vector<int> *getFieldIndexes(std::string_view typeName);

  private:
    std::unique_ptr<std::vector<int>> createFieldIndexes(std::string_view typeName);

    CPlayListShellInterface &m_shell;
    std::map<std::string, std::unique_ptr<std::vector<int>>, std::less<>> m_cache;
};
