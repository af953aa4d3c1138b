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

// The same through one helper in batch mode that stays up between frames
// (started on the first, ended after a while without one, or when a frame
// outlives its limit), shared by the whole process and asked one frame at a
// time. Starting the web engine costs seconds; a frame after that, a
// fraction of them.
bool renderWithBatchHelper(const std::string &helper, const FrameRequest &request,
                           std::chrono::milliseconds timeLimit, FrameImage *image,
                           std::string *error);
// Ends the batch helper now; the next frame starts another.
void stopBatchHelper();

} // namespace kiv::flash
