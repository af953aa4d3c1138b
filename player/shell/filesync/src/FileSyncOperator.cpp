/*
 * Gives callers an operator that hides its implementation: every call is passed on to a second
 * object, which derives from the same class and does the work. That object also holds the log and
 * the roots of a running synchronisation. It hands itself to the rules it executes, so their calls
 * reach it directly and see those roots.
 */
#include "filesync/FileSyncOperator.h"

#include "FileSyncOperatorImpl.h"
#include "filesync/FileSyncRules.h"

#include <new>

// The nothrow form yields a null pointer when memory runs out, which is why each method tests
// m_impl.
CFileSyncOperator::CFileSyncOperator() : m_impl(new (std::nothrow) CFileSyncOperatorImpl) {}

// Leaves m_impl null. Through the public constructor, each implementation would create another one
// without end.
CFileSyncOperator::CFileSyncOperator(NoImplementation) {}

// Defaulted here and not in the header, because destroying the unique_ptr needs the complete
// implementation type.
CFileSyncOperator::~CFileSyncOperator() = default;

// An operator whose implementation could not be made does nothing and
// answers false.

std::unique_ptr<CFileSyncRuleInterface>
CFileSyncOperator::createRule(const FileSyncRuleParameters &parameters) {
    return m_impl ? m_impl->createRule(parameters) : nullptr;
}

std::unique_ptr<CFileSyncRuleListInterface> CFileSyncOperator::createRuleList() {
    return m_impl ? m_impl->createRuleList() : nullptr;
}

std::unique_ptr<CFileSyncRuleReaderInterface>
CFileSyncOperator::createRuleReader(const std::string &ruleScheme, int ruleSchemeType,
                                    const std::string &attributeScheme, int attributeSchemeType) {
    return m_impl ? m_impl->createRuleReader(ruleScheme, ruleSchemeType, attributeScheme,
                                             attributeSchemeType)
                  : nullptr;
}

bool CFileSyncOperator::synchronize(CFileSyncRuleInterface *rule, const std::string &sourceRoot,
                                    const std::string &destinationRoot) {
    return m_impl && m_impl->synchronize(rule, sourceRoot, destinationRoot);
}

bool CFileSyncOperator::deleteFile(const std::string &path) {
    return m_impl && m_impl->deleteFile(path);
}

bool CFileSyncOperator::removeFolder(const std::string &path, bool recursive) {
    return m_impl && m_impl->removeFolder(path, recursive);
}

bool CFileSyncOperator::copyFile(const std::string &sourcePath, const std::string &destinationPath,
                                 std::int32_t overwriteMethod) {
    return m_impl && m_impl->copyFile(sourcePath, destinationPath, overwriteMethod);
}

bool CFileSyncOperator::createFolder(const std::string &path) {
    return m_impl && m_impl->createFolder(path);
}

bool CFileSyncOperator::isFolder(const std::string &path) {
    return m_impl && m_impl->isFolder(path);
}

void CFileSyncOperator::setLog(FileSyncLog log) {
    if (m_impl)
        m_impl->setLog(std::move(log));
}

void CFileSyncOperator::log(const std::string &text) {
    if (m_impl)
        m_impl->log(text);
}
