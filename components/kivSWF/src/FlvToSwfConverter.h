// Builds an uncompressed SWF movie that plays the video of an FLV file: one
// video stream definition and one frame per FLV video tag, placed on the
// stage by one of five resize methods. Audio is not carried over.
#pragma once

#include "FlvScanner.h"

#include <cstdint>
#include <string>

namespace kivSWF {

// Where the video lands on the stage.
struct Placement {
    double scaleX = 1.0;
    double scaleY = 1.0;
    std::int32_t offsetX = 0; // pixels; negative when the video overhangs
    std::int32_t offsetY = 0;
};

// resizeMethod 0, 2, 3 and 4 as they are, every other value as 1. False when
// the placement divides by a zero video size or leaves the range SWF can hold.
bool computePlacement(long resizeMethod, double stageWidth, double stageHeight, double videoWidth,
                      double videoHeight, Placement *placement);

// Bits of a signed SWF bit field holding v: 0 for 0, floor(log2 |v|) + 2 otherwise.
int signedBitCount(std::int64_t v);

class CFlvToSwfConverter {
  public:
    enum ErrorCode {
        ErrorNone = 0,
        ErrorSourceMissing = 1,      // "ソースファイルが見つかりません"
        ErrorUnsupportedVariant = 2, // no message
        ErrorSourceUnreadable = 3,
        ErrorDestination = 4,
        ErrorFile = 5,
        ErrorTooManyFrames = 6,
        ErrorNoVideoSize = 7,
        ErrorOutOfRange = 8,
    };

    // version is 8 or 9. The stage is the video's own size with
    // resizeMethodFitMovie, else stageWidth x stageHeight; frameRate 0 takes
    // the video's. The movie is written beside dest and renamed over it when
    // complete; on failure nothing is left behind. Both paths name files as
    // on Windows: an existing file whose name differs only in letter case is
    // the one read or replaced.
    bool convert(const std::string &source, const std::string &dest, int version, long stageWidth,
                 long stageHeight, long resizeMethod, long frameRate);
    int errorCode() const { return m_errorCode; }
    const std::string &errorMessage() const { return m_errorMessage; }

  private:
    bool fail(int code, std::string message);
    int m_errorCode = ErrorNone;
    std::string m_errorMessage;
};

} // namespace kivSWF
