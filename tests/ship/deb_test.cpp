/*
 * deb_test.cpp -- the Debian package of the host build as dpkg and lintian
 * see it: exactly the stripped program, its compressed page, the licence
 * and a changelog, a program that runs, and no error that lintian finds.
 * The package target is built before these run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "../support.h"
#include "shell.h"

namespace {

const char *const TOOLS = "VORN_REQUIRE_TOOLS";

/* Skip, or fail when tools are required, without the package's tools:
 * without them deb.build made no package to read. */
#define NEED_DEB()							\
	do {								\
		std::istringstream need(VORN_DEB_TOOLS);		\
		for (std::string tool; need >> tool;)			\
			NEED_TOOL(tool, TOOLS);				\
		NEED_TOOL("dpkg-deb", TOOLS);				\
	} while (0)

/* deb -- the one package that the build folder holds, or "" */
std::string deb()
{
	ShellResult r = sh("ls " + quote(VORN_BUILD_DIR) + "/vorn_" +
	    VORN_VERSION + "_*.deb 2>/dev/null");
	if (r.out.empty() || r.out.find('\n') != r.out.size() - 1)
		return "";
	return r.out.substr(0, r.out.size() - 1);
}

/* field -- one field of the package's control file */
std::string field(const std::string &pkg, const std::string &name)
{
	std::string v = sh("dpkg-deb -f " + quote(pkg) + " " + name).out;
	return v.empty() ? v : v.substr(0, v.size() - 1);
}

TEST(Deb, HoldsTheStrippedProgramItsPageAndTheLicence)
{
	NEED_DEB();
	NEED_TOOL("gzip", TOOLS);
	NEED_TOOL("readelf", TOOLS);
	std::string pkg = deb();
	ASSERT_NE(pkg, "") << "no vorn_" << VORN_VERSION << "_*.deb in "
	    << VORN_BUILD_DIR;
	EXPECT_EQ(field(pkg, "Package"), "vorn");
	EXPECT_EQ(field(pkg, "Version"), VORN_VERSION);
	EXPECT_NE(field(pkg, "Depends").find("libc6"), std::string::npos);

	/* Every entry, owned by root: "-rwxr-xr-x root/root ... ./usr/bin/vorn" */
	ShellResult r = sh("dpkg-deb -c " + quote(pkg) +
	    " | awk '{ print $2 \" \" $6 }' | sort");
	EXPECT_EQ(r.out,
	    "root/root ./usr/\n"
	    "root/root ./usr/bin/\n"
	    "root/root ./usr/bin/vorn\n"
	    "root/root ./usr/share/\n"
	    "root/root ./usr/share/doc/\n"
	    "root/root ./usr/share/doc/vorn/\n"
	    "root/root ./usr/share/doc/vorn/changelog.gz\n"
	    "root/root ./usr/share/doc/vorn/copyright\n"
	    "root/root ./usr/share/man/\n"
	    "root/root ./usr/share/man/man1/\n"
	    "root/root ./usr/share/man/man1/vorn.1.gz\n");

	TempTree root, disk;
	ASSERT_EQ(sh("dpkg-deb -x " + quote(pkg) + " " + quote(root.root) +
	    " 2>&1").status, 0);
	std::string exe = root.path("usr/bin/vorn");
	EXPECT_EQ(symbols(exe), "") << "not stripped";
	EXPECT_TRUE(sh("gzip -dc " + quote(root.path(
	    "usr/share/man/man1/vorn.1.gz"))).out ==
	    slurp(std::string(VORN_SOURCE_DIR) + "/man/vorn.1"));
	EXPECT_TRUE(slurp(root.path("usr/share/doc/vorn/copyright")) ==
	    slurp(std::string(VORN_SOURCE_DIR) + "/LICENSE"));
	EXPECT_EQ(sh("gzip -dc " + quote(root.path(
	    "usr/share/doc/vorn/changelog.gz")) + " | head -1").out,
	    std::string("vorn (") + VORN_VERSION +
	    ") unstable; urgency=medium\n");

	/* The packaged program is the whole program. */
	disk.file("DIR/JUNK.TXT");
	r = sh("env -i VORN_DRIVE_C=" + quote(disk.root) + " " + quote(exe) +
	    " 'junk.*'");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "C:\\DIR\\JUNK.TXT\n" + CLOSING);
}

TEST(Deb, LintianFindsNoError)
{
	NEED_DEB();
	NEED_TOOL("lintian", TOOLS);
	std::string pkg = deb();
	ASSERT_NE(pkg, "");
	ShellResult r = sh("lintian --fail-on error " + quote(pkg) + " 2>&1");
	EXPECT_EQ(r.status, 0) << r.out;
}

} // namespace
