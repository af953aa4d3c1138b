// The start-up information step as the player program runs it for the
// application object's start.
#pragma once

#include "flash/FireWallSetupDlg.h"

// Shows the start-up information dialog modally. True when it ended with
// "開始(&S)"; `resultState` is the dialog's (1: not to be shown again, 2: the
// Flash runtime is too old). With `takeDefault` nobody can answer it (a
// player without a display): after its checks it takes "開始(&S)" at once.
bool runStartupInfoDialog(const CLumoraPlayer2App &app, int &resultState,
                          CFireWallSetupDlg::MessageFunction message, bool takeDefault);
