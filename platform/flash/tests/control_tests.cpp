// The Flash control driven by dispatch id, as the player's wrapper drives it.
#include "TestMovies.h"
#include "kivflash/FlashControl.h"
#include "kivtest/dispatch.h"
#include "kivtest/files.h"
#include "kivtest/scopedenv.h"

#include "kivcom/object.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kiv::flash;
using namespace kiv::flash::testing;
using kiv::com::Variant;
using kiv::test::invoke;
using kiv::test::TempFolder;

namespace {

constexpr int StageW = 200, StageH = 150;
// The halves meet at x = 100, well away from the points at x = 40 and x = 160 that the tests look
// at.
const Box LeftHalf{0, 0, 100, 150}, RightHalf{100, 0, 100, 150};

// Runs the event loop until `done` holds or the time is up.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // Checked after the condition, so the condition is tried at least once whatever the limit.
        // A slow condition can run past the limit, as it is not interrupted.
        if (clock.elapsed() > timeoutMs)
            return false;
        // A short nested loop lets timers, sockets and the web engine do their work between two
        // tries. Sleeping here instead would hold up the very events the condition waits for.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// No picture reads as 0, which near sees as black. That matches none of the colours used here, so
// a missing frame counts as not there yet.
QRgb at(const QImage &image, int x, int y) {
    return image.isNull() ? 0 : image.pixel(x, y);
}
// The tolerance, at most 29 a channel, leaves room for colours that drawing or JPEG coding shifts
// a little. Alpha is left out.
bool near(QRgb c, QRgb want) {
    return std::abs(qRed(c) - qRed(want)) < 30 && std::abs(qGreen(c) - qGreen(want)) < 30 &&
           std::abs(qBlue(c) - qBlue(want)) < 30;
}
std::string utf8(const Variant &v) {
    return QString::fromStdU16String(v.toString()).toStdString();
}

const QRgb Red = qRgb(255, 0, 0), Green = qRgb(0, 255, 0), Blue = qRgb(0, 0, 255);

// ExternalInterface.addCallback(name, null, function(param) { body }).
Actions addCallback(const char *name, const std::string &param, const Actions &body) {
    using namespace actions;
    // Arguments go on the stack last one first: the function, null, the name, then their count, 3.
    // The object and the method name follow, and CallMethod takes them all. The final Pop drops
    // the unused result, so pieces of code can be joined with the stack level between them.
    Actions a;
    a.function(param, body).pushNull().pushString(name).pushInt(3);
    a.pushString("flash").op(GetVariable).pushString("external").op(GetMember);
    a.pushString("ExternalInterface")
        .op(GetMember)
        .pushString("addCallback")
        .op(CallMethod)
        .op(Pop);
    return a;
}

// One control and one folder serve all tests of the suite. Window mode, background, loaded movie
// and files therefore carry over from test to test, and a test must set what it depends on.
class FlashControlTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_dir = new TempFolder;
        QString why;
        // Made without a parent, so TearDownTestSuite has to delete it.
        s_control = FlashControl::create(nullptr, &why);
        ASSERT_NE(s_control, nullptr) << why.toStdString();
        s_control->resize(StageW, StageH);
        // Files made through path() lie in this folder, and LoadMovie refuses those outside the
        // folders given here.
        s_control->setMovieFolders({QString::fromStdString(s_dir->path().string())});
        s_control->show();
    }
    static void TearDownTestSuite() {
        // The control goes before the folder that its movies are loaded from.
        delete s_control;
        s_control = nullptr;
        delete s_dir;
    }
    IDispatch *flash() { return s_control->dispatch(); }
    std::string path(const char *name) { return (s_dir->path() / name).string(); }
    HRESULT call(DISPID id, std::vector<Variant> args, Variant *result = nullptr) {
        return invoke(flash(), id, DISPATCH_METHOD, std::move(args), result);
    }
    HRESULT put(DISPID id, Variant value) {
        return invoke(flash(), id, DISPATCH_PROPERTYPUT, {std::move(value)}, nullptr);
    }
    // Waits until the picture shows red on the given side only.
    bool shows(bool redLeft, QRgb background) {
        // Takes a new picture at each try and wants both points right in the same one. With
        // redLeft false and Green, (40, 75) must be green and (160, 75) red; a blank or
        // half-changed picture fails and is tried again.
        return waitFor([&] {
            const QImage image = s_control->grabFrame();
            return near(at(image, 40, 75), redLeft ? Red : background) &&
                   near(at(image, 160, 75), redLeft ? background : Red);
        });
    }

    static TempFolder *s_dir;
    static FlashControl *s_control;
};
TempFolder *FlashControlTest::s_dir = nullptr;
FlashControl *FlashControlTest::s_control = nullptr;

} // namespace

TEST_F(FlashControlTest, AnswersTheRuntimesVersionInTheHighWord) {
    Variant version;
    ASSERT_EQ(call(DispFlashVersion, {}, &version), S_OK);
    ASSERT_EQ(version.vt, VT_I4);
    // A version held as 0x000A0000 gives 10 here, while a plain 10 would shift to 0 and fail.
    EXPECT_GT(version.lVal >> 16, 0);
}

// LoadMovie, GotoFrame, Play, Stop and BackgroundColor change the picture.
TEST_F(FlashControlTest, DrivesTheMovieByDispatchId) {
    // Frame 0 has the red on the left and frame 1 on the right, so the side tells which frame is
    // showing.
    writeMovie(path("two.swf"), StageW, StageH, {{LeftHalf, {}}, {RightHalf, {}}});
    ASSERT_EQ(put(DispWMode, Variant::fromUtf8("window")), S_OK);
    // writeMovie gives the movie a white background of its own, so seeing green proves that the
    // property overrides it.
    ASSERT_EQ(put(DispBackgroundColor, Variant::fromLong(0x00FF00)), S_OK);
    // At 24 frames a second a frame lasts about 42 ms and a try can miss it. Looping brings it
    // round again while shows keeps looking.
    ASSERT_EQ(put(DispLoop, Variant::fromBool(true)), S_OK);
    ASSERT_EQ(call(DispLoadMovie, {Variant::fromLong(0), Variant::fromUtf8(path("two.swf"))}),
              S_OK);
    ASSERT_EQ(call(DispGotoFrame, {Variant::fromLong(1)}), S_OK);
    EXPECT_TRUE(shows(false, Green));
    ASSERT_EQ(call(DispGotoFrame, {Variant::fromLong(0)}), S_OK);
    EXPECT_TRUE(shows(true, Green));
    // Blue also settles the byte order: with red and blue swapped, 0x0000FF would show as red,
    // whereas green reads the same either way. The movie is not loaded again, so the change must
    // reach the one on show.
    ASSERT_EQ(put(DispBackgroundColor, Variant::fromLong(0x0000FF)), S_OK);
    EXPECT_TRUE(shows(true, Blue));
    // Playing, the looping movie shows its second frame again.
    ASSERT_EQ(call(DispPlay, {}), S_OK);
    EXPECT_TRUE(shows(false, Blue));
    // Playing may have stopped on either frame, so going to frame 0 afterwards makes the expected
    // picture certain.
    ASSERT_EQ(call(DispStop, {}), S_OK);
    ASSERT_EQ(call(DispGotoFrame, {Variant::fromLong(0)}), S_OK);
    EXPECT_TRUE(shows(true, Blue));
}

// A JPEG picture given as the movie shows at its own size (the My List
// preview's thumbnails are such pictures); bytes that only start like one
// fail with a reason.
TEST_F(FlashControlTest, ShowsAJpegPictureAsItsMovie) {
    QImage picture(StageW, StageH, QImage::Format_RGB32);
    picture.fill(Blue);
    for (int y = 0; y < StageH; ++y)
        for (int x = 0; x < StageW / 2; ++x)
            picture.setPixel(x, y, Red);
    // JPEG blurs the colours where the halves meet, but the points looked at are far from that
    // edge. The assertion also catches a Qt without a JPEG writer.
    ASSERT_TRUE(picture.save(QString::fromStdString(path("thumb.jpg")), "JPEG", 95));
    ASSERT_EQ(put(DispWMode, Variant::fromUtf8("window")), S_OK);
    ASSERT_EQ(put(DispBackgroundColor, Variant::fromLong(0x00FF00)), S_OK);
    ASSERT_EQ(call(DispLoadMovie, {Variant::fromLong(0), Variant::fromUtf8(path("thumb.jpg"))}),
              S_OK);
    // The blue must come from the picture itself, since any part of the stage it left bare would
    // be green.
    EXPECT_TRUE(shows(true, Blue));
    // The length is given because the bytes include a NUL: without it the string would end after
    // the first four.
    kiv::test::writeFile(s_dir->path() / "cut.jpg",
                         std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
    EXPECT_EQ(call(DispLoadMovie, {Variant::fromLong(0), Variant::fromUtf8(path("cut.jpg"))}),
              DISP_E_EXCEPTION);
}

// An empty name unloads the movie: the stage holds no picture and there is
// no timeline to drive, until the next movie comes.
TEST_F(FlashControlTest, AnEmptyNameUnloadsTheMovie) {
    writeMovie(path("left.swf"), StageW, StageH, {{LeftHalf, {}}});
    ASSERT_EQ(put(DispWMode, Variant::fromUtf8("window")), S_OK);
    ASSERT_EQ(put(DispBackgroundColor, Variant::fromLong(0x00FF00)), S_OK);
    ASSERT_EQ(call(DispLoadMovie, {Variant::fromLong(0), Variant::fromUtf8(path("left.swf"))}),
              S_OK);
    // Makes sure there was a picture, so that its absence below is the work of the unload.
    ASSERT_TRUE(shows(true, Green));
    EXPECT_EQ(call(DispLoadMovie, {Variant::fromLong(0), Variant::fromUtf8("")}), S_OK);
    EXPECT_TRUE(waitFor([] { return s_control->grabFrame().isNull(); }));
    // Frame 0 exists in left.swf, so the failure comes from having no movie and not from a bad
    // number.
    EXPECT_EQ(call(DispGotoFrame, {Variant::fromLong(0)}), DISP_E_EXCEPTION);
    ASSERT_EQ(call(DispLoadMovie, {Variant::fromLong(0), Variant::fromUtf8(path("left.swf"))}),
              S_OK);
    EXPECT_TRUE(shows(true, Green));
}

// Movies come only from the folders the host gave; what the runtime cannot
// do fails with a reason.
TEST_F(FlashControlTest, RefusesWhatItCannotPlay) {
    // A second folder that the control is never told about, holding a movie that is valid apart
    // from its place.
    TempFolder elsewhere;
    writeMovie((elsewhere / "out.swf").string(), StageW, StageH, {{LeftHalf, {}}});
    // The two flags are compress, off, and actionScript3, on.
    writeMovie(path("as3.swf"), StageW, StageH, {{LeftHalf, {}}}, false, true);
    kiv::test::writeFile(s_dir->path() / "text.swf", "not a movie");
    struct Case {
        std::string url;
        HRESULT hr;
    } cases[] = {
        {(elsewhere / "out.swf").string(), DISP_E_EXCEPTION},
        {path("../") + "x/../" + (elsewhere / "out.swf").filename().string(), DISP_E_EXCEPTION},
        {path("missing.swf"), DISP_E_EXCEPTION},
        {path("text.swf"), DISP_E_EXCEPTION},
        {"http://127.0.0.1:9/movie.swf", DISP_E_EXCEPTION},
        {"file://" + path("as3.swf"), S_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(call(DispLoadMovie, {Variant::fromLong(0), Variant::fromUtf8(c.url)}), c.hr);
    }
    // The last one loaded: an ActionScript 3 movie has no timeline to drive.
    EXPECT_EQ(call(DispGotoFrame, {Variant::fromLong(1)}), DISP_E_EXCEPTION);
    EXPECT_EQ(call(DispPlay, {}), DISP_E_EXCEPTION);
}

// CallFunction reaches a callback of the movie; the movie's call out
// arrives as FlashCall and takes the sink's SetReturnValue as its result.
TEST_F(FlashControlTest, CarriesExternalInterfaceCallsBothWays) {
    using namespace actions;
    Actions echo; // function(text) { return text + "!"; }
    echo.pushString("text").op(GetVariable).pushString("!").op(Add2).op(Return);
    Actions answer; // function() { return answer; }
    answer.pushString("answer").op(GetVariable).op(Return);
    // Both callbacks are registered before the call out, as a frame's actions run in order.
    std::string code =
        addCallback("echo", "text", echo).code() + addCallback("answer", "", answer).code();
    Actions callOut; // answer = ExternalInterface.call("hostAnswer", "ping")
    // The name "answer" goes on the stack first and stays below the whole call. When CallMethod
    // leaves its result on top, SetVariable finds the value and, under it, the name to store it
    // in.
    callOut.pushString("answer").pushString("ping").pushString("hostAnswer").pushInt(2);
    callOut.pushString("flash").op(GetVariable).pushString("external").op(GetMember);
    callOut.pushString("ExternalInterface").op(GetMember).pushString("call").op(CallMethod);
    callOut.op(SetVariable);
    code += callOut.code();
    writeMovie(path("talk.swf"), StageW, StageH, {{LeftHalf, code}});

    std::vector<std::string> requests;
    auto sink = kiv::com::EventSink::create(
        DIID_ShockwaveFlashEvents, [&](DISPID id, const std::vector<Variant> &args) {
            if (id == DispFlashCall && args.size() == 1) {
                requests.push_back(utf8(args[0]));
                // Set while the movie's call is still being handled, which is how the sink hands
                // "pong" back as the result of that call.
                call(DispSetReturnValue, {Variant::fromUtf8("<string>pong</string>")});
            }
            return S_OK;
        });
    // Events are joined the COM way: the control gives its container, the container gives the
    // point for this event interface, and Advise returns the cookie needed to leave. This comes
    // before LoadMovie because the movie calls out in its first frame.
    kiv::com::ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(flash()->QueryInterface(IConnectionPointContainer::iid, container.putVoid()), S_OK);
    kiv::com::ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID_ShockwaveFlashEvents, point.put()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink.get(), &cookie), S_OK);

    ASSERT_EQ(call(DispLoadMovie, {Variant::fromLong(0), Variant::fromUtf8(path("talk.swf"))}),
              S_OK);
    ASSERT_TRUE(s_control->waitUntilDrawn(20000));
    // Asserted, not just expected, because the next line reads requests[0].
    ASSERT_TRUE(waitFor([&] { return !requests.empty(); }));
    EXPECT_EQ(requests[0], "<invoke name=\"hostAnswer\" returntype=\"xml\"><arguments><string>ping"
                           "</string></arguments></invoke>");
    Variant result;
    ASSERT_EQ(call(DispCallFunction,
                   {Variant::fromUtf8("<invoke name=\"echo\" returntype=\"xml\"><arguments><string>"
                                      "a&lt;b</string></arguments></invoke>")},
                   &result),
              S_OK);
    // The argument is unescaped to a<b on its way in, gets its "!" in the movie, and is escaped
    // again on its way out.
    EXPECT_EQ(utf8(result), "<string>a&lt;b!</string>");
    ASSERT_EQ(call(DispCallFunction,
                   {Variant::fromUtf8("<invoke name=\"answer\" returntype=\"xml\"><arguments>"
                                      "</arguments></invoke>")},
                   &result),
              S_OK);
    // The sink's value went through the movie's variable: call stored it, and the callback reads
    // it back.
    EXPECT_EQ(utf8(result), "<string>pong</string>");
    EXPECT_EQ(call(DispCallFunction, {Variant::fromUtf8("<invoke name=\"nothing\"/>")}, &result),
              DISP_E_EXCEPTION);
    // The sink refers to locals of this test while the control lives on, so it has to be detached
    // before they go.
    point->Unadvise(cookie);
}

// A movie's XMLSocket reaches a TCP server of the host's through the
// control's relay, NUL-ended texts both ways.
TEST_F(FlashControlTest, XmlSocketReachesALoopbackServer) {
    QTcpServer server;
    // Port 0 lets the system choose a free port. The movie's code and the target list both take
    // the number from serverPort().
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    QTcpSocket *peer = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&] {
            received += peer->readAll();
            // TCP may deliver a text in pieces, so the answer waits for the NUL that ends it. The
            // 6 counts the NUL after the five letters of "world".
            if (received.endsWith('\0'))
                peer->write(QByteArray("world", 6));
        });
    });
    using namespace actions;
    constexpr std::uint8_t NewObject = 0x40, SetMember = 0x4F;
    // Setting onData replaces the player's own handling, which would parse the text as XML, so the
    // plain text arrives here.
    Actions onData; // reply = text
    onData.pushString("reply").pushString("text").op(GetVariable).op(SetVariable);
    Actions onConnect; // s.send("hello")
    onConnect.pushString("hello").pushInt(1).pushString("s").op(GetVariable);
    onConnect.pushString("send").op(CallMethod).op(Pop);
    Actions reply; // function() { return reply; }
    reply.pushString("reply").op(GetVariable).op(Return);
    Actions a;
    // The name "s" waits on the stack below the new object until SetVariable takes both; the 0 is
    // the constructor's argument count.
    a.pushString("s").pushInt(0).pushString("XMLSocket").op(NewObject).op(SetVariable);
    a.pushString("s").op(GetVariable).pushString("onData").function("text", onData).op(SetMember);
    a.pushString("s").op(GetVariable).pushString("onConnect").function("ok", onConnect);
    a.op(SetMember);
    // Again last argument first: port, host, count 2, then the object and the method. Connecting
    // comes after both handlers are set, so neither event can be missed.
    a.pushInt(server.serverPort()).pushString("127.0.0.1").pushInt(2).pushString("s");
    a.op(GetVariable).pushString("connect").op(CallMethod).op(Pop);
    const std::string code = addCallback("reply", "", reply).code() + a.code();
    writeMovie(path("socket.swf"), StageW, StageH, {{LeftHalf, code}});

    // Declared before the movie loads, since it connects from its first frame and the relay
    // refuses servers not on the list.
    s_control->setSocketTargets({QString("127.0.0.1:%1").arg(server.serverPort())});
    ASSERT_EQ(call(DispLoadMovie, {Variant::fromLong(0), Variant::fromUtf8(path("socket.swf"))}),
              S_OK);
    ASSERT_TRUE(waitFor([&] { return received.endsWith('\0'); }));
    // XMLSocket.send ends its text with a NUL, hence 6 bytes for "hello".
    EXPECT_EQ(received, QByteArray("hello", 6));
    Variant result;
    // The server's answer takes time to reach the movie. Until onData has run the callback has no
    // "world" to return, so the call is repeated.
    EXPECT_TRUE(waitFor([&] {
        return call(DispCallFunction,
                    {Variant::fromUtf8("<invoke name=\"reply\" returntype=\"xml\"><arguments>"
                                       "</arguments></invoke>")},
                    &result) == S_OK &&
               utf8(result) == "<string>world</string>";
    }));
    // Clears the list, as later tests use the same control.
    s_control->setSocketTargets({});
}

// A plain TEST, because it makes its own control under a changed environment and needs nothing
// from the shared one.
TEST(FlashControl, SaysWhenTheRuntimeIsMissing) {
    TempFolder dir;
    // The folder is new and empty, so "none" names a runtime that cannot be there.
    kiv::test::ScopedEnv missing("KIV_FLASH_RUNTIME", (dir / "none").c_str());
    QString why;
    EXPECT_EQ(FlashControl::create(nullptr, &why), nullptr);
    EXPECT_TRUE(why.contains("The Flash runtime is missing")) << why.toStdString();
}
