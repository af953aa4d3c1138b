// A listener that writes down every event, for the tests of the list
// controls.
#pragma once

#include "playlistui/ListCtrlNotifier.h"

#include <string>
#include <vector>

// Turns each callback into one line of text, so a test can compare a whole sequence, order
// included, with a list of strings. The log belongs to the test and is held by reference.
class RecordingListener : public CNotifyListenerEx {
  public:
    explicit RecordingListener(std::vector<std::string> &log, bool *deleted = nullptr)
        : log(log), deleted(deleted) {}
    // The flag lets a test see when the owner deletes the listener, so it has to outlive the
    // listener.
    ~RecordingListener() override {
        if (deleted)
            *deleted = true;
    }
    void on_item_changed(CListCtrlNotifier *) override { log.push_back("changed"); }
    void on_item_move(CListCtrlNotifier *, int dragged, int pos) override {
        log.push_back("move " + std::to_string(dragged) + " " + std::to_string(pos));
    }
    void on_begin_drag(CListCtrlNotifier *) override { log.push_back("begin"); }
    void on_end_drag(CListCtrlNotifier *) override { log.push_back("end"); }
    void on_drag_over(CListCtrlNotifier *, unsigned, int x, int y) override {
        log.push_back("over " + std::to_string(x) + "," + std::to_string(y));
    }
    void on_item_drop(CListCtrlNotifier *, unsigned, int x, int y) override {
        log.push_back("drop " + std::to_string(x) + "," + std::to_string(y));
    }
    void on_drop_files(CListCtrlNotifier *, const std::vector<std::string> &files) override {
        std::string line = "files";
        for (const std::string &file : files)
            line += " " + file;
        log.push_back(line);
    }

    // Everything but the pointer moves.
    std::vector<std::string> withoutMoves() const {
        std::vector<std::string> events;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test: "over 10,5" is left out and "move 1 4" stays.
        for (const std::string &event : log)
            if (event.rfind("over ", 0) != 0)
                events.push_back(event);
        return events;
    }

  private:
    std::vector<std::string> &log;
    bool *deleted;
};
