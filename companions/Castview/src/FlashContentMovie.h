// The web views of the on-air window's program, with the Flash runtime: pages
// play the movies they embed, and a content movie plays in the runtime's own
// page, which embeds the movie handed over to it.
#pragma once

#include "ContentView.h"

#include <QPointer>
#include <QStringList>

namespace kiv::flash {
class FlashControl;
}

class CFlashContentMovie : public CContentMovie {
  public:
    // None, with a warning, when the runtime's files are missing.
    // `socketTargets` are the servers ("host:port") the movie's XMLSocket may
    // reach: the player, for a movie that follows its output.
    static std::unique_ptr<CFlashContentMovie> create(QWidget *parent,
                                                      const QStringList &socketTargets);
    ~CFlashContentMovie() override;

    QWidget *widget() const override;
    bool load(const std::string &path) override;
    kiv::flash::FlashControl *control() const { return m_control; }

  private:
    explicit CFlashContentMovie(kiv::flash::FlashControl *control);

    QPointer<kiv::flash::FlashControl> m_control;
};

// Web views whose pages play the Flash movies they embed; the movies of a
// local page may reach the player at `host` and `port` (no host: they reach
// no server).
CastviewWebViewFactory flashPageViews(const std::string &host, int port);

// Movies for the web views of a program talking to the player at `host` and
// `port` (no host: the movies reach no server).
ContentMovieFactory flashContentMovies(const std::string &host, int port);
