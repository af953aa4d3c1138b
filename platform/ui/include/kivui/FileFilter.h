// File-dialog filters as the programs write them, "description|pattern|..."
// with patterns separated by ";" and an optional "||" at the end, turned into
// the name filters QFileDialog takes. Shared by every program's file dialogs.
#pragma once

#include <QStringList>

#include <string>

namespace kiv::ui {

// One entry per description/pattern pair: "Alpha (*.a)|*.a|All (*.a;*.b)|*.a;*.b"
// gives {"Alpha (*.a)", "All (*.a *.b)"}. A description that already ends
// with its patterns in parentheses has them rewritten with Qt's blank
// separator; one without gets them appended. A last description without a
// pattern is kept with "*". An empty pair ("||") ends the filter.
QStringList qtNameFilters(const std::string &filter);

} // namespace kiv::ui
