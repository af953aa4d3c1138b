// File-dialog filters in the form QFileDialog takes.
#include "kivui/FileFilter.h"

#include <gtest/gtest.h>

namespace {

using kiv::ui::qtNameFilters;

// Descriptions and patterns alternate between `|` marks. A pattern list already in the description
// is replaced: "Pictures (*.jpg)" with `*.jpg;*.jpeg` gives "Pictures (*.jpg *.jpeg)".
TEST(FileFilter, FilterTextInQtForm) {
    struct Case {
        std::string filter;
        QStringList expected;
    };
    // A description without a pattern gets `*`, and a leading empty one leaves the bare pattern.
    // After a pair, `||` ends the list, so in "A|*.a||B|*.b" B is not reached.
    const Case cases[] = {
        {"全てのファイル種類 (*.a;*.b;*.c)|*.a;*.b;*.c|Alpha (*.a)|*.a",
         {"全てのファイル種類 (*.a *.b *.c)", "Alpha (*.a)"}},
        {"Text|*.txt", {"Text (*.txt)"}},
        {"Pictures (*.jpg)|*.jpg;*.jpeg", {"Pictures (*.jpg *.jpeg)"}},
        {"Everything", {"Everything (*)"}},
        {"|*.x", {"*.x"}},
        {"", {}},
        // The end mark of the framework's filters adds no entry.
        {"エクスポートファイル(*.fpl;*.xml)|*.fpl;*.xml|fplファイル(*.fpl)|*.fpl|XMLファイル(*.xml)"
         "|*."
         "xml||",
         {"エクスポートファイル (*.fpl *.xml)", "fplファイル (*.fpl)", "XMLファイル (*.xml)"}},
        {"アーカイブファイル(*.qar)|*.qar||", {"アーカイブファイル (*.qar)"}},
        {"A|*.a||B|*.b", {"A (*.a)"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qtNameFilters(c.filter), c.expected) << c.filter;
}

} // namespace
