#include "MOMLWriter.h"

namespace kiv::moml {

namespace {

// Values and attribute texts hold what the XML parser delivered; display
// clients read our text with an XML parser, so reserved characters are
// written as references and arrive unchanged.
void appendEscaped(std::u16string &out, const std::u16string &text, bool attribute) {
    for (char16_t c : text) {
        switch (c) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            if (attribute)
                out += c;
            else
                out += u"&gt;";
            break;
        case u'"':
            if (attribute)
                out += u"&quot;";
            else
                out += c;
            break;
        default:
            out += c;
        }
    }
}

// `lead` is the blank that the count, offsetX and offsetY parts put in front
// of themselves; every part ends in one blank.
void appendAttribute(std::u16string &out, std::u16string_view lead, std::u16string_view name,
                     const std::u16string &text) {
    if (text.empty())
        return;
    out += lead;
    out += name;
    out += u"=\"";
    appendEscaped(out, text, true);
    out += u"\" ";
}

void writeTarget(std::u16string &out, const std::u16string &operationName,
                 const MOMLTarget &target) {
    out += u'<';
    out += operationName;
    out += u' ';
    appendAttribute(out, u"", u"target", target.targetName);
    appendAttribute(out, u" ", u"count", target.repeatCount);
    appendAttribute(out, u" ", u"offsetX", target.offsetX);
    appendAttribute(out, u" ", u"offsetY", target.offsetY);
    appendAttribute(out, u"", u"resizeWidth", target.resizeWidth);
    appendAttribute(out, u"", u"resizeHeight", target.resizeHeight);
    if (target.value.empty()) {
        out += u"/>";
        return;
    }
    out += u'>';
    appendEscaped(out, target.value, false);
    out += u"</";
    out += operationName;
    out += u'>';
}

void writeOperations(std::u16string &out, const MOMLOperations &operations) {
    for (const auto &operation : operations.members) {
        const MOMLTargets *targets = operation->targets.get();
        if (targets->members.size() == 0) {
            out += u'<';
            out += operation->operationName;
            out += u"/>";
            continue;
        }
        for (const auto &target : targets->members)
            writeTarget(out, operation->operationName, *target.get());
    }
}

} // namespace

std::u16string writeState(const MOMLOperations &operations, const MOMLCategories &categories) {
    std::u16string out;
    writeOperations(out, operations);
    for (const auto &category : categories.members) {
        if (category->operations->members.size() == 0)
            continue;
        out += u'<';
        out += category->categoryName;
        out += u'>';
        writeOperations(out, *category->operations.get());
        out += u"</";
        out += category->categoryName;
        out += u'>';
    }
    return out;
}

} // namespace kiv::moml
