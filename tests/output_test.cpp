/*
 * Standard output, the run's one record: written whole and in order, out
 * before each removal and each question, waited for where it does not
 * block, and the run ended out loud where it cannot be written; text
 * written as it is; and the closing message, which ends every run that
 * searched.
 */
#include "host.h"
#include "support.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;

/* ---- whole, in order, and out in time ---- */

TEST(Output, IsOutWholeAndInOrderBeforeEachRemovalAndAtTheEnd)
{
	/* However much comes between, and however the layer buffers it. */
	const size_t sizes[] = { 1, 11, 4095, 70000, 300000, 0 };
	TempTree t;
	for (size_t i = 0; i < std::size(sizes); i++)
		t.file("F" + std::to_string(i));
	ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.root } }), 0);
	int fd = memfd_create("out", 0);
	ASSERT_GE(fd, 0);
	host::set_output(fd);
	std::string said;
	for (size_t i = 0; i < std::size(sizes); i++) {
		SCOPED_TRACE(sizes[i]);
		std::string text(sizes[i], (char)('a' + i));
		for (size_t at = 79; at < text.size(); at += 80)
			text[at] = '\n';
		dos::printf("%s", text.c_str());
		said += text;
		std::string file = "C:\\F" + std::to_string(i);
		EXPECT_EQ(dos::remove(file.c_str()), 0);
		EXPECT_EQ(contents(fd), said);
	}
	/* Every way out writes what is left. */
	EXPECT_EQ(exits([] {
		dos::printf("the end\n");
		dos::exit(0);
	}), 0);
	EXPECT_EQ(contents(fd), said + "the end\n");
	host::set_output(1);
	close(fd);
	EXPECT_EQ(t.snapshot(), "");

	/* A whole run to a file: each of many lines there once, whole. */
	TempTree many, o;
	Lines want;
	for (int i = 0; i < 3000; i++) {
		std::string name = "F" + std::to_string(10000 + i) + ".TXT";
		many.file(name);
		want.push_back("C:\\" + name + " ... deleted");
	}
	std::sort(want.begin(), want.end());
	fd = open(o.path("OUT").c_str(), O_RDWR | O_CREAT, 0644);
	ASSERT_GE(fd, 0);
	RunResult r = run_program({ VORN_EXE, "*.TXT", "/D" },
	    { { "VORN_DRIVE_C", many.root } }, "", fd);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(sorted_lines(contents(fd)), want);
	close(fd);
	EXPECT_EQ(many.snapshot(), "");
}

/* taken -- what fd holds now, read without waiting for more */
std::string taken(int fd)
{
	std::string got;
	char buf[4096];
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
	for (ssize_t k; (k = read(fd, buf, sizeof buf)) > 0; )
		got.append(buf, (size_t)k);
	return got;
}

enum To { PIPE, SOCKET, FILE_ };

struct SeenCase {
	const char *what;
	To to;
};

TEST(Output, TheQuestionIsOutBeforeItsKeyIsRead)
{
	/* Output that is not a device goes out in blocks; a question must
	 * not wait in one, unseen, for the key that answers it. */
	const SeenCase cases[] = {
		{ "a pipe", PIPE }, { "a socket", SOCKET }, { "a file", FILE_ },
	};
	const std::string q = "C:\\JUNK.TXT --- Are you sure? Y/N";
	for (const SeenCase &c : cases) {
		SCOPED_TRACE(c.what);
		TempTree t, o;
		t.file("JUNK.TXT");
		int fds[2] = { -1, -1 }, keys[2];
		if (c.to == PIPE) {
			ASSERT_EQ(pipe(fds), 0);
		} else if (c.to == SOCKET) {
			ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
		} else {
			fds[1] = open(o.path("OUT").c_str(), O_WRONLY | O_CREAT,
			    0644);
			fds[0] = open(o.path("OUT").c_str(), O_RDONLY);
			ASSERT_GE(fds[0], 0);
		}
		ASSERT_EQ(pipe(keys), 0);
		pid_t pid = fork();
		if (pid == 0) {
			dup2(keys[0], 0);
			dup2(fds[1], 1);
			exec_program({ VORN_EXE, "junk.*", "/C" },
			    { { "VORN_DRIVE_C", t.root } }, true);
		}
		close(keys[0]);
		close(fds[1]);
		/* No key yet: the run waits for one, and has asked. */
		ASSERT_TRUE(sleeping(pid));
		std::string out = taken(fds[0]);
		EXPECT_EQ(out, q);
		ASSERT_EQ(write(keys[1], "y", 1), 1);
		close(keys[1]);
		int st;
		ASSERT_EQ(waitpid(pid, &st, 0), pid);
		out += taken(fds[0]);
		close(fds[0]);
		EXPECT_EQ(out, q + " ... deleted\n" + CLOSING);
		EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
		EXPECT_FALSE(t.exists("JUNK.TXT"));
	}
}

/* ---- output that cannot be written, or waits ---- */

struct WriteCase {
	const char *what;
	const char *sh;		/* runs the program, OUTFILE a file outside */
	Args args;
	bool unread;		/* output to a pipe that no one reads */
	const char *reason;
	const char *left;	/* the drive afterwards */
};

TEST(Output, ThatCannotBeWrittenEndsTheRunOutLoudBeforeAnotherRemoval)
{
	const std::string all = "JUNK.TXT = x\nSUB/\nSUB/JUNK.C = x\n"
	    "SUB/KEEP = x\n";
	const std::string second = "SUB/\nSUB/JUNK.C = x\nSUB/KEEP = x\n";
	/*
	 * /D writes a match's line once it is removed, so that one goes;
	 * the next removal first writes out what the output holds, and the
	 * run ends there.  A question is written before its answer acts.
	 */
	const WriteCase cases[] = {
		{ "a full device, a listing", "exec \"$0\" \"$@\" >/dev/full",
		    { "junk.*" }, false, "No space left on device", nullptr },
		{ "a full device, /D", "exec \"$0\" \"$@\" >/dev/full",
		    { "junk.*", "/D" }, false, "No space left on device",
		    "second" },
		{ "a file past its size limit, /D", "trap '' XFSZ; ulimit -f 0; "
		    "exec \"$0\" \"$@\" >\"$OUTFILE\"", { "junk.*", "/D" },
		    false, "File too large", "second" },
		{ "a pipe no one reads, SIGPIPE ignored, /C", "trap '' PIPE; "
		    "exec \"$0\" \"$@\"", { "junk.*", "/C" }, true, "Broken pipe",
		    nullptr },
	};
	for (const WriteCase &c : cases) {
		SCOPED_TRACE(c.what);
		TempTree t, o;
		t.file("JUNK.TXT");
		t.file("SUB/JUNK.C");
		t.file("SUB/KEEP");
		Args argv = { "/bin/sh", "-c", c.sh, VORN_EXE };
		argv.insert(argv.end(), c.args.begin(), c.args.end());
		int p[2] = { -1, -1 };
		if (c.unread) {
			ASSERT_EQ(pipe(p), 0);
			close(p[0]);
		}
		RunResult r = run_program(argv, { { "VORN_DRIVE_C", t.root },
		    { "OUTFILE", o.path("OUT") } }, "yy", p[1]);
		if (p[1] >= 0)
			close(p[1]);
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.err, std::string("vorn: standard output: ") +
		    c.reason + ", run stopped\n");
		EXPECT_EQ(t.snapshot(), c.left ? second : all);
	}
}

TEST(Output, ThatDoesNotBlockWaitsToBeRead)
{
	TempTree t;
	Lines want;
	for (int i = 0; i < 2000; i++) {
		std::string name = "F" + std::to_string(10000 + i) + ".TXT";
		t.file(name);
		want.push_back("C:\\" + name);
	}
	std::sort(want.begin(), want.end());
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	ASSERT_GT(fcntl(p[1], F_SETPIPE_SZ, 4096), 0);
	fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK);
	pid_t pid = fork();
	if (pid == 0) {
		dup2(p[1], 1);
		close(p[0]);
		close(p[1]);
		exec_program({ VORN_EXE, "*.TXT" }, { { "VORN_DRIVE_C", t.root } },
		    true);
	}
	close(p[1]);
	/* Read only once the full pipe has made the run wait. */
	EXPECT_TRUE(sleeping(pid));
	std::string out;
	char buf[65536];
	for (ssize_t k; (k = read(p[0], buf, sizeof buf)) > 0; )
		out.append(buf, (size_t)k);
	close(p[0]);
	int st;
	ASSERT_EQ(waitpid(pid, &st, 0), pid);
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
	EXPECT_EQ(sorted_lines(out), want);
}

/* ---- text ---- */

/* How a case runs. */
enum How {
	WHOLE,		/* a whole run of build/vorn on a file of that name */
	INPROCESS,	/* the layer's printf with that format */
};

struct TextCase {
	How how;
	const char *text;	/* the file's path, or the format */
	const char *arg;	/* the run's pattern, or the format's one %s */
	std::string out;
};

TEST(Output, TextIsWrittenAsItIs)
{
	/* Only %s converts: every other byte, % too, is text, and a path
	 * is never a format. */
	const TextCase cases[] = {
		{ WHOLE, "%S%S/%D.%S", "*.*", "C:\\%S%S\\%D.%S\n" + CLOSING },
		{ WHOLE, "%%/%N", "*", "C:\\%%\\%N\n" + CLOSING },
		{ WHOLE, "%s/%s.%s", "*.*", "C:\\%s\\%s.%s\n" + CLOSING },
		{ INPROCESS, "%s|%d|%%|%", "a%sb", "a%sb|%d|%%|%" },
		{ INPROCESS, "%", "", "%" },
		{ INPROCESS, "[%s]", "%", "[%]" },
	};
	for (const TextCase &c : cases) {
		SCOPED_TRACE(std::string(c.text) + (c.how == WHOLE ?
		    ", a whole run" : ", in-process"));
		TempTree t;
		if (c.how == WHOLE) {
			t.file(c.text);
			RunResult r = run({ c.arg }, { { "VORN_DRIVE_C", t.root } });
			EXPECT_EQ(r.out, c.out);
			continue;
		}
		ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.root } }), 0);
		EXPECT_EQ(output_of([&] { dos::printf(c.text, c.arg); }), c.out);
	}
}

/* ---- the closing message ---- */

TEST(Closing, NothingMatchedStillSignsOff)
{
	TempTree t;
	t.file("A/B.TXT");
	RunResult r = run({ "zzz" }, { { "VORN_DRIVE_C", t.root } });
	EXPECT_EQ(r.out, CLOSING);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
}

TEST(Closing, NotInTheProgramImageInPlainText)
{
	int fd = open(VORN_EXE, O_RDONLY);
	ASSERT_GE(fd, 0);
	std::string image = contents(fd);
	close(fd);
	/* Any 12 bytes of the text would give it away. */
	std::string text = CLOSING.substr(1);
	for (size_t at = 0; at + 12 <= text.size(); at += 6)
		EXPECT_EQ(image.find(text.substr(at, 12)), std::string::npos)
		    << text.substr(at, 12);
}

} // namespace
