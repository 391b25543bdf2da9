#include "ImageFixture.h"
#include "platform/image/Images.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CrashChild.h"
#include "tests/support/CrashChild.h"

using namespace platform;

namespace {

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
}

int countPaths(const std::vector<std::string>& paths, const std::string& path) {
    int n = 0;
    for (const auto& p : paths) n += realPath(p) == realPath(path) ? 1 : 0;
    return n;
}

}  // namespace

TEST(Images, ListStartsWithTheMainExecutableAndDescribesEachImage) {
    auto images = loadedImages();
    ASSERT_GE(images.size(), 3u);
    EXPECT_EQ(images[0].path, realPath("/proc/self/exe"));
    EXPECT_EQ(images[0].name, "test_image");
    EXPECT_TRUE(images[0].contains(reinterpret_cast<void*>(&realPath)));

    for (const LoadedImage& image : images) {
        SCOPED_TRACE(image.path);
        ASSERT_NE(image.header, nullptr);
        // The header sits at the first segment, the slide moves file addresses to memory.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(image.phdrs), reinterpret_cast<uintptr_t>(image.header) + image.header->e_phoff);
        EXPECT_EQ(image.phnum, image.header->e_phnum);
    }
    EXPECT_EQ(mainImage().value().header, images[0].header);
    EXPECT_EQ(imageWithHeader(images[1].header).value().path, images[1].path);
    EXPECT_FALSE(imageWithHeader(nullptr));
    EXPECT_FALSE(imageContaining(nullptr));

    // The platform-named view agrees with the list.
    ASSERT_EQ(_dyld_image_count(), images.size());
    for (uint32_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(_dyld_get_image_header(i), images[i].header);
        EXPECT_EQ(_dyld_get_image_vmaddr_slide(i), static_cast<intptr_t>(images[i].slide));
        EXPECT_EQ(_dyld_get_image_name(i), images[i].path);
    }
    EXPECT_EQ(_dyld_get_image_header(_dyld_image_count()), nullptr);
    EXPECT_EQ(_dyld_get_image_name(_dyld_image_count()), nullptr);
}

TEST(Images, ALoadedLibraryJoinsTheListWithItsSlide) {
    qvtest::ImageFixture fixture;
    void* function = fixture.symbol("qvfix_call_getpid");
    auto image = imageContaining(function);
    ASSERT_TRUE(image);
    EXPECT_EQ(realPath(image->path), realPath(fixture.path()));
    EXPECT_EQ(image->name, "libqvmo_image_fixture_now.so");
    auto facts = qvtest::readElfFile(fixture.path());
    EXPECT_EQ(image->slide + *facts.symbolValue("qvfix_call_getpid"), reinterpret_cast<uintptr_t>(function));
    EXPECT_EQ(loadedImages().back().header, image->header);
}

// The loader writes an image's name before it lists the image, under the lock the walk
// holds. A walk while another thread loads and unloads the image reads the name whole; a
// name whose length is a multiple of 8 once made ThreadSanitizer report the scan for its
// end as a race with the loader's allocation of the name.
TEST(Images, AnImageAnotherThreadLoadsAndUnloadsIsDescribedByItsWholeName) {
    char dir[] = "/tmp/qvmo-images-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/libfix";
    while ((path.size() + 3) % 8 != 0) path += 'x';
    path += ".so";
    ASSERT_EQ(symlink(QVMO_IMAGE_FIXTURE_NOW, path.c_str()), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> loads{0};
    std::thread churn([&] {
        while (!stop) {
            void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) break;
            ++loads;
            dlclose(handle);
        }
    });
    int seen = 0;
    for (int round = 0; round < 100000 && (seen < 50 || loads < 50); ++round) {
        forEachLoadedImage([&](const LoadedImage& image) {
            if (image.name.rfind("libfix", 0) != 0) return false;
            ++seen;
            EXPECT_EQ(image.path, path);
            return true;
        });
    }
    stop = true;
    churn.join();
    EXPECT_GT(seen, 0);
    EXPECT_GT(loads.load(), 0);
    unlink(path.c_str());
    rmdir(dir);
}

TEST(Images, AddedCallbacksSeeExistingImagesAtOnceAndLaterOnesThroughDlopen) {
    QVMO_RUN_ALONE_IN_PROCESS();
    std::vector<std::string> first, second;
    registerImageAddedCallback([&](const LoadedImage& image) { first.push_back(image.path); });
    auto existing = loadedImages();
    ASSERT_EQ(first.size(), existing.size());
    EXPECT_EQ(first.front(), existing.front().path);

    {
        qvtest::ImageFixture fixture;  // no explicit notice: the dlopen hook reports it
        EXPECT_EQ(countPaths(first, fixture.path()), 1);
        registerImageAddedCallback([&](const LoadedImage& image) { second.push_back(image.path); });
        EXPECT_EQ(countPaths(second, fixture.path()), 1);
        noticeNewImages();  // nothing new: nobody hears of it twice
        EXPECT_EQ(countPaths(first, fixture.path()), 1);
        EXPECT_EQ(countPaths(second, fixture.path()), 1);
    }
    // Unloaded and loaded again: a new load, reported again.
    qvtest::ImageFixture again;
    EXPECT_EQ(countPaths(first, again.path()), 2);
    EXPECT_EQ(countPaths(second, again.path()), 2);

    // A callback that loads an image itself hears of it through the same hook.
    std::vector<std::string> nested;
    std::unique_ptr<qvtest::ImageFixture> lazy;
    registerImageAddedCallback([&](const LoadedImage& image) {
        nested.push_back(image.path);
        if (!lazy) lazy = std::make_unique<qvtest::ImageFixture>(QVMO_IMAGE_FIXTURE_LAZY);
    });
    EXPECT_EQ(countPaths(nested, QVMO_IMAGE_FIXTURE_LAZY), 1);
    EXPECT_EQ(countPaths(first, QVMO_IMAGE_FIXTURE_LAZY), 1);
}

TEST(Images, PlatformNamedCallbackGetsHeaderAndSlide) {
    QVMO_RUN_ALONE_IN_PROCESS();
    static std::vector<std::pair<const ElfW(Ehdr)*, intptr_t>> seen;
    _dyld_register_func_for_add_image([](const ElfW(Ehdr)* header, intptr_t slide) { seen.emplace_back(header, slide); });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].first, _dyld_get_image_header(0));
    EXPECT_EQ(seen[0].second, _dyld_get_image_vmaddr_slide(0));
}

// Runs only as the child of the test below: a thread keeps naming the main image, as the
// agent's samplers do, while the process exits.
TEST(ImageExitChild, DISABLED_Run) {
    qvtest::exitWhileRunning([] {
        if (!platform::mainImage() || platform::mainImage()->path.empty()) std::_Exit(3);
    });
}

TEST(ImageExit, TheMainImageIsNamedWhileTheProcessExits) {
    qvtest::expectEachChildExitsCleanly("ImageExitChild.DISABLED_Run");
}
