// The book property dialog's state without its window: the attributes of one
// book (an album or a my list) read from its attribute chapter by key, the
// operator's edits of title, organizer and organizer URL, and their
// write-back. The title is written only by renaming the book (which renames
// its file too), never into the field directly.
#pragma once

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <functional>
#include <string>

class CPlayListShellInterface;

class CBookPropModel {
  public:
    // Remembers a my list, under its new title, as the selected one of its
    // type (the My List dialog's option keys).
    using ActivePlayListSetter =
        std::function<void(const std::string &type, const std::string &title)>;
    enum Direction { Load, Save };
    // The edits by their control ids.
    enum Edit { TitleEdit = 1059, OrganizerEdit = 1060, OrganizerUrlEdit = 1062 };

    explicit CBookPropModel(CPlayListShellInterface &shell, ActivePlayListSetter setter = {});

    void setReadOnly(bool flag) { m_bReadOnly = flag; }
    // Keeps the three (a reference each) and loads the fields.
    void setBook(IPlayListLibrary *library, IPlayListBook *book, IPlayListChapter *attribute);
    // Book to fields, or fields to book. Keys the chapter lacks are passed
    // over; without an attribute chapter nothing happens.
    void transfer(Direction direction);
    // One edit changed: the texts of all three edits are taken, the title
    // trimmed of ASCII white space. True when the edited field now differs
    // from before, which enables "適用(&A)".
    bool edit(Edit which, const std::string &title, const std::string &organizer,
              const std::string &organizerUrl);
    // "適用(&A)": writes every editable attribute and renames the book to the
    // title again.
    void apply();
    bool isApplied() const { return m_bApplied; }
    bool isReadOnly() const { return m_bReadOnly; }
    // Drops the three references (the dialog's end).
    void release();

    std::string m_strType;
    std::string m_strPath;
    int m_nItemCount = 0;
    std::string m_strTitle;
    std::string m_strOrganizer;
    std::string m_strOrganizerUrl;

  private:
    CPlayListShellInterface &m_shell;
    ActivePlayListSetter m_setActivePlayList;
    bool m_bApplied = false;
    bool m_bReadOnly = true;
    kiv::com::ComPtr<IPlayListBook> m_pBook;
    kiv::com::ComPtr<IPlayListChapter> m_pAttribute;
    kiv::com::ComPtr<IPlayListLibrary> m_pLibrary;
};
