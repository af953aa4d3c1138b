#include "CueforgeUndoAgent.h"

#include "CueforgeWindow.h"

namespace cueforge {

void CueforgeUndoAgent::addMementos(std::shared_ptr<CueforgeMementos> varMementos) {
    if (!varMementos)
        return;
    // The saved state may lie among the redo steps, which go now.
    if (!m_redo.empty() && m_saved)
        m_savePoint = -1;
    m_redo.clear();
    m_undo.push_front(std::move(varMementos));
}

void CueforgeUndoAgent::applyStep(Steps &source, Steps &target, ICueforgeWindow *frm) {
    if (source.empty())
        return;
    std::shared_ptr<CueforgeMementos> step = source.front();
    auto inverse = std::make_shared<CueforgeMementos>();
    for (const MementoPtr &memento : *step)
        inverse->Add(memento->changeState(frm));
    source.pop_front();
    // A step none of whose mementos could be applied is gone from both lists.
    if (inverse->Count() > 0)
        target.push_front(std::move(inverse));
}

void CueforgeUndoAgent::undo(ICueforgeWindow *frm) {
    applyStep(m_undo, m_redo, frm);
    frm->setModifiedFlag(getUndoCount() != m_savePoint);
}

void CueforgeUndoAgent::redo(ICueforgeWindow *frm) {
    applyStep(m_redo, m_undo, frm);
    frm->setModifiedFlag(getUndoCount() != m_savePoint);
}

void CueforgeUndoAgent::setModifiedPoint() {
    m_savePoint = getUndoCount();
    m_saved = true;
}

void CueforgeUndoAgent::clear() {
    m_undo.clear();
    m_redo.clear();
}

} // namespace cueforge
