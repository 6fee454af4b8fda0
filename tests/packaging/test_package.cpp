// The Debian package as a user's machine gets it: its control fields, the files it
// installs, lintian's verdict, and the metainfo, menu entry and manual page checked by the
// tools that read them. The package comes from scripts/package (the package_build test).
#include "child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Checks a built .deb by running the system's packaging tools and comparing their exit status and
// output with what is expected. Commands go through shell(), which hands back an Output; debFile()
// works out the package's path from build-time macros and the machine's architecture. ControlField
// asks dpkg-deb for fields straight from the archive, while PackageTest unpacks it under s_root,
// where its own tests and those of MenuTexts and ManualPage read the installed files. Nothing here
// builds the package, so it must exist before the tests start.
struct Output {
    int status = -1; // the exit status; -1 when the command did not end normally
    std::string text;
};

// Stream buffer iterators keep every byte, spaces and newlines included. A file that cannot be
// opened gives an empty string.
std::string contents(const fs::path &file) {
    std::ifstream read(file);
    return {std::istreambuf_iterator<char>(read), std::istreambuf_iterator<char>()};
}

// Runs a shell command to its end and collects what it wrote, both streams.
Output shell(const std::string &command) {
    // The process id keeps test programs running side by side apart. Calls within one process
    // share the name, so they must not overlap.
    const fs::path file =
        fs::temp_directory_path() / ("quarvel-package-test-" + std::to_string(::getpid()) + ".out");
    std::error_code ignored;
    // Output left by an earlier process with the same id must not pass for this command's. The
    // error_code overload keeps a failed removal from throwing.
    fs::remove(file, ignored);
    const int status = ChildProcess::runToEnd({"/bin/sh", "-c", command}, file.string());
    Output out;
    // The wait status packs more than the exit code: exit 2 arrives as 512, from which WEXITSTATUS
    // takes the 2. Death by a signal leaves -1, which no normal exit can give.
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    out.text = contents(file);
    fs::remove(file, ignored);
    return out;
}

// Makes one shell word of any text. Nothing is special inside single quotes except the quote
// itself, which closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
// A path can be passed directly, as it converts to a string.
std::string quoted(const std::string &word) {
    std::string out = "'";
    for (const char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Tools end their output with a newline, which would otherwise get into the package's file name
// and spoil whole-value matches. Newlines inside the text stay.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string architecture() {
    return trimmed(shell("dpkg --print-architecture").text);
}

fs::path debFile() {
    // The neighbouring literals and the version macro join at compile time; version 1.2 on amd64
    // gives quarvel-tables_1.2_amd64.deb.
    return fs::path(QUARVEL_PACKAGE_FOLDER) /
           ("quarvel-tables_" QUARVEL_VERSION "_" + architecture() + ".deb");
}

// Asked for a single field, dpkg-deb prints its value without the name, so patterns describe the
// value alone. The field name goes into the command unquoted and must be a plain word.
std::string controlField(const std::string &field) {
    return trimmed(shell("dpkg-deb --field " + quoted(debFile()) + " " + field).text);
}

// The package's contents, once, in a folder of their own.
class PackageTest : public ::testing::Test {
protected:
    // Runs once per suite, and the derived fixtures form suites of their own, so each of them
    // unpacks the package again.
    static void SetUpTestSuite() {
        ASSERT_TRUE(fs::exists(debFile())) << debFile() << " is missing: run scripts/package";
        std::string pattern = (fs::temp_directory_path() / "quarvel-deb-XXXXXX").string();
        // mkdtemp writes the final name over the X's, so it needs a writable buffer.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Set before unpacking, so that the teardown also removes the folder of a failed
        // extraction.
        s_root = pattern;
        ASSERT_EQ(shell("dpkg-deb -x " + quoted(debFile()) + " " + quoted(s_root)).status, 0);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        if (!s_root.empty())
            fs::remove_all(s_root, ignored);
    }

    // Static because the suite-level setup has no object to store it in. The derived suites share
    // this one value, each setup replacing it.
    static fs::path s_root;
};
fs::path PackageTest::s_root;

struct FieldCase {
    const char *name;
    const char *field;
    std::string pattern; // ECMAScript, matched against the whole value
};

// Not derived from PackageTest: the fields are read from the archive, so nothing has to be
// unpacked.
class ControlField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ControlField, HasItsValue) {
    const FieldCase &c = GetParam();
    const std::string value = controlField(c.field);
    // In ECMAScript a dot does not match a newline, so a pattern for a value of several lines has
    // to spell out each \n.
    EXPECT_TRUE(std::regex_match(value, std::regex(c.pattern)))
        << c.field << ": " << value << "\nexpected to match: " << c.pattern;
}

// A dependency as dpkg-shlibdeps writes it: from the library's symbols file, with the
// lowest version that has every symbol the program uses.
std::string computedDependency(const std::string &package) {
    // The optional parts on either side must end or begin with a comma, so the name cannot be the
    // tail of a longer one. For libc6, "libfoo1 (>= 1.0), libc6 (>= 2.34)" matches, but a bare
    // "libc6" without a version does not.
    return "(.*, )?" + package + " \\(>= [^)]+\\)(, .*)?";
}

// The values are built while GoogleTest registers the tests, so architecture() runs dpkg before
// any test starts. The description pattern wants a synopsis of 11 to 80 characters starting with a
// small letter, then at least two lines indented by a space; the last has no newline because
// trimmed() removed it.
INSTANTIATE_TEST_SUITE_P(
    Package, ControlField,
    ::testing::Values(
        FieldCase{"package", "Package", "quarvel-tables"},
        FieldCase{"version_of_the_build", "Version", QUARVEL_VERSION},
        FieldCase{"architecture", "Architecture", architecture()},
        FieldCase{"section", "Section", "database"}, FieldCase{"priority", "Priority", "optional"},
        FieldCase{"maintainer_with_address", "Maintainer", "[^<>@]+ <[^<>@ ]+@[^<>@ ]+>"},
        FieldCase{"wayland_recommended", "Recommends", "qt6-wayland"},
        FieldCase{"depends_on_qt_widgets", "Depends", computedDependency("libqt6widgets6")},
        FieldCase{"depends_on_qt_gui", "Depends", computedDependency("libqt6gui6")},
        FieldCase{"depends_on_qt_dbus", "Depends", computedDependency("libqt6dbus6")},
        FieldCase{"depends_on_mariadb_client", "Depends", computedDependency("libmariadb3")},
        FieldCase{"depends_on_libc", "Depends", computedDependency("libc6")},
        FieldCase{"description_synopsis_and_text", "Description",
                  "[a-z][^\\n]{10,79}\\n( [^\\n]+\\n)+ [^\\n]+"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(PackageTest, InstallsTheProgramAndWhatTheDesktopNeedsNothingElse) {
    std::set<std::string> expected = {
        "usr/bin/quarvel-tables",
        "usr/share/applications/quarvel-tables.desktop",
        "usr/share/icons/hicolor/scalable/apps/quarvel-tables.svg",
        "usr/share/metainfo/org.example.quarvel_tables.metainfo.xml",
        "usr/share/man/man1/quarvel-tables.1.gz",
        "usr/share/doc/quarvel-tables/copyright",
        "usr/share/doc/quarvel-tables/changelog.gz",
    };
    // Size 16 adds hicolor/16x16/apps/quarvel-tables.png; the eight sizes bring the list to 15
    // files.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        expected.insert("usr/share/icons/hicolor/" + std::to_string(size) + "x" +
                        std::to_string(size) + "/apps/quarvel-tables.png");
    // A set, because the order of directory iteration is unspecified. Comparing whole sets catches
    // an extra file as well as a missing one; folders are not compared.
    std::set<std::string> found;
    for (const auto &entry : fs::recursive_directory_iterator(s_root))
        if (!entry.is_directory())
            found.insert(fs::relative(entry.path(), s_root).string());
    EXPECT_EQ(found, expected);

    const fs::perms program = fs::status(s_root / "usr/bin/quarvel-tables").permissions();
    // The mask leaves the nine read, write and execute bits, so special bits such as set-user-id
    // do not enter the comparison.
    EXPECT_EQ(program & fs::perms::all, fs::perms(0755));
    // Owner and group as dpkg will install them.
    const std::string listing = shell("dpkg-deb --contents " + quoted(debFile())).text;
    // Read from the archive's listing because files unpacked by an ordinary user belong to that
    // user.
    EXPECT_TRUE(std::regex_search(listing,
                                  std::regex("-rwxr-xr-x root/root .* ./usr/bin/quarvel-tables\n")))
        << listing;
}

TEST_F(PackageTest, LintianFindsNoErrorAndNoWarning) {
    const Output out =
        shell("lintian --allow-root --fail-on error,warning --display-info " + quoted(debFile()));
    EXPECT_EQ(out.status, 0) << out.text;
    // Multiline lets ^ match at every line start, where lintian puts the severity letter. Info
    // tags, starting with I:, are printed but do not fail the test.
    EXPECT_FALSE(std::regex_search(out.text, std::regex("^[EW]: ", std::regex::multiline)))
        << out.text;
}

TEST_F(PackageTest, MetainfoIsValidAndLaunchesTheInstalledMenuEntry) {
    const fs::path metainfo = s_root / "usr/share/metainfo/org.example.quarvel_tables.metainfo.xml";
    // Without network access the verdict does not depend on whether the linked pages can be
    // reached.
    const Output validation =
        shell("appstreamcli validate --no-net --pedantic " + quoted(metainfo));
    EXPECT_EQ(validation.status, 0) << validation.text;

    const std::string xml = contents(metainfo);
    std::smatch id;
    ASSERT_TRUE(std::regex_search(xml, id, std::regex("<id>([^<]+)</id>")));
    // The component id and the file name must stay in step: renaming one means renaming the other.
    EXPECT_EQ(id[1].str() + ".metainfo.xml", metainfo.filename().string());
    std::smatch launchable;
    ASSERT_TRUE(std::regex_search(
        xml, launchable, std::regex("<launchable type=\"desktop-id\">([^<]+)</launchable>")));
    EXPECT_TRUE(fs::exists(s_root / "usr/share/applications" / launchable[1].str()))
        << launchable[1].str() << " is not in the package";
    // These are literal searches, so quoting and attribute order count. The last two stop before
    // the closing bracket, leaving room for further attributes.
    for (const char *part :
         {"<summary>", "<description>", "<screenshot type=\"default\">",
          "<content_rating type=\"oars-1.1\"", "<release version=\"" QUARVEL_VERSION "\""})
        EXPECT_NE(xml.find(part), std::string::npos) << "no " << part;
}

TEST_F(PackageTest, MenuEntryIsValidAndNamesTheInstalledProgramAndIcon) {
    const fs::path entry = s_root / "usr/share/applications/quarvel-tables.desktop";
    const Output validation = shell("desktop-file-validate " + quoted(entry));
    EXPECT_EQ(validation.status, 0) << validation.text;
    // The validator can print warnings or hints and still exit with 0, so silence is required too.
    EXPECT_TRUE(validation.text.empty()) << validation.text;
    const std::string text = contents(entry);
    std::smatch exec;
    // The leading newline keeps TryExec= from matching, and the capture ends at the first space:
    // "Exec=quarvel-tables %U" gives quarvel-tables.
    ASSERT_TRUE(std::regex_search(text, exec, std::regex("\nExec=([^ \n]+)")));
    EXPECT_TRUE(fs::exists(s_root / "usr/bin" / exec[1].str()));
    std::smatch icon;
    // The entry names an icon without folder or suffix, as icon themes look it up, so both are
    // added here.
    ASSERT_TRUE(std::regex_search(text, icon, std::regex("\nIcon=([^\n]+)")));
    EXPECT_TRUE(
        fs::exists(s_root / "usr/share/icons/hicolor/scalable/apps" / (icon[1].str() + ".svg")));
}

TEST_F(PackageTest, ManualPageRendersWithoutAWarning) {
    const fs::path page = s_root / "usr/share/man/man1/quarvel-tables.1.gz";
    // Only the warnings (standard error) are kept here; the page itself is read below.
    const Output warnings =
        shell("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + quoted(page) + " >/dev/null");
    EXPECT_EQ(warnings.status, 0);
    EXPECT_EQ(warnings.text, "");
    // An empty MAN_KEEP_FORMATTING counts as unset, so man drops its formatting when writing to a
    // pipe; col -b removes any overstriking left.
    const std::string text = shell("LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING= man -l " +
                                   quoted(page) + " | col -b")
                                 .text;
    // The newlines on both sides demand a heading alone on an unindented line, so the same word in
    // running text does not count.
    for (const char *part : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "ENVIRONMENT",
                             "EXIT STATUS", "DIAGNOSTICS"})
        EXPECT_TRUE(std::regex_search(text, std::regex(std::string("\n") + part + "\n")))
            << "no section " << part;
}

// The menu entry and the software centre speak the program's language too.
class MenuTexts : public PackageTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(MenuTexts, AreTranslated) {
    const std::string language = GetParam();
    const std::string entry = contents(s_root / "usr/share/applications/quarvel-tables.desktop");
    // The newline before the key keeps Name from matching inside GenericName, and the closing
    // bracket keeps pt from being satisfied by pt_BR.
    for (const char *key : {"Name", "GenericName", "Comment", "Keywords"})
        EXPECT_TRUE(std::regex_search(
            entry, std::regex(std::string("\n") + key + "\\[" + language + "\\]=[^\n]+\n")))
            << "no " << key << "[" << language << "]";
    const std::string metainfo =
        contents(s_root / "usr/share/metainfo/org.example.quarvel_tables.metainfo.xml");
    // One translated paragraph is enough for "p"; the search does not count them.
    for (const char *element : {"summary", "p"})
        EXPECT_NE(metainfo.find("<" + std::string(element) + " xml:lang=\"" + language + "\">"),
                  std::string::npos)
            << "no <" << element << "> in " << language;
}

INSTANTIATE_TEST_SUITE_P(Package, MenuTexts, ::testing::Values("pt", "pt_BR"),
                         [](const auto &row) { return std::string(row.param); });

struct ManualCase {
    const char *name;
    const char *phrase; // as the rendered page shows it
};

class ManualPage : public PackageTest, public ::testing::WithParamInterface<ManualCase> {};

// What the page must tell about the option files: the program reads these files and groups
// (the option group is in the connection's settings), and nothing else gives the password.
TEST_P(ManualPage, Tells) {
    const fs::path page = s_root / "usr/share/man/man1/quarvel-tables.1.gz";
    // tr turns line breaks into spaces and squeezes runs of them, so a phrase is found even where
    // the page wraps: "takes no", a break, an indent and "options" become "takes no options".
    // Phrases must therefore use single spaces.
    const std::string text = shell("LC_ALL=C.UTF-8 MANWIDTH=200 man -l " + quoted(page) +
                                   " 2>/dev/null | col -b | tr -s ' \\n' '  '")
                                 .text;
    // A plain search, not a regular expression, so the brackets of [client] stand for themselves.
    EXPECT_NE(text.find(GetParam().phrase), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Package, ManualPage,
                         ::testing::Values(ManualCase{"system_option_file", "/etc/my.cnf"},
                                           ManualCase{"debian_option_file", "/etc/mysql/my.cnf"},
                                           ManualCase{"home_option_file", "~/.my.cnf"},
                                           ManualCase{"client_group", "[client]"},
                                           ManualCase{"own_group", "[quarvel-tables]"},
                                           ManualCase{"password_from_environment", "MYSQL_PWD"},
                                           ManualCase{"no_options", "takes no options"},
                                           ManualCase{"version_of_the_build",
                                                      "Quarvel Tables " QUARVEL_VERSION}),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
