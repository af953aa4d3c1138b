#include "kivflash/MoviePatch.h"
#include "ActionBytes.h"

#include <cstdint>
#include <zlib.h>

namespace kiv::flash {
namespace {

// Movies larger than this are not read into memory for patching.
constexpr std::uint32_t MaxMovieLength = 256u << 20;

std::uint32_t le32(const std::string &s, std::size_t at) {
    return std::uint32_t(std::uint8_t(s[at])) | std::uint32_t(std::uint8_t(s[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(s[at + 3])) << 24;
}

std::uint16_t le16(const std::string &s, std::size_t at) {
    return std::uint16_t(std::uint8_t(s[at]) | std::uint8_t(s[at + 1]) << 8);
}

void put16(std::string &out, unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32(std::string &out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The body after the 8-byte header, inflated for "CWS".
bool movieBody(const std::string &swf, std::string *body, int *version, std::string *error) {
    if (swf.size() < 8 || swf[1] != 'W' || swf[2] != 'S') {
        *error = "not an SWF movie";
        return false;
    }
    *version = std::uint8_t(swf[3]);
    const std::uint32_t length = le32(swf, 4);
    if (length < 8 || length > MaxMovieLength) {
        *error = "the movie's header gives an impossible length";
        return false;
    }
    if (swf[0] == 'F') {
        if (swf.size() < length) {
            *error = "the movie is cut short";
            return false;
        }
        *body = swf.substr(8, length - 8);
        return true;
    }
    if (swf[0] != 'C') {
        *error = "the movie is compressed in a form that cannot be read here";
        return false;
    }
    body->assign(length - 8, '\0');
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        *error = "cannot inflate the movie";
        return false;
    }
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(swf.data() + 8));
    z.avail_in = uInt(swf.size() - 8);
    z.next_out = reinterpret_cast<Bytef *>(body->data());
    z.avail_out = uInt(body->size());
    const int result = inflate(&z, Z_FINISH);
    const bool whole =
        z.avail_out == 0 && (result == Z_STREAM_END || result == Z_BUF_ERROR || result == Z_OK);
    inflateEnd(&z);
    if (!whole) {
        *error = "the movie is cut short";
        return false;
    }
    return true;
}

struct TagWalk {
    std::size_t firstTag = 0;       // offset of the first tag in the body
    std::size_t firstShowFrame = 0; // offset of the first ShowFrame, or of End
    std::size_t lastShowFrame = 0;  // offset of the last ShowFrame, or of End
    bool actionScript3 = false;
    long frameCount = 0;
};

bool walkTags(const std::string &body, TagWalk *walk, std::string *error) {
    if (body.empty()) {
        *error = "the movie is cut short";
        return false;
    }
    const int nbits = std::uint8_t(body[0]) >> 3;
    std::size_t at = (5 + 4 * std::size_t(nbits) + 7) / 8;
    if (at + 4 > body.size()) {
        *error = "the movie is cut short";
        return false;
    }
    walk->frameCount = le16(body, at + 2);
    at += 4;
    walk->firstTag = at;
    bool shown = false;
    while (true) {
        if (at + 2 > body.size()) {
            *error = "the movie is cut short";
            return false;
        }
        const unsigned head = le16(body, at);
        const unsigned code = head >> 6;
        std::size_t length = head & 0x3F;
        std::size_t header = 2;
        if (length == 0x3F) {
            if (at + 6 > body.size()) {
                *error = "the movie is cut short";
                return false;
            }
            length = le32(body, at + 2);
            header = 6;
        }
        if (length > body.size() - at - header) {
            *error = "the movie is cut short";
            return false;
        }
        if (code == 69 && length >= 1 && (std::uint8_t(body[at + header]) & 0x08))
            walk->actionScript3 = true;
        if ((code == 1 || code == 0) && !shown) {
            walk->firstShowFrame = at;
            shown = true;
        }
        if (code == 1 || (code == 0 && !walk->lastShowFrame))
            walk->lastShowFrame = at;
        if (code == 0)
            return true;
        at += header + length;
    }
}

using namespace actions;

// _root.method(argCount arguments already on the stack); result dropped.
void callOnRoot(Actions &a, int argCount, const char *method) {
    a.pushInt(argCount)
        .pushString("_root")
        .op(GetVariable)
        .pushString(method)
        .op(CallMethod)
        .op(Pop);
}

std::string doAction(const std::string &actions) {
    std::string tag;
    const std::string code = actions + '\0';
    put16(tag, (12u << 6) | 0x3F); // DoAction, long form
    put32(tag, std::uint32_t(code.size()));
    return tag + code;
}

// Inserts `first` into the first frame and, when given, `last` into the last.
bool insertActions(const std::string &swf, const std::string &first, const std::string &last,
                   std::string *out, std::string *error) {
    std::string body;
    int version = 0;
    if (!movieBody(swf, &body, &version, error))
        return false;
    TagWalk walk;
    if (!walkTags(body, &walk, error))
        return false;
    if (walk.actionScript3) {
        *error = "an ActionScript 3 movie cannot be driven frame by frame by the Flash runtime";
        return false;
    }
    if (!last.empty())
        body.insert(walk.lastShowFrame, doAction(last));
    body.insert(walk.firstShowFrame, doAction(first));
    out->assign("FWS");
    *out += char(version);
    put32(*out, std::uint32_t(body.size() + 8));
    *out += body;
    return true;
}

} // namespace

bool inspectMovie(const std::string &swf, MovieShape *shape, std::string *error) {
    std::string body;
    if (!movieBody(swf, &body, &shape->version, error))
        return false;
    TagWalk walk;
    if (!walkTags(body, &walk, error))
        return false;
    shape->actionScript3 = walk.actionScript3;
    shape->frameCount = walk.frameCount;
    return true;
}

bool patchGotoAndStop(const std::string &swf, long frame, std::string *out, std::string *error) {
    if (frame < 0 || frame > 0xFFFF) {
        *error = "no such frame";
        return false;
    }
    Actions a;
    a.gotoFrame(unsigned(frame)).op(Stop);
    return insertActions(swf, a.code(), {}, out, error);
}

bool patchControlCallbacks(const std::string &swf, bool loop, std::string *out,
                           std::string *error) {
    // flash.external.ExternalInterface.addCallback(name, null, function).
    auto addCallback = [](Actions &a, const char *name, const std::string &param,
                          const Actions &body) {
        a.function(param, body).pushNull().pushString(name).pushInt(3);
        a.pushString("flash").op(GetVariable).pushString("external").op(GetMember);
        a.pushString("ExternalInterface").op(GetMember).pushString("addCallback");
        a.op(CallMethod).op(Pop);
    };
    Actions gotoFrame; // _root.gotoAndStop(frame + 1): timeline frames count from 1
    gotoFrame.pushString("frame").op(GetVariable).pushInt(1).op(Add2);
    callOnRoot(gotoFrame, 1, "gotoAndStop");
    Actions play, stop;
    callOnRoot(play, 0, "play");
    callOnRoot(stop, 0, "stop");
    Actions a;
    addCallback(a, GotoFrameCallback, "frame", gotoFrame);
    addCallback(a, PlayCallback, "", play);
    addCallback(a, StopCallback, "", stop);
    // Without Loop the movie holds its last frame, as the control did.
    Actions hold;
    if (!loop)
        hold.op(Stop);
    return insertActions(swf, a.code(), hold.code(), out, error);
}

} // namespace kiv::flash
