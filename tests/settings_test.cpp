/*
 * The host layer's own settings, before the program runs: the drives'
 * folders and the machine's from VORN_*, each fault refused with one
 * line; the limit on open files, which stands for DOS's FILES=; and the
 * three standard handles.
 */
#include "host.h"
#include "support.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Env = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

struct SettingCase {
	Env env;
	std::optional<std::string> err;	/* none: accepted */
};

TEST(HostSettings, BadSettingsAreRefusedBeforeTheProgramRuns)
{
	TempTree t;
	t.file("JUNK.TXT");
	const std::string nofolder = t.path("JUNK.TXT");
	const std::string misspelt = " is not a setting: VORN_DRIVE_A to "
	    "VORN_DRIVE_Z name the drives\n";
	const SettingCase cases[] = {
		{ { { "VORN_DRIVE_C", "/nonexistent/folder" } },
		    "vorn: VORN_DRIVE_C=/nonexistent/folder: No such file or "
		    "directory\n" },
		{ { { "VORN_DRIVE_D", nofolder } },
		    "vorn: VORN_DRIVE_D=" + nofolder + ": Not a directory\n" },
		{ { { "VORN_DRIVE_C", t.root }, { "VORN_FLOPPIES", "0" } },
		    "vorn: VORN_FLOPPIES takes a number of diskette drives "
		    "from 1 to 4\n" },
		{ { { "VORN_DRIVE_C", t.root }, { "VORN_FLOPPIES", "12" } },
		    "vorn: VORN_FLOPPIES takes a number of diskette drives "
		    "from 1 to 4\n" },
		{ { { "VORN_DRIVE_C", t.root }, { "VORN_LASTDRIVE", "CD" } },
		    "vorn: VORN_LASTDRIVE takes one drive letter, A to Z\n" },
		{ { { "VORN_DRIVE_C", t.root }, { "VORN_LASTDRIVE", "3" } },
		    "vorn: VORN_LASTDRIVE takes one drive letter, A to Z\n" },
		{ { { "VORN_DRIVE_F", t.root }, { "VORN_LASTDRIVE", "e" } },
		    "vorn: VORN_LASTDRIVE takes a letter no lower than the "
		    "highest mounted drive\n" },
		/* Taken as unset, these would leave C: the current folder. */
		{ { { "VORN_DRIVE_C", "" } },
		    "vorn: VORN_DRIVE_C is set but empty\n" },
		{ { { "VORN_DRIVE_C", t.root }, { "VORN_DRIVE_D", "" } },
		    "vorn: VORN_DRIVE_D is set but empty\n" },
		{ { { "VORN_DRIVE_C", t.root }, { "VORN_FLOPPIES", "" } },
		    "vorn: VORN_FLOPPIES is set but empty\n" },
		{ { { "VORN_DRIVE_C", t.root }, { "VORN_LASTDRIVE", "" } },
		    "vorn: VORN_LASTDRIVE is set but empty\n" },
		{ { { "VORN_DRIVE_c", t.root } }, "vorn: VORN_DRIVE_c" + misspelt },
		{ { { "VORN_DRIVE_AA", t.root } }, "vorn: VORN_DRIVE_AA" + misspelt },
		{ { { "VORN_DRIVEC", t.root } }, "vorn: VORN_DRIVEC" + misspelt },
		{ { { "VORN_DRIVE_", t.root } }, "vorn: VORN_DRIVE_" + misspelt },
		{ { { "VORN_DRIVE", "" } }, "vorn: VORN_DRIVE" + misspelt },
		{ { { "VORN_DRIVES", t.root } }, "vorn: VORN_DRIVES" + misspelt },
		/* Other VORN_ names are the tests' and tools' own. */
		{ { { "VORN_DRIVE_C", t.root }, { "VORN_LASTDRIVE", "c" },
		    { "VORN_FLOPPIES", "4" }, { "VORN_REQUIRE_TOOLS", "" },
		    { "VORN_FUZZ_ONLY", "x" } }, std::nullopt },
	};
	/* A setting taken as unset would make C: the current folder: let
	 * that be one whose file shows it, not the checkout. */
	TempTree here;
	here.file("JUNK.TXT");
	char old[4096];
	ASSERT_NE(getcwd(old, sizeof old), nullptr);
	ASSERT_EQ(chdir(here.root.c_str()), 0);
	for (const SettingCase &c : cases) {
		std::string shown;
		for (const auto &[k, v] : c.env)
			shown += k + "=" + v + " ";
		SCOPED_TRACE(shown);
		RunResult r = run({ "junk.*", "/D" }, c.env);
		if (!c.err) {
			EXPECT_EQ(r.status, 0);
			EXPECT_EQ(r.err, "");
			continue;
		}
		EXPECT_EQ(r.err, *c.err);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.status, 2);
	}
	ASSERT_EQ(chdir(old), 0);
	EXPECT_FALSE(t.exists("JUNK.TXT"));	/* only the good run removed */
	EXPECT_TRUE(here.exists("JUNK.TXT"));
}

TEST(HostSettings, WithoutMountsTheCurrentFolderIsDriveC)
{
	TempTree t;
	t.file("JUNK.TXT");
	char old[4096];
	ASSERT_NE(getcwd(old, sizeof old), nullptr);
	ASSERT_EQ(chdir(t.root.c_str()), 0);
	RunResult r = run({ "junk.*" }, {});
	ASSERT_EQ(chdir(old), 0);
	EXPECT_EQ(r.out, "C:\\JUNK.TXT\n" + CLOSING);
}

struct LimitCase {
	const char *what;
	int hard;	/* the hard limit on open files; the soft one is 40
			 * above those inherited, for the loader's own */
	int inherited;	/* descriptors open beside the standard three */
	bool refused;
};

TEST(HostSettings, AWalkHasAllTheHandlesTheHostAllowsOrDoesNotStart)
{
	constexpr int LEVELS = 100;
	constexpr int ENOUGH = host::WALKFILES + 3;
	const LimitCase cases[] = {
		{ "enough for the deepest walk", ENOUGH, 0, false },
		{ "one too few", ENOUGH - 1, 0, true },
		/* Those already open count against the limit. */
		{ "58 inherited", ENOUGH, 58, true },
		{ "58 inherited, and room for them", ENOUGH + 58, 58, false },
	};
	for (const LimitCase &c : cases) {
		SCOPED_TRACE(c.what);
		TempTree t;
		std::string rel, dos = "C:", deepest;
		std::vector<std::string> want;
		for (int level = 0; level <= LEVELS; level++) {
			deepest = rel + "JUNK.TXT";
			t.file(deepest);
			want.push_back(dos + "\\JUNK.TXT ... deleted");
			rel += "A/";
			dos += "\\A";
		}
		std::sort(want.begin(), want.end());
		std::string hard = std::to_string(c.hard);
		std::string limits = "ulimit -S -n " + hard + " && ulimit -H -n " +
		    hard + " && for fd in $(seq 3 " + std::to_string(2 + c.inherited) +
		    "); do eval \"exec $fd</dev/null\"; done && ulimit -S -n " +
		    std::to_string(40 + c.inherited) + " && exec \"$0\" \"$@\"";
		RunResult r = run_program({ "/bin/bash", "-c", limits, VORN_EXE,
		    "junk.*", "/D" }, { { "VORN_DRIVE_C", t.root } });
		if (!c.refused) {
			EXPECT_EQ(r.status, 0);
			EXPECT_EQ(r.err, "");
			EXPECT_EQ(sorted_lines(r.out), want);
			continue;
		}
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, "vorn: the limit on open files, " +
		    std::to_string(c.hard) + ", leaves " +
		    std::to_string(c.hard - 3 - c.inherited) + " free, fewer than "
		    "the " + std::to_string(host::WALKFILES) + " that the deepest "
		    "walk needs\n");
		EXPECT_TRUE(t.exists("JUNK.TXT"));
		EXPECT_TRUE(t.exists(deepest));
	}
}

struct HandleCase {
	const char *redirect;
	Lines args;
	std::string out;	/* "": the search's own lines, as with none */
	int status;
	const char *err;
};

TEST(HostSettings, AClosedStandardHandleIsOpenedOnDevNullButOutputMustBeOpen)
{
	const HandleCase cases[] = {
		{ "2>&-", { "junk.*", "/D" }, "C:\\JUNK.TXT ... deleted\n" +
		    CLOSING, 0, "" },
		{ ">&-", { "junk.*", "/D" }, "", 2,
		    "vorn: standard output is closed: it takes the run's "
		    "record\n" },
		/* Its line lost, the refusal is the status alone. */
		{ ">&- 2>&-", { "junk.*", "/D" }, "", 2, "" },
	};
	for (const HandleCase &c : cases) {
		SCOPED_TRACE(c.redirect);
		TempTree t;
		t.file("JUNK.TXT");
		std::string sh = std::string("exec \"$0\" \"$@\" ") + c.redirect;
		Lines argv = { "/bin/sh", "-c", sh, VORN_EXE };
		argv.insert(argv.end(), c.args.begin(), c.args.end());
		RunResult r = run_program(argv, { { "VORN_DRIVE_C", t.root } });
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.err, c.err);
		EXPECT_EQ(t.exists("JUNK.TXT"), c.status != 0 ||
		    c.args[1] != "/D");
	}

	/* What stands in for them, seen from inside. */
	pid_t pid = fork();
	if (pid == 0) {
		close(0);
		close(2);
		char null[16] = "", err[16] = "";
		bool ok = host::handles() == 0 &&
		    readlink("/proc/self/fd/0", null, sizeof null - 1) > 0 &&
		    readlink("/proc/self/fd/2", err, sizeof err - 1) > 0;
		_exit(ok && strcmp(null, "/dev/null") == 0 &&
		    strcmp(err, "/dev/null") == 0 ? 0 : 1);
	}
	int st;
	ASSERT_EQ(waitpid(pid, &st, 0), pid);
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
}

} // namespace
