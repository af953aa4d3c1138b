// The colours the installation chooses for the four lists of the My List
// dialog. Each list's colours are a profile value holding XML data of the
// scheme "Settings\Server\ControlColor_Scheme.xml", one record per colour set;
// the manager opens that data once per key and keeps it for the run.
#pragma once

#include <map>
#include <memory>

class CLumoraPlayer2App;
class CSettingsStore;

class CCustomColorManager {
  public:
    // String ids of the profile keys that hold a list's colours.
    enum ColorKey {
        AlbumList = 281,    // PLAYLIST_CONTROLS_ALBUM_LIST
        AlbumListRow = 282, // PLAYLIST_CONTROLS_ALBUM_LIST_ROW
        PlayList = 283,     // PLAYLIST_CONTROLS_PLAY_LIST
        PlayListRow = 284,  // PLAYLIST_CONTROLS_PLAY_LIST_ROW
    };

    explicit CCustomColorManager(CLumoraPlayer2App &app);
    virtual ~CCustomColorManager();
    CCustomColorManager(const CCustomColorManager &) = delete;
    CCustomColorManager &operator=(const CCustomColorManager &) = delete;

    // The store over the colours of a key, opened on the first request; null
    // when the data does not open (it is tried again at the next request).
    CSettingsStore *getSettingsStore(int id);

  private:
    CLumoraPlayer2App &m_app;
    std::map<int, std::unique_ptr<CSettingsStore>> colorStores;
};
