// The talk between the theme dialog and its movie. The movie calls with
// `<invoke name="..."><arguments><string>...</string></arguments></invoke>`
// and gets "<true/>" or "<false/>"; the dialog calls the movie with requests
// of the same shape.
#pragma once

#include "QelProfileChangerApp.h"

#include <optional>
#include <string>
#include <vector>

struct MovieCall {
    std::string name;
    std::vector<std::string> arguments;
};

// What the dialog does about one call from the movie. The answer goes back
// first, then the action.
struct MovieCallOutcome {
    enum class Action { None, Initialize, Ok, Cancel, RemoveItem };
    std::string answer;
    Action action = Action::None;
    int select = -1; // the profile to select first; -1 keeps the selection
};

class ThemeMovieCalls {
  public:
    // Nothing for a text that is not well-formed or whose root lacks the
    // name attribute or the arguments element: such a call gets no answer.
    static std::optional<MovieCall> parse(const std::string &request);
    static MovieCallOutcome dispatch(const MovieCall &call,
                                     const std::vector<std::string> &profileFiles);

    // One request to the movie; `extra` strings follow the arguments element.
    static std::string request(const std::string &function,
                               const std::vector<std::string> &arguments,
                               const std::vector<std::string> &extra = {});
    // Every request of one list fill, in order.
    static std::vector<std::string> fillRequests(const CQelProfileChangerApp &app, int selected);
};
