/*
 * Rewrites SWF movies in memory so that the Flash runtime can be driven from outside, and wraps a
 * JPEG as a one-frame movie. movieBody checks the header and yields the uncompressed body,
 * walkTags finds the offsets of the first and last ShowFrame in it, and insertActions puts action
 * tags there and writes an uncompressed movie of the same version. The two patch functions differ
 * in the actions they assemble; inspectMovie stops after the walk. pictureMovie uses none of these
 * and writes its tags from scratch. Failures return false with a reason in *error.
 */
#include "kivflash/MoviePatch.h"
#include "ActionBytes.h"
#include "SwfBits.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <zlib.h>

namespace kiv::flash {
namespace {

// Movies larger than this are not read into memory for patching.
constexpr std::uint32_t MaxMovieLength = 256u << 20;

std::uint32_t le32(const std::string &s, std::size_t at) {
    // char may be signed, so each byte goes through uint8_t first; a byte of 0x80 would otherwise
    // spread ones into the higher bits. The caller must make sure that all four bytes are there.
    return std::uint32_t(std::uint8_t(s[at])) | std::uint32_t(std::uint8_t(s[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(s[at + 3])) << 24;
}

std::uint16_t le16(const std::string &s, std::size_t at) {
    return std::uint16_t(std::uint8_t(s[at]) | std::uint8_t(s[at + 1]) << 8);
}

// The body after the 8-byte header, inflated for "CWS".
bool movieBody(const std::string &swf, std::string *body, int *version, std::string *error) {
    if (swf.size() < 8 || swf[1] != 'W' || swf[2] != 'S') {
        *error = "not an SWF movie";
        return false;
    }
    *version = std::uint8_t(swf[3]);
    // The length counts the uncompressed movie with its 8-byte header, so a value below 8 would
    // wrap around in the subtractions below.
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
    // Sized from the header before inflating, so inflate cannot write past the declared length.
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
    // A full buffer is what counts. Z_BUF_ERROR and Z_OK are accepted with it, since the stream
    // may go on past the declared length.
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
    // The body opens with a rectangle: five bits give the width of its four fields, padded to a
    // whole byte. With 15-bit fields that is (5 + 60 + 7) / 8 = 9 bytes. Frame rate and frame
    // count follow, two bytes each.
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
        // The upper ten bits are the tag's code, the lower six its length: 0x0305 is code 12 with
        // 5 bytes. A length of 0x3F means that the real one follows in 32 bits.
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
        // Compared by subtraction, so that a huge length cannot overflow a sum. The checks above
        // keep at + header within the body.
        if (length > body.size() - at - header) {
            *error = "the movie is cut short";
            return false;
        }
        // Tag 69 is FileAttributes, and this bit marks an ActionScript 3 movie.
        if (code == 69 && length >= 1 && (std::uint8_t(body[at + header]) & 0x08))
            walk->actionScript3 = true;
        if ((code == 1 || code == 0) && !shown) {
            walk->firstShowFrame = at;
            shown = true;
        }
        // End stands in only when no ShowFrame came before it. Zero can mean none yet, because no
        // tag starts before offset 5.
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
    // CallMethod takes the method's name, the object and the argument count off the stack in that
    // order, so they are pushed in reverse.
    a.pushInt(argCount)
        .pushString("_root")
        .op(GetVariable)
        .pushString(method)
        .op(CallMethod)
        .op(Pop);
}

std::string doAction(const std::string &actions) {
    // Tag 12 is DoAction, whose list of actions ends with a zero byte.
    return swfTag(12, actions + '\0');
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
    // The last frame is done first, because an insertion at the first would shift lastShowFrame.
    // In a movie of one frame both offsets are equal, and `first` still ends up ahead of `last`.
    // Each goes in before the ShowFrame, so it belongs to that frame.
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

bool patchGotoAndStop(const std::string &swf, long frame, const std::string &shownCommand,
                      std::string *out, std::string *error) {
    // Frames count from 0 here, and the action holds the number in 16 bits. Whether the movie has
    // that many frames is not tested.
    if (frame < 0 || frame > 0xFFFF) {
        *error = "no such frame";
        return false;
    }
    Actions a;
    a.gotoFrame(unsigned(frame)).op(Stop);
    if (!shownCommand.empty())
        a.getUrl("FSCommand:" + shownCommand, "");
    return insertActions(swf, a.code(), {}, out, error);
}

bool patchControlCallbacks(const std::string &swf, bool loop, std::string *out,
                           std::string *error) {
    // flash.external.ExternalInterface.addCallback(name, null, function).
    auto addCallback = [](Actions &a, const char *name, const std::string &param,
                          const Actions &body) {
        // The arguments are pushed last to first: function, null, name, then their count of 3. The
        // object is then looked up one member at a time.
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
    // With loop set, hold stays empty and insertActions adds no second tag.
    if (!loop)
        hold.op(Stop);
    return insertActions(swf, a.code(), hold.code(), out, error);
}

namespace {

// Bits a signed field needs to hold every value given.
int signedWidth(std::initializer_list<std::int32_t> values) {
    int width = 1;
    for (std::int32_t v : values) {
        // For a negative value the complement is counted, and one bit is added for the sign. 5
        // needs 3 + 1 = 4 bits; -8 becomes 7 and needs 4 as well; 0 and -1 need 1.
        std::uint32_t magnitude = v < 0 ? ~std::uint32_t(v) : std::uint32_t(v);
        int needed = 1;
        while (magnitude) {
            ++needed;
            magnitude >>= 1;
        }
        width = std::max(width, needed);
    }
    return width;
}

void rect(BitWriter &w, std::int32_t width, std::int32_t height) {
    // One width serves all four fields. For 100 by 50 pixels, 2000 and 1000 twips, it is 12, so 5
    // + 48 = 53 bits are padded to 7 bytes.
    const int n = signedWidth({width, height});
    w.bits(std::uint32_t(n), 5);
    for (std::int32_t v : {0, width, 0, height})
        w.signedBits(v, n);
    w.align();
}

// The picture's size from its first start-of-frame segment.
bool jpegSize(const std::string &jpeg, int *width, int *height) {
    // Starts behind the two-byte start marker, which the caller has checked with isJpeg.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (std::uint8_t(jpeg[at]) != 0xFF)
            return false;
        const std::uint8_t marker = std::uint8_t(jpeg[at + 1]);
        // A repeated 0xFF is padding before a marker, so just one byte is skipped.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // These markers stand alone, with no length after them.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const std::size_t length =
            std::size_t(std::uint8_t(jpeg[at + 2])) << 8 | std::uint8_t(jpeg[at + 3]);
        if (length < 2)
            return false;
        // C4, C8 and CC lie within the range but do not start a frame.
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            if (length < 7 || at + 9 > jpeg.size())
                return false;
            *height = std::uint8_t(jpeg[at + 5]) << 8 | std::uint8_t(jpeg[at + 6]);
            *width = std::uint8_t(jpeg[at + 7]) << 8 | std::uint8_t(jpeg[at + 8]);
            return *width > 0 && *height > 0;
        }
        // The length counts its own two bytes but not the two of the marker.
        at += 2 + length;
    }
    return false;
}

} // namespace

bool isJpeg(const std::string &bytes) {
    return bytes.size() >= 3 && std::uint8_t(bytes[0]) == 0xFF && std::uint8_t(bytes[1]) == 0xD8 &&
           std::uint8_t(bytes[2]) == 0xFF;
}

bool pictureMovie(const std::string &jpeg, std::string *swf, std::string *error) {
    int width = 0, height = 0;
    if (!isJpeg(jpeg) || !jpegSize(jpeg, &width, &height)) {
        *error = "not a JPEG picture whose size can be read";
        return false;
    }
    // Twips: twenty to the pixel.
    const std::int32_t w = width * 20, h = height * 20;
    constexpr unsigned BitmapId = 1, ShapeId = 2;

    BitWriter frame;
    rect(frame, w, h);
    frame.u16(12u << 8); // frames per second, 8.8 fixed point
    frame.u16(1);        // one frame
    std::string body = frame.take();

    // DefineBitsJPEG2: the picture with its own tables.
    std::string bits;
    put16(bits, BitmapId);
    body += swfTag(21, bits + jpeg);

    // DefineShape: a rectangle of the picture's size filled with it, one
    // picture pixel to twenty twips.
    BitWriter shape;
    shape.u16(ShapeId);
    rect(shape, w, h);
    shape.byte(1);    // one fill style
    shape.byte(0x41); // clipped bitmap
    shape.u16(BitmapId);
    const std::int32_t scale = 20 << 16; // 16.16 fixed point
    // 20 shifted by 16 is 1310720, which takes 21 bits and a sign bit, so 22.
    const int scaleBits = signedWidth({scale});
    shape.bits(1, 1); // has scale
    shape.bits(std::uint32_t(scaleBits), 5);
    shape.signedBits(scale, scaleBits);
    shape.signedBits(scale, scaleBits);
    shape.bits(0, 1); // no rotation
    shape.bits(0, 5); // no translation
    shape.byte(0);    // no line styles
    shape.bits(1, 4); // fill index bits
    shape.bits(0, 4); // line index bits
    // Style change: move to the origin, fill style 1 on the right of the
    // clockwise edges.
    shape.bits(0b000101, 6);
    // The move has one-bit fields, enough for a zero in x and in y.
    shape.bits(1, 5);
    shape.signedBits(0, 1);
    shape.signedBits(0, 1);
    shape.bits(1, 1);
    const int edgeBits = signedWidth({w, h, -w, -h});
    const auto edge = [&](bool vertical, std::int32_t delta) {
        shape.bits(0b11, 2); // edge, straight
        shape.bits(std::uint32_t(edgeBits - 2), 4);
        shape.bits(0, 1); // not a general line
        shape.bits(vertical ? 1 : 0, 1);
        shape.signedBits(delta, edgeBits);
    };
    edge(false, w);
    edge(true, h);
    edge(false, -w);
    edge(true, -h);
    shape.bits(0, 6); // end of shape
    body += swfTag(2, shape.take());

    // PlaceObject2 at depth 1, ShowFrame, End.
    std::string place;
    // The flag says that a character id follows the depth; with no matrix the shape stays at the
    // origin.
    place += char(0x02);
    put16(place, 1);
    put16(place, ShapeId);
    body += swfTag(26, place);
    body += swfTag(1, {});
    // An End tag is code 0 with length 0, thus two zero bytes.
    body += std::string(2, '\0');

    swf->assign("FWS");
    *swf += char(8);
    put32(*swf, std::uint32_t(body.size() + 8));
    *swf += body;
    return true;
}

} // namespace kiv::flash
