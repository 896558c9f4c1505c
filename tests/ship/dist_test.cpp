/*
 * dist_test.cpp -- the DOS release as its users get it: the FreeDOS package
 * VORN.ZIP, entry by entry, and the floppy image VORN.IMG, read with mtools
 * and run in DOSBox.  The dist target is built before these run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../support.h"
#include "shell.h"

namespace {

const char *const TOOLS = "VORN_REQUIRE_TOOLS";
const char *const DOSBOX = "VORN_REQUIRE_DOSBOX";
const std::string DIST = std::string(VORN_BUILD_DIR) + "/dist";
const std::string ZIP = DIST + "/VORN.ZIP";
const std::string IMG = DIST + "/VORN.IMG";
constexpr size_t FLOPPY_BYTES = 1440 * 1024;

/* lines -- text split at line feeds, each line without it; a line feed at
 * the end ends the last line and starts none */
std::vector<std::string> lines(const std::string &text)
{
	std::vector<std::string> v;
	for (size_t at = 0, nl; at < text.size(); at = nl + 1) {
		nl = text.find('\n', at);
		if (nl == text.npos)
			nl = text.size();
		v.push_back(text.substr(at, nl - at));
	}
	return v;
}

/* fits83 -- one name as DOS stores it: upper case, 1-8 and 0-3 */
bool fits83(const std::string &name)
{
	size_t dot = name.find('.');
	std::string base = name.substr(0, dot);
	std::string ext = dot == name.npos ? "" : name.substr(dot + 1);
	if (base.empty() || base.size() > 8 || ext.size() > 3 ||
	    (dot != name.npos && ext.empty()))
		return false;
	for (char c : base + ext)
		if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
		    c == '_' || c == '-'))
			return false;
	return true;
}

/* entries -- the names inside a zip, sorted */
std::vector<std::string> entries(const std::string &zip)
{
	std::vector<std::string> v = lines(sh("unzip -Z1 " + quote(zip) +
	    " 2>&1").out);
	std::sort(v.begin(), v.end());
	return v;
}

/* member -- one entry of a zip, byte for byte */
std::string member(const std::string &zip, const std::string &name)
{
	return sh("unzip -p " + quote(zip) + " " + quote(name)).out;
}

/* mtools -- an mtools command with no configuration file to trust */
ShellResult mtools(const std::string &cmd)
{
	return sh("MTOOLS_SKIP_CHECK=1 " + cmd);
}

TEST(Package, HoldsExactlyTheFreeDosLayoutInDosNames)
{
	NEED_TOOL("unzip", TOOLS);
	const std::vector<std::string> want = {
		"APPINFO/VORN.LSM",
		"BIN/VORN.COM",
		"DOC/VORN/VORN.TXT",
		"SOURCE/VORN/SOURCES.ZIP",
	};
	std::vector<std::string> got = entries(ZIP);
	EXPECT_EQ(got, want);
	for (const std::string &path : got) {
		size_t at = 0, slash;
		do {
			slash = path.find('/', at);
			std::string part = path.substr(at, slash - at);
			EXPECT_TRUE(fits83(part)) << part << " in " << path;
			at = slash + 1;
		} while (slash != path.npos);
	}
}

TEST(Package, CarriesTheBuiltProgram)
{
	NEED_TOOL("unzip", TOOLS);
	std::string com = slurp(std::string(VORN_BUILD_DIR) + "/VORN.COM");
	ASSERT_FALSE(com.empty());
	EXPECT_TRUE(member(ZIP, "BIN/VORN.COM") == com);
}

TEST(Package, LsmEntryHasEveryField)
{
	NEED_TOOL("unzip", TOOLS);
	std::string lsm = member(ZIP, "APPINFO/VORN.LSM");
	ASSERT_FALSE(lsm.empty());

	std::vector<std::string> v = lines(lsm);
	ASSERT_GE(v.size(), 2u);
	EXPECT_EQ(v.front(), "Begin3\r");
	EXPECT_EQ(v.back(), "End\r");
	EXPECT_EQ(lsm.back(), '\n') << "the last line ends with CR LF";

	std::map<std::string, std::string> field;
	for (size_t i = 1; i + 1 < v.size(); i++) {
		const std::string &l = v[i];
		ASSERT_TRUE(!l.empty() && l.back() == '\r') << "no CR LF: " << l;
		size_t colon = l.find(':');
		ASSERT_NE(colon, l.npos) << l;
		std::string value = l.substr(colon + 1, l.size() - colon - 2);
		value.erase(0, value.find_first_not_of(' '));
		EXPECT_TRUE(field.emplace(l.substr(0, colon), value).second)
		    << "twice: " << l;
	}
	for (const char *name : { "Title", "Version", "Entered-date",
	    "Description", "Keywords", "Author", "Maintained-by", "Platforms",
	    "Copying-policy" })
		EXPECT_FALSE(field[name].empty()) << name;
	EXPECT_EQ(field["Title"], "vorn");
	EXPECT_EQ(field["Version"], VORN_VERSION);
	EXPECT_EQ(field["Copying-policy"], "MIT");
	const std::string &date = field["Entered-date"];
	EXPECT_TRUE(date.size() == 10 && date[4] == '-' && date[7] == '-' &&
	    std::all_of(date.begin(), date.end(), [](char c) {
		    return c == '-' || (c >= '0' && c <= '9');
	    })) << date;
}

TEST(Package, GuideIsDosTextThatExplainsEveryMessage)
{
	NEED_TOOL("unzip", TOOLS);
	std::string txt = member(ZIP, "DOC/VORN/VORN.TXT");
	ASSERT_FALSE(txt.empty());
	ASSERT_EQ(txt.substr(txt.size() - 2), "\r\n");
	std::vector<std::string> v = lines(txt);
	for (const std::string &l : v) {
		ASSERT_TRUE(!l.empty() && l.back() == '\r') << "no CR LF: " << l;
		EXPECT_EQ(l.find('\r'), l.size() - 1) << "a lone CR: " << l;
		EXPECT_LE(l.size() - 1, 79u) << "wider than a DOS screen: " << l;
	}
	EXPECT_EQ(txt.rfind(std::string("VORN ") + VORN_VERSION + " ", 0), 0u);
	for (const char *w : { "[drives:] FilePattern [/option]", "/C", "/D",
	    "/L", "Are you sure? Y/N", "Too many options", "Incorrect option",
	    "Drive specified incorrect", "Drive not installed",
	    "Too many drives", " ... cannot be deleted",
	    " ... path too long, not searched", "vorn needs a 386 or later",
	    "IMGMOUNT A VORN.IMG" })
		EXPECT_NE(txt.find(w), txt.npos) << "missing: " << w;
}

TEST(Package, SourceArchiveHoldsTheTrackedTree)
{
	NEED_TOOL("unzip", TOOLS);
	NEED_TOOL("git", TOOLS);
	TempTree t;
	std::string src = t.path("SOURCES.ZIP");
	t.file("SOURCES.ZIP", member(ZIP, "SOURCE/VORN/SOURCES.ZIP"));

	std::vector<std::string> tracked = lines(sh("git -C " +
	    quote(VORN_SOURCE_DIR) + " ls-files").out);
	std::sort(tracked.begin(), tracked.end());
	ASSERT_FALSE(tracked.empty());
	EXPECT_EQ(entries(src), tracked);
	for (const char *f : { "src/vorn.cpp", "LICENSE", "man/vorn.1" })
		EXPECT_TRUE(member(src, f) ==
		    slurp(std::string(VORN_SOURCE_DIR) + "/" + f)) << f;
}

TEST(Floppy, IsA144MegabyteFatDiskHoldingProgramAndGuide)
{
	NEED_TOOL("mdir", TOOLS);
	NEED_TOOL("unzip", TOOLS);
	std::string img = slurp(IMG);
	ASSERT_EQ(img.size(), FLOPPY_BYTES);
	/* The boot sector's parameters: 2880 sectors, media F0h, signed. */
	EXPECT_EQ((unsigned char)img[19] | (unsigned char)img[20] << 8, 2880);
	EXPECT_EQ((unsigned char)img[21], 0xF0);
	EXPECT_EQ((unsigned char)img[510], 0x55);
	EXPECT_EQ((unsigned char)img[511], 0xAA);

	ShellResult r = mtools("mdir -b -i " + quote(IMG) + " ::");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "::/VORN.COM\n::/VORN.TXT\n");
	EXPECT_TRUE(mtools("mtype -i " + quote(IMG) + " ::/VORN.COM").out ==
	    slurp(std::string(VORN_BUILD_DIR) + "/VORN.COM"));
	EXPECT_TRUE(mtools("mtype -i " + quote(IMG) + " ::/VORN.TXT").out ==
	    member(ZIP, "DOC/VORN/VORN.TXT"));
}

TEST(Floppy, ProgramRunsFromItInDosbox)
{
	if (!VORN_RUN_COM)
		GTEST_SKIP() << "VORN.COM runs only where the DOS beds do";
	NEED_TOOL("dosbox", DOSBOX);
	NEED_TOOL("mdir", TOOLS);
	TempTree t;
	/* A copy of the floppy as A:, so that the release stays as built. */
	t.file("VORN.IMG", slurp(IMG));
	dosbox(t, "A:\\VORN.COM > E:\\USAGE.OUT\n"
	    "A:\\VORN.COM a: vorn.* > E:\\FOUND.OUT\n",
	    { "imgmount a " + t.path("VORN.IMG") + " -t floppy" });
	ASSERT_TRUE(t.exists("USAGE.OUT")) << "DOSBox did not run the batch";
	EXPECT_EQ(slurp(t.path("USAGE.OUT")), dos(USAGE));
	EXPECT_EQ(slurp(t.path("FOUND.OUT")),
	    dos("a:\\VORN.COM\na:\\VORN.TXT\n" + CLOSING));
}

} // namespace
