/*
 * Holds the state of a two-page wizard that settles an album title, with no window code of its
 * own. start() fills the title from the book's attribute chapter, next() moves on only with a
 * title that no book of the given type has yet, and finish() just reports whether the last page
 * was reached. setParameters() must come before start(), which uses the library and book it
 * stores.
 */
#include "wizards/ConvertAlbumWizard.h"

#include "playlistops/PlayListTool.h"

#include "kivcom/com.h"

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;

CConvertAlbumDlg::CConvertAlbumDlg(CPlayListTool &tool, Wizard::Messenger messenger)
    : m_tool(tool), m_messenger(std::move(messenger)) {}

CConvertAlbumDlg::~CConvertAlbumDlg() = default;

bool CConvertAlbumDlg::setParameters(const Parameters &parameters) {
    m_type = parameters.type;
    m_library = parameters.library;
    m_myListShelf = parameters.myListShelf;
    m_myListBook = parameters.myListBook;
    m_albumShelf = parameters.albumShelf;
    return true;
}

int CConvertAlbumDlg::buttons() const {
    if (m_active == TitlePage)
        return Wizard::ButtonNext;
    if (m_active == ReportPage)
        return Wizard::ButtonBack | Wizard::ButtonFinish;
    return 0;
}

void CConvertAlbumDlg::start() {
    m_active = TitlePage;
    ComPtr<IPlayListChapter> attributes =
        m_tool.getChapter(m_library.get(), m_myListBook.get(), CPlayListTool::AttributeChapter);
    // A book without attributes leaves the title as it was, and next() asks for one if it is
    // empty.
    if (!attributes)
        return;
    if (ComPtr<IKWBField> field = m_tool.getAttributeField(attributes.get(), "title")) {
        Bstr value;
        check(field->get_value(value.put()));
        m_title = value.utf8();
    }
}

void CConvertAlbumDlg::next() {
    if (m_active != TitlePage)
        return;
    if (m_title.empty()) {
        if (m_messenger)
            m_messenger("タイトルが未入力です。");
        return;
    }
    // Exact tag names: another letter case is another album.
    if (m_tool.getBook(m_library.get(), m_type, "title", m_title)) {
        if (m_messenger)
            m_messenger("同名のアルバムが存在しています。");
        return;
    }
    m_active = ReportPage;
}

void CConvertAlbumDlg::back() {
    if (m_active == ReportPage)
        m_active = TitlePage;
}

bool CConvertAlbumDlg::finish() {
    return m_active == ReportPage;
}
