/*
 * Creates the MOML client form over the main window, restores its place and visibility from the
 * profile and writes them back in saveProfile. Until initialize has run there is no form, and
 * saveProfile then stores nothing.
 */
#include "CueWndMOMLClient.h"

#include "CueforgeWindow.h"
#include "PlayList.h"
#include "SubWindowPlacement.h"
#include "frmMOMLClient.h"

#include <QLayout>

namespace cueforge {

namespace {

constexpr const char *VisibleKey = "SubWindow_MOMLClient_Visible";
constexpr const char *LeftKey = "SubWindow_MOMLClient_Left";
constexpr const char *TopKey = "SubWindow_MOMLClient_Top";

} // namespace

CueWndMOMLClient::CueWndMOMLClient() = default;

CueWndMOMLClient::~CueWndMOMLClient() {
    if (m_form)
        m_form->closeByProgram();
}

void CueWndMOMLClient::initialize() {
    IMainWindow *main = PlayList::mainWindow();
    m_form = std::make_unique<frmMOMLClient>(dynamic_cast<QWidget *>(main));
    m_form->selectDefaultItems();
    // The main window is looked up when the signal comes, not captured, so a main window that is
    // gone by then is simply skipped.
    QObject::connect(m_form.get(), &frmMOMLClient::hiddenByUser, [] {
        if (IMainWindow *window = PlayList::mainWindow())
            window->UpdateMenu();
    });
    // The window's fixed size is known once its layout has run; the
    // placement keeps that size on the screen.
    m_form->layout()->activate();
    // Placed before it is shown, so that it does not appear in one spot and jump to another.
    SubWindowPlacement::moveFromProfile(*m_form, LeftKey, TopKey);
    if (SubWindowPlacement::storedVisible(VisibleKey))
        m_form->show();
    if (main)
        main->UpdateMenu();
}

void CueWndMOMLClient::saveProfile() {
    if (!m_form)
        return;
    SubWindowPlacement::saveVisible(*m_form, VisibleKey);
    SubWindowPlacement::saveOffsets(*m_form, LeftKey, TopKey);
}

} // namespace cueforge
