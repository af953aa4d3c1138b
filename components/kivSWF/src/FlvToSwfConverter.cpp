/*
 * Builds the SWF in two passes over the FLV: scanFlv collects tag offsets, picture size and rate,
 * then writeSwf seeks back to each offset and copies the packets. Placement, stage size, rate and
 * matrix are worked out and range-checked before the output is created, so the writing code takes
 * its values as fitting their fields. The file length is known only at the end and is patched into
 * the header before the temporary file is committed. Failures end up as a code and a message kept
 * in the converter.
 */
#include "FlvToSwfConverter.h"

#include "BitStream.h"
#include "Paths.h"
#include "kivSWF.h"
#include "kivshell/atomicfile.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

namespace kivSWF {

namespace {

constexpr int TagEnd = 0;
constexpr int TagShowFrame = 1;
constexpr int TagSetBackgroundColor = 9;
constexpr int TagPlaceObject2 = 26;
constexpr int TagDefineVideoStream = 60;
constexpr int TagVideoFrame = 61;
constexpr int TagFileAttributes = 69;
constexpr std::uint16_t CharacterId = 1;
constexpr std::uint16_t Depth = 1;
constexpr int MaxFieldBits = 31; // what a 5-bit bit count can announce
constexpr std::uint8_t CodecVp6 = 4;
constexpr std::uint8_t CodecVp6Alpha = 5;

// The low six bits hold the length, and 0x3F there announces a long tag, so length must stay below
// 63. The largest caller is the first PlaceObject2: with 31-bit fields its matrix takes 136 bits,
// or 17 bytes, which makes 22 in all.
void shortTag(CBitWriter &out, int code, unsigned length) {
    out.writeU16(std::uint16_t(code << 6 | length));
}

void longTag(CBitWriter &out, int code, std::uint32_t length) {
    out.writeU16(std::uint16_t(code << 6 | 0x3F));
    out.writeU32(length);
}

// A magnitude of up to 30 bits passes, so the limit is 1073741823 either way; in twips that is
// 53687091 pixels.
bool fitsField(std::int64_t v) {
    return signedBitCount(v) <= MaxFieldBits;
}

// A double cut toward zero, when it fits 32 bits.
bool truncTo32(double v, std::int32_t *out) {
    // Must come before the cast, because converting a double outside the target range is
    // undefined. -2147483648 itself is refused too.
    if (!std::isfinite(v) || std::fabs(v) >= 2147483648.0)
        return false;
    *out = std::int32_t(v);
    return true;
}

// The matrix of the first PlaceObject2: scale in 16.16 fixed point when it
// is not the identity, no rotation, translation in twips.
struct Matrix {
    bool hasScale = false;
    int scaleBits = 0;
    std::int32_t scaleX = 0, scaleY = 0;
    int translateBits = 0;
    std::int32_t translateX = 0, translateY = 0;

    // Has to count exactly what write() emits, since the tag length goes out before the matrix.
    // Unscaled with an offset of 10 pixels: 200 twips need 9 bits, so 1 + 1 + 5 + 18 = 25 bits,
    // rounded up to 4 bytes.
    std::size_t bytes() const {
        std::size_t bits =
            1 + (hasScale ? 5 + 2 * std::size_t(scaleBits) : 0) + 1 + 5 + 2 * translateBits;
        return (bits + 7) / 8;
    }
    void write(CBitWriter &out) const {
        out.writeFlag(hasScale);
        if (hasScale) {
            out.writeUBits(std::uint32_t(scaleBits), 5);
            out.writeSBits(scaleX, scaleBits);
            out.writeSBits(scaleY, scaleBits);
        }
        out.writeFlag(false); // no rotation or skew
        out.writeUBits(std::uint32_t(translateBits), 5);
        out.writeSBits(translateX, translateBits);
        out.writeSBits(translateY, translateBits);
    }
};

bool makeMatrix(const Placement &at, Matrix *m) {
    // A scale of 0 counts as identity just as 1 does. As soon as one axis is neither, both scales
    // are written.
    auto isUnit = [](double s) { return s == 0.0 || s == 1.0; };
    m->hasScale = !(isUnit(at.scaleX) && isUnit(at.scaleY));
    if (m->hasScale) {
        // A scale of 1.5 becomes 98304, which needs 18 bits.
        if (!truncTo32(at.scaleX * 65536, &m->scaleX) || !truncTo32(at.scaleY * 65536, &m->scaleY))
            return false;
        m->scaleBits = std::max(signedBitCount(m->scaleX), signedBitCount(m->scaleY));
        if (m->scaleBits > MaxFieldBits)
            return false;
    }
    // Widened before multiplying, as a large 32-bit pixel offset times 20 would overflow.
    std::int64_t tx = std::int64_t(at.offsetX) * 20;
    std::int64_t ty = std::int64_t(at.offsetY) * 20;
    if (!fitsField(tx) || !fitsField(ty))
        return false;
    m->translateX = std::int32_t(tx);
    m->translateY = std::int32_t(ty);
    // Both translations share one bit count, so the wider value decides it.
    m->translateBits = std::max(signedBitCount(tx), signedBitCount(ty));
    return true;
}

// Values already checked and narrowed by convert(); rate88 is frames per second times 256.
struct Movie {
    std::uint8_t version;
    std::int32_t stageTwipsX, stageTwipsY;
    std::uint16_t rate88;
    Matrix matrix;
};

// Copies each video tag's picture data from the source into VideoFrame tags.
void writeSwf(CBitWriter &out, FileReadBuffer &in, const FlvInfo &info, const Movie &movie) {
    // The cast loses nothing because convert() has already refused files with more than 65535
    // video tags.
    const auto frames = std::uint16_t(info.videoTags.size());
    out.writeBytes("FWS", 3);
    out.writeByte(movie.version);
    out.writeU32(0); // FileLength, filled in at the end
    // The four rectangle fields share one width. A 320 x 240 stage is 6400 x 4800 twips; 6400
    // needs 14 bits, so the rectangle takes 5 + 4 * 14 = 61 bits.
    int rectBits = std::max(signedBitCount(movie.stageTwipsX), signedBitCount(movie.stageTwipsY));
    out.writeUBits(std::uint32_t(rectBits), 5);
    out.writeSBits(0, rectBits);
    out.writeSBits(movie.stageTwipsX, rectBits);
    out.writeSBits(0, rectBits);
    out.writeSBits(movie.stageTwipsY, rectBits);
    out.writeU16(movie.rate88);
    out.writeU16(frames);

    // From version 8 on, this tag has to be the first in the movie.
    shortTag(out, TagFileAttributes, 4);
    out.writeU32(0);
    shortTag(out, TagSetBackgroundColor, 3);
    out.writeBytes("\xFF\xFF\xFF", 3);
    longTag(out, TagDefineVideoStream, 10);
    out.writeU16(CharacterId);
    out.writeU16(frames);
    out.writeU16(info.width);
    out.writeU16(info.height);
    out.writeByte(0); // reserved, deblocking and smoothing bits
    out.writeByte(info.codecId);

    for (std::uint16_t i = 0; i < frames; ++i) {
        const FlvVideoTag &tag = info.videoTags[i];
        // The first frame puts the stream on the stage with its matrix. Later frames only change
        // the ratio of the object at that depth, which selects the video frame to show.
        if (i == 0) {
            shortTag(out, TagPlaceObject2, unsigned(5 + movie.matrix.bytes()));
            out.writeByte(0x06); // HasMatrix, HasCharacter
            out.writeU16(Depth);
            out.writeU16(CharacterId);
            movie.matrix.write(out);
        } else {
            shortTag(out, TagPlaceObject2, 5);
            out.writeByte(0x11); // HasRatio, Move
            out.writeU16(Depth);
            out.writeU16(i);
        }
        const bool vp6 = tag.codec == CodecVp6 || tag.codec == CodecVp6Alpha;
        // The 3 stands for 4 bytes of ids less the packet's first byte, which is not copied. A
        // 100-byte packet gives 103 = 4 + 99. For VP6 two bytes are skipped and a zero is appended
        // after the data, 4 + 98 + 1, so the sum holds for both.
        longTag(out, TagVideoFrame, std::uint32_t(tag.end - tag.start) + 3);
        out.writeU16(CharacterId);
        out.writeU16(i);
        in.seek(tag.start + (vp6 ? 2 : 1));
        std::int64_t left = tag.end - in.offset();
        // view() hands out only what is buffered, so a large packet is copied in several pieces.
        while (left > 0) {
            const std::uint8_t *data;
            std::size_t n = std::min<std::size_t>(in.view(&data), std::size_t(left));
            // Without this check the loop would never end; convert() reports the exception as
            // ErrorFile.
            if (n == 0) // the source shrank since the first pass
                throw CFileObjectException(CFileObjectException::ReadFailed, EIO);
            out.writeBytes(data, n);
            in.skip(n);
            left -= std::int64_t(n);
        }
        if (vp6)
            out.writeByte(0);
        shortTag(out, TagShowFrame, 0);
    }
    shortTag(out, TagEnd, 0);
}

} // namespace

int signedBitCount(std::int64_t v) {
    if (v == 0)
        return 0;
    // Negated as unsigned, so that the lowest 64-bit value does not overflow.
    std::uint64_t magnitude = v < 0 ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v);
    // One bit is added for the sign: 200 has 8 bits and gives 9. Negative values are counted by
    // magnitude, so -128 gives 9 as well.
    return int(std::bit_width(magnitude)) + 1;
}

bool computePlacement(long resizeMethod, double sw, double sh, double vw, double vh,
                      Placement *at) {
    // The two methods that keep the scale at 1 never divide, so they accept a video of size zero.
    const bool resizes =
        resizeMethod != resizeMethodNoResize && resizeMethod != resizeMethodFitMovie;
    if (resizes && (vw == 0 || vh == 0))
        return false;
    double sx = 1.0;
    double sy = 1.0;
    // This takes the smaller ratio, so the whole video fits on the stage; the last branch takes
    // the larger one and covers it. A 320 x 240 video on a 640 x 360 stage is scaled by 1.5 to 480
    // x 360 here, and by 2 to 640 x 480 there.
    if (resizeMethod == resizeMethodCircumscribedSimilar) {
        sx = sy = vw / vh <= sw / sh ? sh / vh : sw / vw;
    } else if (resizeMethod == resizeMethodFitScreen) {
        sx = sw / vw;
        sy = sh / vh;
    } else if (resizes) {
        sx = sy = vw / vh <= sw / sh ? sw / vw : sh / vh;
    }
    *at = Placement{sx, sy, 0, 0};
    // Without resizing the video stays in the top left corner; the other methods centre it.
    if (resizeMethod == resizeMethodNoResize)
        return true;
    // The shown size is cut to whole pixels before centring. In the example above the offsets are
    // 80, 0 for the fitted video and 0, -60 for the covering one.
    std::int32_t shownW, shownH;
    if (!truncTo32(vw * sx, &shownW) || !truncTo32(vh * sy, &shownH))
        return false;
    return truncTo32((sw - shownW) * 0.5, &at->offsetX) &&
           truncTo32((sh - shownH) * 0.5, &at->offsetY);
}

bool CFlvToSwfConverter::fail(int code, std::string message) {
    m_errorCode = code;
    m_errorMessage = std::move(message);
    return false;
}

bool CFlvToSwfConverter::convert(const std::string &sourcePath, const std::string &destPath,
                                 int version, long stageWidth, long stageHeight, long resizeMethod,
                                 long frameRate) {
    // Resolved up front, so that the final rename replaces an existing file under its own
    // spelling.
    const std::string source = existingPath(sourcePath);
    const std::string dest = existingPath(destPath);
    m_errorCode = ErrorNone;
    m_errorMessage.clear();
    if (version != 8 && version != 9)
        return fail(ErrorUnsupportedVariant, {});
    if (!isRegularFile(source))
        return fail(ErrorSourceMissing, "ソースファイルが見つかりません");
    std::unique_ptr<CFileObject> file;
    // Opening has its own try block so that its failure gets a different code from later read and
    // write errors.
    try {
        file = std::make_unique<CFileObjectImpl>(source, OpenRead);
    } catch (const CFileObjectException &e) {
        return fail(ErrorSourceUnreadable, std::string("ソースファイルを開けません: ") + e.what());
    }
    try {
        FlvInfo info;
        scanFlv(*file, &info);
        if (info.tooManyFrames)
            return fail(ErrorTooManyFrames, "ビデオタグが 65535 を超えています");

        const bool fitMovie = resizeMethod == resizeMethodFitMovie;
        const double sw = fitMovie ? info.width : double(stageWidth);
        const double sh = fitMovie ? info.height : double(stageHeight);
        Placement at;
        if (!computePlacement(resizeMethod, sw, sh, info.width, info.height, &at)) {
            // computePlacement returns the same false for both causes, so the size is looked at
            // here to tell them apart.
            if (info.width == 0 || info.height == 0)
                return fail(ErrorNoVideoSize, "ビデオの大きさが分かりません");
            return fail(ErrorOutOfRange, "ビデオの配置が SWF の範囲を超えています");
        }
        Movie movie{std::uint8_t(version), 0, 0, 0, {}};
        const double rate = frameRate != 0 ? double(frameRate) : info.frameRate;
        // 8.8 fixed point, cut rather than rounded: 29.97 gives 7672.
        const double rate88 = std::trunc(rate * 256);
        const std::int64_t twipsX = std::int64_t(sw) * 20;
        const std::int64_t twipsY = std::int64_t(sh) * 20;
        // The rate test is a negated range check, so a NaN from the metadata is refused too.
        if (!(rate88 >= 0 && rate88 <= 0xFFFF) || !fitsField(twipsX) || !fitsField(twipsY) ||
            !makeMatrix(at, &movie.matrix))
            return fail(ErrorOutOfRange,
                        "ステージの大きさかフレームレートが SWF の範囲を超えています");
        movie.rate88 = std::uint16_t(rate88);
        movie.stageTwipsX = std::int32_t(twipsX);
        movie.stageTwipsY = std::int32_t(twipsY);

        // Created only after the checks above, so a refused source never gets as far as an output
        // file.
        kiv::shell::AtomicFile temp(dest);
        if (!temp.open())
            return fail(ErrorDestination, std::string("出力ファイルを作成できません: ") +
                                              std::strerror(temp.error()));
        std::unique_ptr<CFileBitWriter> out =
            CStreamFactory().createDescriptorWriter(temp.handle());
        if (!out)
            return fail(ErrorDestination,
                        std::string("出力ファイルを作成できません: ") + std::strerror(errno));
        FileReadBuffer in(*file);
        writeSwf(*out, in, info, movie);
        const std::int64_t size = out->getSize();
        // The header's length field has 32 bits.
        if (size > 0xFFFFFFFF)
            return fail(ErrorOutOfRange, "SWF が 4 GB を超えます");
        const std::uint32_t length = std::uint32_t(size);
        // Little-endian whatever the host: a length of 300 is stored as 2C 01 00 00. It goes to
        // offset 4, behind the signature and version bytes.
        const std::uint8_t bytes[4] = {std::uint8_t(length), std::uint8_t(length >> 8),
                                       std::uint8_t(length >> 16), std::uint8_t(length >> 24)};
        out->writeAt(4, SeekBegin, bytes, 4);
        out->close();
        file->close();
        // Comes last, once the length is in place and the writer closed, so dest never names an
        // unfinished movie.
        if (!temp.commit())
            return fail(ErrorDestination,
                        std::string("出力ファイルを置けません: ") + std::strerror(temp.error()));
        return true;
    } catch (const CFileObjectException &e) {
        return fail(ErrorFile, std::string("ファイルの読み書きに失敗しました: ") + e.what());
    } catch (const std::bad_alloc &) {
        return fail(ErrorFile, "メモリが足りません");
    }
}

} // namespace kivSWF
