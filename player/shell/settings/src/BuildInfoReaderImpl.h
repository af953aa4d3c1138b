// The build-information reader's work, behind the facade every caller holds.
#pragma once

#include "settings/BuildInfoReader.h"
#include "settings/SettingsStore.h"

#include "Trove2.h"
#include "kivcom/comptr.h"

#include <memory>
#include <string>

class CBuildInfoReaderImpl : public CBuildInfoReader {
  public:
    CBuildInfoReaderImpl();
    ~CBuildInfoReaderImpl() override;

    bool open(const std::string &scheme, int sourceType, const std::string &key) override;
    bool setFiles(const std::string &firstPath, const std::string &secondPath) override;
    std::int32_t compare() override;
    bool update() override;
    bool step(int mode) override;

  private:
    // A store over one file read under the shared scheme; none when the
    // file does not open.
    std::unique_ptr<CSettingsStore> openFile(const std::string &path);
    std::int32_t valueOf(const CSettingsStore *store) const;

    kiv::com::ComPtr<ITrove> m_trove;
    kiv::com::ComPtr<IKWBSchema> m_scheme;
    std::unique_ptr<CSettingsStore> m_first;
    std::unique_ptr<CSettingsStore> m_second;
    std::string m_secondPath;
    std::string m_firstPath;
    std::string m_key;
};
