// The checks of restore entries: one checker per restore method, each a
// chain of small checks that stops at the first entry status other than 0.
#pragma once

#include "playlistops/PlayListToolTypes.h"

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CPlayListTool;
class CPlayListShellInterface;

class CVerifyChecker {
  public:
    virtual ~CVerifyChecker() = default;
    // True when the check was carried out: its outcome is the entry's nStatus
    // (0 no problem). False when it could not be (no playlist library).
    virtual bool doVerify(IUnknown *library, PlayListTool::RestoreInformation &entry) = 0;
};

class CVerifyCheckerComposit : public CVerifyChecker {
  public:
    // Takes ownership; false (nothing added) for null.
    bool add(CVerifyChecker *checker);
    bool doVerify(IUnknown *library, PlayListTool::RestoreInformation &entry) override;

  private:
    std::vector<std::unique_ptr<CVerifyChecker>> m_checkers;
};

class CVerifyCheckerNoImport : public CVerifyChecker {
  public:
    bool doVerify(IUnknown *library, PlayListTool::RestoreInformation &entry) override;
};

// The extracted book file must exist (status 8 otherwise).
class CVerifyCheckerRerouceExists : public CVerifyChecker {
  public:
    bool doVerify(IUnknown *library, PlayListTool::RestoreInformation &entry) override;
};

// Type, name space and title must be usable (status 9, or 6 for a "&").
class CVerifyCheckerParameter : public CVerifyChecker {
  public:
    explicit CVerifyCheckerParameter(CPlayListShellInterface &shell) : m_shell(shell) {}
    bool doVerify(IUnknown *library, PlayListTool::RestoreInformation &entry) override;

  private:
    CPlayListShellInterface &m_shell;
    kiv::com::ComPtr<IPlayListLibrary> m_pLibrary;
    kiv::com::ComPtr<IPlayListNamedNodeMap> m_pStackMap;
};

// The target title against the library: must not exist (import, rename) or
// must exist (overwrite). The books of each shelf are mapped by name once
// per library, so a long list costs one lookup per entry.
class CVerifyCheckerOverlapTitle : public CVerifyChecker {
  public:
    CVerifyCheckerOverlapTitle(CPlayListShellInterface &shell, CPlayListTool &tool)
        : m_shell(shell), m_tool(tool) {}
    bool initialize(bool titleCandidate, bool find);
    bool doVerify(IUnknown *library, PlayListTool::RestoreInformation &entry) override;

  private:
    CPlayListShellInterface &m_shell;
    CPlayListTool &m_tool;
    bool m_bTitleCandidate = false;
    bool m_bFind = false;
    kiv::com::ComPtr<IPlayListLibrary> m_library;
    // (type, shelf) -> the shelf's books by name; none for a missing shelf.
    std::map<std::pair<std::string, std::string>, kiv::com::ComPtr<IPlayListNamedNodeMap>> m_books;
};

class CVerifyCheckerFactory {
  public:
    CVerifyCheckerFactory(CPlayListShellInterface &shell, CPlayListTool &tool)
        : m_shell(shell), m_tool(tool) {}
    virtual ~CVerifyCheckerFactory() = default;
    // The checker of a restore method, owned by the caller; null for another value.
    CVerifyChecker *create(int method);

  private:
    CPlayListShellInterface &m_shell;
    CPlayListTool &m_tool;
};
