/*
 * Gives the item property pages their access to the rows of a chapter. initialize has to run
 * first: it stores the row numbers and COM objects and turns field names into positions for the
 * given list type. After that rowRecord fetches the record of a row, and fieldText and
 * setFieldText read and write one field of it by position. A missing object raises a ComError,
 * whereas a missing field is an ordinary case marked by a negative position.
 */
#include "itemprops/ItemPropPage.h"

#include "playlistops/PlayListShellInterface.h"

#include "kivcom/com.h"

#include <climits>
#include <cstdlib>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;

namespace {

int fieldPosition(_VJPLNamedParameterMap *map, const char *keyword) {
    // Starts at -1 so that a map which leaves the value untouched counts as lacking the field.
    LONG position = -1;
    check(map->getNamedItem(Bstr::fromUtf8(keyword), &position));
    return int(position);
}

} // namespace

void CItemPropPageImpl::initialize(const std::string &typeName, const std::string &shelfName,
                                   IPlayListLibrary *library, IPlayListBook *book,
                                   IPlayListChapter *chapter, std::vector<int> rows,
                                   bool readOnly) {
    // The parameters hide the members of the same name, so "this->" is needed on the left side
    // throughout.
    this->readOnly = readOnly;
    this->typeName = typeName;
    this->shelfName = shelfName;
    this->rows = std::move(rows);
    this->library = library;
    this->book = book;
    this->chapter = chapter;

    ComPtr<_VJPLNamedParameterMaps> maps = m_shell.getNamedParameterMaps();
    // A COM call can succeed and still hand back a null pointer, so results are tested as well as
    // return codes.
    if (!maps)
        throw kiv::com::ComError(E_POINTER, "no named parameter maps", "CItemPropPageImpl");
    ComPtr<_VJPLNamedParameterMap> map;
    check(maps->getNamedItem(Bstr::fromUtf8(typeName), map.put()));
    if (!map)
        throw kiv::com::ComError(E_POINTER, "no field map of the list type " + typeName,
                                 "CItemPropPageImpl");
    titleField = fieldPosition(map.get(), "title");
    resizeWidthField = fieldPosition(map.get(), "resizeWidth");
    resizeHeightField = fieldPosition(map.get(), "resizeHeight");
    movieWidthField = fieldPosition(map.get(), "movieWidth");
    movieHeightField = fieldPosition(map.get(), "movieHeight");
    movieFileField = fieldPosition(map.get(), "movieName");
    // The second name is looked up just when the first is not in the map, so "movieName" wins
    // where a list type has both. The frame field below follows the same pattern.
    if (movieFileField < 0)
        movieFileField = fieldPosition(map.get(), "thumbnailFile");
    frameField = fieldPosition(map.get(), "representationFrame");
    if (frameField < 0)
        frameField = fieldPosition(map.get(), "thumbnailFileFrame");
}

void CItemPropPageImpl::notifyActivated() {
    if (listener)
        listener->onPageActivated(this);
}

// Goes from the chapter to its rows, to the row and to its record, on each call. The row number is
// passed to the list as it stands, without a range check of its own.
ComPtr<IKWBRecord> CItemPropPageImpl::rowRecord(int row) const {
    if (!chapter)
        throw kiv::com::ComError(E_POINTER, "no row chapter", "CItemPropPageImpl");
    ComPtr<IPlayListRows> list;
    check(chapter->get_rows(list.put()));
    if (!list)
        throw kiv::com::ComError(E_POINTER, "no rows", "CItemPropPageImpl");
    ComPtr<IPlayListRow> item;
    check(list->get_item(row, item.put()));
    if (!item)
        throw kiv::com::ComError(E_POINTER, "no row " + std::to_string(row), "CItemPropPageImpl");
    ComPtr<IDispatch> object;
    check(item->get_record(object.put()));
    // The row hands out its record as a plain IDispatch; the fields are reached through
    // IKWBRecord, so that interface is asked for here and may turn out to be missing.
    ComPtr<IKWBRecord> record = object.as<IKWBRecord>();
    if (!record)
        throw kiv::com::ComError(E_POINTER, "no record of row " + std::to_string(row),
                                 "CItemPropPageImpl");
    return record;
}

namespace {

ComPtr<IKWBField> fieldAt(IKWBRecord *record, int position) {
    ComPtr<IKWBFields> fields;
    check(record->get_fields(fields.put()));
    if (!fields)
        throw kiv::com::ComError(E_POINTER, "no fields", "CItemPropPageImpl");
    ComPtr<IKWBField> field;
    check(fields->get_item(position, field.put()));
    if (!field)
        throw kiv::com::ComError(E_POINTER, "no field " + std::to_string(position),
                                 "CItemPropPageImpl");
    return field;
}

} // namespace

std::optional<std::string> CItemPropPageImpl::fieldText(IKWBRecord *record, int position) {
    // nullopt means that the list type has no such field, while an empty string is a field without
    // text. load in the common page relies on this difference.
    if (position < 0)
        return std::nullopt;
    Bstr value;
    // The temporary pointer from fieldAt lives until the end of the full expression, so the field
    // is held while its value is read.
    check(fieldAt(record, position)->get_value(value.put()));
    return value.utf8();
}

void CItemPropPageImpl::setFieldText(IKWBRecord *record, int position, std::string_view text) {
    if (position < 0)
        return;
    check(fieldAt(record, position)->put_value(Bstr::fromUtf8(text)));
}

void CItemPropPageImpl::reportUpdated(int row) const {
    if (listener)
        listener->onItemUpdated(row);
}

long leadingLong(std::string_view text) {
    // strtol needs a terminated string, which a string_view does not promise. It stops at the
    // first character that is no digit: "75%" gives 75, and "" gives 0.
    const std::string copy(text);
    const long value = std::strtol(copy.c_str(), nullptr, 10);
    // long can be wider than int, and callers cast the result to int. The limits make "3000000000"
    // come out as 2147483647 instead of wrapping round.
    return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value;
}
