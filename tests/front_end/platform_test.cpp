// Path joining, wildcard matching and the directory enumeration.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform.h"
#include "test_support.h"

namespace texmill {
namespace {

TEST(FrontEndPlatform, JoinPath) {
#ifdef _WIN32
  // Either separator ends a directory; a backslash is inserted.
  EXPECT_EQ("dir\\a.png", JoinPath("dir", "a.png"));
  EXPECT_EQ("dir/a.png", JoinPath("dir/", "a.png"));
  EXPECT_EQ("dir\\a.png", JoinPath("dir\\", "a.png"));
  EXPECT_EQ("\\a.png", JoinPath("", "a.png"));
  EXPECT_EQ("C:\\a.png", JoinPath("C:", "a.png"));
  EXPECT_EQ(std::string::npos, FindLastSeparator("C:a.pvr"));
  EXPECT_EQ(5u, FindLastSeparator("a/b/c\\d.pvr"));
  EXPECT_TRUE(IsOptionStart('/'));
#else
  EXPECT_EQ("dir/a.png", JoinPath("dir", "a.png"));
  EXPECT_EQ("dir/a.png", JoinPath("dir/", "a.png"));
  EXPECT_EQ("/a.png", JoinPath("", "a.png"));
  EXPECT_EQ("/a.png", JoinPath("/", "a.png"));
  // A backslash is part of a name, not a separator.
  EXPECT_EQ("dir\\/a.png", JoinPath("dir\\", "a.png"));
  EXPECT_EQ(std::string::npos, FindLastSeparator("c\\d.pvr"));
  EXPECT_FALSE(IsOptionStart('/'));
#endif
  EXPECT_TRUE(IsOptionStart('-'));
}

// Names Windows would take for a device or cut short; elsewhere every name
// stays as it is.
TEST(FrontEndPlatform, AvoidReservedName) {
  const struct {
    const char *name;
    const char *windows;
  } cases[] = {
      {"aux.png", "aux_.png"},   {"CON.tex.png", "CON_.tex.png"},
      {"nul", "nul_"},           {"Com1.png", "Com1_.png"},
      {"lpt9.png", "lpt9_.png"}, {"prn .png", "prn _.png"},
      {"x.", "x._"},             {"x ", "x _"},
      {"com0.png", "com0.png"},  {"auxiliary.png", "auxiliary.png"},
      {"con_.png", "con_.png"},  {"a.con", "a.con"},
      {"", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    EXPECT_EQ(c.windows, AvoidReservedName(c.name));
#else
    EXPECT_EQ(c.name, AvoidReservedName(c.name));
#endif
  }
}

TEST(FrontEndPlatform, MatchWildcard) {
  const struct {
    const char *pattern;
    const char *name;
    bool match;
  } cases[] = {
      {"*.pvr", "a.pvr", true},
      {"*.pvr", "A.PVR", true},
      {"*.PVR", "a.Pvr", true},
      {"*.pvr", ".pvr", true},
      {"*.pvr", ".hidden.pvr", true},
      {"*.pvr", "a.pvr.bak", false},
      {"*.pvr", "apvr", false},
      {"a?.pvr", "A1.Pvr", true},
      {"a?.pvr", "a.pvr", false},
      {"a?.pvr", "a12.pvr", false},
      {"?", "", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"*", ".", true},
      {"tex*", "texture", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false},
      {"**.pvr", "x.pvr", true},
      {"Texture.pvr", "tEXTURE.PVR", true},
      {"a\\b.pvr", "a\\B.pvr", true},
      // Bytes outside ASCII are compared as they are.
      {"\xc3\xa9.pvr", "\xc3\xa9.PVR", true},
      {"\xc3\xa9.pvr", "\xc3\x89.pvr", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.match, MatchWildcard(c.pattern, c.name))
        << c.pattern << " vs " << c.name;

  // Many stars against a long near-miss: must finish (and say no) without
  // backtracking through every way of splitting the name.
  const std::string stars = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  EXPECT_FALSE(MatchWildcard(stars, std::string(5000, 'a')));
  EXPECT_TRUE(MatchWildcard(stars, std::string(5000, 'a') + "b"));
}

void Touch(const std::string &path) {
  std::ofstream(std::filesystem::u8path(path)) << "x";
}

std::vector<std::string> Names(const std::vector<DirectoryEntry> &entries) {
  std::vector<std::string> names;
  for (const DirectoryEntry &e : entries)
    names.push_back(e.name + (e.isDirectory ? "/" : ""));
  return names;
}

TEST(FrontEndPlatform, EnumerationMatchesSortsAndFlagsDirectories) {
  fetest::TempDir dir;
  // x.pvrx: on Windows its short 8.3 name (X~1.PVR) ends in .pvr.
  for (const char *name : {"b.pvr", "A.PVR", "a1.Pvr", "Z.pvr", ".dot.pvr",
                           "notes.txt", "\xc3\xa9.pvr", "b.pvr.bak", "pvr",
                           "x.pvrx", "\xe3\x83\x86\xe3\x82\xaf.pvr"})
    Touch(dir / name);
  dir.MakeDir("sub.pvr");
  dir.MakeDir("other");
  // Byte-wise order of the UTF-8 names: '.' < upper case < lower case <
  // bytes above 0x7F.
  std::vector<std::string> expected = {
      ".dot.pvr", "A.PVR",  "Z.pvr",           "a1.Pvr",
      "b.pvr",    "sub.pvr/", "\xc3\xa9.pvr", "\xe3\x83\x86\xe3\x82\xaf.pvr"};
#ifndef _WIN32
  // Links count as their target; a broken link is listed as a file.
  std::filesystem::create_symlink("sub.pvr", dir / "linkdir.pvr");
  std::filesystem::create_symlink("b.pvr", dir / "linkfile.pvr");
  std::filesystem::create_symlink("nowhere", dir / "broken.pvr");
  expected.insert(expected.begin() + 5,
                  {"broken.pvr", "linkdir.pvr/", "linkfile.pvr"});
#endif

  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(ListMatchingEntries(dir / "*.pvr", &entries));
  EXPECT_EQ(expected, Names(entries));

  ASSERT_TRUE(ListMatchingEntries(dir / "A?.PVR", &entries));
  EXPECT_EQ(std::vector<std::string>{"a1.Pvr"}, Names(entries));

  // A plain name matches itself in any case.
  ASSERT_TRUE(ListMatchingEntries(dir / "z.PVR", &entries));
  EXPECT_EQ(std::vector<std::string>{"Z.pvr"}, Names(entries));

#ifdef _WIN32
  // As Windows compares names: '?' is one character, also outside ASCII,
  // and letters of any script match in either case.
  ASSERT_TRUE(ListMatchingEntries(dir / "?.pvr", &entries));
  EXPECT_EQ((std::vector<std::string>{"A.PVR", "Z.pvr", "b.pvr", "\xc3\xa9.pvr"}),
            Names(entries));
  ASSERT_TRUE(ListMatchingEntries(dir / "\xc3\x89.PVR", &entries));
  EXPECT_EQ(std::vector<std::string>{"\xc3\xa9.pvr"}, Names(entries));
  // Both separators split the pattern.
  ASSERT_TRUE(ListMatchingEntries(dir.path() + "\\b.*", &entries));
  EXPECT_EQ((std::vector<std::string>{"b.pvr", "b.pvr.bak"}), Names(entries));
#endif

  // '*' sees . and .. as well: they are entries (directories) like others.
  ASSERT_TRUE(ListMatchingEntries(dir / "*", &entries));
  EXPECT_EQ(".", entries[0].name);
  EXPECT_TRUE(entries[0].isDirectory);
  EXPECT_EQ("..", entries[1].name);

  // Only a directory matches: the enumeration starts and lists it.
  ASSERT_TRUE(ListMatchingEntries(dir / "oth*", &entries));
  EXPECT_EQ(std::vector<std::string>{"other/"}, Names(entries));
}

TEST(FrontEndPlatform, EnumerationCannotStart) {
  fetest::TempDir dir;
  Touch(dir / "a.pvr");
  std::vector<DirectoryEntry> entries;
  EXPECT_FALSE(ListMatchingEntries(dir / "*.png", &entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(ListMatchingEntries(dir / "missing/*.pvr", &entries));
  // A file where the directory should be.
  EXPECT_FALSE(ListMatchingEntries(dir / "a.pvr/*.pvr", &entries));
  // An empty last component matches no name.
  EXPECT_FALSE(ListMatchingEntries(dir.path() + "/", &entries));
  // Wildcards count only in the last component.
  EXPECT_FALSE(ListMatchingEntries(dir.path() + "*/a.pvr", &entries));
}

TEST(FrontEndPlatform, EnumerationWithoutDirectoryUsesCurrentOne) {
  fetest::TempDir dir;
  Touch(dir / "here.pvr");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::vector<DirectoryEntry> entries;
  const bool started = ListMatchingEntries("*.PVR", &entries);
  std::filesystem::current_path(previous);
  ASSERT_TRUE(started);
  EXPECT_EQ(std::vector<std::string>{"here.pvr"}, Names(entries));
}

}  // namespace
}  // namespace texmill
