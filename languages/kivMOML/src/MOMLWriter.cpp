#include "MOMLWriter.h"

namespace kiv::moml {

namespace {

// Values and attribute texts hold what the XML parser delivered; display
// clients read our text with an XML parser, so reserved characters are
// written as references and arrive unchanged. So are the characters that a
// parser would normalise: tabs and line breaks in attributes become blanks,
// and a CR in text becomes LF.
void appendEscaped(std::u16string &out, const std::u16string &text, bool attribute) {
    std::size_t done = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t c = text[at];
        const char16_t *reference = c == u'&'                 ? u"&amp;"
                                    : c == u'<'               ? u"&lt;"
                                    : c == u'\r'              ? u"&#13;"
                                    : c == u'>' && !attribute ? u"&gt;"
                                    : c == u'"' && attribute  ? u"&quot;"
                                    : c == u'\n' && attribute ? u"&#10;"
                                    : c == u'\t' && attribute ? u"&#9;"
                                                              : nullptr;
        if (!reference)
            continue;
        out.append(text, done, at - done);
        out += reference;
        done = at + 1;
    }
    out.append(text, done);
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

std::u16string writeState(const MOMLOperations &operations, const MOMLCategories &categories,
                          std::size_t expectedLength) {
    std::u16string out;
    out.reserve(expectedLength);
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
