/*
 * A /C run whose keys come from a terminal: the terminal's mode through
 * the run and after every way the run can end or stop, keys typed ahead,
 * and the runs that must leave the terminal alone.
 *
 * Each run has a pseudo-terminal of its own, in a session led by a small
 * job-control shell forked from the test, so that stops, the foreground
 * and the background behave as they do at a prompt.  The shell reports
 * every change of the run's state.  The test waits for what the run
 * writes, for those reports, or for the terminal's mode itself, never
 * for a time.
 */
#include "host.h"
#include "layer.h"
#include "support.h"
#include "vorn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Env = std::map<std::string, std::string>;
using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;

constexpr int HANG = 30000;	/* ms without a sign of the run: it hangs */
constexpr tcflag_t LOCAL = ICANON | ECHO | ISIG;

const std::string Q1 = "D:\\JUNK.1 --- Are you sure? Y/N";
const std::string Q2 = "D:\\SUB\\JUNK.2 --- Are you sure? Y/N";
const std::string YES = " ... deleted\n", NO = " ... not deleted\n";
const std::string TOODEEP = " ... path too long, not searched\n";

/* stty -- what stty -a says of the terminal open on fd, on one line, as
 * it wraps its lines where the names' lengths take it */
std::string stty(int fd)
{
	int p[2];
	std::string s;

	if (pipe(p) != 0)
		return s;
	pid_t pid = fork();
	if (pid == 0) {
		dup2(fd, 0);
		dup2(p[1], 1);
		close(p[0]);
		close(p[1]);
		execl("/bin/stty", "stty", "-a", (char *)nullptr);
		_exit(127);
	}
	close(p[1]);
	char buf[4096];
	ssize_t k;
	while ((k = read(p[0], buf, sizeof buf)) > 0)
		s.append(buf, (size_t)k);
	close(p[0]);
	waitpid(pid, nullptr, 0);
	std::replace(s.begin(), s.end(), '\n', ' ');
	return s;
}

/* without -- stty -a's text with these flags, now on, turned off */
std::string without(std::string s, std::initializer_list<std::string> flags)
{
	auto edge = [&](size_t at) {
		return at == s.size() || s[at] == ' ' || s[at] == '\n';
	};
	for (const std::string &f : flags) {
		size_t at = 0;
		while ((at = s.find(f, at)) != std::string::npos &&
		    !((at == 0 || edge(at - 1)) && edge(at + f.size())))
			at++;
		if (at == std::string::npos) {
			ADD_FAILURE() << f << " is not on in:\n" << s;
			continue;
		}
		s.insert(at, "-");
	}
	return s;
}

/* ---- the job-control shell, in a forked copy of the test ---- */

volatile pid_t shelljob;
int shelltty;

/* tofront -- the shell's fg: the terminal to the job, which continues */
void tofront(int)
{
	tcsetpgrp(shelltty, shelljob);
	kill(-shelljob, SIGCONT);
}

enum Place { FRONT, BACK };

/* Descriptors a run has in place of the terminal; -1 keeps it. */
struct Redirect {
	int in = -1, out = -1;
};

/*
 * shell -- start argv as a job of this new session; report its states.
 * The job needs a parent in its own session: without one its group is
 * orphaned, and the kernel then drops SIGTSTP, SIGTTIN and SIGTTOU.
 */
[[noreturn]] void shell(int tty, int report, Place place, Redirect r,
    const Args &argv, const Env &env)
{
	setsid();
	ioctl(tty, TIOCSCTTY, 0);
	shelltty = tty;
	signal(SIGUSR1, tofront);	/* the test's fg */
	pid_t job = fork();
	if (job == 0) {
		setpgid(0, 0);
		if (place == FRONT) {
			sigset_t ttou, old;
			sigemptyset(&ttou);
			sigaddset(&ttou, SIGTTOU);
			sigprocmask(SIG_BLOCK, &ttou, &old);
			tcsetpgrp(tty, getpid());
			sigprocmask(SIG_SETMASK, &old, nullptr);
		}
		/* As a shell starts a job: every signal at its default,
		 * none blocked; and no core files for the signals that
		 * would dump one. */
		for (int sig = 1; sig < NSIG; sig++)
			signal(sig, SIG_DFL);
		sigset_t none;
		sigemptyset(&none);
		sigprocmask(SIG_SETMASK, &none, nullptr);
		struct rlimit nocore = { 0, 0 };
		setrlimit(RLIMIT_CORE, &nocore);
		dup2(r.in >= 0 ? r.in : tty, 0);
		dup2(r.out >= 0 ? r.out : tty, 1);
		dup2(tty, 2);
		close_range(3, ~0U, 0);
		exec_program(argv, env, false);
	}
	setpgid(job, job);
	shelljob = job;
	if (write(report, &job, sizeof job) != sizeof job)
		_exit(1);
	for (;;) {
		int st;
		if (waitpid(job, &st, WUNTRACED | WCONTINUED) < 0) {
			if (errno == EINTR)
				continue;
			break;
		}
		if (write(report, &st, sizeof st) != sizeof st ||
		    WIFEXITED(st) || WIFSIGNALED(st))
			break;
	}
	_exit(0);
}

/* ---- a run of build/vorn on a terminal of its own ---- */

struct Job {
	int master = -1, tty = -1, report = -1;
	pid_t shellpid = -1, pid = -1;
	std::string out;	/* what the terminal has shown */
	size_t seen = 0;	/* how far until has looked */
	std::string before;	/* stty -a before the run */
	std::deque<int> states;	/* reported, not yet taken by next */
	bool over = false;	/* the job has ended */
	int last = 0;		/* its waitpid status at the end */

	Job(const Args &args, const Env &env, Place place = FRONT,
	    Redirect r = {})
	{
		int rp[2];

		if (openpty(&master, &tty, nullptr, nullptr, nullptr) != 0 ||
		    pipe(rp) != 0)
			return;
		/* The shell's cooked mode, but line feeds left as written. */
		struct termios t;
		tcgetattr(tty, &t);
		t.c_oflag &= ~(tcflag_t)ONLCR;
		tcsetattr(tty, TCSANOW, &t);
		before = stty(tty);
		Args argv = { VORN_EXE };
		argv.insert(argv.end(), args.begin(), args.end());
		shellpid = fork();
		if (shellpid == 0) {
			close(master);
			close(rp[0]);
			shell(tty, rp[1], place, r, argv, env);
		}
		close(rp[1]);
		report = rp[0];
		struct pollfd p = { report, POLLIN, 0 };
		if (poll(&p, 1, HANG) != 1 ||
		    read(report, &pid, sizeof pid) != sizeof pid)
			pid = -1;
	}

	~Job()
	{
		if (pid > 0 && !over) {
			kill(pid, SIGKILL);
			while (!over && next() != -1)
				;
		}
		if (shellpid > 0)
			waitpid(shellpid, nullptr, 0);
		for (int fd : { master, tty, report })
			if (fd >= 0)
				close(fd);
	}

	Job(const Job &) = delete;
	Job &operator=(const Job &) = delete;

	/* pump -- take in what comes next, output or a state; false if
	 * nothing comes */
	bool pump()
	{
		struct pollfd p[2] = { { master, POLLIN, 0 },
		    { report, POLLIN, 0 } };
		int n = over ? 1 : 2;

		if (poll(p, (nfds_t)n, HANG) <= 0)
			return false;
		if (p[0].revents & POLLIN) {
			char buf[4096];
			ssize_t k = read(master, buf, sizeof buf);
			if (k > 0)
				out.append(buf, (size_t)k);
		}
		if (n == 2 && p[1].revents) {
			int st;
			if (read(report, &st, sizeof st) != sizeof st) {
				over = true;	/* the shell has gone */
				return false;
			}
			states.push_back(st);
			if (WIFEXITED(st) || WIFSIGNALED(st)) {
				over = true;
				last = st;
			}
		}
		return true;
	}

	/* until -- read the terminal until what shows past the last find */
	bool until(const std::string &what)
	{
		for (;;) {
			size_t at = out.find(what, seen);
			if (at != std::string::npos) {
				seen = at + what.size();
				return true;
			}
			if (!pump())
				return false;
		}
	}

	/* next -- the job's next state, as waitpid gives it; -1 for none */
	int next()
	{
		while (states.empty())
			if (!pump())
				return -1;
		int st = states.front();
		states.pop_front();
		return st;
	}

	/* drain -- read what the terminal holds now */
	void drain()
	{
		int fl = fcntl(master, F_GETFL);
		char buf[4096];
		ssize_t k;

		fcntl(master, F_SETFL, fl | O_NONBLOCK);
		while ((k = read(master, buf, sizeof buf)) > 0)
			out.append(buf, (size_t)k);
		fcntl(master, F_SETFL, fl);
	}

	/* finish -- wait for the end: the exit status, or -signal */
	int finish()
	{
		while (!over)
			if (next() == -1)
				return -1000;	/* hung */
		drain();
		return WIFEXITED(last) ? WEXITSTATUS(last) : -WTERMSIG(last);
	}

	void type(const std::string &keys)
	{
		if (write(master, keys.data(), keys.size()) !=
		    (ssize_t)keys.size())
			ADD_FAILURE() << "cannot type on the terminal";
	}

	/* settle -- wait until the terminal is in the run's mode, asking
	 * (Ctrl-C and Ctrl-Z keys) or busy; false if it never is */
	bool settle(bool asking)
	{
		for (int waited = 0; waited < HANG; waited++) {
			struct termios t;
			if (tcgetattr(tty, &t) == 0 && (t.c_lflag & LOCAL) ==
			    ISIG && (t.c_cc[VINTR] == _POSIX_VDISABLE) == asking)
				return true;
			poll(nullptr, 0, 1);
		}
		return false;
	}

	std::string mode() const
	{
		return stty(tty);
	}

	/* busy, ask -- stty -a as the run must set it between questions
	 * and at one */
	std::string busy() const
	{
		return without(before, { "icanon", "echo" });
	}
	std::string ask() const
	{
		std::string s = without(busy(), { "ixon" });
		for (const char *key : { "intr = ^C;", "susp = ^Z;" }) {
			size_t at = s.find(key);
			if (at == std::string::npos) {
				ADD_FAILURE() << key << " is not in:\n" << s;
				continue;
			}
			s.replace(at + 7, 2, "<undef>");
		}
		return s;
	}

	/* yes_then_no -- at the first question, asked in the raw mode, y;
	 * at the second n; then the run's end, with status 0 */
	void yes_then_no()
	{
		ASSERT_TRUE(settle(true));
		EXPECT_EQ(mode(), ask());
		type("y");
		ASSERT_TRUE(until(Q2)) << out;
		ASSERT_TRUE(settle(true));
		type("n");
		EXPECT_EQ(finish(), 0);
	}
};

/* stopped, continued -- the states a stop and a continue report */
bool stopped(int st, int sig)
{
	return st != -1 && WIFSTOPPED(st) && WSTOPSIG(st) == sig;
}
bool continued(int st)
{
	return st != -1 && WIFCONTINUED(st);
}

/*
 * The drives of the runs.  C: holds no match, only folders too deep to
 * search: "C:", 28 levels of "\DIRNAME9" and then FLOOD more, each of
 * which the walk reports on a line of its own.  That is far more than a
 * terminal's buffer, so a run that writes the first line stays busy on
 * them until the test reads them all.  D: holds the two matches, JUNK.1
 * first as its root's files come before its folder's.
 */
struct Drives {
	static constexpr int FLOOD = 1000;
	TempTree c, d;
	Lines flood;	/* what C: writes, sorted */

	Drives()
	{
		std::string rel, dos = "C:";
		for (int i = 0; i < 28; i++) {
			rel += (i ? "/" : "") + std::string("DIRNAME9");
			dos += "\\DIRNAME9";
		}
		c.dir(rel);
		for (int i = 0; i < FLOOD; i++) {
			char name[8];
			std::snprintf(name, sizeof name, "X%04d", i);
			mkdir((c.path(rel) + "/" + name).c_str(), 0755);
			flood.push_back(dos + "\\" + name + TOODEEP.substr(0,
			    TOODEEP.size() - 1));
		}
		std::sort(flood.begin(), flood.end());
		refill();
	}

	/* refill -- the matches, as they were before any run */
	void refill() const
	{
		d.file("JUNK.1");
		d.file("SUB/JUNK.2");
	}

	Env env() const
	{
		return { { "VORN_DRIVE_C", c.root }, { "VORN_DRIVE_D", d.root } };
	}
};

const Args FLOODED = { "C:", "D:", "junk.*", "/C" };
const Args ASKED = { "D:", "junk.*", "/C" };

/* flooded -- whether out is C:'s lines in any order, then rest */
::testing::AssertionResult flooded(const std::string &out, const Drives &dr,
    const std::string &rest)
{
	Lines got;
	size_t at = 0;

	for (int i = 0; i < Drives::FLOOD; i++) {
		size_t nl = out.find('\n', at);
		if (nl == std::string::npos)
			break;
		got.push_back(out.substr(at, nl - at));
		at = nl + 1;
	}
	std::sort(got.begin(), got.end());
	if (got != dr.flood) {
		auto diff = std::mismatch(got.begin(), got.end(),
		    dr.flood.begin(), dr.flood.end());
		return ::testing::AssertionFailure() << "C:'s lines differ at ["
		    << (diff.first != got.end() ? *diff.first : "(end)")
		    << "] for [" << (diff.second != dr.flood.end() ?
		    *diff.second : "(end)") << "]";
	}
	if (out.substr(at) != rest)
		return ::testing::AssertionFailure() << "after C:'s lines: ["
		    << out.substr(at) << "], not [" << rest << "]";
	return ::testing::AssertionSuccess();
}

/* ---- keys ---- */

struct KeysCase {
	const char *what;
	std::string ahead;		/* typed while the walk is busy */
	std::string first, second;	/* typed at each question, if any */
	std::string rest;		/* what follows C:'s lines */
	bool one, two;			/* JUNK.1 and JUNK.2 still there */
};

TEST(Terminal, KeysNeverEchoAndKeysTypedAheadAnswerTheNextQuestions)
{
	const KeysCase cases[] = {
		{ "each key at its question", "", "n", "y",
		    Q1 + NO + Q2 + YES + CLOSING, true, false },
		{ "both typed while busy", "nY", "", "",
		    Q1 + NO + Q2 + YES + CLOSING, true, false },
		{ "a key that asks again, typed while busy", "xNy", "", "",
		    Q1 + Q1 + NO + Q2 + YES + CLOSING, true, false },
		{ "more than one answer at a question", "", "yn", "",
		    Q1 + YES + Q2 + NO + CLOSING, false, true },
		/* At a question, Ctrl-C and Ctrl-Z are keys. */
		{ "break keys at a question", "", "\x03\x1an", "\x1ay",
		    Q1 + Q1 + Q1 + NO + Q2 + Q2 + YES + CLOSING, true, false },
		/* So are Ctrl-S and Ctrl-Q: no pause of the output. */
		{ "flow keys at a question", "", "\x13n", "\x13\x11y",
		    Q1 + Q1 + NO + Q2 + Q2 + Q2 + YES + CLOSING, true, false },
	};
	Drives dr;
	for (const KeysCase &c : cases) {
		SCOPED_TRACE(c.what);
		Job r(FLOODED, dr.env());
		ASSERT_TRUE(r.until(TOODEEP)) << r.out;
		EXPECT_EQ(r.mode(), r.busy());
		r.type(c.ahead);
		ASSERT_TRUE(r.until(Q1)) << r.out;
		if (!c.first.empty()) {
			ASSERT_TRUE(r.settle(true));
			EXPECT_EQ(r.mode(), r.ask());
			r.type(c.first);
		}
		ASSERT_TRUE(r.until(Q2)) << r.out;
		if (!c.second.empty()) {
			ASSERT_TRUE(r.settle(true));
			EXPECT_EQ(r.mode(), r.ask());
			r.type(c.second);
		}
		EXPECT_EQ(r.finish(), 0);
		EXPECT_EQ(r.mode(), r.before);
		EXPECT_TRUE(flooded(r.out, dr, c.rest));
		EXPECT_EQ(dr.d.exists("JUNK.1"), c.one);
		EXPECT_EQ(dr.d.exists("SUB/JUNK.2"), c.two);
		dr.refill();
	}
}

/* ---- ends ---- */

struct EndCase {
	const char *what;
	Args args;
	std::string keys;	/* typed at the first question, if any */
	std::string out;
};

TEST(Terminal, EveryExitGivesTheModeBack)
{
	const EndCase cases[] = {
		{ "a normal end", ASKED, "ny", Q1 + NO + Q2 + YES + CLOSING },
		{ "nothing found", { "D:", "zzz", "/C" }, "", CLOSING },
		/* The program ends these itself, after the layer has taken
		 * the terminal for a /C run. */
		{ "a drive not installed", { "Q:", "junk.*", "/C" }, "",
		    "Drive not installed\n" + USAGE },
		{ "a malformed drive", { "DX", "junk.*", "/c" }, "",
		    "Drive specified incorrect\n" + USAGE },
	};
	Drives dr;
	for (const EndCase &c : cases) {
		SCOPED_TRACE(c.what);
		Job r(c.args, dr.env());
		if (!c.keys.empty()) {
			ASSERT_TRUE(r.until(Q1)) << r.out;
			ASSERT_TRUE(r.settle(true));
			r.type(c.keys);
		}
		EXPECT_EQ(r.finish(), 0);
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.mode(), r.before);
		dr.refill();
	}
}

/* Every catchable signal whose default action ends the process. */
std::vector<int> ending()
{
	std::vector<int> sigs = { SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP,
	    SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
	    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS,
	    SIGRTMIN, SIGRTMIN + 5, SIGRTMAX };
#ifndef __SANITIZE_ADDRESS__
	/* The sanitizers keep these for their own reports. */
	for (int sig : { SIGBUS, SIGFPE, SIGSEGV })
		sigs.push_back(sig);
#endif
	return sigs;
}

TEST(Terminal, ASignalThatEndsTheRunGivesTheModeBackFirst)
{
	Drives dr;
	for (int sig : ending()) {
		SCOPED_TRACE(strsignal(sig));
		{
			SCOPED_TRACE("at a question");
			Job r(ASKED, dr.env());
			ASSERT_TRUE(r.until(Q1)) << r.out;
			ASSERT_TRUE(r.settle(true));
			kill(r.pid, sig);
			EXPECT_EQ(r.finish(), -sig);
			EXPECT_EQ(r.out, Q1);
			EXPECT_EQ(r.mode(), r.before);
		}
		{
			SCOPED_TRACE("while busy");
			Job r(FLOODED, dr.env());
			ASSERT_TRUE(r.until(TOODEEP)) << r.out;
			kill(r.pid, sig);
			EXPECT_EQ(r.finish(), -sig);
			EXPECT_EQ(r.mode(), r.before);
		}
		EXPECT_TRUE(dr.d.exists("JUNK.1"));
		EXPECT_TRUE(dr.d.exists("SUB/JUNK.2"));
	}
}

TEST(Terminal, CtrlBackslashAtAQuestionEndsTheRunWithTheModeGivenBack)
{
	Drives dr;
	Job r(ASKED, dr.env());
	ASSERT_TRUE(r.until(Q1)) << r.out;
	ASSERT_TRUE(r.settle(true));
	r.type("\x1c");
	EXPECT_EQ(r.finish(), -SIGQUIT);
	EXPECT_EQ(r.out, Q1);
	EXPECT_EQ(r.mode(), r.before);
	EXPECT_TRUE(dr.d.exists("JUNK.1"));
	EXPECT_TRUE(dr.d.exists("SUB/JUNK.2"));
}

struct BreakCase {
	const char *key;
	int sig;
};

TEST(Terminal, ABreakKeyWhileBusyEndsTheRunAtOnce)
{
	/* As DOS's break: the walk stops there, without the closing. */
	const BreakCase cases[] = { { "\x03", SIGINT }, { "\x1c", SIGQUIT } };
	Drives dr;
	for (const BreakCase &c : cases) {
		SCOPED_TRACE(strsignal(c.sig));
		Job r(FLOODED, dr.env());
		ASSERT_TRUE(r.until(TOODEEP)) << r.out;
		r.type(c.key);
		EXPECT_EQ(r.finish(), -c.sig);
		EXPECT_EQ(r.mode(), r.before);
		EXPECT_EQ(r.out.find("Are you sure"), std::string::npos);
		EXPECT_TRUE(dr.d.exists("JUNK.1"));
	}
}

TEST(Terminal, AClosedOutputPipeEndsTheRunQuietlyWithTheModeGivenBack)
{
	Drives dr;
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	close(p[0]);
	Redirect to;
	to.out = p[1];
	Job r(FLOODED, dr.env(), FRONT, to);
	close(p[1]);
	EXPECT_EQ(r.finish(), -SIGPIPE);
	EXPECT_EQ(r.out, "");	/* nothing on standard error either */
	EXPECT_EQ(r.mode(), r.before);
}

/* ---- stops ---- */

struct StopCase {
	int sig;
	const char *key;	/* typed instead of sent, or nullptr */
};

TEST(Terminal, AStoppedRunGivesTheModeBackAndTakesItAgainWhenContinued)
{
	const StopCase cases[] = { { SIGTSTP, nullptr }, { SIGTTIN, nullptr },
	    { SIGTTOU, nullptr }, { SIGTSTP, "\x1a" } };
	Drives dr;
	for (const StopCase &c : cases) {
		SCOPED_TRACE(std::string(strsignal(c.sig)) +
		    (c.key ? ", typed" : ", sent"));
		if (c.key == nullptr) {
			SCOPED_TRACE("at a question");
			Job r(ASKED, dr.env());
			ASSERT_TRUE(r.until(Q1)) << r.out;
			ASSERT_TRUE(r.settle(true));
			kill(r.pid, c.sig);
			ASSERT_TRUE(stopped(r.next(), c.sig));
			EXPECT_EQ(r.mode(), r.before);
			kill(r.pid, SIGCONT);
			ASSERT_TRUE(continued(r.next()));
			/* Still the question, still raw. */
			r.yes_then_no();
			EXPECT_EQ(r.out, Q1 + YES + Q2 + NO + CLOSING);
			EXPECT_EQ(r.mode(), r.before);
			dr.refill();
		}
		{
			SCOPED_TRACE("while busy");
			Job r(FLOODED, dr.env());
			ASSERT_TRUE(r.until(TOODEEP)) << r.out;
			if (c.key != nullptr)
				r.type(c.key);
			else
				kill(r.pid, c.sig);
			ASSERT_TRUE(stopped(r.next(), c.sig));
			EXPECT_EQ(r.mode(), r.before);
			kill(r.pid, SIGCONT);
			ASSERT_TRUE(continued(r.next()));
			ASSERT_TRUE(r.settle(false));
			EXPECT_EQ(r.mode(), r.busy());
			r.type("ny");	/* ahead of both questions, unechoed */
			EXPECT_EQ(r.finish(), 0);
			std::string rest = Q1 + NO + Q2 + YES + CLOSING;
			/* A typed stop also drops what the terminal had yet
			 * to show, as it does for any program. */
			if (c.key != nullptr)
				EXPECT_TRUE(r.out.ends_with(TOODEEP + rest))
				    << r.out.substr(r.out.size() - 300);
			else
				EXPECT_TRUE(flooded(r.out, dr, rest));
			EXPECT_EQ(r.mode(), r.before);
			dr.refill();
		}
	}
}

/* ---- runs that leave the terminal alone ---- */

TEST(Terminal, ARunInTheBackgroundLeavesTheTerminalAlone)
{
	Drives dr;
	{
		SCOPED_TRACE("nothing to ask");
		Job r({ "D:", "zzz", "/C" }, dr.env(), BACK);
		/* A mode set from the background would stop it first. */
		int st = r.next();
		EXPECT_TRUE(st != -1 && WIFEXITED(st) && WEXITSTATUS(st) == 0)
		    << st;
		r.drain();
		EXPECT_EQ(r.out, CLOSING);
		EXPECT_EQ(r.mode(), r.before);
	}
	{
		SCOPED_TRACE("busy, then a question");
		Job r(FLOODED, dr.env(), BACK);
		ASSERT_TRUE(r.until(TOODEEP)) << r.out;
		EXPECT_EQ(r.mode(), r.before);
		ASSERT_TRUE(r.until(Q1)) << r.out;
		/* Its read stops it, as any background read would. */
		ASSERT_TRUE(stopped(r.next(), SIGTTIN));
		EXPECT_EQ(r.mode(), r.before);
		kill(r.shellpid, SIGUSR1);	/* fg */
		ASSERT_TRUE(continued(r.next()));
		r.yes_then_no();
		EXPECT_TRUE(flooded(r.out, dr, Q1 + YES + Q2 + NO + CLOSING));
		EXPECT_EQ(r.mode(), r.before);
		dr.refill();
	}
}

struct AloneCase {
	const char *what;
	Args args;
	std::string input;	/* from a pipe instead, when not empty */
	std::string rest;	/* what follows C:'s lines */
};

TEST(Terminal, ARunThatReadsNoKeyFromTheTerminalLeavesItAlone)
{
	const AloneCase cases[] = {
		{ "list", { "C:", "junk.*" }, "", CLOSING },
		{ "delete", { "C:", "D:", "junk.*", "/D" }, "",
		    "D:\\JUNK.1" + YES + "D:\\SUB\\JUNK.2" + YES + CLOSING },
		{ "questions answered from a pipe", FLOODED, "nn",
		    Q1 + NO + Q2 + NO + CLOSING },
	};
	Drives dr;
	for (const AloneCase &c : cases) {
		SCOPED_TRACE(c.what);
		Redirect from;
		int p[2] = { -1, -1 };
		if (!c.input.empty()) {
			ASSERT_EQ(pipe(p), 0);
			ASSERT_EQ(write(p[1], c.input.data(), c.input.size()),
			    (ssize_t)c.input.size());
			close(p[1]);
			from.in = p[0];
		}
		Job r(c.args, dr.env(), FRONT, from);
		if (p[0] >= 0)
			close(p[0]);
		ASSERT_TRUE(r.until(TOODEEP)) << r.out;
		EXPECT_EQ(r.mode(), r.before);	/* busy, in its own mode */
		EXPECT_EQ(r.finish(), 0);
		EXPECT_TRUE(flooded(r.out, dr, c.rest));
		EXPECT_EQ(r.mode(), r.before);
		dr.refill();
	}
	/* Refused before any search: not a run that asks. */
	Job r({ "junk.*", "/C", "/D" }, dr.env());
	EXPECT_EQ(r.finish(), 0);
	EXPECT_EQ(r.out, "Too many options\n" + USAGE);
	EXPECT_EQ(r.mode(), r.before);
}

/* Keys from a terminal that is not the run's own: no job control
 * applies there, so the run takes that terminal as it takes its own. */
TEST(Terminal, KeysFromAnotherTerminalAreReadOneByOneUnechoed)
{
	Drives dr;
	int master, tty;
	ASSERT_EQ(openpty(&master, &tty, nullptr, nullptr, nullptr), 0);
	std::string before = stty(tty);
	Redirect from;
	from.in = tty;
	Job r(ASKED, dr.env(), FRONT, from);
	ASSERT_TRUE(r.until(Q1)) << r.out;
	/* Without Enter: a terminal left in its own mode would hold these
	 * keys back, and the run would hang. */
	ASSERT_EQ(write(master, "xyn", 3), 3);
	EXPECT_EQ(r.finish(), 0);
	EXPECT_EQ(r.out, Q1 + Q1 + YES + Q2 + NO + CLOSING);
	int fl = fcntl(master, F_GETFL);
	fcntl(master, F_SETFL, fl | O_NONBLOCK);
	char echoed[64];
	EXPECT_LE(read(master, echoed, sizeof echoed), 0) << "a key echoed";
	EXPECT_EQ(stty(tty), before);
	close(master);
	close(tty);
}

/* ---- the exit hook ---- */

TEST(Terminal, TheExitHookGivesTheModeBackToo)
{
	/* In a child that leads a session on the terminal, as the program
	 * does; it stops once the terminal is taken, to be looked at. */
	TempTree t;
	int master, tty;
	ASSERT_EQ(openpty(&master, &tty, nullptr, nullptr, nullptr), 0);
	std::string before = stty(tty);
	pid_t pid = fork();
	if (pid == 0) {
		setsid();
		ioctl(tty, TIOCSCTTY, 0);
		dup2(tty, 0);
		if (boot({ { "VORN_DRIVE_C", t.root } }) != 0)
			_exit(3);
		char arg0[] = "vorn", a1[] = "q:", a2[] = "junk.*", a3[] = "/C";
		char *argv[] = { arg0, a1, a2, a3, nullptr };
		int fd = open("/dev/null", O_WRONLY);
		host::set_output(fd);
		host::terminal_start(4, argv);
		raise(SIGSTOP);
		dos::i16 argc = 4;
		char drivers[DRIVELIST];
		/* q: is not installed: CmdProc must not return. */
		_exit(exits([&] { CmdProc(&argc, argv, drivers); }) == 0 ? 0 : 4);
	}
	int st;
	ASSERT_EQ(waitpid(pid, &st, WUNTRACED), pid);
	ASSERT_TRUE(stopped(st, SIGSTOP));
	EXPECT_EQ(stty(tty), without(before, { "icanon", "echo" }));
	kill(pid, SIGCONT);
	ASSERT_EQ(waitpid(pid, &st, 0), pid);
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
	EXPECT_EQ(stty(tty), before);
	close(master);
	close(tty);
}

} // namespace
