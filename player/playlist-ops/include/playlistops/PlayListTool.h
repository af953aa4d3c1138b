// The playlist tool: edits, export, import, archive and restore of the
// player's playlist library. A tool is made on the stack for one task; every
// operation takes the interface pointers it is given and asks each for the
// interface it needs. A failed call of the library raises kiv::com::ComError,
// which the tool does not catch.
#pragma once

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <memory>
#include <string_view>

class CPlayListShellInterface;
class CPlayListToolImpl;

class CPlayListTool {
  public:
    // Chapter kinds of getChapter.
    enum ChapterKind { ParameterChapter = 0, AttributeChapter = 1 };

    explicit CPlayListTool(CPlayListShellInterface &shell);
    virtual ~CPlayListTool();
    CPlayListTool(const CPlayListTool &) = delete;
    CPlayListTool &operator=(const CPlayListTool &) = delete;

    // The rows of the book's first chapter. False when the argument is not a
    // book or the row helper cannot be made; `count` is then untouched.
    virtual bool getRowCount(IUnknown *book, LONG &count);
    // Rebuilds the albums and/or the my lists of the stack's list type from
    // the restore archive the profile names for it.
    virtual bool restoreFromRestoreFile(IUnknown *library, IUnknown *stack, bool albums,
                                        bool myLists);
    // The key's field of an "attribute" chapter; none when there is none.
    virtual kiv::com::ComPtr<IKWBField> getAttributeField(IUnknown *chapter, std::string_view key);
    // The "parameter" or "attribute" chapter of a book; none for another kind.
    virtual kiv::com::ComPtr<IPlayListChapter> getChapter(IUnknown *library, IUnknown *book,
                                                          int kind);

  protected:
    // The implementation is a tool itself and must not make another one; a
    // test double takes this road too.
    struct NoImplementation {};
    explicit CPlayListTool(NoImplementation);

  private:
    std::unique_ptr<CPlayListToolImpl> m_impl;
};
