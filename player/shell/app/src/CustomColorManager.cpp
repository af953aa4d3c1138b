#include "app/CustomColorManager.h"

#include "app/LumoraPlayer2App.h"
#include "settings/SettingsStore.h"

#include <string_view>

namespace {

std::string_view profileKey(int id) {
    switch (id) {
    case CCustomColorManager::AlbumList:
        return "PLAYLIST_CONTROLS_ALBUM_LIST";
    case CCustomColorManager::AlbumListRow:
        return "PLAYLIST_CONTROLS_ALBUM_LIST_ROW";
    case CCustomColorManager::PlayList:
        return "PLAYLIST_CONTROLS_PLAY_LIST";
    case CCustomColorManager::PlayListRow:
        return "PLAYLIST_CONTROLS_PLAY_LIST_ROW";
    default:
        return {};
    }
}

} // namespace

CCustomColorManager::CCustomColorManager(CLumoraPlayer2App &app) : m_app(app) {}

CCustomColorManager::~CCustomColorManager() = default;

CSettingsStore *CCustomColorManager::getSettingsStore(int id) {
    if (auto found = colorStores.find(id); found != colorStores.end())
        return found->second.get();
    const std::string data = m_app.getProfileString(profileKey(id));
    const std::string scheme = m_app.resolvePath("Settings\\Server\\ControlColor_Scheme.xml",
                                                 CLumoraPlayer2App::BaseApplication);
    auto store = std::make_unique<CSettingsStore>();
    if (!store->openXml(scheme, CSettingsStore::SourcePath, data, CSettingsStore::SourceXml))
        return nullptr;
    return colorStores.emplace(id, std::move(store)).first->second.get();
}
