// The wizard movies of the player: a Flash control in each page's movie
// area, loaded with the movie the profile names for the wizard. Without the
// Flash runtime or the movie the area stays empty and the wizard works on.
#pragma once

#include "wizards/WizardSheet.h"

#include <memory>
#include <vector>

class CLumoraPlayer2App;
class CShockwaveFlash;

class CFlashWizardMovies : public CWizardMovieSeam {
  public:
    explicit CFlashWizardMovies(const CLumoraPlayer2App &app);
    ~CFlashWizardMovies() override;
    void load(int kind, QWidget *area) override;

  private:
    const CLumoraPlayer2App &m_app;
    // The wrappers of the controls made; the controls are children of their areas.
    std::vector<std::unique_ptr<CShockwaveFlash>> m_controls;
};
