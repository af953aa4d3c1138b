// The application object's part in the pages: it makes the three managers
// once the profile is read and owns them until the shut-down.
#include "app/LumoraPlayer2App.h"
#include "output/CaptureDeviceList.h"
#include "pages/PageManager.h"
#include "pages/PageStateManager.h"
#include "pages/UIManager.h"

void CLumoraPlayer2App::createPageManagers() {
    // The page manager holds the first list of the capture devices, so every
    // later list shares its reading; device items beyond it leave the menu.
    m_pageManager = std::make_unique<CPageManager>(*this, getCaptureDeviceList());
    m_pageManager->loadPageTable();
    m_pageStateManager = std::make_unique<CPageStateManager>(*this);
    m_uiManager = std::make_unique<CUIManager>(*this);
}
