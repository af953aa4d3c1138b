/*
 * Wraps the shared shelf lookup so that wizard code gets a shelf or an exception and need not test
 * for null.
 */
#include "LibraryNodes.h"

#include "kivcom/com.h"

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComError;
using kiv::com::ComPtr;

namespace kiv::wizards {

ComPtr<IPlayListShelf> shelfOf(IPlayListLibrary *library, IPlayListStack *stack,
                               std::string_view name) {
    // The qualified name is needed: a plain shelfOf would call this function itself.
    ComPtr<IPlayListShelf> shelf = kiv::playlistops::shelfOf(library, stack, name);
    if (!shelf)
        throw ComError(E_POINTER,
                       "the stack " + tagNameOf(stack) + " has no shelf " + std::string(name));
    return shelf;
}

} // namespace kiv::wizards
