/*
 * Passes each call on to a CSettingsStoreImpl that the public constructor makes and m_impl holds.
 * The implementation derives from this same class, so both share one interface. When there is no
 * implementation, the calls answer false, 0 or an empty text, and setIndex does nothing.
 */
#include "settings/SettingsStore.h"

#include "SettingsStoreImpl.h"

#include <new>

// The nothrow form leaves m_impl null when memory runs out, which is why the other methods test it
// before use.
CSettingsStore::CSettingsStore() : m_impl(new (std::nothrow) CSettingsStoreImpl) {}

// For the implementation's own base part: m_impl stays empty, since the public constructor would
// make another implementation, and that one another, without end.
CSettingsStore::CSettingsStore(NoImplementation) {}

CSettingsStore::~CSettingsStore() = default;

// A facade whose implementation could not be made answers like an empty store.

bool CSettingsStore::getSourceXml(std::string &xml) const {
    return m_impl && m_impl->getSourceXml(xml);
}

bool CSettingsStore::attach(IUnknown *recordSet) {
    return m_impl && m_impl->attach(recordSet);
}

bool CSettingsStore::getBool(std::string_view key, bool &value) const {
    return m_impl && m_impl->getBool(key, value);
}

bool CSettingsStore::getInt(std::string_view key, std::int32_t &value) const {
    return m_impl && m_impl->getInt(key, value);
}

bool CSettingsStore::getColor(std::string_view key, std::uint32_t &color) const {
    return m_impl && m_impl->getColor(key, color);
}

std::int32_t CSettingsStore::getCount() const {
    return m_impl ? m_impl->getCount() : 0;
}

std::int32_t CSettingsStore::getIndex() const {
    return m_impl ? m_impl->getIndex() : 0;
}

void CSettingsStore::setIndex(std::int32_t index) {
    if (m_impl)
        m_impl->setIndex(index);
}

bool CSettingsStore::save(const std::string &dataPath) {
    return m_impl && m_impl->save(dataPath);
}

bool CSettingsStore::open(const std::string &schemePath, const std::string &dataPath) {
    return m_impl && m_impl->open(schemePath, dataPath);
}

bool CSettingsStore::openXml(const std::string &scheme, int schemeType, const std::string &data,
                             int dataType) {
    return m_impl && m_impl->openXml(scheme, schemeType, data, dataType);
}

// An empty text is no proof of success: without an implementation open returns false and there is
// still no reason here.
std::string CSettingsStore::getLoadFailure() const {
    return m_impl ? m_impl->getLoadFailure() : std::string();
}

bool CSettingsStore::setString(std::string_view key, std::string_view value) {
    return m_impl && m_impl->setString(key, value);
}

bool CSettingsStore::getString(std::string_view key, std::string &value) const {
    return m_impl && m_impl->getString(key, value);
}
