/*
 * Forwards what the MOP engines ask of the player to the application object, the page manager, the
 * stored sessions, the display output or the command table. It keeps no state besides the
 * application reference and the sessions pointer, so each answer reflects the player at the moment
 * of the call. Parts that may not exist yet, such as the page manager or the display output, are
 * looked up on each call and tested for null.
 */
#include "doc/PlayerContextAdapter.h"

#include "app/CommandMethodManager.h"
#include "app/LumoraPlayer2App.h"
#include "pages/PageManager.h"

#include "server/SessionMOP.h"

using kiv::com::ComPtr;

std::string CPlayerContextAdapter::getProfileString(std::string_view key) const {
    return m_app.getProfileString(key);
}

std::string CPlayerContextAdapter::resolvePath(std::string_view path, int kind) const {
    return m_app.resolvePath(path, kind);
}

ComPtr<IPlayListLibrary> CPlayerContextAdapter::getLibrary() const {
    return m_app.getLibrary();
}

ComPtr<_VJPLNamedParameterMaps> CPlayerContextAdapter::getNamedParameterMaps() const {
    return m_app.getNamedParameterMaps();
}

ComPtr<_VJPLCreationParameter>
CPlayerContextAdapter::getCreationParameter(std::string_view typeName) const {
    // The application raises before its library is described; an engine made
    // then simply finds no type.
    if (!m_app.getCreationParameters())
        return nullptr;
    // Reached only once the creation parameters exist, so the engine gets none instead of an
    // exception during start-up.
    return m_app.getCreationParameter(typeName);
}

std::string CPlayerContextAdapter::getDefaultContentsPath() const {
    return m_app.getDefaultContentsPath();
}

std::string CPlayerContextAdapter::getPagesFolder() const {
    // The page manager's rule; a player without one (before its start) has none.
    const CPageManager *pages = m_app.getPageManager();
    return pages ? pages->getPagesFolder() : std::string();
}

ComPtr<IUnknown> CPlayerContextAdapter::getSessionSlot(int slot) const {
    // The caller cannot tell missing sessions from a slot without a document; both come back as
    // none.
    if (!m_sessions)
        return nullptr;
    return ComPtr<IUnknown>(m_sessions->getSlot(slot));
}

bool CPlayerContextAdapter::writeLog(int level, std::string_view text) {
    return m_app.writeLog(level, text);
}

void CPlayerContextAdapter::setContentsPath(std::string_view path) {
    m_app.setContentsPath(path);
}

int CPlayerContextAdapter::getDisplayMode() const {
    return m_app.getDisplayMode();
}

std::string CPlayerContextAdapter::buildViewModeMOML() const {
    return m_app.buildViewModeMOML();
}

void CPlayerContextAdapter::reloadDisplayWindow() {
    // The output is fetched anew each time, since a window may open or close between two calls;
    // without one the request is dropped.
    if (CDisplayOutputInterface *output = m_app.getDisplayOutput())
        output->reloadDisplayWindow();
}

void CPlayerContextAdapter::postCommand(std::string_view name) {
    // The command table object lives for this one call. The true asks for posting instead of
    // running the command at once, inside the engine's request.
    CCommandMethodManager(m_app, nullptr).execute(name, true);
}

bool CPlayerContextAdapter::getCommandState(std::string_view name, std::string &caption,
                                            bool &enabled, bool &checked) {
    // The three references go straight to the table object, and its result tells the caller
    // whether the command was found.
    return CCommandMethodManager(m_app, nullptr).getCommandState(name, caption, enabled, checked);
}
