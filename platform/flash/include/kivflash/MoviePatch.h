// The Flash runtime has no script interface for going to a frame, playing or
// stopping; the Flash Player control had. Both are given back by handing the
// runtime a copy of the movie whose first frame carries a few actions of our
// own. Only ActionScript 1/2 movies can carry them: an ActionScript 3 movie
// runs no such actions, and the calls that need them fail with a reason.
#pragma once

#include <string>

namespace kiv::flash {

struct MovieShape {
    bool actionScript3 = false;
    int version = 0;
    long frameCount = 0;
};

// Reads the header and the tag list of an SWF movie ("FWS" or "CWS"); false
// with a reason when it is no movie, is compressed in a form we cannot read,
// or is cut short.
bool inspectMovie(const std::string &swf, MovieShape *shape, std::string *error);

// The movie, uncompressed, with actions run in its first frame that go to
// `frame` (0-based) and stop there, then, unless `shownCommand` is empty, run
// the FSCommand of that name: the runtime draws the frame when the actions
// end, so the command tells the host when there is a picture.
bool patchGotoAndStop(const std::string &swf, long frame, const std::string &shownCommand,
                      std::string *out, std::string *error);

// The movie, uncompressed, with actions in its first frame that offer the
// host three script callbacks: "__kivGotoFrame"(frame) goes to a frame and
// stops, "__kivPlay"() and "__kivStop"() play and stop the main timeline.
// Without `loop` the movie stops at its last frame instead of starting again.
bool patchControlCallbacks(const std::string &swf, bool loop, std::string *out, std::string *error);

// A JPEG picture as a movie of one frame that shows it at its own size, as
// the control showed a picture given to LoadMovie. False with a reason when
// the bytes are no JPEG whose size can be read.
bool isJpeg(const std::string &bytes);
bool pictureMovie(const std::string &jpeg, std::string *swf, std::string *error);

// Names of the callbacks patchControlCallbacks offers.
inline constexpr const char *GotoFrameCallback = "__kivGotoFrame";
inline constexpr const char *PlayCallback = "__kivPlay";
inline constexpr const char *StopCallback = "__kivStop";

} // namespace kiv::flash
