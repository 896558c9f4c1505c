/*
 * install_test.cpp -- what `cmake --install` puts under a prefix: the host
 * program, stripped and working, and a manual page that man finds, that
 * renders cleanly and tells the user what the program really does.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "../support.h"
#include "shell.h"

namespace {

const char *const TOOLS = "VORN_REQUIRE_TOOLS";

/* install -- cmake --install into prefix, stripped, as the README says;
 * "" on success, else its output */
std::string install(const std::string &prefix)
{
	ShellResult r = sh(quote(VORN_CMAKE) + " --install " +
	    quote(VORN_BUILD_DIR) + " --prefix " + quote(prefix) +
	    " --strip 2>&1");
	return r.status == 0 ? "" : r.out;
}

/* render -- the page as man shows it, in plain ASCII, with lines neither
 * stretched nor hyphenated, so that its phrases can be looked for */
ShellResult render(const std::string &page)
{
	return sh("LC_ALL=C MANWIDTH=200 man --nj --nh -l " + quote(page) +
	    " 2>/dev/null");
}

/* flat -- text with every run of blanks and line breaks as one blank */
std::string flat(const std::string &text)
{
	std::string f;
	for (char c : text) {
		bool blank = c == ' ' || c == '\n';
		if (!blank)
			f += c;
		else if (!f.empty() && f.back() != ' ')
			f += ' ';
	}
	return f;
}

/* man_warnings -- what man and groff say about the page, "" when clean */
std::string man_warnings(const std::string &page)
{
	return sh("LC_ALL=C MANWIDTH=80 man --warnings -l " + quote(page) +
	    " 2>&1 >/dev/null").out +
	    sh("groff -man -ww -z " + quote(page) + " 2>&1").out;
}

/* on_drive_c -- a command line running exe on disk as its only drive */
std::string on_drive_c(const TempTree &disk, const std::string &exe,
    const std::string &args)
{
	return "env -i VORN_DRIVE_C=" + quote(disk.root) + " " + quote(exe) +
	    " " + args;
}

TEST(Install, PutsTheProgramAndItsPageUnderThePrefix)
{
	TempTree prefix, disk;
	ASSERT_EQ(install(prefix.root), "");

	std::string exe = prefix.path("bin/vorn");
	struct stat st;
	ASSERT_EQ(stat(exe.c_str(), &st), 0) << exe;
	EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & 0111));
	EXPECT_EQ(symbols(exe), "") << "not stripped";
	EXPECT_EQ(slurp(prefix.path("share/man/man1/vorn.1")),
	    slurp(std::string(VORN_SOURCE_DIR) + "/man/vorn.1"));
	/* Nothing more: the Debian package's own files stay out. */
	EXPECT_EQ(sh("cd " + quote(prefix.root) + " && find . | sort").out,
	    ".\n./bin\n./bin/vorn\n./share\n./share/man\n"
	    "./share/man/man1\n./share/man/man1/vorn.1\n");

	/* The installed copy is the whole program, not a stand-in. */
	disk.file("DIR/JUNK.TXT");
	disk.file("KEEP.TXT");
	ShellResult r = sh(on_drive_c(disk, exe, "'junk.*'"));
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "C:\\DIR\\JUNK.TXT\n" + CLOSING);
	r = sh(quote(exe));
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, USAGE);
}

/* With the prefix's bin on PATH, as a login puts ~/.local/bin there,
 * both the program and its page are found, and nothing else is needed. */
TEST(Install, PathToItsBinFolderFindsProgramAndPage)
{
	NEED_TOOL("man", TOOLS);
	TempTree prefix;
	ASSERT_EQ(install(prefix.root), "");
	std::string env = "env -i HOME=" + quote(prefix.root) + " PATH=" +
	    quote(prefix.path("bin") + ":/usr/bin:/bin") + " ";

	ShellResult r = sh(env + "sh -c 'command -v vorn'");
	EXPECT_EQ(r.out, prefix.path("bin/vorn") + "\n");
	r = sh(env + "man -w vorn 2>&1");
	EXPECT_EQ(r.status, 0) << r.out;
	EXPECT_EQ(r.out, prefix.path("share/man/man1/vorn.1") + "\n");
}

TEST(Install, ManualPageRendersWithoutWarnings)
{
	NEED_TOOL("man", TOOLS);
	NEED_TOOL("groff", TOOLS);
	TempTree prefix;
	ASSERT_EQ(install(prefix.root), "");
	std::string page = prefix.path("share/man/man1/vorn.1");

	EXPECT_EQ(man_warnings(page), "");
	ShellResult r = render(page);
	EXPECT_EQ(r.status, 0);
	EXPECT_NE(r.out.find("VORN(1)"), std::string::npos) << r.out;
}

TEST(Install, ManualPageCoversModesMountsStatusAndExamples)
{
	NEED_TOOL("man", TOOLS);
	TempTree prefix;
	ASSERT_EQ(install(prefix.root), "");
	std::string text = render(prefix.path("share/man/man1/vorn.1")).out;

	for (const char *h : { "NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS",
	    "NEVER FOUND OR REMOVED", "ENVIRONMENT", "EXIT STATUS",
	    "DIAGNOSTICS", "EXAMPLES" })
		EXPECT_NE(text.find("\n" + std::string(h) + "\n"),
		    std::string::npos) << "no section " << h;

	std::string words = flat(text);
	for (const char *w : { "/L List mode", "/C Confirm mode",
	    "/D Delete mode", "Are you sure? Y/N", "\" ... deleted\"",
	    "\" ... not deleted\"", "\" ... cannot be deleted\"",
	    " ... path too long, not searched\"",
	    "VORN_DRIVE_A to VORN_DRIVE_Z", "VORN_FLOPPIES", "VORN_LASTDRIVE",
	    "Hidden and system files are never found",
	    "Read-only files are listed and asked about, but never removed",
	    "Directories are never matched and never removed",
	    "exits 0", "exits 1", "exits 2", "vorn needs a 386 or later",
	    "vorn a: c: \"*.bak\" /C" })
		EXPECT_NE(words.find(w), std::string::npos) << "missing: " << w;

	/* A Unix shell would expand an unquoted pattern before vorn saw it. */
	size_t ex = text.find("\nEXAMPLES\n"), end = text.find("\nSEE ALSO\n");
	ASSERT_NE(ex, std::string::npos);
	std::string examples = flat(text.substr(ex, end - ex)), word;
	for (size_t at = 0, sp; at < examples.size(); at = sp + 1) {
		sp = examples.find(' ', at);
		if (sp == examples.npos)
			sp = examples.size();
		word = examples.substr(at, sp - at);
		if (word.find_first_of("*?") != word.npos) {
			EXPECT_TRUE(word.size() > 2 && word.front() == '"' &&
			    word.back() == '"') << "unquoted pattern: " << word;
		}
	}

	/* The usage lines as the program writes them. */
	for (size_t at = 1, nl; (nl = USAGE.find('\n', at)) != USAGE.npos;
	    at = nl + 1)
		EXPECT_NE(text.find(USAGE.substr(at, nl - at)),
		    std::string::npos) << USAGE.substr(at, nl - at);
}

/* Every message the program can give is explained under DIAGNOSTICS. */
TEST(Install, ManualPageExplainsEveryMessageTheProgramGives)
{
	NEED_TOOL("man", TOOLS);
	TempTree prefix, disk;
	ASSERT_EQ(install(prefix.root), "");
	std::string text = render(prefix.path("share/man/man1/vorn.1")).out;
	size_t diag = text.find("\nDIAGNOSTICS\n");
	ASSERT_NE(diag, std::string::npos);
	std::string section = text.substr(diag, text.find("\nEXAMPLES\n") -
	    diag);

	std::string many;
	for (int i = 0; i < 27; i++)
		many += "c ";
	const struct {
		std::string args, message;
	} cases[] = {
		{ "/C x", "Too many options" },
		{ "x /CD", "Incorrect option" },
		{ "x /Q", "Incorrect option" },
		{ "cx x", "Drive specified incorrect" },
		{ "q: x", "Drive not installed" },
		{ many + "x", "Too many drives" },
	};
	for (const auto &c : cases) {
		ShellResult r = sh(on_drive_c(disk, prefix.path("bin/vorn"),
		    c.args));
		EXPECT_EQ(r.out, c.message + "\n" + USAGE) << c.args;
		EXPECT_NE(section.find("\n       " + c.message + "\n"),
		    std::string::npos) << c.message;
	}
}

/* One version everywhere the user can read it. */
TEST(Install, ManualPageAndProgramAgreeOnTheVersion)
{
	std::string page = slurp(std::string(VORN_SOURCE_DIR) + "/man/vorn.1");
	std::string name = std::string("vorn ") + VORN_VERSION;
	size_t th = page.find("\n.TH ");
	ASSERT_NE(th, std::string::npos);
	EXPECT_NE(page.substr(th, page.find('\n', th + 1) - th).find(
	    "\"" + name + "\""), std::string::npos);
	EXPECT_EQ(CLOSING.rfind("\n" + name + " ", 0), 0u) << CLOSING;
}

} // namespace
