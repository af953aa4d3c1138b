#pragma once

#include "kivflash/FrameRenderer.h"

#include <chrono>
#include <string>

namespace kiv::flash {

// Runs the frame helper on the request and reads its picture; false with a
// reason when it cannot start, fails, writes a picture of the wrong size or
// outlives `timeLimit` (then it is killed).
bool renderWithHelper(const std::string &helper, const FrameRequest &request,
                      std::chrono::milliseconds timeLimit, FrameImage *image, std::string *error);

} // namespace kiv::flash
