/*
 * Gives playlist controls their colours from XML text held in the profile. A control id picks the
 * profile entry, the entry is parsed against the colour scheme, and each record in it becomes one
 * colour set handed to the target control. Parsed stores are kept per id, so later calls for the
 * same id reuse the first reading and do not ask the profile again.
 */
#include "app/CustomColorManager.h"

#include "playlistui/ControlColorManager.h"
#include "settings/SettingsStore.h"

#include <cstdint>

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The store reads the first two of "#1x2233" as 0x01; a colour the user
// mistyped keeps its default instead of turning into another colour.
void readColor(const CSettingsStore &store, std::string_view key, playlistui::COLORREF &place) {
    // Seven characters are "#" and six hex digits: "#12AB3F" is read, while "#12AB3" (six
    // characters) leaves the place as it was.
    std::string text;
    if (!store.getString(key, text) || text.size() != 7 || text[0] != '#')
        return;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (!isHexDigit(text[i]))
            return;
    std::uint32_t colour = place;
    if (store.getColor(key, colour))
        place = colour;
}

} // namespace

CCustomColorManager::CCustomColorManager(ProfileReader profile, ApplicationPath applicationPath)
    : m_profile(std::move(profile)), m_applicationPath(std::move(applicationPath)) {}

CCustomColorManager::~CCustomColorManager() = default;

std::string_view CCustomColorManager::profileKey(int id) {
    switch (id) {
    case AlbumList:
        return "PLAYLIST_CONTROLS_ALBUM_LIST";
    case AlbumListRow:
        return "PLAYLIST_CONTROLS_ALBUM_LIST_ROW";
    case PlayList:
        return "PLAYLIST_CONTROLS_PLAY_LIST";
    case PlayListRow:
        return "PLAYLIST_CONTROLS_PLAY_LIST_ROW";
    default:
        return {};
    }
}

CSettingsStore *CCustomColorManager::getSettingsStore(int id) {
    if (auto found = colorStores.find(id); found != colorStores.end())
        return found->second.get();
    const std::string data = m_profile(profileKey(id));
    const std::string scheme = m_applicationPath("Settings\\Server\\ControlColor_Scheme.xml");
    auto store = std::make_unique<CSettingsStore>();
    // A store that fails to open is not kept, so the next call for this id reads the profile and
    // tries again.
    if (!store->openXml(scheme, CSettingsStore::SourcePath, data, CSettingsStore::SourceXml))
        return nullptr;
    return colorStores.emplace(id, std::move(store)).first->second.get();
}

bool CCustomColorManager::applyColors(CControlColorTarget *list, int id) {
    if (!list)
        return false;
    CSettingsStore *store = getSettingsStore(id);
    if (!store)
        return false;
    const std::int32_t count = store->getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        // The index selects the record that the readColor calls below read from.
        store->setIndex(i);
        // Starting from the defaults for each record keeps a colour missing in one record from
        // being filled with the previous record's colour.
        ControlColorSet set = list->getDefaultColorSet();
        readColor(*store, "TEXT_COLOR", set.text);
        readColor(*store, "BACKGROUND_COLOR", set.background);
        readColor(*store, "FOCUSED_FIRST_COLOR", set.focusFirst);
        readColor(*store, "FOCUSED_SECOND_COLOR", set.focusSecond);
        readColor(*store, "HIGHLIGHT_TEXT_COLOR", set.highlightText);
        readColor(*store, "HIGHLIGTH_BACKGROUND_COLOR", set.highlightBackground);
        readColor(*store, "HIGHLIGHT_FOCUSED_FIRST_COLOR", set.highlightFocusFirst);
        readColor(*store, "HIGHLIGHT_FOCUSED_SECOND_COLOR", set.highlightFocusSecond);
        readColor(*store, "LIMIT_BORDER_COLOR", set.limitBorder);
        list->addColorSet(set);
        list->setBkColor(set.background);
    }
    return true;
}
