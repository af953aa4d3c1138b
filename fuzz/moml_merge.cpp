// The display state merged from a run of MOML documents as controllers send
// them (the input split at lines "%%" into up to eight documents), walked
// through its lists and written. The written state must parse again:
// display clients read it back with an XML parser.
#include "FuzzSupport.h"

#include "kivMOML.h"

#include <string>

using kiv::com::Bstr;
using kiv::com::ComPtr;

namespace {

void walk(_MOMLParser *parser) {
    ComPtr<_MOMLCategories> categories;
    LONG categoryCount = 0;
    if (FAILED(parser->get_categories(categories.put())) || !categories ||
        FAILED(categories->get_Count(&categoryCount)))
        return;
    for (LONG c = 0; c < categoryCount; ++c) {
        ComPtr<_MOMLCategory> category;
        ComPtr<_MOMLOperations> operations;
        Bstr name;
        LONG operationCount = 0;
        if (FAILED(categories->Item(c, category.put())) || !category)
            __builtin_trap();
        category->get_categoryName(name.put());
        if (FAILED(category->get_operations(operations.put())) || !operations ||
            FAILED(operations->get_Count(&operationCount)))
            continue;
        for (LONG o = 0; o < operationCount; ++o) {
            ComPtr<_MOMLOperation> operation;
            ComPtr<_MOMLTargets> targets;
            Bstr operationName;
            LONG targetCount = 0;
            if (FAILED(operations->Item(o, operation.put())) || !operation)
                __builtin_trap();
            operation->get_operationName(operationName.put());
            if (FAILED(operation->get_targets(targets.put())) || !targets ||
                FAILED(targets->get_Count(&targetCount)))
                continue;
            for (LONG t = 0; t < targetCount; ++t) {
                ComPtr<_MOMLTarget> target;
                if (FAILED(targets->Item(t, target.put())) || !target)
                    __builtin_trap();
                for (auto get : {&_MOMLTarget::get_targetName, &_MOMLTarget::get_value,
                                 &_MOMLTarget::get_repeatCount, &_MOMLTarget::get_offsetX,
                                 &_MOMLTarget::get_offsetY, &_MOMLTarget::get_resizeWidth,
                                 &_MOMLTarget::get_resizeHeight}) {
                    Bstr text;
                    (target.get()->*get)(text.put());
                }
            }
        }
    }
}

std::u16string build(_MOMLParser *parser) {
    Bstr text;
    if (FAILED(parser->buildMOML(text.put())))
        __builtin_trap();
    return std::u16string(text.view());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kivfuzz::setUp("moml_merge", {"libkivmsxml.so", "libkivMOML.so"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    auto parser = kivfuzz::create<_MOMLParser>("kivMOML.MOMLParser");
    for (auto document : kivfuzz::split(data, size, 8)) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        if (FAILED(parser->loadXML(Bstr::fromUtf8(document), &ok)))
            __builtin_trap(); // malformed input is an answer, never a failed call
    }
    walk(parser.get());
    std::u16string written = build(parser.get());

    // The state need not come back whole when fed again: of a plain
    // operation named twice in one document only the last element is read,
    // and the state writes one element per target. Display clients only
    // parse it, so it must be well-formed and accepted as a document.
    if (build(parser.get()) != written)
        __builtin_trap();
    auto again = kivfuzz::create<_MOMLParser>("kivMOML.MOMLParser");
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (FAILED(again->loadXML(Bstr(u"<moml>" + written + u"</moml>"), &ok)) || !ok)
        __builtin_trap();
    return 0;
}
