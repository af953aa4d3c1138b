// Reads a rules file into a root group of folder rules. Each record of the
// file is one folder rule; its "FILE_SYNC_ATTRIBUTES" field holds a small XML
// document of attribute records read under a scheme of its own.
#pragma once

#include "Trove2.h"
#include "filesync/FileSyncRules.h"
#include "kivcom/comptr.h"

#include <memory>
#include <string>

class CFileSyncRuleReader : public CFileSyncRuleReaderInterface {
  public:
    // None when the record database cannot be made or either scheme does
    // not load (source types: 0 a path, 1 the text itself).
    static std::unique_ptr<CFileSyncRuleReader> create(const std::string &ruleScheme,
                                                       int ruleSchemeType,
                                                       const std::string &attributeScheme,
                                                       int attributeSchemeType);

    std::unique_ptr<CFileSyncRuleInterface> load(CFileSyncOperator &fileOperator,
                                                 const std::string &rules, int sourceType) override;

  private:
    CFileSyncRuleReader() = default;
    void addAttributeRules(CFileSyncOperator &fileOperator, CFileSyncRuleInterface &folderRule,
                           const std::string &attributes);

    kiv::com::ComPtr<ITrove> m_trove;
    kiv::com::ComPtr<IKWBSchema> m_ruleScheme;
    kiv::com::ComPtr<IKWBSchema> m_attributeScheme;
};
