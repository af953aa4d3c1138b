/*
 * Passes each call on to an implementation object that the reader owns. That object derives from
 * this same class, so the two constructors differ in whether they make one.
 */
#include "settings/BuildInfoReader.h"

#include "BuildInfoReaderImpl.h"

#include <new>

CBuildInfoReader::CBuildInfoReader() : m_impl(new (std::nothrow) CBuildInfoReaderImpl) {}

// Leaves the pointer null; making an implementation here would construct another reader inside
// each reader without end.
CBuildInfoReader::CBuildInfoReader(NoImplementation) {}

CBuildInfoReader::~CBuildInfoReader() = default;

// A reader whose implementation could not be made answers like one whose
// scheme did not load.

bool CBuildInfoReader::open(const std::string &scheme, int sourceType, const std::string &key) {
    return m_impl && m_impl->open(scheme, sourceType, key);
}

bool CBuildInfoReader::setFiles(const std::string &firstPath, const std::string &secondPath) {
    return m_impl && m_impl->setFiles(firstPath, secondPath);
}

std::int32_t CBuildInfoReader::compare() {
    return m_impl ? m_impl->compare() : 0;
}

bool CBuildInfoReader::update() {
    return m_impl && m_impl->update();
}

bool CBuildInfoReader::step(int mode) {
    return m_impl && m_impl->step(mode);
}
