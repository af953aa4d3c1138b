// The application object's part in the pages: it makes the three managers
// once the profile is read and owns them until the shut-down.
#include "app/LumoraPlayer2App.h"
#include "pages/CaptureDeviceListInterface.h"
#include "pages/PageManager.h"
#include "pages/PageStateManager.h"
#include "pages/UIManager.h"

void CLumoraPlayer2App::createPageManagers() {
    // Until capture devices are enumerated the page manager sees none, so
    // the device items leave the menu.
    m_pageManager = std::make_unique<CPageManager>(*this, std::make_unique<CNoCaptureDevices>());
    m_pageManager->loadPageTable();
    m_pageStateManager = std::make_unique<CPageStateManager>(*this);
    m_uiManager = std::make_unique<CUIManager>(*this);
}
