// The convert-album wizard's controller: the title under which a my list
// becomes an album (page 0, dialog 166) and the report page (page 1, dialog
// 169). The caller hands the title to CPlayListTool::convertToAlbum after
// Finish.
#pragma once

#include "wizards/WizardController.h"

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <string>

class CPlayListTool;

class CConvertAlbumDlg : public CWizardController {
  public:
    enum Page { TitlePage = 0, ReportPage = 1 };

    struct Parameters {
        std::string type;
        IPlayListLibrary *library = nullptr;
        IPlayListShelf *myListShelf = nullptr;
        IPlayListBook *myListBook = nullptr;
        IPlayListShelf *albumShelf = nullptr;
    };

    CConvertAlbumDlg(CPlayListTool &tool, Wizard::Messenger messenger);
    ~CConvertAlbumDlg() override;

    // Keeps the type and a reference to each interface given.
    bool setParameters(const Parameters &parameters);
    IPlayListLibrary *getLibrary() const { return m_library.get(); }
    const std::string &getType() const { return m_type; }
    IPlayListBook *getBook() const { return m_myListBook.get(); }

    int pageCount() const override { return 2; }
    int activePage() const override { return m_active; }
    int buttons() const override;
    int movieKind() const override { return Wizard::MovieConvertAlbum; }
    // Proposes the my list's own title.
    void start() override;
    void next() override;
    void back() override;
    bool finish() override;

    const std::string &getTitle() const { return m_title; }
    void setTitle(const std::string &title) { m_title = title; }

  private:
    CPlayListTool &m_tool;
    Wizard::Messenger m_messenger;
    int m_active = -1;
    std::string m_title;
    std::string m_type;
    kiv::com::ComPtr<IPlayListLibrary> m_library;
    kiv::com::ComPtr<IPlayListShelf> m_myListShelf;
    kiv::com::ComPtr<IPlayListBook> m_myListBook;
    kiv::com::ComPtr<IPlayListShelf> m_albumShelf;
};
