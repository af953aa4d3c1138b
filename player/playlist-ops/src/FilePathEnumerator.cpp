/*
 * Walks a list of file paths, taken either from names handed in directly or from the local files
 * of a drop. Both enumerators follow one cycle: initialize() fills the list, then the caller reads
 * getCurrentPath() and calls next() until isEnd(). At the end the path is an empty string, not an
 * error.
 */
#include "playlistops/FilePathEnumerator.h"

#include "playlistops/PlayListShellInterface.h"

#include <QMimeData>
#include <QUrl>

bool CFilePathDialogEnumerator::initialize(std::vector<std::string> names) {
    m_names = std::move(names);
    m_posCurrent = 0;
    return true;
}

std::string CFilePathDialogEnumerator::getCurrentPath() const {
    return isEnd() ? std::string() : m_names[m_posCurrent];
}

bool CFilePathDialogEnumerator::next() {
    if (!isEnd())
        ++m_posCurrent;
    return true;
}

std::unique_ptr<CFilePathEnumerator> CFilePathDialogEnumerator::clone() const {
    auto copy = std::make_unique<CFilePathDialogEnumerator>();
    // initialize() resets the position, so the copy starts at the first name wherever this one
    // stands.
    copy->initialize(m_names);
    return copy;
}

bool CFilePathFileDropEnumerator::initialize(const QMimeData *drop) {
    log(1, "CFilePathFileDropEnumerator::initialize(): call");
    m_files.clear();
    m_nFileCount = 0;
    m_nIndex = 0;
    if (drop) {
        // URLs that are not local files are left out: two files and one web address give
        // m_nFileCount 2.
        for (const QUrl &url : drop->urls())
            if (url.isLocalFile())
                m_files.push_back(url.toLocalFile().toStdString());
        m_nFileCount = int(m_files.size());
        log(1, "CFilePathFileDropEnumerator::initialize(): m_nFileCount=" +
                   std::to_string(m_nFileCount));
    }
    log(1, "CFilePathFileDropEnumerator::initialize(): finish");
    return true;
}

std::string CFilePathFileDropEnumerator::getCurrentPath() const {
    if (isEnd() || m_nIndex < 0)
        return {};
    const std::string &path = m_files[std::size_t(m_nIndex)];
    log(0, "CFilePathFileDropEnumerator::getCurrentPath(): m_strBuffer=" + path);
    return path;
}

bool CFilePathFileDropEnumerator::next() {
    // The index is not held at the count and the answer is true even past the end, so a loop must
    // test isEnd().
    ++m_nIndex;
    return true;
}

std::unique_ptr<CFilePathEnumerator> CFilePathFileDropEnumerator::clone() const {
    auto copy = std::make_unique<CFilePathFileDropEnumerator>(m_shell);
    copy->m_files = m_files;
    copy->m_nFileCount = m_nFileCount;
    return copy;
}

void CFilePathFileDropEnumerator::log(int level, const std::string &text) const {
    if (m_shell)
        m_shell->writeLog(level, text);
}
