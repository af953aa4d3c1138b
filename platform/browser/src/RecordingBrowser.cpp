/*
 * Logs each command as text and moves a position through a list of URLs; the log holds what was
 * asked, even when a move at either end of the list changes nothing.
 */
#include "kivbrowser/RecordingBrowser.h"

namespace kiv::browser {

std::vector<std::string> RecordingBrowser::navigations() const {
    std::vector<std::string> urls;
    const std::string prefix = "navigate ";
    for (const std::string &call : m_calls) {
        if (call.starts_with(prefix))
            urls.push_back(call.substr(prefix.size()));
    }
    return urls;
}

void RecordingBrowser::navigate(const std::string &path) {
    const std::string url = urlFromPath(path);
    m_calls.push_back("navigate " + url);
    // Drops the entries after the current one, so a new page ends the forward history: with two
    // entries and position 0, one is kept and the new URL becomes position 1. Before the first
    // page, position -1 keeps none.
    m_history.resize(std::size_t(m_position + 1));
    m_history.push_back(url);
    m_position = int(m_history.size()) - 1;
}

void RecordingBrowser::refresh() {
    m_calls.push_back("refresh " + currentUrl());
}

void RecordingBrowser::back() {
    m_calls.push_back("back");
    if (m_position > 0)
        --m_position;
}

void RecordingBrowser::forward() {
    m_calls.push_back("forward");
    if (m_position + 1 < int(m_history.size()))
        ++m_position;
}

std::string RecordingBrowser::currentUrl() const {
    return m_position < 0 ? std::string() : m_history[std::size_t(m_position)];
}

void RecordingBrowser::setSilent(bool silent) {
    m_calls.push_back(silent ? "silent true" : "silent false");
    m_silent = silent;
}

} // namespace kiv::browser
