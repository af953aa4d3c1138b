// A sender that keeps what a request analysis hands it, in order, so that
// tests can read back every display send and every reply.
#pragma once

#include "server/MOMLSender.h"

#include <string>
#include <vector>

namespace servertest {

class RecordingSender : public CMOMLSender {
  public:
    struct Sent {
        std::string text;
        std::string entryName;
        bool operator==(const Sent &) const = default;
    };

    int send(std::string text, std::string entryName) override {
        m_sent.push_back({std::move(text), std::move(entryName)});
        return 1;
    }
    int reply(std::string text) override {
        m_replies.push_back(std::move(text));
        return 1;
    }

    const std::vector<Sent> &sent() const { return m_sent; }
    const std::vector<std::string> &replies() const { return m_replies; }
    void clear() {
        m_sent.clear();
        m_replies.clear();
    }

  private:
    std::vector<Sent> m_sent;
    std::vector<std::string> m_replies;
};

} // namespace servertest
