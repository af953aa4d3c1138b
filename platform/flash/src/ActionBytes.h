// ActionScript 1 byte code: just what our patches of movies (and the tests'
// movies) need.
#pragma once

#include <cstdint>
#include <string>

namespace kiv::flash {

namespace actions {
inline constexpr std::uint8_t GetVariable = 0x1C, SetVariable = 0x1D, GetMember = 0x4E,
                              CallMethod = 0x52, CallFunction = 0x3D, Pop = 0x17, Add2 = 0x47,
                              Stop = 0x07, Play = 0x06, Return = 0x3E;
} // namespace actions

// ActionScript 1 byte code, just what the patches need.
class Actions {
    static void put16(std::string &out, unsigned v) {
        out += char(v & 0xFF);
        out += char((v >> 8) & 0xFF);
    }
    static void put32(std::string &out, std::uint32_t v) {
        put16(out, v & 0xFFFF);
        put16(out, v >> 16);
    }

  public:
    Actions &pushString(const std::string &s) {
        std::string item(1, '\0');
        item += s;
        item += '\0';
        return push(item);
    }
    Actions &pushInt(std::int32_t v) {
        std::string item(1, '\x07');
        put32(item, std::uint32_t(v));
        return push(item);
    }
    Actions &pushNull() { return push(std::string(1, '\x02')); }
    Actions &pushBool(bool v) { return push(std::string{'\x05', char(v ? 1 : 0)}); }
    Actions &op(std::uint8_t code) {
        m_code += char(code);
        return *this;
    }
    // Loads `url` into `target`; a url "FSCommand:NAME" is a command to the
    // host instead.
    Actions &getUrl(const std::string &url, const std::string &target) {
        std::string data = url;
        data += '\0';
        data += target;
        data += '\0';
        record(0x83, data);
        return *this;
    }
    Actions &gotoFrame(unsigned frame) {
        record(0x81, std::string{char(frame & 0xFF), char((frame >> 8) & 0xFF)});
        return *this;
    }
    // An anonymous function of one or no parameter, left on the stack.
    Actions &function(const std::string &param, const Actions &body) {
        std::string head(1, '\0');
        put16(head, param.empty() ? 0 : 1);
        if (!param.empty()) {
            head += param;
            head += '\0';
        }
        put16(head, unsigned(body.m_code.size()));
        record(0x9B, head);
        m_code += body.m_code;
        return *this;
    }
    const std::string &code() const { return m_code; }

  private:
    Actions &push(const std::string &item) {
        record(0x96, item);
        return *this;
    }
    void record(std::uint8_t code, const std::string &data) {
        m_code += char(code);
        put16(m_code, unsigned(data.size()));
        m_code += data;
    }
    std::string m_code;
};

} // namespace kiv::flash
