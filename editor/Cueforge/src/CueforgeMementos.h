// Undo steps. A memento puts one small change of a document back and answers
// the memento that undoes what it just did; a step (CueforgeMementos) is the
// list of mementos one editing operation recorded. Mementos never hold the
// document: they reach it through the window each time they are applied.
#pragma once

#include "ComSupport.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace cueforge {

class ICueforgeWindow;
class CueforgeMemento;
using MementoPtr = std::shared_ptr<CueforgeMemento>;

class CueforgeMemento {
  public:
    virtual ~CueforgeMemento() = default;
    // Applies the change to the window's document; the inverse, or null when
    // nothing could be applied.
    virtual MementoPtr changeState(ICueforgeWindow *frm) { return nullptr; }
};

// One step: mementos newest-added first.
class CueforgeMementos {
  public:
    // Puts the memento at the front and answers it; null is ignored. The
    // same memento may be added more than once.
    MementoPtr Add(MementoPtr objNewMember);
    const MementoPtr &Item(int nIndex) const { return m_items.at(std::size_t(nIndex)); }
    int Count() const { return int(m_items.size()); }
    void Remove(int nIndex) { m_items.erase(m_items.begin() + nIndex); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

  private:
    std::deque<MementoPtr> m_items;
};

// Field box k of row p: the text the field had.
class CueMementoChangeItem final : public CueforgeMemento {
  public:
    // The text is the box's text before the latest change while the box is
    // marked edited, else the field's present value.
    void setState(ICueforgeWindow *frm, LONG nRecord, int nIndex);
    MementoPtr changeState(ICueforgeWindow *frm) override;

  private:
    LONG m_record = 0;
    int m_index = 0;
    std::string m_text;
};

// Attribute box k (1 title, 2 organizer, 3 organizer URL; 0 shows the type,
// which is never written): the text the attribute had.
class CueMementoChangeAttribute final : public CueforgeMemento {
  public:
    void setState(ICueforgeWindow *frm, int nIndex);
    MementoPtr changeState(ICueforgeWindow *frm) override;

  private:
    int m_index = 0;
    std::string m_text;
};

// A row was added at p: applying deletes it from every chapter.
class CueMementoRowAdd final : public CueforgeMemento {
  public:
    void setState(ICueforgeWindow *frm, LONG nRow) { m_row = nRow; }
    MementoPtr changeState(ICueforgeWindow *frm) override;

  private:
    LONG m_row = 0;
};

// Rows were deleted at p: holds the very row objects of every list chapter
// and puts them back.
class CueMementoRowDelete final : public CueforgeMemento {
  public:
    void setState(ICueforgeWindow *frm, LONG nRow);
    MementoPtr changeState(ICueforgeWindow *frm) override;

  private:
    LONG m_row = 0;
    std::vector<ComPtr<IPlayListRow>> m_rows;
};

// The row now at q was moved up: applying moves it down again.
class CueMementoRowUp final : public CueforgeMemento {
  public:
    void setState(ICueforgeWindow *frm, LONG nIndex) { m_row = nIndex - 1; }
    MementoPtr changeState(ICueforgeWindow *frm) override;

  private:
    LONG m_row = 0;
};

// The row now at q was moved down: applying moves it up again.
class CueMementoRowDown final : public CueforgeMemento {
  public:
    void setState(ICueforgeWindow *frm, LONG nIndex) { m_row = nIndex + 1; }
    MementoPtr changeState(ICueforgeWindow *frm) override;

  private:
    LONG m_row = 0;
};

} // namespace cueforge
