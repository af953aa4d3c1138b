/*
 * Checks the MOML text the app builds to switch its view, comparing whole strings for each display
 * mode. The fixture starts each test from empty settings and an empty contents path, so the
 * default contents apply until a test sets something else. Tests then change the contents path,
 * display mode, capture device or profile on the shared app object and build the text again. An
 * empty string is the expected answer wherever there is nothing to send.
 */
#include "AppTestSupport.h"

#include "app/CaptureDeviceInUseInterface.h"

#include "kivcom/com.h"
#include "msxml/msxml.h"

#include <gtest/gtest.h>

namespace {

using lumoratest::AppFixture;

// Stands in for the frame that reports a capture device, with a number fixed at construction.
class FixedCaptureDevice : public CCaptureDeviceInUseInterface {
  public:
    explicit FixedCaptureDevice(int device) : m_device(device) {}
    int selectedCaptureDevice() const override { return m_device; }

  private:
    int m_device;
};

class ViewModeMOML : public AppFixture {
  protected:
    void SetUp() override {
        writeSettings("");
        ASSERT_TRUE(app->loadSettings());
        app->setContentsPath("");
    }
    // The text of the load element as a DOM reads the document back.
    static std::string loadText(const std::string &moml) {
        kiv::com::ComPtr<IXMLDOMDocument> document;
        EXPECT_EQ(createDOMDocument(&document), S_OK);
        VARIANT_BOOL loaded = VARIANT_FALSE;
        document->loadXML(kiv::com::Bstr::fromUtf8(moml), &loaded);
        EXPECT_EQ(loaded, VARIANT_TRUE) << moml;
        kiv::com::ComPtr<IXMLDOMElement> root;
        document->get_documentElement(root.put());
        // The load element is the second and last child of the root, after setViewMode, so the
        // last child is the one to read.
        kiv::com::ComPtr<IXMLDOMNode> last;
        root->get_lastChild(last.put());
        kiv::com::Bstr text;
        last->get_text(text.put());
        return text.utf8();
    }
};

TEST_F(ViewModeMOML, WebContentsLoadsTheContentsPathRelativeToTheDataFolder) {
    EXPECT_EQ(app->getContentsPath(), (dataFolder() / "Movies/VJMovieClip/startup.swf").string());
    EXPECT_EQ(app->buildViewModeMOML(), "<moml><setViewMode>WebContents</setViewMode>"
                                        "<load>.\\Movies\\VJMovieClip\\startup.swf</load></moml>");
    // Two levels above the data folder, hence the two "..\" steps expected in the relative path.
    app->setContentsPath((dataFolder().parent_path().parent_path() / "x.swf").string());
    EXPECT_EQ(app->buildViewModeMOML(),
              "<moml><setViewMode>WebContents</setViewMode><load>..\\..\\x.swf</load></moml>");
    app->setContentsPath("http://host/x.swf");
    EXPECT_EQ(app->buildViewModeMOML(), "") << "a URL has no relative form";
    // An empty path brings the default back rather than leaving the contents empty.
    app->setContentsPath("");
    EXPECT_EQ(app->getContentsPath(), app->getDefaultContentsPath());
}

TEST_F(ViewModeMOML, MarkupInAFileNameIsEscapedAndReadsBackUnchanged) {
    app->setContentsPath(app->resolvePath("Movies\\R&B <live> \"1\".swf", 2));
    const std::string moml = app->buildViewModeMOML();
    EXPECT_EQ(moml, "<moml><setViewMode>WebContents</setViewMode>"
                    "<load>.\\Movies\\R&amp;B &lt;live&gt; &quot;1&quot;.swf</load></moml>");
    // Parsing undoes the escaping: "R&amp;B" in the markup reads back as "R&B", so the file name
    // survives the round trip.
    EXPECT_EQ(loadText(moml), ".\\Movies\\R&B <live> \"1\".swf");
}

TEST_F(ViewModeMOML, CaptureViewLoadsTheDeviceInUseAndOtherModesSendNothing) {
    app->setDisplayMode(1);
    EXPECT_EQ(app->buildViewModeMOML(), "") << "no frame reports a device";
    // Declared before the app is given their addresses and alive through the last build of this
    // test.
    FixedCaptureDevice first(0), third(2);
    app->setCaptureDeviceInUse(&first);
    EXPECT_EQ(app->buildViewModeMOML(),
              "<moml><setViewMode>CaptureView</setViewMode><load>0</load></moml>");
    app->setCaptureDeviceInUse(&third);
    EXPECT_EQ(app->buildViewModeMOML(),
              "<moml><setViewMode>CaptureView</setViewMode><load>2</load></moml>");
    // The third device is still set here, so the empty text comes from the mode and not from a
    // lacking device.
    for (int mode : {2, -1}) {
        app->setDisplayMode(mode);
        EXPECT_EQ(app->buildViewModeMOML(), "") << mode;
    }
}

TEST_F(ViewModeMOML, TheProfileNamesTheDefaultContents) {
    writeSettings("<CASTVIEW_STARTUP_PATH>Pages\\start.swf</CASTVIEW_STARTUP_PATH>");
    ASSERT_TRUE(app->loadSettings());
    EXPECT_EQ(app->getDefaultContentsPath(), (dataFolder() / "Pages/start.swf").string());
    // Cleared after the reload so that the build below falls back to the default the profile has
    // just named.
    app->setContentsPath("");
    EXPECT_EQ(
        app->buildViewModeMOML(),
        "<moml><setViewMode>WebContents</setViewMode><load>.\\Pages\\start.swf</load></moml>");
}

} // namespace
