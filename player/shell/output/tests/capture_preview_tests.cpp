/*
 * Drives single previews through opening, starting, resizing, stopping and changing device, with a
 * fake camera that can be told to fail and that records what it was asked. The first start
 * attaches the picture and runs the camera, while later starts on the same device only run it.
 * Resizing takes effect only while the preview runs. The tests pin the number each call answers,
 * as well as the counts of attaches, runs, halts and live cameras.
 */
#include "output/CapturePreview.h"
#include "output/FakeCaptureBackend.h"

#include <gtest/gtest.h>

namespace {

using Fault = CCaptureCameraInterface::Fault;

class CapturePreview : public ::testing::Test {
  protected:
    // Takes whole devices rather than names, so that a device can carry a fault for attaching and
    // another for running.
    void useDevices(std::vector<FakeCaptureDevice> devices) {
        m_backend = std::make_shared<FakeCaptureBackend>();
        m_backend->devices = std::move(devices);
        m_scope.emplace(m_backend);
    }
    // Needs useDevices first, and refers to the record of the backend installed last.
    FakeCaptureRecord &record() { return *m_backend->record; }

    std::shared_ptr<FakeCaptureBackend> m_backend;
    std::optional<ScopedCaptureBackend> m_scope;
};

TEST_F(CapturePreview, OpensTheDeviceOfTheListByName) {
    useDevices({{"Cam A"}, {"Cam B"}});
    CCapturePreview found;
    // open answers 100 when the index names a device and 0 when it does not; the factory turns the
    // latter into a null pointer.
    EXPECT_EQ(found.open(1), 100);
    EXPECT_EQ(record().opened, std::vector<std::string>{"Cam B"});

    CCapturePreview beyond;
    EXPECT_EQ(beyond.open(2), 0);
    EXPECT_EQ(CCapturePreviewFactory().createPreview(2), nullptr);
    EXPECT_EQ(CCapturePreviewFactory().createPreview(-1), nullptr);
    EXPECT_NE(CCapturePreviewFactory().createPreview(0), nullptr);
}

TEST_F(CapturePreview, StartsOnceStopsAndRunsAgainWithoutRebuilding) {
    useDevices({{"Cam A"}});
    auto preview = CCapturePreviewFactory().createPreview(0);
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(preview->isRunning());
    EXPECT_EQ(preview->stop(), 1);
    EXPECT_EQ(preview->resize(640, 480), -1);

    EXPECT_EQ(preview->start(nullptr), 0);
    EXPECT_TRUE(preview->isRunning());
    // Starting a running preview succeeds and runs the camera again, but does not attach again: 1
    // attach, 2 runs.
    EXPECT_EQ(preview->start(nullptr), 0);
    EXPECT_EQ(record().attaches, 1);
    EXPECT_EQ(record().runs, 2);

    EXPECT_EQ(preview->resize(640, 480), 0);
    EXPECT_EQ(record().width, 640);
    // The camera gets a height one less than asked, 479 for 480, while the width passes unchanged.
    EXPECT_EQ(record().height, 479);

    EXPECT_EQ(preview->stop(), 0);
    EXPECT_FALSE(preview->isRunning());
    EXPECT_EQ(record().halts, 1);
    // Stopping again leaves the picture's window as it is.
    EXPECT_EQ(preview->stop(), 1);
    EXPECT_EQ(record().halts, 1);
    EXPECT_EQ(preview->resize(320, 240), -1);
    EXPECT_EQ(record().width, 640);

    // The attached picture survives a stop, so this third run still counts one attach.
    EXPECT_EQ(preview->start(nullptr), 0);
    EXPECT_EQ(record().attaches, 1);
    EXPECT_EQ(record().runs, 3);
}

// attachFault strikes while the picture is being built, runFault when the finished picture is run.
struct FailingCamera {
    const char *what;
    Fault attachFault;
    Fault runFault;
    int code;
};

// A preview that could not be built or run answers why and does not count
// as running.
TEST_F(CapturePreview, FailingCameraAnswersItsCodeAndDoesNotRun) {
    // CannotStart answers -6 from either step, so the code alone does not tell which one failed.
    const std::vector<FailingCamera> cases = {
        {"the device's picture cannot be taken", Fault::CannotStart, Fault::None, -6},
        {"no window for the picture", Fault::NoVideoOutput, Fault::None, -7},
        {"the camera does not run", Fault::None, Fault::CannotStart, -6},
        {"no session to run", Fault::None, Fault::NoSession, -10},
    };
    for (const FailingCamera &c : cases) {
        SCOPED_TRACE(c.what);
        useDevices({{"Cam A", c.attachFault, c.runFault}});
        auto preview = CCapturePreviewFactory().createPreview(0);
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->start(nullptr), c.code);
        EXPECT_FALSE(preview->isRunning());
        EXPECT_EQ(preview->getFailureReason(), "Cam A fails");
        // After a failed start, resize and stop answer as they do for a preview that was not
        // started.
        EXPECT_EQ(preview->resize(100, 100), -1);
        EXPECT_EQ(preview->stop(), 1);
    }
}

TEST_F(CapturePreview, WithoutADeviceOrBeforeOpeningThereIsNothingToStart) {
    useDevices({{"Cam A"}});
    CCapturePreview unopened;
    // The codes tell the two states apart: -1 before any open, -2 after an open that found no
    // device.
    EXPECT_EQ(unopened.start(nullptr), -1);
    EXPECT_EQ(unopened.stop(), -1);

    CCapturePreview gone;
    m_backend->devices.clear();
    EXPECT_EQ(gone.open(0), 0);
    EXPECT_EQ(gone.start(nullptr), -2);
    EXPECT_FALSE(gone.isRunning());
    EXPECT_FALSE(gone.getFailureReason().empty());
}

TEST_F(CapturePreview, SelectingAnotherDeviceBuildsThePictureAgain) {
    useDevices({{"Cam A"}, {"Cam B"}});
    auto preview = CCapturePreviewFactory().createPreview(0);
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->start(nullptr), 0);

    // A second argument other than 0 is refused, while an index outside the list answers 0 and
    // leaves the running preview alone.
    EXPECT_EQ(preview->selectDevice(1, 1), -1);
    EXPECT_EQ(preview->selectDevice(2, 0), 0);
    EXPECT_EQ(preview->selectDevice(-1, 0), 0);
    EXPECT_TRUE(preview->isRunning());
    EXPECT_EQ(record().opened.size(), 1u);

    // A change to another valid device stops the preview, and the caller has to start it again;
    // that start brings the second attach.
    EXPECT_EQ(preview->selectDevice(1, 0), 0);
    EXPECT_FALSE(preview->isRunning());
    EXPECT_EQ(record().live, 1);
    EXPECT_EQ(preview->start(nullptr), 0);
    EXPECT_EQ(record().opened, (std::vector<std::string>{"Cam A", "Cam B"}));
    EXPECT_EQ(record().attaches, 2);
}

TEST_F(CapturePreview, TwoDevicesOfOneNameOpenTheFirst) {
    // Only the second device is set to fail, so a successful start from index 1 proves that the
    // name lookup took the first.
    useDevices({{"Cam"}, {"Cam", Fault::CannotStart}});
    auto preview = CCapturePreviewFactory().createPreview(1);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->start(nullptr), 0);
}

TEST_F(CapturePreview, DestroyingARunningPreviewStopsIt) {
    useDevices({{"Cam A"}});
    auto preview = CCapturePreviewFactory().createPreview(0);
    ASSERT_EQ(preview->start(nullptr), 0);
    // No stop was called, so the one halt comes from the destructor, which also releases the
    // camera.
    preview.reset();
    EXPECT_EQ(record().halts, 1);
    EXPECT_EQ(record().live, 0);
}

} // namespace
