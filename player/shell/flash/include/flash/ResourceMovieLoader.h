// Loads the movie a wizard's profile setting names into a Flash control.
#pragma once

class CLumoraPlayer2App;
class CShockwaveFlash;

class CResourceMovieLoader {
  public:
    explicit CResourceMovieLoader(const CLumoraPlayer2App &app) : m_app(app) {}
    virtual ~CResourceMovieLoader() = default;

    // Kinds: 0 archive, 1 restore, 2 convert-to-album wizard. False when the
    // control's window does not exist, the kind is unknown, the setting is
    // empty or names no file; otherwise the movie is loaded into layer 0.
    bool load(int kind, CShockwaveFlash *control);

  private:
    const CLumoraPlayer2App &m_app;
};
