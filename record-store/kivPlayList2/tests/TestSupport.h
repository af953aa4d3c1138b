// Shared set-up of the kivPlayList2 tests: the common temporary registry
// (holding the DOM, the record database, the loggers and this module) and
// folder, and small helpers over the node interfaces.
#pragma once

#include "kivPlayList2.h"

#include "Trove2.h"
#include "kivcom/com.h"
#include "kivtest/files.h"
#include "kivtest/registry.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pl2test {

using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::test::create;
using kiv::test::readFile;
using kiv::test::registerModule;
using kiv::test::tempDir;
using kiv::test::writeFile;

inline Bstr bstr(const char *utf8) {
    return Bstr::fromUtf8(utf8);
}

ComPtr<IPlayListLibrary> newLibrary();

std::string tagOf(IPlayListNode *node);
std::string idOf(IPlayListNode *node);
template <class I> std::string idOf(const ComPtr<I> &node) {
    return idOf(node.template as<IPlayListNode>().get());
}
template <class I> std::string tagOf(const ComPtr<I> &node) {
    return tagOf(node.template as<IPlayListNode>().get());
}
// The creation identifiers of a list's members, in order.
std::vector<std::string> idsOf(IPlayListNodeList *list);
std::vector<std::string> tagsOf(IPlayListNodeList *list);
LONG countOf(IPlayListNodeList *list);

// Record database objects for the book tests.
ComPtr<ITrove> newTrove();
ComPtr<IKWBSchema> loadSchema(ITrove *trove, const std::filesystem::path &path);
ComPtr<IKWBConnection> loadConnection(ITrove *trove, const std::filesystem::path &path);
// The value of field `index` of a row's record ("" when there is none).
std::string fieldValue(IPlayListRow *row, LONG index);
void setFieldValue(IPlayListRow *row, LONG index, const char *value);

} // namespace pl2test
