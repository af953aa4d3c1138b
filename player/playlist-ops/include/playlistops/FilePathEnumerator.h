// Walkers over the full paths of the files an import takes: the names a file
// dialog returned, or the local files of a drop. The importers take their
// files through the interface, so one import serves the "Add" command and a
// drop alike. Each walk can be cloned to go over the same files again.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CPlayListShellInterface;
class QMimeData;

class CFilePathEnumerator {
  public:
    virtual ~CFilePathEnumerator() = default;
    // No current path is left.
    virtual bool isEnd() const = 0;
    // The full path of the current file; "" at the end.
    virtual std::string getCurrentPath() const = 0;
    // Steps to the next path; always true.
    virtual bool next() = 0;
    // A new walk over the same files, standing at the first.
    virtual std::unique_ptr<CFilePathEnumerator> clone() const = 0;

  protected:
    CFilePathEnumerator() = default;
    CFilePathEnumerator(const CFilePathEnumerator &) = default;
    CFilePathEnumerator &operator=(const CFilePathEnumerator &) = default;
};

// Over the names a multi-select file dialog returned, in its order.
class CFilePathDialogEnumerator : public CFilePathEnumerator {
  public:
    CFilePathDialogEnumerator() = default;
    // Always true; no names leaves the walk at its end.
    bool initialize(std::vector<std::string> names);

    bool isEnd() const override { return m_posCurrent >= m_names.size(); }
    std::string getCurrentPath() const override;
    bool next() override;
    std::unique_ptr<CFilePathEnumerator> clone() const override;

  private:
    std::vector<std::string> m_names;
    std::size_t m_posCurrent = 0;
};

// Over the local files of a drop, in the order the drop lists them; URLs
// that name no local file are left out.
class CFilePathFileDropEnumerator : public CFilePathEnumerator {
  public:
    // Log lines go to the shell when one is given.
    explicit CFilePathFileDropEnumerator(CPlayListShellInterface *shell = nullptr)
        : m_shell(shell) {}
    // Always true; a null drop leaves the walk at its end.
    virtual bool initialize(const QMimeData *drop);

    bool isEnd() const override { return m_nIndex >= m_nFileCount; }
    std::string getCurrentPath() const override;
    bool next() override;
    std::unique_ptr<CFilePathEnumerator> clone() const override;

    int getFileCount() const { return m_nFileCount; }

  private:
    void log(int level, const std::string &text) const;

    CPlayListShellInterface *m_shell = nullptr;
    std::vector<std::string> m_files;
    int m_nFileCount = 0;
    int m_nIndex = 0;
};
