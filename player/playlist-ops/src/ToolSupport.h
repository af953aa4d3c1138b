// Small helpers the playlist tool's sources share.
#pragma once

#include "playlistops/LibraryNodes.h"
#include "playlistops/PlayListShellInterface.h"

#include "kivcom/com.h"
#include "kivshell/path.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::playlistops {

// Bytes of resource files between two progress marks of an export or import.
constexpr std::int64_t ResourceMarkStep = 32 * 1024 * 1024;

// The node of a list named by its tag name, the one a named node map of the
// list gives: the first member of that tag, compared exactly; a member that
// cannot be read, or whose tag cannot, is passed over. None when there is
// none. The list is walked up to that member and no map is made.
inline kiv::com::ComPtr<IPlayListNode> namedItem(IPlayListLibrary *, IPlayListNodeList *list,
                                                 std::string_view name) {
    if (!list)
        return nullptr;
    const kiv::com::Bstr key = kiv::com::Bstr::fromUtf8(name);
    LONG count = 0;
    list->get_count(&count);
    for (LONG i = 0; i < count; ++i) {
        kiv::com::ComPtr<IPlayListNode> member;
        if (FAILED(list->get_item(i, member.put())) || !member)
            continue;
        kiv::com::Bstr tag;
        if (FAILED(member->get_tagName(tag.put())))
            continue;
        if (tag.view() == key.view())
            return member;
    }
    return nullptr;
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

// A text property of a type's creation parameter.
inline std::string creationText(_VJPLCreationParameter *parameter,
                                HRESULT (_VJPLCreationParameter::*get)(BSTR *)) {
    kiv::com::Bstr text;
    kiv::com::check((parameter->*get)(text.put()));
    return text.utf8();
}

// The folder a type's albums are kept in, their book files and resource
// files below it.
inline std::string albumFolderOf(_VJPLCreationParameter *parameter) {
    return kiv::shell::combine(
        kiv::shell::toSlashes(
            creationText(parameter, &_VJPLCreationParameter::get_FileResourcePath)),
        kiv::shell::toSlashes(creationText(parameter, &_VJPLCreationParameter::get_FolderName)));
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
