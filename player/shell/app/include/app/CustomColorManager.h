// The colours the installation chooses for the four lists of the My List
// dialog. Each list's colours are a profile value holding XML data of the
// scheme "Settings\Server\ControlColor_Scheme.xml", one record per colour set;
// the manager opens that data once per key and keeps it for the run.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class CControlColorTarget;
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
    // The profile's value of a key ("" when it has none).
    using ProfileReader = std::function<std::string(std::string_view key)>;
    // A path below the application folder.
    using ApplicationPath = std::function<std::string(std::string_view relative)>;

    CCustomColorManager(ProfileReader profile, ApplicationPath applicationPath);
    virtual ~CCustomColorManager();
    CCustomColorManager(const CCustomColorManager &) = delete;
    CCustomColorManager &operator=(const CCustomColorManager &) = delete;

    // The profile key of a string id; "" for an id that names none.
    static std::string_view profileKey(int id);

    // Adds one colour set per record of the key's data to the list, each made
    // from the list's default set with the record's colours over it, and
    // gives the list the background of each in turn (so the last one's
    // stays). False for a null list or data that does not open; true, adding
    // nothing, for data without records. A colour that is not "#RRGGBB"
    // keeps its default.
    bool applyColors(CControlColorTarget *list, int id);

    // The store over the colours of a key, opened on the first request; null
    // when the data does not open (it is tried again at the next request).
    CSettingsStore *getSettingsStore(int id);

  private:
    ProfileReader m_profile;
    ApplicationPath m_applicationPath;
    std::map<int, std::unique_ptr<CSettingsStore>> colorStores;
};
