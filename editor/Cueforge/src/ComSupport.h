// Small helpers over the record store's interfaces, so that the editor's
// classes read as the operations they perform rather than as HRESULT plumbing.
// Every helper answers "nothing" (null, "", 0, false) where the call fails.
#pragma once

#include "Trove2.h"
#include "kivPlayList2.h"
#include "kivVJ.h"

#include "kivcom/com.h"

#include <string>
#include <string_view>
#include <vector>

namespace cueforge {

using kiv::com::Bstr;
using kiv::com::ComPtr;

inline Bstr bstr(std::string_view utf8) {
    return Bstr::fromUtf8(utf8);
}
inline std::string utf8(BSTR text) {
    return kiv::com::bstrToUtf8(text);
}
inline bool isTrue(VARIANT_BOOL value) {
    return value == VARIANT_TRUE;
}

// Records and fields.
LONG recordCount(IKWBRecordSet *set);
ComPtr<IKWBRecord> recordAt(IKWBRecordSet *set, LONG index);
LONG fieldCount(IKWBRecord *record);
ComPtr<IKWBField> fieldAt(IKWBRecord *record, LONG position);
std::string fieldValue(IKWBField *field);
// The value of field `position`; "" when there is no such field.
std::string valueAt(IKWBRecord *record, LONG position);
bool setFieldValue(IKWBField *field, std::string_view value);

// A schema loaded from a file (already at the file edge); null when it does
// not load.
ComPtr<IKWBSchema> loadSchema(ITrove *trove, const std::string &path);
// A map-key list and a mapper over it.
ComPtr<IKWBRecordMapKeys> mapKeys(ITrove *trove, const std::vector<std::string> &keys);
ComPtr<IKWBRecord> mapRecord(ITrove *trove, IKWBRecordMapKeys *keys, IKWBRecord *record);

// The playlist tree.
ComPtr<IPlayListChapter> chapterAt(IPlayListBook *book, LONG index);
LONG chapterCount(IPlayListBook *book);
ComPtr<IPlayListRows> rowsOf(IPlayListChapter *chapter);
LONG rowCount(IPlayListChapter *chapter);
ComPtr<IPlayListRow> rowAt(IPlayListChapter *chapter, LONG index);
ComPtr<IKWBRecord> recordOf(IPlayListRow *row);

} // namespace cueforge
