// The window's icon as the window manager reads it (_NET_WM_ICON) from the program run out
// of the build folder: the copy built into the program when no icon theme has one, and
// the installed theme's icon when there is one.
#include "child_process.h"
#include "desktop_tests.h"
#include "program_home.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string g_program;
const Xvfb *g_xvfb = nullptr;

// _NET_WM_ICON's images by size, as non-premultiplied ARGB pixels.
using WindowIcons = std::map<std::pair<int, int>, std::vector<uint32_t>>;

WindowIcons windowIcons(const std::string &window) {
    WindowIcons icons;
    xcb_connection_t *connection = xcb_connect(g_xvfb->display().c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return icons;
    }
    const char *name = "_NET_WM_ICON";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, static_cast<xcb_window_t>(std::stoul(window)),
                             atom->atom, XCB_ATOM_CARDINAL, 0, 1u << 22),
            nullptr);
        if (reply && reply->format == 32) {
            const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
            const std::size_t count =
                static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4;
            std::size_t at = 0;
            while (at + 2 <= count) {
                const uint32_t width = data[at];
                const uint32_t height = data[at + 1];
                const std::size_t pixels = static_cast<std::size_t>(width) * height;
                if (at + 2 + pixels > count)
                    break;
                icons[{static_cast<int>(width), static_cast<int>(height)}].assign(
                    data + at + 2, data + at + 2 + pixels);
                at += 2 + pixels;
            }
        }
        std::free(reply);
    }
    std::free(atom);
    xcb_disconnect(connection);
    return icons;
}

// The largest difference of one colour channel between two images of the same size, both
// taken as premultiplied (the window system's copy went through a premultiplied pixmap, so
// a half-transparent pixel can come back a step off); 256 when the sizes differ.
int largestDifference(const std::vector<uint32_t> &windowIcon, const QImage &image) {
    const QImage expected = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (windowIcon.size() != static_cast<std::size_t>(expected.width()) * expected.height())
        return 256;
    int largest = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb got =
                qPremultiply(windowIcon[static_cast<std::size_t>(y) * expected.width() + x]);
            const QRgb want = expected.pixel(x, y);
            for (const int shift : {0, 8, 16, 24})
                largest = std::max(largest, std::abs(static_cast<int>((got >> shift) & 0xff) -
                                                     static_cast<int>((want >> shift) & 0xff)));
        }
    }
    return largest;
}

struct IconCase {
    const char *name;
    bool themeHasIcon;
};

class WindowIcon : public ::testing::TestWithParam<IconCase> {};

TEST_P(WindowIcon, ComesFromTheThemeElseFromTheProgram) {
    ProgramHome home("quarvel-icon-home");
    // The only place the program looks for icon themes; the machine's own (where a package
    // of the program may be installed) stay out of it.
    const fs::path data = home.path() / "share";
    const fs::path theme = data / "icons/hicolor";
    fs::create_directories(theme / "64x64/apps");
    std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=Hicolor\nDirectories=64x64/apps\n\n"
                                            "[64x64/apps]\nSize=64\nContext=Applications\n"
                                            "Type=Threshold\n";
    // An icon the program cannot have built in: one plain colour.
    QImage themed(64, 64, QImage::Format_ARGB32);
    themed.fill(QColor(200, 30, 40));
    if (GetParam().themeHasIcon) {
        const fs::path icon = theme / "64x64/apps/quarvel-tables.png";
        ASSERT_TRUE(themed.save(QString::fromStdString(icon.string())));
    }

    ChildProcess program(
        {g_program}, home.environment(g_xvfb->display(),
                                      {"XDG_DATA_DIRS=" + data.string(),
                                       "XDG_DATA_HOME=" + (home.path() / "local").string(),
                                       "XDG_CURRENT_DESKTOP=", "QT_QPA_PLATFORMTHEME=",
                                       "LSAN_OPTIONS=suppressions=" QUARVEL_LSAN_SUPPRESSIONS}));
    const std::vector<std::string> found =
        g_xvfb->run("timeout 30 xdotool search --sync --onlyvisible --name '^Quarvel Tables$'")
            .lines();
    ASSERT_FALSE(found.empty()) << "the window did not appear";
    const WindowIcons icons = windowIcons(found.front());

    std::vector<std::pair<int, int>> sizes;
    for (const auto &[size, pixels] : icons)
        sizes.push_back(size);
    const std::vector<uint32_t> pixels64 =
        icons.count({64, 64}) ? icons.at({64, 64}) : std::vector<uint32_t>{};
    if (GetParam().themeHasIcon) {
        EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{64, 64}}));
        EXPECT_EQ(largestDifference(pixels64, themed), 0);
        return;
    }
    std::vector<std::pair<int, int>> builtIn;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        builtIn.emplace_back(size, size);
    std::sort(builtIn.begin(), builtIn.end());
    EXPECT_EQ(sizes, builtIn);
    // The very pixels drawn from the SVG at build time.
    const QImage drawn(QStringLiteral(QUARVEL_ICON_64));
    ASSERT_FALSE(drawn.isNull()) << QUARVEL_ICON_64;
    EXPECT_LE(largestDifference(pixels64, drawn), 1);
}

INSTANTIATE_TEST_SUITE_P(Program, WindowIcon,
                         ::testing::Values(IconCase{"built_in_without_a_theme_icon", false},
                                           IconCase{"installed_theme_icon_wins", true}),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return runDesktopTests(argc, argv, [](const std::string &program, const Xvfb &display) {
        g_program = program;
        g_xvfb = &display;
        return RUN_ALL_TESTS();
    });
}
