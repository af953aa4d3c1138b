/*
 * Turns rows of a document into the XML text of a take. The constructor resolves keyword names to
 * positions once, and both kinds of text read their row values through those positions.
 * generateMOML picks the path by the document's type attribute: a RepeatEffect selection becomes
 * one setEffect block with an element per usable row, while a PlayList row becomes a send block
 * followed by elements made from three target chapters. Those chapters are read at the same row
 * number as the play list, and each of their slots holds a small XML document that is parsed on
 * its own.
 */
#include "MOMLBuilder.h"

#include "DocumentTemplate.h"
#include "PlayListDocument.h"

#include "msxml/msxml.h"

#include <algorithm>
#include <optional>

namespace cueforge {

namespace {

int keywordPosition(const PlayListTemplateList &keywords, const std::string &keyword) {
    const auto &items = keywords.items();
    auto it = std::find(items.begin(), items.end(), keyword);
    return it == items.end() ? -1 : int(it - items.begin());
}

// The value of keyword position k of a row; "" for a position the type
// does not have.
std::string rowValue(IKWBRecord *record, int keyword) {
    // Values sit at the odd field indexes: position 0 reads field 1 and position 2 reads field 5.
    // The -1 of an absent keyword would work out as field -1, so it is caught first.
    return keyword < 0 ? std::string() : valueAt(record, 2 * keyword + 1);
}

// Strips blanks only; tabs and line breaks stay. Text of blanks alone must return early, because
// substr throws when its start is npos. For two blanks, "ab" and a blank, first is 2, the last
// kept index is 3 and the length is 2.
std::string trimmed(const std::string &text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string documentType(PlayListDocument &document) {
    ComPtr<IKWBField> field = document.getAttributeField("type");
    return field ? fieldValue(field.get()) : std::string();
}

ComPtr<IPlayListChapter> chapterNamed(IPlayListBook *book, const std::string &tagName) {
    for (LONG i = 0, count = chapterCount(book); i < count; ++i) {
        ComPtr<IPlayListChapter> chapter = chapterAt(book, i);
        Bstr name;
        if (chapter && SUCCEEDED(chapter->get_tagName(name.put())) && utf8(name.get()) == tagName)
            return chapter;
    }
    return nullptr;
}

// The document element of a field's XML text; null when the text does not
// parse.
ComPtr<IXMLDOMElement> parsedRoot(const std::string &text) {
    ComPtr<IXMLDOMDocument> dom;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // loadXML can report bad XML with a success code and a false flag, so the HRESULT and the flag
    // are both tested.
    if (FAILED(createDOMDocument(&dom)) || !dom ||
        FAILED(dom->loadXML(bstr(text).get(), &loaded)) || !isTrue(loaded))
        return nullptr;
    ComPtr<IXMLDOMElement> root;
    dom->get_documentElement(root.put());
    return root;
}

// The XML of the first child element named "targets"; nothing when there is
// none.
std::optional<std::string> targetsXml(IXMLDOMElement *root) {
    ComPtr<IXMLDOMNode> child;
    root->get_firstChild(child.put());
    // Walks direct children only, so a "targets" element nested deeper is not found. get_xml
    // returns the element with its own tags, which is why targetsElement adds none around it.
    while (child) {
        DOMNodeType type = NODE_INVALID;
        Bstr name;
        child->get_nodeType(&type);
        child->get_nodeName(name.put());
        if (type == NODE_ELEMENT && utf8(name.get()) == "targets") {
            Bstr xml;
            child->get_xml(xml.put());
            return utf8(xml.get());
        }
        // The sibling goes into a separate pointer first, since child is still needed to ask for
        // it.
        ComPtr<IXMLDOMNode> next;
        child->get_nextSibling(next.put());
        child = std::move(next);
    }
    return std::nullopt;
}

std::string attributeText(IXMLDOMElement *root, const char *name) {
    kiv::com::Variant value;
    // An absent attribute comes back as a variant that is not a string, so absent and empty
    // attributes both end up as empty text.
    if (FAILED(root->getAttribute(bstr(name).get(), &value)) || value.vt != VT_BSTR)
        return {};
    return utf8(value.bstrVal);
}

// Also writes the closing tag of the element, so callers open it themselves and must append
// nothing after this part.
std::string parameterPart(LONG slot, const char *element) {
    return "<parameters><parameter>" + std::to_string(slot) + "</parameter></parameters></" +
           element + ">";
}

// One element per slot of row `row` of a target chapter; the chapter's
// reading stops at the first slot whose text is not XML.
template <class Element>
std::string slotElements(IPlayListChapter *chapter, LONG row, Element element) {
    std::string text;
    ComPtr<IKWBRecord> record = recordOf(rowAt(chapter, row).get());
    // The number handed on is the field's own index. An element function that returns empty text
    // skips its slot without ending the loop, so if slots 0 and 2 have targets and slot 1 has
    // none, the parameters sent are 0 and 2.
    for (LONG slot = 0, count = fieldCount(record.get()); slot < count; ++slot) {
        ComPtr<IXMLDOMElement> root = parsedRoot(valueAt(record.get(), slot));
        if (!root)
            break;
        text += element(root.get(), slot);
    }
    return text;
}

std::string targetsElement(IXMLDOMElement *root, LONG slot, const char *element) {
    std::optional<std::string> targets = targetsXml(root);
    if (!targets)
        return {};
    return std::string("<") + element + ">" + *targets + parameterPart(slot, element);
}

} // namespace

MOMLBuilder::MOMLBuilder(const DocumentTemplate &documentTemplate) {
    // A keyword the type does not list leaves -1 here, which rowValue later reads as an empty
    // value.
    const PlayListTemplateList effect = documentTemplate.getAliases("RepeatEffect");
    m_effectName = keywordPosition(effect, "name");
    m_effectValue = keywordPosition(effect, "value");
    m_effectCount = keywordPosition(effect, "count");
    const PlayListTemplateList playList = documentTemplate.getAliases("PlayList");
    m_fileName = keywordPosition(playList, "filename");
    m_frameLabel = keywordPosition(playList, "frameLabel");
}

bool MOMLBuilder::isUsing(PlayListDocument *document, const Selection *selection) const {
    if (!document || !document->isAvail() || document->Count() == 0)
        return false;
    if (selection && selection->empty())
        return false;
    if (!document->getAttributeField("type"))
        return false;
    const std::string type = documentType(*document);
    // A PlayList take is built from one row, so exactly one must be selected, and a null selection
    // is refused here although it passed the test above.
    if (type == "PlayList")
        return selection && selection->size() == 1;
    return type == "RepeatEffect";
}

std::string MOMLBuilder::generateMOML(int sendTarget, PlayListDocument *document,
                                      const Selection *selection) const {
    if (!document || !selection || !document->getAttributeField("type"))
        return {};
    const std::string type = documentType(*document);
    if (type == "RepeatEffect")
        return repeatEffectText(sendTarget, *document, *selection);
    // The emptiness test guards front(), which is undefined on an empty selection. RepeatEffect
    // needs no such test, as its loop then simply yields no elements.
    if (type == "PlayList" && !selection->empty())
        return playListText(*document, selection->front());
    return {};
}

std::string MOMLBuilder::repeatEffectText(int sendTarget, PlayListDocument &document,
                                          const Selection &selection) const {
    std::string elements;
    ComPtr<IPlayListChapter> rows = document.parameters();
    // Elements follow the order of the selection. A row named fade with count " 2 " and value 10,
    // sent to target 3, gives an element fade with target 3, count 2 and content 10.
    for (LONG index : selection) {
        ComPtr<IKWBRecord> record = recordOf(rowAt(rows.get(), index).get());
        if (!record)
            continue;
        const std::string name = rowValue(record.get(), m_effectName);
        elements += "<" + name + " target=\"" + std::to_string(sendTarget) + "\"";
        const std::string count = trimmed(rowValue(record.get(), m_effectCount));
        if (!count.empty())
            elements += " count=\"" + count + "\"";
        elements += " >" + rowValue(record.get(), m_effectValue) + "</" + name + ">";
    }
    // The wrapper goes only around at least one element, so a selection without readable rows
    // gives the same empty text as a type that cannot be taken.
    if (elements.empty())
        return {};
    return "<mop><send><setEffect>" + elements + "</setEffect></send></mop>";
}

std::string MOMLBuilder::playListText(PlayListDocument &document, LONG row) const {
    ComPtr<IKWBRecord> record = recordOf(rowAt(document.parameters().get(), row).get());
    std::string send;
    const std::string fileName = trimmed(rowValue(record.get(), m_fileName));
    if (!fileName.empty())
        send += "<load>" + fileName + "</load>";
    const std::string frameLabel = trimmed(rowValue(record.get(), m_frameLabel));
    if (!frameLabel.empty())
        send += "<gotoAndPlay>" + frameLabel + "</gotoAndPlay>";

    std::string targets;
    ComPtr<IPlayListBook> book = document.getListTargetBook();
    ComPtr<IPlayListChapter> linkMovie = chapterNamed(book.get(), "linkmovie_target");
    ComPtr<IPlayListChapter> effect = chapterNamed(book.get(), "repeateffect_target");
    ComPtr<IPlayListChapter> slot = chapterNamed(book.get(), "selecteffect_target");
    // Each chapter keeps its own row count, which may be shorter than the play list.
    const auto hasRow = [row](IPlayListChapter *chapter) {
        return chapter && row < rowCount(chapter);
    };
    // The three chapters count together: if one is missing or too short for this row, none of them
    // adds anything. Otherwise the load elements come first, then setEffect, then selectEffect.
    if (hasRow(linkMovie.get()) && hasRow(effect.get()) && hasRow(slot.get())) {
        targets += slotElements(linkMovie.get(), row, [](IXMLDOMElement *root, LONG j) {
            return targetsElement(root, j, "load");
        });
        targets += slotElements(effect.get(), row, [](IXMLDOMElement *root, LONG j) {
            return targetsElement(root, j, "setEffect");
        });
        targets += slotElements(slot.get(), row, [](IXMLDOMElement *root, LONG j) {
            const std::string number = attributeText(root, "effectNumber");
            if (number.empty())
                return std::string();
            return "<selectEffect effectNumber=\"" + number + "\" >" +
                   parameterPart(j, "selectEffect");
        });
    }
    // The wrapper is returned even when the row has neither file name nor frame label, with an
    // empty send block.
    return "<mop><send>" + send + "</send>" + targets + "</mop>";
}

} // namespace cueforge
