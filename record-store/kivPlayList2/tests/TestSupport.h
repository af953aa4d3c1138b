// Shared set-up of the kivPlayList2 tests: a temporary registry holding the
// DOM, the record database, the loggers and this module, a temporary
// folder, and small helpers over the node interfaces.
#pragma once

#include "kivPlayList2.h"

#include "Trove2.h"
#include "kivcom/com.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pl2test {

using kiv::com::Bstr;
using kiv::com::ComPtr;

// A folder of its own for each test program run, removed at exit.
const std::filesystem::path &tempDir();
// The registry file the environment registered the modules into.
std::filesystem::path registryPath();
// Registers lib<name>.so of the build's module folder into the current registry.
HRESULT registerModule(const std::string &fileName);

template <class I> ComPtr<I> create(const char *progIdOrClsid) {
    ComPtr<I> p;
    kiv::com::createInstance(progIdOrClsid, &p);
    return p;
}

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

// Reads a whole file as bytes ("" when missing).
std::string readFile(const std::filesystem::path &path);
void writeFile(const std::filesystem::path &path, const std::string &bytes);

// Record database objects for the book tests.
ComPtr<ITrove> newTrove();
ComPtr<IKWBSchema> loadSchema(ITrove *trove, const std::filesystem::path &path);
ComPtr<IKWBConnection> loadConnection(ITrove *trove, const std::filesystem::path &path);
// The value of field `index` of a row's record ("" when there is none).
std::string fieldValue(IPlayListRow *row, LONG index);
void setFieldValue(IPlayListRow *row, LONG index, const char *value);

} // namespace pl2test
