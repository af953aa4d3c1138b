/*
 * Creates a Flash control over a widget area, loads a movie into it and keeps it in m_controls.
 */
#include "wizards/FlashWizardMovies.h"

#include "flash/ResourceMovieLoader.h"
#include "flash/ShockwaveFlash.h"

#include <QWidget>

CFlashWizardMovies::CFlashWizardMovies(const CLumoraPlayer2App &app) : m_app(app) {}

CFlashWizardMovies::~CFlashWizardMovies() = default;

void CFlashWizardMovies::load(int kind, QWidget *area) {
    auto control = std::make_unique<CShockwaveFlash>();
    // A control that cannot be created is destroyed on return.
    if (!control->Create(area, area->rect(), 1058))
        return;
    CResourceMovieLoader(m_app).load(kind, control.get());
    m_controls.push_back(std::move(control));
}
