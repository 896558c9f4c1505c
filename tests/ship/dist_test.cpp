/*
 * dist_test.cpp -- the DOS release as its users get it: the FreeDOS package
 * VORN.ZIP, entry by entry, and the floppy image VORN.IMG, read with mtools
 * and run in DOSBox.  The dist target is built before these run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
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

/* Skip, or fail when tools are required, without the release's tools:
 * without them dist.build made nothing to read. */
#define NEED_DIST()							\
	do {								\
		std::istringstream need(VORN_DIST_TOOLS);		\
		for (std::string tool; need >> tool;)			\
			NEED_TOOL(tool, TOOLS);				\
	} while (0)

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

/* release_time -- the one time that the release carries everywhere:
 * SOURCE_DATE_EPOCH when it is set, else the time of the commit */
time_t release_time()
{
	const char *set = getenv("SOURCE_DATE_EPOCH");
	if (set != nullptr && *set != '\0')
		return atoll(set);
	return atoll(sh("git -C " + quote(VORN_SOURCE_DIR) +
	    " log -1 --format=%ct").out.c_str());
}

/* utc -- a time as the release's dates are written, YYYY-MM-DD */
std::string utc(time_t t, const char *format = "%Y-%m-%d")
{
	char buf[32];
	struct tm tm;
	strftime(buf, sizeof buf, format, gmtime_r(&t, &tm));
	return buf;
}

/* dos_time -- what the release time becomes in a DOS time stamp, which
 * counts seconds by twos: a time is right if it is t rounded either way */
bool dos_time(time_t got, time_t t)
{
	return got == t - t % 2 || got == t + t % 2;
}

/* entry_times -- each entry of a zip with its time as zipinfo reads it */
std::vector<std::pair<std::string, time_t>> entry_times(const std::string &zip)
{
	std::vector<std::pair<std::string, time_t>> v;
	/* "-rw-r--r--  3.0 unx  395 t- defN 20261220.190216 NAME"; the
	 * stamp is DOS local time, and the release writes UTC. */
	for (const std::string &l : lines(sh("TZ=UTC zipinfo -T " +
	    quote(zip)).out)) {
		std::istringstream in(l);
		std::string mode, ver, os, size, type, method, stamp, name;
		if (!(in >> mode >> ver >> os >> size >> type >> method >>
		    stamp >> name) || mode.size() != 10)
			continue;
		struct tm tm = {};
		if (strptime(stamp.c_str(), "%Y%m%d.%H%M%S", &tm) == nullptr)
			continue;
		v.emplace_back(name, timegm(&tm));
	}
	return v;
}

/* mtools -- an mtools command with no configuration file to trust */
ShellResult mtools(const std::string &cmd)
{
	return sh("MTOOLS_SKIP_CHECK=1 " + cmd);
}

TEST(Package, HoldsExactlyTheFreeDosLayoutInDosNames)
{
	NEED_DIST();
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
	NEED_DIST();
	NEED_TOOL("unzip", TOOLS);
	std::string com = slurp(std::string(VORN_BUILD_DIR) + "/VORN.COM");
	ASSERT_FALSE(com.empty());
	EXPECT_TRUE(member(ZIP, "BIN/VORN.COM") == com);
}

TEST(Package, LsmEntryHasEveryField)
{
	NEED_DIST();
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
	/* The release's date, not the day it was built. */
	EXPECT_EQ(field["Entered-date"], utc(release_time()));
}

/* Every entry of the package and of its source archive carries the
 * release's time, so that a build on another day gives the same bytes. */
TEST(Package, EveryEntryHasTheReleaseTime)
{
	NEED_DIST();
	NEED_TOOL("unzip", TOOLS);
	NEED_TOOL("zipinfo", TOOLS);
	time_t t = release_time();
	TempTree tmp;
	tmp.file("SOURCES.ZIP", member(ZIP, "SOURCE/VORN/SOURCES.ZIP"));

	std::vector<std::pair<std::string, time_t>> outer = entry_times(ZIP),
	    inner = entry_times(tmp.path("SOURCES.ZIP"));
	EXPECT_EQ(outer.size(), entries(ZIP).size());
	EXPECT_EQ(inner.size(), entries(tmp.path("SOURCES.ZIP")).size());
	ASSERT_FALSE(inner.empty());
	for (const auto &e : outer)
		EXPECT_TRUE(dos_time(e.second, t)) << e.first << ": " <<
		    utc(e.second, "%F %T") << ", not " << utc(t, "%F %T");
	for (const auto &e : inner)
		EXPECT_TRUE(dos_time(e.second, t)) << "SOURCES.ZIP " <<
		    e.first << ": " << utc(e.second, "%F %T") << ", not " <<
		    utc(t, "%F %T");
}

TEST(Package, GuideIsDosTextThatExplainsEveryMessage)
{
	NEED_DIST();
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
	NEED_DIST();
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
	NEED_DIST();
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

/* word -- a little-endian 16-bit field of a disk image */
unsigned word(const std::string &img, size_t at)
{
	return (unsigned char)img[at] | (unsigned char)img[at + 1] << 8;
}

/* fat_time -- a FAT directory entry's date and time as seconds since
 * 1970, taking the time as UTC, which the release writes */
time_t fat_time(unsigned date, unsigned time)
{
	struct tm tm = {};
	tm.tm_year = (date >> 9) + 80;
	tm.tm_mon = (date >> 5 & 15) - 1;
	tm.tm_mday = date & 31;
	tm.tm_hour = time >> 11;
	tm.tm_min = time >> 5 & 63;
	tm.tm_sec = (time & 31) * 2;
	return timegm(&tm);
}

/* The label and both files were written at the release's time, and the
 * volume serial, which DOS's FORMAT takes from the clock, comes from it. */
TEST(Floppy, LabelFilesAndSerialCarryTheReleaseTime)
{
	NEED_DIST();
	std::string img = slurp(IMG);
	ASSERT_EQ(img.size(), FLOPPY_BYTES);
	time_t t = release_time();

	ASSERT_EQ((unsigned char)img[38], 0x29) << "no volume serial";
	EXPECT_EQ(word(img, 39) | word(img, 41) << 16, (unsigned)t);

	size_t root = (word(img, 14) + img[16] * word(img, 22)) * 512;
	std::vector<std::string> names;
	for (size_t e = root; e < root + word(img, 17) * 32 && img[e]; e += 32) {
		if ((unsigned char)img[e] == 0xE5)
			continue;
		std::string name = img.substr(e, 11);
		names.push_back(name);
		EXPECT_TRUE(dos_time(fat_time(word(img, e + 24),
		    word(img, e + 22)), t)) << name << " written";
		EXPECT_TRUE(dos_time(fat_time(word(img, e + 16),
		    word(img, e + 14)), t)) << name << " made";
		EXPECT_EQ(word(img, e + 18), word(img, e + 24)) << name <<
		    " last read";
	}
	EXPECT_EQ(names, (std::vector<std::string>{ "VORN       ",
	    "VORN    COM", "VORN    TXT" }));
}

TEST(Floppy, ProgramRunsFromItInDosbox)
{
	if (!VORN_RUN_COM)
		GTEST_SKIP() << "VORN.COM runs only where the DOS beds do";
	NEED_DIST();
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
