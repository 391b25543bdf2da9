// The real qvmo program walks tools/walks/app-alarm-detail.txt (sign-in, the
// application home, an alarm's detail page) with --snapshot-dir: every command
// leaves a numbered PNG of the screen at scale 2 that opens and shows something.
#include "tests/support/FakeServiceFixture.h"
#include "tests/support/TempDir.h"
#include "tests/walk/QvmoProcess.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/UIScreen.h"
#include "qvmo_version.h"

using qvfake::Host;

namespace snapshotwalk {

// What one snapshot file yielded. A file cairo cannot read keeps opened false and its sizes at
// zero, so opened has to be checked before the other fields mean anything.
struct Picture {
    std::string name;
    int width = 0, height = 0;
    bool opened = false;
    size_t colours = 0;  // distinct pixel values, counted up to a few
};

// Samples every third pixel of every third row and stops at eight distinct values, so colours is a
// capped count from 0 to 8: enough to tell a drawn screen from a flat one without scanning it all.
Picture readPicture(const std::filesystem::path& path) {
    Picture p{path.filename().string()};
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
        p.opened = true;
        p.width = cairo_image_surface_get_width(png);
        p.height = cairo_image_surface_get_height(png);
        const unsigned char* data = cairo_image_surface_get_data(png);
        const int stride = cairo_image_surface_get_stride(png);
        std::vector<uint32_t> seen;
        for (int y = 0; y < p.height && seen.size() < 8; y += 3) {
            // The stride is in bytes and may exceed the row's pixels, so the offset is added to
            // the byte pointer before the cast to pixels.
            const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
            for (int x = 0; x < p.width && seen.size() < 8; x += 3) {
                if (std::find(seen.begin(), seen.end(), row[x]) == seen.end()) seen.push_back(row[x]);
            }
        }
        p.colours = seen.size();
    }
    // Cairo returns a surface object even when the load fails, so it is released on both paths.
    cairo_surface_destroy(png);
    return p;
}

class SnapshotWalk : public qvtest::FakeServiceTest {};

TEST_F(SnapshotWalk, EveryCommandOfAWalkLeavesAPictureOfTheScreenAtScaleTwo) {
    qvtest::TempDir home, pictures("qvmo-pictures");
    const std::string walk = std::string(QVMO_SOURCE_DIR) + "/tools/walks/readme-pictures.txt";
    auto run = qvtest::runQvmo({"--service", service().baseUrl(Host::Collector), "--ca", service().caFile(),
                                "--script", walk, "--snapshot-dir", pictures.path()},
                               home.path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    auto steps = qvtest::walkSteps(run.out);
    ASSERT_FALSE(steps.empty());

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(pictures.path())) files.push_back(entry.path());
    // A directory is listed in no set order; the zero-padded numbers make the name order the
    // command order, which the checks by position below rely on.
    std::sort(files.begin(), files.end());
    // Every command but the last one, quit, which leaves no screen.
    ASSERT_EQ(files.size(), steps.size() - 1);
    EXPECT_EQ(files.front().filename(), "001-type.png");
    EXPECT_EQ(files[2].filename(), "003-tap.png");

    // Bounds are in points and a picture has two pixels to each: a screen 320 points wide must
    // give 640 pixels.
    CGRect screen = UIScreen::mainScreen()->bounds();
    for (const auto& file : files) {
        Picture p = readPicture(file);
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(p.opened);
        EXPECT_EQ(p.width, static_cast<int>(screen.size.width * 2));
        EXPECT_EQ(p.height, static_cast<int>(screen.size.height * 2));
        // Three sampled colours are the least that pass.
        EXPECT_GT(p.colours, 2u) << "more than one flat colour";
    }
}

TEST_F(SnapshotWalk, ASnapshotFolderThatIsNoFolderStopsTheStartWithAClearLine) {
    qvtest::TempDir home;
    // The path lies in the new home and is never created, and the empty script gives no commands,
    // so the exit code comes from the start itself.
    auto run = qvtest::runQvmo({"--snapshot-dir", home.file("missing"), "--script", "/dev/null"}, home.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("qvmo: snapshot folder " + home.file("missing") + " is not a folder"), std::string::npos)
        << run.err;
}

}  // namespace snapshotwalk
