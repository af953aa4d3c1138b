/*
 * Reads and writes one numeric key in up to two files, each opened as a settings store under one
 * shared scheme. open() has to load the scheme before setFiles() can open anything, and compare(),
 * update() and step() then work on the stores setFiles() left. Changes go into a store's document
 * first and reach the disk through its save.
 */
#include "BuildInfoReaderImpl.h"

#include "kivcom/com.h"
#include "kivshell/atomicfile.h"

#include <climits>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;

namespace {

constexpr const char *TroveProgId = "Trove2.Trove";

// Anything that exists and is not a directory passes; an empty path does not.
bool isFile(const std::string &path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::int32_t clamped(std::int64_t value) {
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return std::int32_t(value);
}

} // namespace

CBuildInfoReaderImpl::CBuildInfoReaderImpl() : CBuildInfoReader(NoImplementation{}) {}

CBuildInfoReaderImpl::~CBuildInfoReaderImpl() = default;

bool CBuildInfoReaderImpl::open(const std::string &scheme, int sourceType, const std::string &key) {
    if (FAILED(kiv::com::createInstance(TroveProgId, &m_trove)) || !m_trove)
        return false;
    m_key = key;
    ComPtr<IKWBSchema> loaded;
    check(m_trove->createSchema(loaded.put()));
    if (!loaded)
        return false;
    VARIANT_BOOL ok = VARIANT_FALSE;
    check(loaded->loadXml(Bstr::fromUtf8(scheme), sourceType == stXML ? stXML : stPath, &ok));
    if (ok != VARIANT_TRUE)
        return false;
    // Replaced only after a successful load, so a failure above leaves the earlier scheme in use.
    m_scheme = loaded;
    return true;
}

std::unique_ptr<CSettingsStore> CBuildInfoReaderImpl::openFile(const std::string &path) {
    if (!m_scheme || !m_trove)
        return nullptr;
    ComPtr<IKWBConnection> connection;
    check(m_trove->createConnection(connection.put()));
    if (!connection)
        return nullptr;
    VARIANT_BOOL ok = VARIANT_FALSE;
    check(connection->loadXml(Bstr::fromUtf8(path), stPath, &ok));
    if (ok != VARIANT_TRUE)
        return nullptr;
    ComPtr<IKWBRecordSet> recordSet;
    check(m_trove->createRecordSet(recordSet.put()));
    if (!recordSet)
        return nullptr;
    check(recordSet->openConnection(m_scheme.get(), connection.get(), &ok));
    if (ok != VARIANT_TRUE)
        return nullptr;
    auto store = std::make_unique<CSettingsStore>();
    if (!store->attach(recordSet.get()))
        return nullptr;
    return store;
}

bool CBuildInfoReaderImpl::setFiles(const std::string &firstPath, const std::string &secondPath) {
    // Both stores go first, so after a failed call compare() gives 0 and update() and step()
    // answer false instead of working on the previous files.
    m_first.reset();
    m_second.reset();
    if (!isFile(firstPath))
        return false;
    m_first = openFile(firstPath);
    if (!m_first)
        return false;
    m_firstPath = firstPath;
    if (isFile(secondPath))
        m_second = openFile(secondPath);
    // Kept also for a file that does not exist yet: update writes it.
    m_secondPath = secondPath;
    return true;
}

std::int32_t CBuildInfoReaderImpl::valueOf(const CSettingsStore *store) const {
    // getInt leaves the value alone when it fails, so this 0 stands for a missing key as well as a
    // missing store.
    std::int32_t value = 0;
    if (store)
        store->getInt(m_key, value);
    return value;
}

std::int32_t CBuildInfoReaderImpl::compare() {
    // Held at the ends of the range rather than wrapped: a wrapped
    // difference could turn an older installed build into a newer one.
    return clamped(std::int64_t(valueOf(m_first.get())) - valueOf(m_second.get()));
}

bool CBuildInfoReaderImpl::update() {
    const std::int32_t value = valueOf(m_first.get());
    if (m_second) {
        // A value that never reached the disk is no update.
        return m_second->setString(m_key, std::to_string(value)) && m_second->save(m_secondPath);
    }
    if (!m_first || m_secondPath.empty())
        return false;
    // Copies the first file's bytes from the disk, so the second gets all its content and not just
    // the number.
    std::ifstream in(m_firstPath, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that did not open is neither good nor at its end, so nothing is written over the
    // second path.
    if (!in.good() && !in.eof())
        return false;
    return kiv::shell::saveFileAtomically(m_secondPath, bytes);
}

bool CBuildInfoReaderImpl::step(int mode) {
    std::int32_t value = 0;
    if (!m_first || !m_first->getInt(m_key, value))
        return false;
    // Compared with 0 because the remainder of a negative odd number is -1 in C++, not 1.
    const bool odd = value % 2 != 0;
    // Held in 64 bits so that raising a number near the top cannot overflow before the range check
    // below.
    std::int64_t raised = value;
    switch (mode) {
    case 0:
        raised += 2;
        break;
    case 1:
        // From 5 this gives 7, and from 4 also 7; mode 2 turns 5 into 8 and 4 into 6.
        raised += odd ? 2 : 3;
        break;
    case 2:
        raised += odd ? 3 : 2;
        break;
    default:
        raised += 1;
        break;
    }
    // A number at the top of the range cannot be raised; writing a wrapped
    // one would make the shipped build look older than every installed one.
    if (raised > INT32_MAX)
        return false;
    if (!m_first->setString(m_key, std::to_string(raised)))
        return false;
    return m_first->save(m_firstPath);
}
