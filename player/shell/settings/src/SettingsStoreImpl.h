// The settings store's work, behind the facade every caller holds.
#pragma once

#include "settings/SettingsStore.h"

#include "Trove2.h"
#include "kivcom/comptr.h"

#include <optional>
#include <string>
#include <unordered_map>

class CSettingsStoreImpl : public CSettingsStore {
  public:
    CSettingsStoreImpl();
    ~CSettingsStoreImpl() override;

    bool getSourceXml(std::string &xml) const override;
    bool attach(IUnknown *recordSet) override;
    bool getBool(std::string_view key, bool &value) const override;
    bool getInt(std::string_view key, std::int32_t &value) const override;
    bool getColor(std::string_view key, std::uint32_t &color) const override;
    std::int32_t getCount() const override;
    std::int32_t getIndex() const override;
    void setIndex(std::int32_t index) override;
    bool save(const std::string &dataPath) override;
    bool open(const std::string &schemePath, const std::string &dataPath) override;
    bool openXml(const std::string &scheme, int schemeType, const std::string &data,
                 int dataType) override;
    bool setString(std::string_view key, std::string_view value) override;
    bool getString(std::string_view key, std::string &value) const override;
    std::string getLoadFailure() const override { return m_loadFailure; }

  private:
    void adopt(kiv::com::ComPtr<IKWBRecordSet> recordSet);
    // The field of the key in the current record; none when the key, the set
    // or the index gives nothing.
    kiv::com::ComPtr<IKWBField> lookup(std::string_view key) const;
    std::optional<LONG> fieldIndexOf(std::string_view key) const;

    kiv::com::ComPtr<IKWBRecordSet> m_recordSet;
    std::int32_t m_index = 0;
    std::string m_loadFailure;
    // Alias -> field position, the first field of an alias winning. A set's
    // layout is fixed once it is opened, so this is built once per set instead
    // of walking the alias definitions on every read.
    mutable std::optional<std::unordered_map<std::string, LONG>> m_fieldIndexes;
};
