/*
 * Picks the profile setting for a wizard kind, resolves it to a path and hands that to the
 * control; the checks come first, so a refusal leaves the control untouched.
 */
#include "flash/ResourceMovieLoader.h"
#include "flash/ShockwaveFlash.h"

#include "app/LumoraPlayer2App.h"

#include <QFileInfo>

bool CResourceMovieLoader::load(int kind, CShockwaveFlash *control) {
    if (!control || !control->IsWindow())
        return false;
    static const char *const keys[] = {"ADMIN_ARCHIVE_WIZARD_MOVIE_PATH",
                                       "ADMIN_RESTORE_WIZARD_MOVIE_PATH",
                                       "ADMIN_CONVERT_ALBUM_WIZARD_MOVIE_PATH"};
    // Keeps the index inside the three keys above.
    if (kind < 0 || kind > 2)
        return false;
    const std::string setting = m_app.getProfileString(keys[kind]);
    // An empty setting must not resolve to the application folder itself.
    if (setting.empty())
        return false;
    const QString path =
        QString::fromStdString(m_app.resolvePath(setting, CLumoraPlayer2App::BaseApplication));
    // A folder exists too, but is refused here.
    if (!QFileInfo(path).isFile())
        return false;
    control->LoadMovie(0, path);
    return true;
}
