// The WebAssembly Flash runtime inside Qt WebEngine: where its files are, the
// URL scheme that serves them (and the movies handed to it) to our pages, and
// the one web profile that knows the scheme. Nothing is fetched from the
// network: the runtime's files are copied into the application folder by the
// build. The runtime's own page reaches a local movie only through a copy
// handed over here; a local page, which may not reach the scheme, reads the
// runtime's files and the movies it embeds from disk, as it reads its others.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWebEngineProfile;
class QWebEnginePage;

namespace kiv::flash {

// The folder holding the runtime's files: $KIV_FLASH_RUNTIME when set, else
// "flash-runtime" in the application folder (beside bin/).
QString runtimeFolder();

// Empty when the runtime's files are there, else a sentence saying which are
// missing and how to install them.
QString runtimeMissingReason();

// The scheme must be known before Qt WebEngine starts: programs call this
// before creating their QApplication. Later calls do nothing.
void registerUrlScheme();

// What a program hosting the runtime does before creating its QApplication:
// registers the scheme and shares OpenGL contexts as Qt WebEngine wants.
// Chromium's sandbox stays on; it cannot run as root, so only a program
// run as root goes without it.
void prepareWebEngine();

// The profile our pages run in, with the scheme's handler installed; created
// on first use, in memory only.
QWebEngineProfile *flashProfile();

// Serves `bytes` as a movie to pages of flashProfile() and answers its URL.
// The movie stays until forgetMovie.
QUrl offerMovie(const QByteArray &bytes);
void forgetMovie(const QUrl &url);

// The URL of the page that hosts one player of the runtime.
QUrl playerPageUrl();

// Adds a script to the page that loads the runtime into it, so that a page
// embedding a Flash movie plays it; a local page's movies are read beside it.
// The page's profile must be flashProfile() or have the scheme's handler
// installed through installSchemeHandler. The movies of a local page may
// reach the TCP servers ("host:port") of `socketTargets` through a relay on
// loopback that lives as long as the page.
void addRuntimeScript(QWebEnginePage *page, const QStringList &socketTargets = {});
void installSchemeHandler(QWebEngineProfile *profile);

} // namespace kiv::flash
