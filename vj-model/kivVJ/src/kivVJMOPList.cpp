/*
 * Answers getList requests with a list element. getListString hands the request to listString,
 * which resolves its targets to a path of nodes, keeps that path in m_targets and works on the
 * last node. A request without parameters gets the tag names of that node's children; one with
 * parameters gets one items element per row, with a cell for each requested key. The chapter's tag
 * decides how a key finds its cell: through a named parameter map, through a prefix and digit, or
 * among the chapter's attributes. An address that leads to nothing usable gives the empty list.
 * The parameter maps must be set first, since without them each request gets the empty list.
 */
#include "kivVJMOPList.h"

#include "Dispatch.h"
#include "kivMOP.h"
#include "kivVJModule.h"
#include "kivtext/values.h"

namespace kiv::vj {

using namespace kivVJModule;

namespace {

// A null method reads as an empty tagID, and the result of the read is not passed on, so the tagID
// alone cannot make a request fail.
std::u16string tagIdOf(_MOPGetListMethod *method) {
    Bstr tag;
    if (method)
        method->get_tagID(tag.put());
    return tag.str();
}

// Also the preset answer of listString, which calls it before testing the method for null.
std::u16string emptyListString(_MOPGetListMethod *method) {
    const std::u16string tag = tagIdOf(method);
    if (tag.empty())
        return u"<list/>";
    return u"<list tagID=\"" + escapeAttribute(tag) + u"\" />";
}

// Adds one key per parameter in their order, so that key i stays column i. A null parameter adds
// an empty key rather than shifting the columns after it. On failure the list is incomplete and
// must be dropped.
HRESULT parameterKeys(_MOPListParameters *parameters, std::vector<std::u16string> *keys) {
    LONG count = 0;
    HRESULT hr = parameters->get_Count(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        ComPtr<_MOPListParameter> parameter;
        Bstr key;
        if (SUCCEEDED(hr = parameters->get_Item(i, parameter.put())) && parameter)
            hr = parameter->get_Key(key.put());
        keys->push_back(key.str());
    }
    return hr;
}

// How the cells of a chapter are read: by field position from each row's
// record, or by attribute key from the chapter (the same for every row).
enum class ChapterColumns { None, Fields, Attributes };

// The target chapters name their columns "<prefix>0" to "<prefix>9", for the
// fields 0 to 9. Any other key names no field: a key that merely resembles
// a column must not read another slot's stored text.
LONG targetColumn(std::u16string_view key, std::u16string_view prefix) {
    // The size test runs first, so back() below never meets an empty key. With the nine characters
    // of "LinkMovie" a key needs exactly ten: "LinkMovie3" gives 3, "LinkMovie12" is turned away
    // here and "LinkMovieX" by the digit test.
    if (key.size() != prefix.size() + 1 || key.substr(0, prefix.size()) != prefix)
        return -1;
    const char16_t digit = key.back();
    return digit >= u'0' && digit <= u'9' ? LONG(digit - u'0') : -1;
}

// An empty result means that the chapter is no target chapter, which is how listString tests it.
// The views point at literals and stay valid after the call.
std::u16string_view targetPrefix(std::u16string_view chapterTag) {
    if (chapterTag == u"linkmovie_target")
        return u"LinkMovie";
    if (chapterTag == u"repeateffect_target")
        return u"RepeatEffect";
    if (chapterTag == u"selecteffect_target")
        return u"SelectEffect";
    return {};
}

// One cell: "<item/>" for no field, else the value, escaped unless it is a
// target chapter's stored markup.
void appendCell(std::u16string &out, IKWBField *field, std::u16string_view value, bool escape) {
    // Keeps a missing field apart from an empty value: the first gives a self-closing item, the
    // second an opening and a closing tag with nothing between.
    if (!field) {
        out += u"<item/>";
        return;
    }
    out += u"<item>";
    if (escape)
        kiv::text::appendEscapedXml(out, value);
    else
        out += value;
    out += u"</item>";
}

} // namespace

const DispatchTable &kivVJMOPList::dispatchTable() {
    using C = kivVJMOPList::DefaultInterface;
    // Both accessors of a property carry the same number; the kind tells them apart.
    static const DispatchTable table{
        member(u"targets", 1, kPutRef, &C::putref_targets),
        member(u"targets", 1, kGet, &C::get_targets),
        member(u"NamedParameterMaps", 2, kPutRef, &C::putref_NamedParameterMaps),
        member(u"NamedParameterMaps", 2, kGet, &C::get_NamedParameterMaps),
        member(u"getListString", 3, kMethod, &C::getListString),
        member(u"getEmptyListString", 4, kMethod, &C::getEmptyListString),
    };
    return table;
}

// listString never reads the path set here. It overwrites it with the path of the next request
// that gets as far as resolving its targets.
HRESULT kivVJMOPList::putref_targets(_playListTargets *newVal) {
    m_targets = newVal;
    return S_OK;
}

HRESULT kivVJMOPList::get_targets(_playListTargets **pVal) {
    return readObject(m_targets, pVal);
}

// listString tests the maps up front, so clearing them empties the answer for all chapters, also
// for those that look up no map.
HRESULT kivVJMOPList::putref_NamedParameterMaps(_VJPLNamedParameterMaps *newVal) {
    m_maps = newVal;
    return S_OK;
}

HRESULT kivVJMOPList::get_NamedParameterMaps(_VJPLNamedParameterMaps **pVal) {
    return readObject(m_maps, pVal);
}

HRESULT kivVJMOPList::getEmptyListString(IDispatch *varMethod, BSTR *lpResult) {
    ComPtr<IDispatch> method(varMethod);
    return readText(emptyListString(method.as<_MOPGetListMethod>().get()), lpResult);
}

HRESULT kivVJMOPList::getListString(IDispatch *varGetListMethod, IPlayListLibrary *varLibrary,
                                    BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    ComPtr<IDispatch> object(varGetListMethod);
    std::u16string list;
    HRESULT hr = listString(object.as<_MOPGetListMethod>().get(), varLibrary, &list);
    if (FAILED(hr))
        return hr;
    return readText(list, lpResult);
}

// The list is preset to the empty answer and replaced only by the last step. Each early S_OK
// therefore returns the empty list, and a partly built answer is never handed out.
HRESULT kivVJMOPList::listString(_MOPGetListMethod *method, IPlayListLibrary *library,
                                 std::u16string *list) {
    *list = emptyListString(method);
    if (!method || !m_maps || !library)
        return S_OK;

    ComPtr<_MOPListTargets> targets;
    HRESULT hr = method->get_targets(targets.put());
    if (FAILED(hr))
        return hr;
    ComPtr<_playListTargets> position;
    if (FAILED(hr = resolveTargets(library, targets.get(), nullptr, &position)))
        return hr;
    // Stored before the null test, so a request that resolves to nothing clears the earlier path.
    // A request without a method, maps or library returns sooner and leaves that path in place.
    m_targets = position;
    if (!position)
        return S_OK;
    LONG count = 0;
    if (FAILED(hr = position->get_count(&count)))
        return hr;
    if (count == 0)
        return S_OK;
    ComPtr<IPlayListNode> last;
    // The last node is the one addressed, the nodes before it are the way there. An empty path has
    // returned above, so the index cannot be -1.
    if (FAILED(hr = position->get_item(count - 1, last.put())))
        return hr;
    if (!last)
        return S_OK;

    ComPtr<_MOPListParameters> parameters;
    if (FAILED(hr = method->get_parameters(parameters.put())))
        return hr;
    // The answer is built in place: the opening tag, the items, the end tag.
    std::u16string answer = u"<list";
    if (const std::u16string tag = tagIdOf(method); !tag.empty())
        answer += u" tagID=\"" + escapeAttribute(tag) + u"\" ";
    answer += u">";
    if (!parameters) {
        // The tag names of the node's children.
        ComPtr<IPlayListNodeList> children;
        if (FAILED(hr = last->get_childNodes(children.put())))
            return hr;
        if (!children)
            return S_OK;
        LONG size = 0;
        if (FAILED(hr = children->get_count(&size)))
            return hr;
        answer += u"<items>";
        for (LONG i = 0; i < size; ++i) {
            ComPtr<IPlayListNode> child;
            std::u16string tag;
            if (FAILED(hr = children->get_item(i, child.put())) ||
                FAILED(hr = tagName(child.get(), &tag)))
                return hr;
            answer += u"<item>";
            answer += escapeText(tag);
            answer += u"</item>";
        }
        answer += u"</items>";
    } else {
        // One items element per row of the addressed chapter (or for the
        // addressed row alone), one cell per requested column.
        const NodeKind kind = nodeKind(last.get());
        ComPtr<IPlayListNode> chapterNode;
        // For a row the chapter is taken from the same path. A last node of another kind leaves
        // the chapter null, and the answer is the empty list.
        if (kind == NodeKind::Row) {
            if (FAILED(hr = targetOfKind(position.get(), NodeKind::Chapter, &chapterNode)))
                return hr;
        } else if (kind == NodeKind::Chapter) {
            chapterNode = last;
        }
        ComPtr<IPlayListChapter> chapter = chapterNode.as<IPlayListChapter>();
        if (!chapter)
            return S_OK;
        ComPtr<IPlayListNode> stack;
        if (FAILED(hr = targetOfKind(position.get(), NodeKind::Stack, &stack)))
            return hr;
        // The stack is required for each chapter, although only the "parameter" branch reads its
        // tag.
        if (!stack)
            return S_OK;

        std::vector<std::u16string> keys;
        if (FAILED(hr = parameterKeys(parameters.get(), &keys)))
            return hr;
        std::u16string chapterTag;
        if (FAILED(hr = tagName(chapterNode.get(), &chapterTag)))
            return hr;

        // Stays None for a chapter tag not handled below and for a list type without a map. Each
        // row then still gives an items element, but without cells.
        ChapterColumns columns = ChapterColumns::None;
        // Cell values are escaped, except those of the target chapters:
        // they hold MOP element texts that clients read as markup.
        bool escapeCells = true;
        std::vector<LONG> positions;
        if (chapterTag == u"parameter") {
            std::u16string listType;
            if (FAILED(hr = tagName(stack.get(), &listType)))
                return hr;
            ComPtr<_VJPLNamedParameterMap> map;
            // The stack's tag names the map, and the map turns a key into a field position: a key
            // mapped to 5 reads field 5 of each row's record.
            if (FAILED(hr = m_maps->getNamedItem(Bstr(listType), map.put())))
                return hr;
            if (map) {
                columns = ChapterColumns::Fields;
                for (const std::u16string &key : keys) {
                    LONG field = -1;
                    if (FAILED(hr = map->getNamedItem(Bstr(key), &field)))
                        return hr;
                    positions.push_back(field);
                }
            }
        } else if (std::u16string_view prefix = targetPrefix(chapterTag); !prefix.empty()) {
            columns = ChapterColumns::Fields;
            escapeCells = false;
            // Positions run parallel to the keys. In a repeateffect_target chapter "RepeatEffect2"
            // gives 2, while "LinkMovie2" gives -1 and so an empty item in each row.
            for (const std::u16string &key : keys)
                positions.push_back(targetColumn(key, prefix));
        } else if (chapterTag == u"attribute") {
            columns = ChapterColumns::Attributes;
        }

        // The attribute cells do not depend on the row.
        std::u16string attributeCells;
        // Read once and repeated: two keys and three rows give the same two cells three times. A
        // chapter without rows shows none of them.
        if (columns == ChapterColumns::Attributes) {
            for (const std::u16string &key : keys) {
                ComPtr<IKWBField> field;
                if (FAILED(hr = attributeField(chapter.get(), key, &field)))
                    return hr;
                Bstr value;
                if (field && FAILED(hr = field->get_value(value.put())))
                    return hr;
                appendCell(attributeCells, field.get(), value.view(), true);
            }
        }

        std::vector<ComPtr<IPlayListRow>> rows;
        // A single row goes through the same loop as a whole chapter, as a list of one; the
        // chapter's other rows are left out.
        if (kind == NodeKind::Row) {
            rows.push_back(last.as<IPlayListRow>());
        } else {
            ComPtr<IPlayListRows> chapterRows;
            if (FAILED(hr = chapter->get_rows(chapterRows.put())))
                return hr;
            LONG size = 0;
            // A null row collection leaves the size at 0, so the loop below never touches it.
            if (chapterRows && FAILED(hr = chapterRows->get_count(&size)))
                return hr;
            rows.reserve(std::size_t(size));
            for (LONG i = 0; i < size; ++i) {
                ComPtr<IPlayListRow> row;
                if (FAILED(hr = chapterRows->get_item(i, row.put())))
                    return hr;
                rows.push_back(std::move(row));
            }
        }

        // With the keys "SelectEffect0" and "x", a selecteffect_target chapter of two rows gives
        // two items elements. Each holds the stored text of field 0, unescaped, and then an empty
        // item.
        for (const ComPtr<IPlayListRow> &row : rows) {
            answer += u"<items>";
            if (columns == ChapterColumns::Attributes) {
                answer += attributeCells;
            } else if (columns == ChapterColumns::Fields && !positions.empty()) {
                // Attribute cells need no record, and neither does a request whose parameter list
                // is empty, so the record is fetched only when there are positions to read.
                ComPtr<IKWBRecord> record;
                ComPtr<IKWBFields> fields;
                if (FAILED(hr = rowRecord(row.get(), &record)) ||
                    FAILED(hr = record->get_fields(fields.put())))
                    return hr;
                // Each position writes a cell, even when the record has no fields object. The
                // number and order of cells thus match the keys, which lets a client read them by
                // place.
                for (LONG at : positions) {
                    // A position outside the record (-1 included) is no field.
                    ComPtr<IKWBField> field;
                    if (fields && FAILED(hr = fields->get_item(at, field.put())))
                        return hr;
                    Bstr value;
                    if (field && FAILED(hr = field->get_value(value.put())))
                        return hr;
                    appendCell(answer, field.get(), value.view(), escapeCells);
                }
            }
            answer += u"</items>";
        }
    }

    answer += u"</list>";
    *list = std::move(answer);
    return S_OK;
}

} // namespace kiv::vj
