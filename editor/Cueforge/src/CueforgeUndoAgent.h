// The undo history of one document window: the steps undo can apply and the
// steps redo can apply, newest first, and the save point, the length of the
// undo list at which the document equals its file. There is no limit on the
// number of steps; a new agent starts with every document loaded.
#pragma once

#include "CueforgeMementos.h"

#include <deque>
#include <memory>

namespace cueforge {

class ICueforgeWindow;

class CueforgeUndoAgent {
  public:
    // Records a step and forgets the redo steps; null is ignored. The
    // caller sets the window's modified flag.
    void addMementos(std::shared_ptr<CueforgeMementos> varMementos);
    // Applies the newest step and records its inverse on the other list;
    // then sets the window's modified flag from the save point.
    void undo(ICueforgeWindow *frm);
    void redo(ICueforgeWindow *frm);
    // The document now equals its file.
    void setModifiedPoint();
    LONG getUndoCount() const { return LONG(m_undo.size()); }
    LONG getRedoCount() const { return LONG(m_redo.size()); }
    // Empties both lists; the save point stays.
    void clear();

    // -1 once the saved state can no longer be reached.
    LONG savePoint() const { return m_savePoint; }
    bool isSaved() const { return m_saved; }

  private:
    using Steps = std::deque<std::shared_ptr<CueforgeMementos>>;
    void applyStep(Steps &source, Steps &target, ICueforgeWindow *frm);

    Steps m_undo;
    Steps m_redo;
    LONG m_savePoint = 0;
    bool m_saved = false;
};

} // namespace cueforge
