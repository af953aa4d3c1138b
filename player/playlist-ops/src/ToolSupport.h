// Small helpers the playlist tool's sources share.
#pragma once

#include "playlistops/LibraryNodes.h"
#include "playlistops/PlayListShellInterface.h"

#include "kivcom/com.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::playlistops {

// Bytes of resource files between two progress marks of an export or import.
constexpr std::int64_t ResourceMarkStep = 32 * 1024 * 1024;

// The node of a list named by its tag name; none when there is none.
inline kiv::com::ComPtr<IPlayListNode> namedItem(IPlayListLibrary *library, IPlayListNodeList *list,
                                                 std::string_view name) {
    if (!list)
        return nullptr;
    kiv::com::ComPtr<IPlayListNamedNodeMap> map;
    kiv::com::check(library->createNamedNodeMap(list, map.put()));
    if (!map)
        return nullptr;
    kiv::com::ComPtr<IPlayListNode> node;
    kiv::com::check(map->getNamedItem(kiv::com::Bstr::fromUtf8(name), node.put()));
    return node;
}

// ASCII letters in lower case, other bytes as they are: names inside archives
// compare without regard to case.
inline std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower;
}

inline LONG rowCountOf(_playListUtility *utility, IPlayListBook *book) {
    LONG count = 0;
    kiv::com::check(utility->getRowCount(book, &count));
    return count;
}

// The lines of one long operation: "call" now, "finish" on every return and
// the elapsed milliseconds before a successful one, each at level 1.
class OperationLog {
  public:
    OperationLog(CPlayListShellInterface &shell, const char *operation)
        : m_shell(shell), m_prefix(std::string("CPlayListToolImpl::") + operation + "(): "),
          m_start(std::chrono::steady_clock::now()) {
        line("call");
    }
    ~OperationLog() { line("finish"); }
    OperationLog(const OperationLog &) = delete;
    OperationLog &operator=(const OperationLog &) = delete;

    void line(std::string_view tail, int level = 1) {
        m_shell.writeLog(level, m_prefix + std::string(tail));
    }
    void elapsed() {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - m_start);
        line("経過時間=" + std::to_string(ms.count()) + "ms");
    }

  private:
    CPlayListShellInterface &m_shell;
    std::string m_prefix;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace kiv::playlistops
