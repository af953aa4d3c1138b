/*
 * Runs the swfinfo and flv2swf programs as separate processes and checks their exit codes: 0 for
 * success, 1 for a file that cannot be handled, 2 for wrong arguments. swfinfo is also held to its
 * exact output, and flv2swf to the bytes the converter class writes when called directly.
 */
#include "FlvToSwfConverter.h"
#include "fixtures.h"

#include <gtest/gtest.h>

using namespace fixtures;

TEST(Tools, SwfinfoPrintsTheHeader) {
    TempFolder dir;
    // 11001 twips round up to 551 pixels, and 0x1E00 is 7680, which divided by 256 prints as
    // 30.00.
    writeFile(dir / "m.swf", swfMovie(true, 10, swfBody(11001, 8000, 0x1E00, 42, swfTag(0, ""))));
    std::string out;
    ASSERT_EQ(runProgram({KIV_SWFINFO, (dir / "m.swf").string()}, &out), 0);
    EXPECT_EQ(out, "size: 551x400\nrate: 30.00 (7680)\nframes: 42\nversion: 10\ncompressed: yes\n");
    writeJpeg(dir / "p.jpg", 12, 34, [](int, int) { return 0u; });
    ASSERT_EQ(runProgram({KIV_SWFINFO, (dir / "p.jpg").string()}, &out), 0);
    EXPECT_EQ(out, "size: 12x34\nrate: 0.00 (0)\nframes: 1\nversion: 0\ncompressed: no\n");
    EXPECT_EQ(runProgram({KIV_SWFINFO, (dir / "missing.swf").string()}, &out), 1);
    EXPECT_EQ(runProgram({KIV_SWFINFO}, &out), 2);
}

TEST(Tools, Flv2swfBuildsWhatTheConverterBuilds) {
    TempFolder dir;
    std::vector<FlvTag> tags;
    for (int i = 0; i < 3; ++i)
        tags.push_back({9, h263Packet(5, 0, 0, std::string(10 + i, 'v'))});
    writeFile(dir / "in.flv", flvFile(tags));
    kivSWF::CFlvToSwfConverter converter;
    std::string out;
    // The first round leaves out the optional arguments, so the program must fall back to method 4
    // and a 0 by 0 stage. One converter serves both rounds while the program starts afresh, so an
    // earlier conversion must not alter a later one.
    for (auto [method, args] : std::vector<std::pair<long, std::vector<std::string>>>{
             {4, {}}, {2, {"2", "640", "480"}}}) {
        SCOPED_TRACE(method);
        std::vector<std::string> argv{KIV_FLV2SWF, (dir / "in.flv").string(),
                                      (dir / "tool.swf").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(runProgram(argv, &out), 0);
        ASSERT_TRUE(converter.convert((dir / "in.flv").string(), (dir / "lib.swf").string(), 8,
                                      args.empty() ? 0 : 640, args.empty() ? 0 : 480, method, 0));
        EXPECT_EQ(readFile(dir / "tool.swf"), readFile(dir / "lib.swf"));
    }
    EXPECT_EQ(
        runProgram({KIV_FLV2SWF, (dir / "none.flv").string(), (dir / "x.swf").string()}, &out), 1);
    EXPECT_EQ(runProgram({KIV_FLV2SWF, (dir / "in.flv").string()}, &out), 2);
    // The argument count is right, but "x" is not a number, so the program stops with 2 before it
    // opens "a" or "b".
    EXPECT_EQ(runProgram({KIV_FLV2SWF, "a", "b", "x", "1", "2"}, &out), 2);
}
