/*
 * The read-ahead of listings on helper threads: the walk writes and
 * removes what the one-thread walk does, takes no listing for a folder
 * changed since it was read, counts the helpers' opens apart from its
 * own, and leaves no helper, handle or unblocked signal behind.
 */
#include "host.h"
#include "layer.h"
#include "support.h"
#include "vorn.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

using Env = std::map<std::string, std::string>;
using Names = std::vector<std::string>;

/* settle -- wait until the coarse clock, which a helper compares a
 * folder's times with, has passed the moment of the call: the times of
 * folders changed before it may be finer, and ahead of it */
void settle()
{
	struct timespec now, t;
	clock_gettime(CLOCK_REALTIME, &now);
	do {
		usleep(500);
		clock_gettime(CLOCK_REALTIME_COARSE, &t);
	} while (t.tv_sec < now.tv_sec || (t.tv_sec == now.tv_sec &&
	    t.tv_nsec <= now.tv_nsec));
}

/* tasks -- the threads of this process; a sanitizer may have its own */
std::set<std::string> tasks()
{
	std::set<std::string> got;
	DIR *d = opendir("/proc/self/task");
	while (struct dirent *e = d != nullptr ? readdir(d) : nullptr)
		if (e->d_name[0] != '.')
			got.insert(e->d_name);
	if (d != nullptr)
		closedir(d);
	return got;
}

/* threads -- the read-ahead's helpers running in this process, which
 * name themselves so */
int threads()
{
	int n = 0;
	for (const std::string &t : tasks()) {
		char name[32] = "";
		FILE *f = fopen(("/proc/self/task/" + t + "/comm").c_str(), "r");
		if (f == nullptr)
			continue;
		if (fgets(name, sizeof name, f) == nullptr)
			name[0] = '\0';
		fclose(f);
		n += std::strcmp(name, "vorn ahead\n") == 0;
	}
	return n;
}

/* lingering -- the helpers left once those stopped have gone: a thread
 * joined has ended, but the kernel may list it for a moment more, so
 * this waits up to two seconds for the count to reach none; one never
 * stopped stays */
int lingering()
{
	int n = threads();
	for (int i = 0; i < 2000 && n > 0; i++) {
		usleep(1000);
		n = threads();
	}
	return n;
}

/* ---- the same bytes as the one-thread walk ---- */

/* A tree from a seed, made the same wherever it is made: folders of up
 * to four levels, files of 8.3 names and others, links out of the drive,
 * and a folder too large to be read ahead whole. */
struct SeededTree {
	TempTree t;
	std::mt19937 rng;
	int folders = 0;

	SeededTree(unsigned seed, const std::string &outside) : rng(seed)
	{
		fill("", 0);
		for (int i = 0; i < 400; i++)
			t.file("BIG/F" + std::to_string(i) + ".JNK");
		symlink(outside.c_str(), t.path("LNK").c_str());
	}

	int pick(int n) { return (int)(rng() % (unsigned)n); }

	std::string name()
	{
		static const char *names[] = { "A", "B", "JUNK", "X1", "j", "LONGNAMEX",
		    ".HID", "Q" };
		static const char *exts[] = { "", ".JNK", ".TXT", ".J", ".jnk" };
		return std::string(names[pick(8)]) + std::to_string(pick(40)) +
		    exts[pick(5)];
	}

	void fill(const std::string &rel, int depth)
	{
		std::string at = rel.empty() ? "" : rel + "/";
		for (int n = pick(6); n > 0; n--) {
			/* A name drawn again is passed over: a normal user
			 * may not write a read-only file a second time. */
			std::string f = at + name();
			unsigned mode = pick(5) == 0 ? 0444 : 0644;
			struct stat st;
			if (lstat(t.path(f).c_str(), &st) != 0)
				t.file(f, "x", mode);
		}
		if (depth == 4)
			return;
		for (int n = depth == 0 ? 12 : pick(depth < 2 ? 7 : 4); n > 0; n--) {
			std::string d = at + name();
			struct stat st;
			if (lstat(t.path(d).c_str(), &st) == 0)
				continue;
			t.dir(d);
			folders++;
			fill(d, depth + 1);
		}
	}
};

/* How a walk reads ahead: not at all, from its first folder on as fast
 * as the helpers go, or waiting for them at each folder. */
enum Ahead { OFF, FREE, WAIT };

/* walk -- one run of the program's search of C: on root, in a mode, with
 * the read-ahead on from the first folder or off */
std::string walk(const std::string &root, const char *pattern, int mode,
    Ahead ahead, const char *helpers, const std::string &keys = "")
{
	Env env = { { "VORN_DRIVE_C", root } };
	env["VORN_THREADS"] = ahead != OFF ? helpers : "0";
	EXPECT_EQ(boot(env), 0);
	host::knobs.ahead_now = ahead != OFF;
	host::knobs.ahead_wait = ahead == WAIT;
	DELETE = mode == 'D';
	COMFIRM = mode == 'C';
	Keys k(keys);
	std::string out = output_of([&] { FindFile("C", pattern); });
	DELETE = COMFIRM = 0;
	host::knobs = {};
	return out;
}

TEST(ReadAhead, WritesAndRemovesWhatTheOneThreadWalkDoes)
{
	TempTree outside;
	outside.file("OUT.JNK");
	long used = 0, opened = 0;
	int runs = 0;
	for (unsigned seed = 1; seed <= 6; seed++) {
		SCOPED_TRACE("seed " + std::to_string(seed));
		const char *helpers[] = { "1", "2", "4", "8" };
		const char *n = helpers[seed % 4];
		/* Free, the walk may outrun its helpers; waiting, it takes
		 * every listing that can be read ahead. */
		Ahead how = seed % 2 ? WAIT : FREE;
		SeededTree one(seed, outside.root), two(seed, outside.root);
		ASSERT_EQ(one.t.snapshot(), two.t.snapshot());
		ASSERT_GT(one.folders, 100);
		settle();

		std::string alone = walk(one.t.root, "*.*", 'L', OFF, n);
		EXPECT_EQ(walk(one.t.root, "*.*", 'L', how, n), alone);
		used += host::trace.aheadused;
		opened += host::trace.aheadopens;
		EXPECT_GE(host::trace.aheadopens, host::trace.aheadused);
		/* Every folder but the root, the long one's listing too. */
		if (how == WAIT) {
			EXPECT_EQ(host::trace.aheadused, host::trace.opens - 1);
		}
		EXPECT_EQ(lingering(), 0) << "a helper outlived its walk";

		std::string keys;
		for (int i = 0; i < 300; i++)
			keys += "yYnNx"[one.pick(5)];
		std::string asked = walk(one.t.root, "*.J*", 'C', OFF, n, keys);
		EXPECT_EQ(walk(two.t.root, "*.J*", 'C', how, n, keys), asked);
		used += host::trace.aheadused;
		EXPECT_EQ(two.t.snapshot(), one.t.snapshot());

		settle();
		std::string del = walk(one.t.root, "J*.*", 'D', OFF, n);
		EXPECT_EQ(walk(two.t.root, "J*.*", 'D', how, n), del);
		used += host::trace.aheadused;
		EXPECT_EQ(two.t.snapshot(), one.t.snapshot());
		EXPECT_NE(del.find(" ... deleted"), std::string::npos);
		EXPECT_TRUE(outside.exists("OUT.JNK"));
		runs += 3;
	}
	/* Listings read ahead were taken, and not only a few. */
	EXPECT_GT(used, 20 * runs);
}

/* ---- nothing stale ---- */

struct Change {
	const char *what;
	/* the change to C:\SUB\INNER after it was read ahead; nullptr:
	 * none, and the listing read ahead is taken */
	void (*make)(const TempTree &c, const TempTree &outside);
	Names inner;	/* what C:\SUB\INNER lists then */
};

const Change CHANGES[] = {
	{ "swapped for a link out of the drive",
	    [](const TempTree &c, const TempTree &o) {
		    rename(c.path("SUB/INNER").c_str(), c.path("SUB/MOVED").c_str());
		    symlink(o.root.c_str(), c.path("SUB/INNER").c_str());
	    },
	    {} },
	{ "swapped for another folder of the drive",
	    [](const TempTree &c, const TempTree &) {
		    rename(c.path("SUB/INNER").c_str(), c.path("SUB/MOVED").c_str());
		    rename(c.path("OTHER").c_str(), c.path("SUB/INNER").c_str());
	    },
	    { ".", "..", "O.TXT" } },
	{ "moved out of the drive, a new folder made in its place",
	    [](const TempTree &c, const TempTree &o) {
		    rename(c.path("SUB/INNER").c_str(), o.path("GONE").c_str());
		    c.file("SUB/INNER/NEW.TXT");
	    },
	    { ".", "..", "NEW.TXT" } },
	{ "a file added", [](const TempTree &c, const TempTree &) {
		    c.file("SUB/INNER/ADDED.TXT");
	    },
	    { ".", "..", "ADDED.TXT", "DEEP", "IN.TXT" } },
	{ "a file removed", [](const TempTree &c, const TempTree &) {
		    unlink(c.path("SUB/INNER/IN.TXT").c_str());
	    },
	    { ".", "..", "DEEP" } },
	{ "nothing", nullptr, { ".", "..", "DEEP", "IN.TXT" } },
};

TEST(ReadAhead, AFolderChangedSinceItWasReadAheadIsReadAgainEveryTime)
{
	for (int round = 0; round < 50; round++)
		for (const Change &ch : CHANGES) {
			SCOPED_TRACE(std::string(ch.what) + ", round " +
			    std::to_string(round));
			TempTree c, outside;
			outside.file("SECRET.TXT");
			c.file("SUB/F.TXT");
			c.file("SUB/INNER/IN.TXT");
			c.file("SUB/INNER/DEEP/D.TXT");
			c.file("OTHER/O.TXT");
			settle();
			ASSERT_EQ(boot({ { "VORN_DRIVE_C", c.root } }), 0);
			host::knobs.ahead_now = true;
			dos::ffblk sub;
			ASSERT_EQ(dos::findfirst("C:\\SUB\\*.*", &sub,
			    dos::FA_DIREC), 0);
			/* INNER is read ahead, then changed. */
			host::ahead_idle();
			if (ch.make != nullptr)
				ch.make(c, outside);
			long before = host::trace.aheadused;
			EXPECT_EQ(names("C:\\SUB\\INNER\\*.*"), ch.inner);
			EXPECT_EQ(host::trace.aheadused - before,
			    ch.make == nullptr ? 1 : 0);
			rest(0, sub);
			host::ahead_stop();
			host::knobs = {};
		}
}

TEST(ReadAhead, FoldersMovedAndSwappedForLinksDuringAWalkNeverLeadOutOfTheDrive)
{
	TempTree outside;
	for (int i = 0; i < 20; i++)
		outside.file("OUT" + std::to_string(i) + ".JNK");
	long used = 0;
	for (int round = 0; round < 8; round++) {
		SCOPED_TRACE("round " + std::to_string(round));
		TempTree c;
		for (int a = 0; a < 12; a++)
			for (int b = 0; b < 12; b++)
				c.file("A" + std::to_string(a) + "/B" +
				    std::to_string(b) + "/IN" + std::to_string(b) +
				    ".JNK");
		settle();
		ASSERT_EQ(boot({ { "VORN_DRIVE_C", c.root } }), 0);
		host::knobs.ahead_now = true;
		/* Waiting for its helpers, the walk gives the changes the
		 * most time between a reading and its use. */
		host::knobs.ahead_wait = round % 2 == 0;
		std::atomic<bool> over{ false };
		std::thread mutator([&] {
			std::mt19937 rng(round);
			while (!over) {
				std::string a = c.path("A" + std::to_string(rng() % 12));
				std::string b = a + "/B" + std::to_string(rng() % 12);
				std::string away = outside.path("AWAY");
				switch (rng() % 3) {
				case 0:	/* out of the drive and back */
					if (rename(b.c_str(), away.c_str()) == 0)
						rename(away.c_str(), b.c_str());
					break;
				case 1:	/* a link to the outside for a while */
					if (rename(b.c_str(), (b + "X").c_str()) == 0) {
						symlink(outside.root.c_str(), b.c_str());
						usleep(50);
						unlink(b.c_str());
						rename((b + "X").c_str(), b.c_str());
					}
					break;
				default:	/* removed and made again */
					rmdir(b.c_str());
					break;
				}
			}
		});
		DELETE = 1;
		std::string out = output_of([] { FindFile("C", "*.JNK"); });
		DELETE = 0;
		over = true;
		mutator.join();
		used += host::trace.aheadused;
		host::knobs = {};
		EXPECT_EQ(out.find("OUT"), std::string::npos) << out;
		for (int i = 0; i < 20; i++)
			EXPECT_TRUE(outside.exists("OUT" + std::to_string(i) +
			    ".JNK"));
		EXPECT_NE(out.find(" ... deleted"), std::string::npos);
	}
	EXPECT_GT(used, 0);
}

/* An ageing case: how much older than the helper's clock a folder's
 * times must be, whether its modification time is set back first, and
 * whether its listing is then kept. */
struct AgeCase {
	const char *what;
	long margin_ms;
	bool setback;
	bool kept;
};

TEST(ReadAhead, NoListingIsKeptOfAFolderChangedAsTheHelperLooked)
{
	/* A change in the clock's tick of a reading might leave the times
	 * as they were; a margin of an hour makes every test's change such
	 * a one, and so every listing one not to keep. */
	const AgeCase cases[] = {
		{ "older than the clock", 0, false, true },
		{ "changed within the margin", 3600000, false, false },
		{ "set back, but changed within the margin", 3600000, true,
		    false },
	};
	for (const AgeCase &ac : cases) {
		SCOPED_TRACE(ac.what);
		TempTree c;
		for (int a = 0; a < 10; a++)
			c.file("A" + std::to_string(a) + "/F.TXT");
		if (ac.setback) {
			struct timespec t[2];
			clock_gettime(CLOCK_REALTIME, &t[0]);
			t[0].tv_sec -= 7200;
			t[1] = t[0];
			for (int a = 0; a < 10; a++)
				ASSERT_EQ(utimensat(AT_FDCWD, c.path("A" +
				    std::to_string(a)).c_str(), t, 0), 0);
		}
		settle();
		ASSERT_EQ(boot({ { "VORN_DRIVE_C", c.root } }), 0);
		host::knobs.ahead_now = true;
		host::knobs.ahead_wait = true;
		host::knobs.ahead_margin_ms = ac.margin_ms;
		output_of([] { DoADir("C:", "*.*", "nomatch"); });
		host::knobs = {};
		EXPECT_GE(host::trace.aheadopens, 10);
		EXPECT_EQ(host::trace.aheadused, ac.kept ? 10 : 0);
	}
}

/* ---- questions and the mount table ---- */

/* folders -- the sub-folders of a host folder, in its listing's order */
Names folders(const std::string &dir)
{
	Names got;
	DIR *d = opendir(dir.c_str());
	while (struct dirent *e = d != nullptr ? readdir(d) : nullptr)
		if (e->d_type == DT_DIR && e->d_name[0] != '.')
			got.push_back(e->d_name);
	if (d != nullptr)
		closedir(d);
	return got;
}

struct Drop {
	const char *what;
	bool mount;	/* a mount made in the drive, not a question */
};

TEST(ReadAhead, AQuestionOrAMountMadeDropsWhatWasReadBeforeIt)
{
	const Drop drops[] = { { "a question", false },
		{ "a mount seen in the drive", true } };
	for (const Drop &d : drops) {
		SCOPED_TRACE(d.what);
		if (d.mount)
			NEED_MOUNTS();
		TempTree c, other;
		c.file("SUB/F.TXT");
		c.file("SUB/A/IN.TXT");
		c.file("SUB/B/IN.TXT");
		c.dir("LATER");
		settle();
		ASSERT_EQ(boot({ { "VORN_DRIVE_C", c.root } }), 0);
		host::knobs.ahead_now = true;
		dos::ffblk sub;
		ASSERT_EQ(dos::findfirst("C:\\SUB\\*.*", &sub, dos::FA_DIREC), 0);
		host::ahead_idle();
		long opened = host::trace.aheadopens;
		ASSERT_GE(opened, 3);	/* SUB for its folders, A and B */
		bool dropped = true;
		if (d.mount) {
			unsigned long gen = host::mountgen();
			ASSERT_EQ(mount(other.root.c_str(), c.path("LATER").c_str(),
			    nullptr, MS_BIND, nullptr), 0);
			/* As a search does once the lag has passed. */
			usleep((useconds_t)(host::MOUNTLAG_MS + 5) * 1000);
			host::watchmounts(false);
			/* Where the kernel is not asked, every entry is
			 * looked at as it is delivered, and nothing lags. */
			dropped = host::mountgen() != gen;
		} else {
			answer('n');
		}
		/* What was read before it is read again, from the walk's
		 * place on, and then taken. */
		host::ahead_idle();
		EXPECT_EQ(host::trace.aheadopens - opened, dropped ? 2 : 0);
		/* In the listing's order, as a walk enters them. */
		for (const std::string &f : folders(c.path("SUB")))
			EXPECT_EQ(names(("C:\\SUB\\" + f + "\\*.*").c_str()),
			    (Names{ ".", "..", "IN.TXT" }));
		EXPECT_EQ(host::trace.aheadused, 2);
		/* Only now: its going is a change too. */
		if (d.mount)
			umount2(c.path("LATER").c_str(), MNT_DETACH);
		rest(0, sub);
		host::ahead_stop();
		host::knobs = {};
	}
}

/* listing -- a host folder's names in its listing's order, as a search
 * reads them in blocks of 8 KB; first gets how many the first holds */
Names listing(const std::string &dir, size_t *first = nullptr)
{
	Names got;
	alignas(8) char buf[8192];
	int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	long n;
	while (fd >= 0 && (n = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
		for (long pos = 0; pos < n;) {
			const struct dirent64 *d = (const struct dirent64 *)(buf + pos);
			got.push_back(d->d_name);
			pos += d->d_reclen;
		}
		if (first != nullptr && *first == 0)
			*first = got.size();
	}
	if (fd >= 0)
		close(fd);
	return got;
}

/* after -- the names of a listing that come after name */
Names after(const Names &all, const std::string &name)
{
	auto at = std::find(all.begin(), all.end(), name);
	return at == all.end() ? Names{} : Names(at + 1, all.end());
}

/* latecomer -- a name that, made in dir, the listing puts after its
 * first from entries, or "" where it puts every new name before them
 * (tmpfs puts them first); each name tried is taken away again */
std::string latecomer(const TempTree &t, const std::string &dir,
    size_t from, bool folder)
{
	for (int i = 0; i < 200; i++) {
		char name[16];
		std::snprintf(name, sizeof name, "N%03d.NEW", i);
		std::string path = t.path(dir + "/" + name);
		if (folder)
			mkdir(path.c_str(), 0755);
		else
			t.file(dir + "/" + name);
		Names now = listing(t.path(dir));
		size_t at = std::find(now.begin(), now.end(), name) - now.begin();
		folder ? rmdir(path.c_str()) : unlink(path.c_str());
		if (at > from && at < now.size())
			return name;
	}
	return "";
}

/* A question part way through a reading: whose walk, how many entries
 * it takes before the question, what the folder then loses and gains,
 * and what it delivers after. */
struct Asked {
	Names before, after;
};

/* askedat -- a search of C:\dir (its second reading if again), with the
 * root's first reading open as a walk has it: take taken entries, ask,
 * remove gone and make made (a folder if folders), and read the rest */
Asked askedat(const std::string &root, const std::string &dir, bool again,
    Ahead ahead, size_t taken, const std::string &gone,
    const std::string &made, bool folders)
{
	Asked got;
	Env env = { { "VORN_DRIVE_C", root } };
	if (ahead == OFF)
		env["VORN_THREADS"] = "0";
	EXPECT_EQ(boot(env), 0);
	host::knobs.ahead_now = ahead != OFF;
	host::knobs.ahead_wait = ahead == WAIT;
	dos::ffblk top, ff;
	std::string spec = "C:\\" + dir + "\\*.*";
	EXPECT_EQ(dos::findfirst("C:\\*.*", &top, dos::FA_DIREC), 0);
	int rc = dos::findfirst(spec.c_str(), &ff, dos::FA_DIREC);
	if (again) {
		while (rc == 0)
			rc = dos::findnext(&ff);
		rc = dos::findfirst(spec.c_str(), &ff, dos::FA_DIREC);
	}
	for (; rc == 0 && got.before.size() < taken; rc = dos::findnext(&ff))
		got.before.push_back(ff.ff_name);
	answer('n');
	std::string path = root + "/" + dir + "/";
	folders ? rmdir((path + gone).c_str()) : unlink((path + gone).c_str());
	if (!made.empty()) {
		if (folders)
			mkdir((path + made).c_str(), 0755);
		else
			close(open((path + made).c_str(), O_WRONLY | O_CREAT, 0644));
	}
	for (; rc == 0; rc = dos::findnext(&ff))
		got.after.push_back(ff.ff_name);
	rest(0, top);
	host::ahead_stop();
	host::knobs = {};
	return got;
}

TEST(ReadAhead, AfterAQuestionALongFolderIsListedOnAsByOneThread)
{
	/* Three blocks of a search: the question comes in the first, what
	 * changes lies past it, where one thread reads the folder afresh. */
	TempTree one, two;
	for (int i = 0; i < 700; i++) {
		char name[16];
		std::snprintf(name, sizeof name, "LONG/F%03d.TXT", i);
		one.file(name);
		two.file(name);
	}
	size_t first = 0;
	Names all = listing(one.path("LONG"), &first);
	ASSERT_EQ(all, listing(two.path("LONG")));
	ASSERT_LT(first + 2, all.size() / 2) << "not three blocks";
	const std::string gone = all.back();
	const std::string made = latecomer(one, "LONG", first + 1, false);
	settle();

	Asked alone = askedat(one.root, "LONG", false, OFF, 5, gone, made,
	    false);
	long taken = host::trace.aheadused;
	Asked ahead = askedat(two.root, "LONG", false, WAIT, 5, gone, made,
	    false);
	EXPECT_EQ(taken, 0);
	EXPECT_EQ(host::trace.aheadused, 1) << "not read ahead";
	EXPECT_EQ(ahead.before, alone.before);
	EXPECT_EQ(ahead.after, alone.after);
	EXPECT_EQ(std::count(ahead.after.begin(), ahead.after.end(), gone), 0);
	if (!made.empty()) {
		EXPECT_EQ(std::count(ahead.after.begin(), ahead.after.end(),
		    made), 1);
	}
	EXPECT_EQ(ahead.before.size() + ahead.after.size() + 1,
	    all.size() + !made.empty());
}

TEST(ReadAhead, TwoLongListingsReadAtOnceAreEachListedWhole)
{
	/* What is left of a long listing is kept for the last search to
	 * take one; searches that nest, as DOS's may, share it. */
	TempTree c;
	for (const char *dir : { "ONE", "TWO" })
		for (int i = 0; i < 700; i++)
			c.file(std::string(dir) + "/" + dir[0] +
			    std::to_string(i) + ".TXT");
	Names one = listing(c.path("ONE")), two = listing(c.path("TWO"));
	settle();
	ASSERT_EQ(boot({ { "VORN_DRIVE_C", c.root } }), 0);
	host::knobs.ahead_now = true;
	host::knobs.ahead_wait = true;
	dos::ffblk top, a, b;
	ASSERT_EQ(dos::findfirst("C:\\*.*", &top, dos::FA_DIREC), 0);
	Names gotone, gottwo;
	int rc = dos::findfirst("C:\\ONE\\*.*", &a, dos::FA_DIREC);
	for (; rc == 0 && gotone.size() < 300; rc = dos::findnext(&a))
		gotone.push_back(a.ff_name);
	for (int r = dos::findfirst("C:\\TWO\\*.*", &b, dos::FA_DIREC);
	    r == 0; r = dos::findnext(&b))
		gottwo.push_back(b.ff_name);
	for (; rc == 0; rc = dos::findnext(&a))
		gotone.push_back(a.ff_name);
	rest(0, top);
	EXPECT_EQ(host::trace.aheadused, 2);
	host::ahead_stop();
	host::knobs = {};
	EXPECT_EQ(gotone, one);
	EXPECT_EQ(gottwo, two);
}

TEST(ReadAhead, AfterAQuestionASecondReadingReadAheadGoesOnFromTheFolder)
{
	/* A folder read whole in one block, asked about part way through
	 * its second reading, as from a question in a sub-folder: one
	 * thread's block, read before the question, goes on; what was read
	 * ahead is read again from the folder, after the last entry taken. */
	for (Ahead ahead : { OFF, WAIT }) {
		SCOPED_TRACE(ahead == OFF ? "one thread" : "read ahead");
		TempTree c;
		for (int i = 0; i < 30; i++)
			c.dir("SHORT/S" + std::to_string(i));
		Names was = listing(c.path("SHORT"));
		const size_t taken = 6;
		const std::string gone = was.back();
		const std::string made = latecomer(c, "SHORT", taken, true);
		settle();
		Asked got = askedat(c.root, "SHORT", true, ahead, taken, gone,
		    made, true);
		if (ahead == WAIT) {
			EXPECT_EQ(host::trace.aheadused, 1) << "not read ahead";
		}
		ASSERT_EQ(got.before.size(), taken);
		Names now = listing(c.path("SHORT"));
		EXPECT_EQ(got.after, after(ahead == OFF ? was : now,
		    got.before.back()));
		EXPECT_EQ(std::count(got.after.begin(), got.after.end(), gone),
		    ahead == OFF ? 1 : 0);
	}
}

/* ---- what the helpers open and hold ---- */

TEST(ReadAhead, TheWalkOpensEachFolderOnceFromItsParentAndTheHelpersApart)
{
	TempTree c;
	int folders = 1;
	for (int a = 0; a < 10; a++, folders++)
		for (int b = 0; b < 10; b++, folders++)
			c.file("A" + std::to_string(a) + "/B" + std::to_string(b) +
			    "/F.TXT");
	settle();
	for (bool ahead : { false, true }) {
		SCOPED_TRACE(ahead ? "read ahead" : "one thread");
		ASSERT_EQ(boot({ { "VORN_DRIVE_C", c.root } }), 0);
		const int fds = openfds();
		host::knobs.ahead_now = ahead;
		host::knobs.ahead_wait = ahead;
		output_of([] { DoADir("C:", "*.*", "nomatch"); });
		host::knobs = {};
		/* The walk's own: each folder once, all but the root from
		 * its parent's open search, whoever read its listing. */
		EXPECT_EQ(host::trace.opens, folders);
		EXPECT_EQ(host::trace.rootopens, 1);
		/* The helpers' apart: every folder but the root read ahead
		 * and taken, and each opened by a helper once, the root for
		 * its sub-folders alone. */
		EXPECT_EQ(host::trace.aheadused, ahead ? folders - 1 : 0);
		EXPECT_EQ(host::trace.aheadopens, ahead ? folders : 0);
		EXPECT_EQ(openfds(), fds);
		EXPECT_EQ(lingering(), 0);
	}
}

TEST(ReadAhead, OnAColdExt4DiskHelpersReadAheadOfAWalkOfAFewFolders)
{
	/* A hundred folders: too few to read ahead of on a hot disk, but
	 * the walk waits for a cold disk at nearly every one. */
	Disk disk(Fs::EXT4);
	NEED_DISK(disk);
	std::string tree = disk.at + "/T";
	ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
	for (int i = 0; i < 100; i++) {
		std::string dir = tree + "/D" + std::to_string(i);
		ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
		close(open((dir + "/F.TXT").c_str(), O_WRONLY | O_CREAT, 0644));
	}
	ASSERT_TRUE(disk.cold());
	cpu_set_t set;
	ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
	const int cores = CPU_COUNT(&set);
	for (bool cold : { true, false }) {
		SCOPED_TRACE(cold ? "cold" : "hot");
		ASSERT_EQ(boot({ { "VORN_DRIVE_C", tree } }), 0);
		std::string out = output_of([] { FindFile("C", "*.TXT"); });
		EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 100);
		/* A cold disk's helpers: as many as may wait for it at once,
		 * wherever the walk has a processor beside its own. */
		EXPECT_EQ(host::trace.aheadopens > 0, cold && cores > 1);
		EXPECT_EQ(host::trace.aheadhelpers, cold && cores > 1 ?
		    host::MAXHELPERS : 0);
	}
}

TEST(ReadAhead, HelpersBlockEverySignal)
{
	TempTree c;
	c.file("SUB/A/IN.TXT");
	ASSERT_EQ(boot({ { "VORN_DRIVE_C", c.root }, { "VORN_THREADS", "3" } }),
	    0);
	host::knobs.ahead_now = true;
	dos::ffblk sub;
	ASSERT_EQ(dos::findfirst("C:\\SUB\\*.*", &sub, dos::FA_DIREC), 0);
	int helpers = 0;
	for (const std::string &t : tasks()) {
		FILE *f = fopen(("/proc/self/task/" + t + "/status").c_str(), "r");
		ASSERT_NE(f, nullptr);
		char line[256];
		bool helper = false;
		unsigned long long blocked = 0;
		while (fgets(line, sizeof line, f) != nullptr) {
			if (std::strcmp(line, "Name:\tvorn ahead\n") == 0)
				helper = true;
			if (std::strncmp(line, "SigBlk:", 7) == 0)
				blocked = std::strtoull(line + 7, nullptr, 16);
		}
		fclose(f);
		if (!helper)
			continue;
		for (int sig : { SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP,
		    SIGCONT, SIGTTIN, SIGTTOU, SIGWINCH, SIGPIPE, SIGUSR1,
		    SIGALRM })
			EXPECT_TRUE(blocked >> (sig - 1) & 1) << "signal " << sig;
		helpers++;
	}
	EXPECT_EQ(helpers, 3);
	rest(0, sub);
	host::ahead_stop();
	host::knobs = {};
	EXPECT_EQ(lingering(), 0);
}

jmp_buf back;
int tasks_at_hook = -1;

void onexit(int)
{
	tasks_at_hook = lingering();
	std::longjmp(back, 1);
}

TEST(ReadAhead, HelpersAreStoppedBeforeTheExitHookLeavesARun)
{
	TempTree c;
	c.file("SUB/A/IN.TXT");
	ASSERT_EQ(boot({ { "VORN_DRIVE_C", c.root } }), 0);
	host::knobs.ahead_now = true;
	dos::ffblk sub;
	ASSERT_EQ(dos::findfirst("C:\\SUB\\*.*", &sub, dos::FA_DIREC), 0);
	ASSERT_GT(threads(), 0);
	host::set_exit_hook(onexit);
	if (setjmp(back) == 0)
		dos::exit(0);
	host::set_exit_hook(nullptr);
	host::knobs = {};
	EXPECT_EQ(tasks_at_hook, 0);
	/* The search left open goes with the next machine. */
	boot({ { "VORN_DRIVE_C", c.root } });
}

struct OffCase {
	const char *what;
	Env settings;
	void (*after_boot)();
	bool on;	/* the helpers read */
};

TEST(ReadAhead, NoHelperReadsWhereTheSettingTheDriveOrTheKernelSaysNo)
{
	TempTree c;
	for (int a = 0; a < 10; a++)
		c.file("A" + std::to_string(a) + "/B/F.TXT");
	settle();
	const OffCase cases[] = {
		{ "VORN_THREADS=0", { { "VORN_THREADS", "0" } }, [] {}, false },
		{ "inode numbers that may be made up", {},
		    [] { host::machine.ownino[2] = false; }, false },
		{ "no openat2", {}, [] { host::knobs.no_openat2 = true; }, false },
		{ "no handles to spare", {}, [] { host::machine.spare = 0; },
		    false },
		{ "as it comes", {}, [] {}, true },
	};
	for (const OffCase &oc : cases) {
		SCOPED_TRACE(oc.what);
		Env env = oc.settings;
		env["VORN_DRIVE_C"] = c.root;
		ASSERT_EQ(boot(env), 0);
		host::knobs.ahead_now = true;
		host::knobs.ahead_wait = true;
		oc.after_boot();
		std::string out = output_of([] { DoADir("C:", "*.*", "*.*"); });
		EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 10);
		EXPECT_EQ(host::trace.aheadopens > 0, oc.on);
		EXPECT_EQ(host::trace.aheadused, oc.on ? 20 : 0);
		host::knobs = {};
	}
}

TEST(ReadAhead, TheStartLeavesTheHelpersOnlyHandlesBeyondTheDeepestWalks)
{
	/* In a child, for a hard limit once lowered stays so: from a few
	 * to spare down to too few, one handle at a time. */
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		TempTree c;
		int open = 0;
		for (int fd = 0; fd < 1024; fd++)
			open += fcntl(fd, F_GETFD) >= 0;
		std::string got;
		for (int extra = 4; extra >= -5; extra--) {
			struct rlimit rl;
			rl.rlim_cur = rl.rlim_max = (rlim_t)(open +
			    host::WALKFILES + extra);
			if (setrlimit(RLIMIT_NOFILE, &rl) != 0)
				_exit(1);
			int rc = boot({ { "VORN_DRIVE_C", c.root } });
			got += rc != 0 ? "x" : std::to_string(host::machine.spare);
			if (rc == 0) {
				close(host::machine.root[2]);
				host::machine.root[2] = -1;
			}
		}
		write(p[1], got.data(), got.size());
		_exit(0);
	}
	close(p[1]);
	char buf[64];
	ssize_t n = read(p[0], buf, sizeof buf);
	close(p[0]);
	int status;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	std::string got(buf, n > 0 ? (size_t)n : 0);
	/* One fewer to spare for each handle less, none left when the
	 * walk's own are all there is, and then a refusal. */
	size_t none = got.find('0');
	ASSERT_NE(none, std::string::npos) << got;
	ASSERT_GE(none, 2u) << got;
	EXPECT_EQ(got.substr(none - 2, 3), "210") << got;
	EXPECT_GT(got.size(), none + 1) << got;
	EXPECT_EQ(got.find_first_not_of('x', none + 1), std::string::npos)
	    << got;
}

/* ---- the setting ---- */

TEST(ReadAhead, VornThreadsTakesACountFromNoneToTheCap)
{
	TempTree c;
	c.file("F.TXT");
	const std::string refused = "vorn: VORN_THREADS takes a number of "
	    "helper threads from 0 (none) to 16\n";
	const std::pair<const char *, std::string> cases[] = {
		{ "0", "" }, { "1", "" }, { "16", "" }, { "007", "" },
		{ "", "vorn: VORN_THREADS is set but empty\n" },
		{ "17", refused }, { "-1", refused }, { "+2", refused },
		{ "2x", refused }, { " 2", refused }, { "two", refused },
		{ "99999999999999999999", refused },
	};
	for (const auto &[value, err] : cases) {
		SCOPED_TRACE(std::string("VORN_THREADS=") + value);
		RunResult r = run({ "*.TXT" }, { { "VORN_DRIVE_C", c.root },
		    { "VORN_THREADS", value } });
		EXPECT_EQ(r.err, err);
		EXPECT_EQ(r.status, err.empty() ? 0 : 2);
		EXPECT_EQ(r.out, err.empty() ? "C:\\F.TXT\n" + CLOSING : "");
	}
}

} // namespace
