/*
 * Parses path texts into components, prints them back with either separator, and compares both
 * with tables of expected values. Further tests cover file names, extensions, joins, child names,
 * and UTF-16 conversion. Others work on real files in temporary folders, where creating, finding
 * and removing must agree with how a name was parsed. The last test switches the working folder of
 * the whole process and puts it back at its end.
 */
#include "app/core/path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "temp_xdg.h"

namespace {

// One input text with the results expected from it. A root is a component of its own, stored as
// "/" whichever slash was typed, so "C:\Users\a.kvq" gives "C:", "/", "Users", "a.kvq".
struct ParseRow {
    std::string text;
    std::vector<std::string> components;
    std::string slash;      // toString('/')
    std::string backslash;  // toString('\\')
    // True just for rows whose first component is "/"; a drive with a root, such as "C:/", counts
    // as not absolute.
    bool absolute;
};

TEST(Path, ParseAndTextFormTable) {
    // Repeated separators collapse, and a trailing one leaves a "." component, so "a/" prints as
    // "a/.". Two leading backslashes become a first component "\", which is why that share prints
    // as "\/srv" with slashes and "\\srv" with backslashes.
    const ParseRow rows[] = {
        {"", {}, "", "", false},
        {"C:/Users/a.kvq", {"C:", "/", "Users", "a.kvq"}, "C:/Users/a.kvq", "C:\\Users\\a.kvq", false},
        {"C:\\Users\\a.kvq", {"C:", "/", "Users", "a.kvq"}, "C:/Users/a.kvq", "C:\\Users\\a.kvq", false},
        {"C:/", {"C:", "/"}, "C:/", "C:\\", false},
        {"C:", {"C:"}, "C:", "C:", false},
        {"C:foo", {"C:", "foo"}, "C:foo", "C:foo", false},
        {"/x", {"/", "x"}, "/x", "\\x", true},
        {"/home/u/a.kvq", {"/", "home", "u", "a.kvq"}, "/home/u/a.kvq", "\\home\\u\\a.kvq", true},
        {"a//b", {"a", "b"}, "a/b", "a\\b", false},
        {"a///b", {"a", "b"}, "a/b", "a\\b", false},
        {"a/", {"a", "."}, "a/.", "a\\.", false},
        {"D:/a/b/", {"D:", "/", "a", "b", "."}, "D:/a/b/.", "D:\\a\\b\\.", false},
        {"/", {"/"}, "/", "\\", true},
        {"\\\\srv/share/f", {"\\", "srv", "share", "f"}, "\\/srv/share/f", "\\\\srv\\share\\f", false},
        {"\\\\", {"\\"}, "\\", "\\", false},
        {"//srv/x", {"/", "srv", "x"}, "/srv/x", "\\srv\\x", true},
        {"a/../b", {"a", "..", "b"}, "a/../b", "a\\..\\b", false},
        // On Linux a backslash is a name's character; only a Windows text splits at it.
        {"back\\slash.kvq", {"back\\slash.kvq"}, "back\\slash.kvq", "back\\slash.kvq", false},
        {"/home/u/a\\b\\c.stl", {"/", "home", "u", "a\\b\\c.stl"}, "/home/u/a\\b\\c.stl",
         "\\home\\u\\a\\b\\c.stl", true},
        {"\\x", {"\\x"}, "\\x", "\\x", false},
        {"dir\\/f", {"dir\\", "f"}, "dir\\/f", "dir\\\\f", false},
        {"C:\\a\\b", {"C:", "/", "a", "b"}, "C:/a/b", "C:\\a\\b", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        path p(r.text);
        // Components are compared as well as texts, because "/home/u/a\b\c.stl" printed with
        // backslashes looks like six names although it holds only three.
        EXPECT_EQ(p.components(), r.components);
        EXPECT_EQ(p.toString(), r.slash);
        EXPECT_EQ(p.toString('\\'), r.backslash);
        EXPECT_EQ(p.isAbsolute(), r.absolute);
    }
}

TEST(Path, FileNameStemAndExtensionTables) {
    struct Row {
        std::string text, fileName, stem;
    };
    // The stem ends at the last dot, so "b.tar.gz" gives "b.tar" and ".hidden" gives an empty
    // stem, while "." and ".." stay whole. A root's file name is a backslash, although its
    // component is "/".
    const Row rows[] = {
        {"", "", ""},
        {"/", "\\", "\\"},
        {"C:/", "\\", "\\"},
        {"C:", "C:", "C:"},
        {"\\\\", "\\", "\\"},
        {"D:/a/b/", ".", "."},
        {"/a/..", "..", ".."},
        {"/a/b.tar.gz", "b.tar.gz", "b.tar"},
        {"/a/.hidden", ".hidden", ""},
        {"/a/plain", "plain", "plain"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(path(r.text).fileName(), r.fileName);
        EXPECT_EQ(path(r.text).stem(), r.stem);
    }

    struct Ext {
        std::string text, ext, result;
    };
    // Only the last extension is replaced, the new one may come with or without its dot, and an
    // empty one removes the dot too.
    const Ext exts[] = {
        {"/docs/a.stl", "kvq", "/docs/a.kvq"},
        {"/docs/a.stl", ".kvq", "/docs/a.kvq"},
        {"/docs/a.stl", "", "/docs/a"},
        {"/docs/a", "obj", "/docs/a.obj"},
        {"C:/x/y/b.tar.gz", "zip", "C:/x/y/b.tar.zip"},
    };
    for (const auto& e : exts) {
        SCOPED_TRACE(e.text + " " + e.ext);
        path p(e.text);
        EXPECT_EQ(p.replaceExtension(e.ext).toString(), e.result);
    }
}

TEST(Path, JoinRefusesRootedRightSideWithExactText) {
    path folder("/home/u");
    EXPECT_EQ((folder / path("a.kvq")).toString(), "/home/u/a.kvq");
    EXPECT_EQ((path("C:/x") / path("y")).toString('\\'), "C:\\x\\y");
    // A drive without root is appended unchanged, as stored Windows texts were.
    EXPECT_EQ((folder / path("C:foo")).components(), (std::vector<std::string>{"/", "home", "u", "C:", "foo"}));
    // The join refuses any rooted right side, including drive paths for which isAbsolute() is
    // false.
    for (const char* rhs : {"/etc", "C:/Windows", "C:\\Windows"}) {
        SCOPED_TRACE(rhs);
        // The copy shows whether a refused join had already appended something before it threw.
        path before = folder;
        try {
            folder /= path(rhs);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "path::operator/(): expected a relative path!");
        }
        EXPECT_EQ(folder.components(), before.components());
    }
}

TEST(Path, ANameWithABackslashIsOneFile) {
    TempDir dir;
    writeFileOrDie(dir.file("back\\slash.kvq"), "x");
    const path p(dir.path() + "/back\\slash.kvq");
    EXPECT_EQ(p.fileName(), "back\\slash.kvq");
    EXPECT_EQ(p.parent().toString(), dir.path());
    EXPECT_TRUE(p.exists());
    // Splitting at the backslash would look for a folder named "back", which was never made.
    EXPECT_FALSE(path(dir.path() + "/back").exists());
    EXPECT_EQ((path(dir.path()) / path("back\\slash.kvq")).toString(), p.toString());
    EXPECT_TRUE(p.removeFile());
}

TEST(Path, CheckedChildRefusesNamesThatEscape) {
    path folder("/data/cache");
    // The explicit length 3 keeps the zero byte in the name; without it the string would end as
    // "a", a valid child. A backslash is refused here even though parsing accepts it within a
    // Linux name.
    for (const std::string& bad : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                  std::string("a\\b"), std::string("C:"), std::string("C:x"), std::string("/x"),
                                  std::string("\\\\srv"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(folder.child(bad).has_value());
    }
    // Two leading dots do not make a name climb; only ".." itself does.
    auto ok = folder.child("..name.kvq");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->toString(), "/data/cache/..name.kvq");
}

TEST(Path, MkdirpCreatesOuterFirstAndThrowsForRelative) {
    TempDir dir;
    path base(dir.path());
    // Neither folder exists yet, so the outer one has to be made before the inner.
    path inner = base / path("outer/inner");
    EXPECT_TRUE(inner.mkdirp());
    struct stat st;
    EXPECT_EQ(::stat((dir.path() + "/outer/inner").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(inner.mkdirp());  // existing folder
    // The trailing slash parses to a final "." component, which must not stop "x" from being made.
    EXPECT_TRUE((inner / path("x/")).mkdirp());
    EXPECT_EQ(::stat((dir.path() + "/outer/inner/x").c_str(), &st), 0);

    // A file in the way: the inner folder cannot be made, the call reports it.
    writeFileOrDie(dir.file("file"), "x");
    EXPECT_FALSE((base / path("file/sub")).mkdirp());

    // None of these has "/" as its first component, so mkdirp() throws instead of returning false
    // as it does for the blocked folder above.
    for (const char* rel : {"rel/a", "C:/Users", "C:foo", "\\\\srv\\share", ""}) {
        SCOPED_TRACE(rel);
        try {
            path(rel).mkdirp();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "path must be absolute to mkdirp()");
        }
    }
}

TEST(Path, NonAsciiComponentsSurviveParseTextAndWide) {
    const std::string name = "\xe8\xa8\xad\xe8\xa8\x88 \xf0\x9f\x98\x80.kvq";  // CJK, space, emoji
    path p("/home/" + name);
    EXPECT_EQ(p.fileName(), name);
    EXPECT_EQ(p.toString(), "/home/" + name);
    // The wide form is UTF-16: the emoji takes four bytes in UTF-8 but two units here, a surrogate
    // pair.
    const std::u16string wide = p.toWide();
    EXPECT_EQ(wide, u"/home/\u8a2d\u8a08 \U0001F600.kvq");
    EXPECT_EQ(pathFromWideString(wide).components(), p.components());
}

TEST(Path, ExistsAndRemoveFile) {
    TempDir dir;
    writeFileOrDie(dir.file("f"), "1");
    path f(dir.file("f"));
    EXPECT_TRUE(f.exists());
    EXPECT_TRUE(path(dir.path()).exists());
    EXPECT_TRUE(f.removeFile());
    EXPECT_FALSE(f.exists());
    // Removing a file that is already gone reports false.
    EXPECT_FALSE(f.removeFile());
    EXPECT_FALSE(path().exists());
}

}  // namespace

namespace {

TEST(Path, TypedNamesResolveInTheWorkingFolderAsTheSystemReadsThem) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("a/b"));
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.file("a/b"));
    // The system reports the working folder with symbolic links resolved, so the expected texts
    // need the resolved root too. Given a null buffer, realpath() allocates the result, which is
    // freed once copied.
    char* real = ::realpath(dir.path().c_str(), nullptr);
    const std::string root = real;
    std::free(real);
    // With the working folder at a/b, "../x.stl" loses one level and becomes a/x.stl. The target
    // need not exist, "C:" is an ordinary name here, and an empty text stays empty instead of
    // naming the working folder.
    const struct {
        const char* typed;
        std::string resolved;
    } rows[] = {
        {"x.stl", root + "/a/b/x.stl"},
        {"./x.stl", root + "/a/b/x.stl"},
        {"../x.stl", root + "/a/x.stl"},
        {"../../a/b/x.stl", root + "/a/b/x.stl"},
        {"missing/x.stl", root + "/a/b/missing/x.stl"},
        {"C:x.stl", root + "/a/b/C:x.stl"},
        {"back\\slash.stl", root + "/a/b/back\\slash.stl"},
        {"/abs//x.stl", "/abs/x.stl"},
        {"", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        EXPECT_EQ(absolutePath(r.typed).toString('/'), r.resolved);
    }
    // The working folder belongs to the process, so later tests would otherwise start inside this
    // temporary one.
    std::filesystem::current_path(before);
}

}  // namespace
