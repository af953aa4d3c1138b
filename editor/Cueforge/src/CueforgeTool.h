// The editing tools. A document window hands the events of its boxes and
// row list to its current tool: the playlist tool turns each change into an
// undo step, and the update tool, current while the window writes into its
// own controls, records nothing.
#pragma once

namespace cueforge {

class ICueforgeWindow;

class CueforgeTool {
  public:
    // Kinds of box in getFocus and lostFocus.
    enum BoxKind { FieldBox = 0, AttributeBox = 1 };

    virtual ~CueforgeTool() = default;
    // The row list reported a click: its selection may have changed.
    virtual void invalidateSelection(ICueforgeWindow *frm) {}
    virtual void getFocus(int vt, int nIndex, ICueforgeWindow *frm) {}
    virtual void lostFocus(int vt, int nIndex, ICueforgeWindow *frm) {}
    virtual void changeParameter(int nIndex, ICueforgeWindow *frm) {}
    virtual void changeAttribute(int nIndex, ICueforgeWindow *frm) {}
    // The tool is being replaced.
    virtual void terminate(ICueforgeWindow *frm) {}
};

class CueToolPlayList final : public CueforgeTool {
  public:
    void invalidateSelection(ICueforgeWindow *frm) override;
    void getFocus(int vt, int nIndex, ICueforgeWindow *frm) override;
    void lostFocus(int vt, int nIndex, ICueforgeWindow *frm) override;
    void changeParameter(int nIndex, ICueforgeWindow *frm) override;
    void changeAttribute(int nIndex, ICueforgeWindow *frm) override;
};

// Remembers whether the row list reported a click and, when taken away,
// tells the sub-windows of the new row selection once.
class CueToolUpdate final : public CueforgeTool {
  public:
    void invalidateSelection(ICueforgeWindow *frm) override;
    void terminate(ICueforgeWindow *frm) override;

  private:
    bool m_selectionTouched = false;
};

} // namespace cueforge
