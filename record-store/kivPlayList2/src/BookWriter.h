// Writing a book: the rows of chosen chapters go, in row order, into the
// document of a source connection, and the result is that connection's copy
// normalised under the chapters' schemas.
#pragma once

#include "internal.h"

struct IKWBConnection;

namespace kivpl2 {

// Fails (with the HRESULT of the failing call, or E_FAIL) when there is no
// output: no source connection or chapter list, no library or factory, or a
// failing record database call. What was written before a failure stays in
// the source connection's document.
HRESULT writeBook(IPlayListLibrary *library, IUnknown *connectionSource,
                  IPlayListChapters *chapters, ComPtr<IKWBConnection> *output);

} // namespace kivpl2
