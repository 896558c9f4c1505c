/*
 * Builds temporary file trees, runs programs in child processes and gathers what they write, and
 * sets up private mounts and disk images for tests. A run goes from run() to run_program(), which
 * forks; the child ends in exec_program() while the parent's drain() fills a RunResult. ask() does
 * the same over a pseudo-terminal, so that it can act while a question is pending. Disk builds on
 * the rest: a TempTree holds its image, root_mounts() isolates it and run_program() calls its
 * tools. The outcome of the mount set-up is kept for the whole process, so whether own_mounts() or
 * root_mounts() comes first matters.
 */
#include "support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sched.h>
#include <linux/close_range.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

const std::string USAGE = "\nUsage: vorn [drives:] FilePattern [/option]\n"
    "example: vorn a: c: junk.* /C\n";
const std::string CLOSING = "\nvorn 1.0 -- finds files by a wildcard pattern "
    "on every drive, from the root down, and lists them or removes them.\n";

TempTree::TempTree()
{
	/* The user's own scratch folder, on the filesystem they have. */
	const char *tmpdir = getenv("TMPDIR");
	// An empty TMPDIR counts as unset; otherwise the folder would be made directly under /.
	std::string tmpl = std::string(tmpdir != nullptr && *tmpdir != '\0' ?
	    tmpdir : "/tmp") + "/vorn-test-XXXXXX";
	// mkdtemp writes the final name over the X's in tmpl, so tmpl is the real path only after this
	// call.
	if (mkdtemp(tmpl.data()) == nullptr)
		throw std::runtime_error("mkdtemp " + tmpl + ": " +
		    strerror(errno));
	root = tmpl;
}

static int rmentry(const char *p, const struct stat *, int, struct FTW *)
{
	chmod(p, 0700);	/* so an unreadable folder goes too */
	::remove(p);
	// Zero keeps nftw going, so one entry that cannot be removed does not stop the rest.
	return 0;
}

static int openup(const char *p, const struct stat *st, int type,
    struct FTW *)
{
	// Taking an entry out of a folder needs write and search permission on that folder. The bits
	// are added to those it has: 0555 becomes 0755.
	if (type == FTW_D || type == FTW_DNR)
		chmod(p, (st->st_mode & 07777) | 0700);
	return 0;
}

TempTree::~TempTree()
{
	// Two passes: the first opens folders from the top down, the second removes contents before
	// their folder, as a folder must be empty to go. FTW_PHYS keeps both from walking through
	// symbolic links to places outside the tree.
	nftw(root.c_str(), openup, 16, FTW_PHYS);
	nftw(root.c_str(), rmentry, 16, FTW_DEPTH | FTW_PHYS);
}

/*
 * Every test starts in an empty folder of its own, not in the build's:
 * a run that took C: for the current folder, as one whose settings were
 * lost would, then meets nothing of the checkout's to remove.
 */
class ScratchFolder : public ::testing::Environment {
	TempTree *here = nullptr;

	void SetUp() override
	{
		// gtest calls this once before the first test of a run, so tests run in one process share
		// the folder.
		here = new TempTree;
		if (chdir(here->root.c_str()) != 0)
			throw std::runtime_error("chdir " + here->root + ": " +
			    strerror(errno));
	}
	void TearDown() override
	{
		// Step out first, so that the process is not left in a folder that no longer exists. If
		// that fails the folder stays.
		if (chdir("/") == 0)
			delete here;
	}
};

// Initialising this variable registers the environment before main runs. gtest owns the object
// from then on, so it must not be deleted here.
static ::testing::Environment *const scratch =
    ::testing::AddGlobalTestEnvironment(new ScratchFolder);

std::string TempTree::path(const std::string &rel) const
{
	return rel.empty() ? root : root + "/" + rel;
}

// Makes each prefix of rel in turn: for "a/b/c" that is a, then a/b, then a/b/c. mkdir's result is
// ignored, so folders already there do no harm.
void TempTree::dir(const std::string &rel) const
{
	std::string p = root;
	size_t at = 0;
	while (at != std::string::npos) {
		size_t next = rel.find('/', at);
		p = root + "/" + rel.substr(0, next);
		mkdir(p.c_str(), 0755);
		at = next == std::string::npos ? next : next + 1;
	}
}

void TempTree::file(const std::string &rel, const std::string &data,
    unsigned mode) const
{
	size_t slash = rel.rfind('/');
	if (slash != std::string::npos)
		dir(rel.substr(0, slash));
	std::string p = path(rel);
	int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd < 0 || write(fd, data.data(), data.size()) !=
	    (ssize_t)data.size())
		throw std::runtime_error("cannot write " + p);
	close(fd);
	// Set last: the file is filled while still writable, and chmod, unlike open, is not cut down
	// by the umask.
	chmod(p.c_str(), mode);
}

bool TempTree::socket(const std::string &rel) const
{
	struct sockaddr_un sa = {};
	std::string p = path(rel);
	int s = ::socket(AF_UNIX, SOCK_STREAM, 0);

	// sun_path must also hold the closing NUL, so a path exactly as long as the array is already
	// too long.
	if (s < 0 || p.size() >= sizeof sa.sun_path)
		return false;
	sa.sun_family = AF_UNIX;
	memcpy(sa.sun_path, p.c_str(), p.size() + 1);
	bool ok = bind(s, (struct sockaddr *)&sa, sizeof sa) == 0;
	// Closing the socket does not remove its name, which stays in the tree as an entry of type
	// socket.
	close(s);
	return ok;
}

bool TempTree::exists(const std::string &rel) const
{
	struct stat st;
	// lstat looks at the entry itself, so a symbolic link whose target is missing still exists.
	return lstat(path(rel).c_str(), &st) == 0;
}

static void snap(const std::string &base, const std::string &rel,
    std::string &out)
{
	std::string p = rel.empty() ? base : base + "/" + rel;
	DIR *d = opendir(p.c_str());
	// A folder that cannot be opened adds nothing beyond the line its caller has written for it.
	if (d == nullptr)
		return;
	std::vector<std::string> names;
	while (struct dirent *e = readdir(d))
		if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
			names.push_back(e->d_name);
	closedir(d);
	// readdir's order is the filesystem's; sorting lets two snapshots of equal trees compare equal
	// as text.
	std::sort(names.begin(), names.end());
	for (auto &n : names) {
		std::string r = rel.empty() ? n : rel + "/" + n;
		std::string full = base + "/" + r;
		struct stat st;
		lstat(full.c_str(), &st);
		// A folder a holding a file b with the text x gives "a/" and then "a/b = x". Symbolic
		// links are not followed and show as special.
		out += r;
		if (S_ISDIR(st.st_mode)) {
			out += "/\n";
			snap(base, r, out);
		} else if (S_ISREG(st.st_mode)) {
			std::string data;
			int fd = open(full.c_str(), O_RDONLY);
			char buf[4096];
			ssize_t k;
			while (fd >= 0 && (k = read(fd, buf, sizeof buf)) > 0)
				data.append(buf, (size_t)k);
			if (fd >= 0)
				close(fd);
			out += " = " + data + "\n";
		} else {
			out += " (special)\n";
		}
	}
}

std::string TempTree::snapshot() const
{
	std::string out;
	snap(root, "", out);
	return out;
}

/* drain -- read both pipes to their end while feeding the input */
static void drain(int out, int err, int in, const std::string &input,
    RunResult &r)
{
	size_t sent = 0;
	// With nothing to send, close at once so that the program reads end of file instead of
	// waiting.
	if (input.empty()) {
		close(in);
		in = -1;
	}
	// Both outputs are polled together, as a program blocked on one full pipe would never close
	// the other. The loop ends when both have ended, even if input is left unsent.
	while (out >= 0 || err >= 0) {
		struct pollfd p[3];
		int n = 0;
		if (out >= 0)
			p[n++] = { out, POLLIN, 0 };
		if (err >= 0)
			p[n++] = { err, POLLIN, 0 };
		if (in >= 0)
			p[n++] = { in, POLLOUT, 0 };
		// An interrupted poll leaves the revents at the 0 set above, so the pass below does
		// nothing and poll is called again.
		if (poll(p, (nfds_t)n, -1) < 0 && errno != EINTR)
			break;
		for (int i = 0; i < n; i++) {
			if (p[i].revents == 0)
				continue;
			if (p[i].fd == in) {
				ssize_t w = write(in, input.data() + sent,
				    input.size() - sent);
				if (w > 0)
					sent += (size_t)w;
				// A failed write means that the program takes no more input. That is no error
				// here: its output is still read to the end.
				if (w <= 0 || sent == input.size()) {
					close(in);
					in = -1;
				}
				continue;
			}
			char buf[65536];
			ssize_t k = read(p[i].fd, buf, sizeof buf);
			if (k > 0) {
				(p[i].fd == out ? r.out : r.err).append(buf,
				    (size_t)k);
				continue;
			}
			// Reached at end of file or on a read error. The -1 set next keeps the descriptor out
			// of the next poll.
			close(p[i].fd);
			if (p[i].fd == out)
				out = -1;
			else
				err = -1;
		}
	}
	if (in >= 0)
		close(in);
}

RunResult run(const std::vector<std::string> &args,
    const std::map<std::string, std::string> &env, const std::string &input)
{
	std::vector<std::string> argv = { VORN_EXE };
	argv.insert(argv.end(), args.begin(), args.end());
	return run_program(argv, env, input);
}

void exec_program(const std::vector<std::string> &args,
    const std::map<std::string, std::string> &env, bool inherit)
{
	std::vector<std::string> envs;
	// Without inherit the loop ends at once, leaving only the entries of env.
	for (char **e = environ; inherit && *e; e++)
		if (strncmp(*e, "VORN_", 5) != 0)
			envs.push_back(*e);
	for (auto &[k, v] : env)
		envs.push_back(k + "=" + v);
	std::vector<char *> argv, envp;
	for (auto &a : args)
		argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);
	// Pointers are taken only once envs is complete, since a growing vector may move its strings
	// and leave earlier pointers dangling.
	for (auto &e : envs)
		envp.push_back(e.data());
	envp.push_back(nullptr);
	/* The program gets the three standard handles and no others. */
	close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
	// execve searches no PATH, so args[0] must be a path. It returns only on failure.
	execve(argv[0], argv.data(), envp.data());
	// _exit skips the exit handlers and buffered output that a forked child has copied from the
	// test.
	_exit(127);
}

RunResult run_program(const std::vector<std::string> &args,
    const std::map<std::string, std::string> &env, const std::string &input,
    int out)
{
	int po[2], pe[2], pi[2];
	if (pipe(po) || pipe(pe) || pipe(pi))
		throw std::runtime_error("pipe");
	// Makes drain's write to an ended program fail with an error instead of killing the test. An
	// ignored signal stays ignored across fork and execve, so the program starts that way too.
	signal(SIGPIPE, SIG_IGN);
	pid_t pid = fork();
	if (pid == 0) {
		dup2(pi[0], 0);
		dup2(out >= 0 ? out : po[1], 1);
		dup2(pe[1], 2);
		// The child must not keep pi[1]: while it held a write end of its own input, it would
		// never read end of file.
		for (int fd : { po[0], po[1], pe[0], pe[1], pi[0], pi[1] })
			close(fd);
		exec_program(args, env, true);
	}
	// The parent's copies of the write ends must go too, or drain would wait for ever for the
	// pipes to end.
	close(po[1]);
	close(pe[1]);
	close(pi[0]);
	if (out >= 0) {
		close(po[0]);
		// Tells drain that there is no such pipe; r.out then stays empty.
		po[0] = -1;
	}
	RunResult r;
	// Drain before waiting: a program blocked on a full pipe cannot exit.
	drain(po[0], pe[0], pi[1], input, r);
	int st;
	waitpid(pid, &st, 0);
	// Exit status 3 gives 3; death by SIGKILL, signal 9, gives -9.
	r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
	return r;
}

// Reads the state letter from /proc about once a millisecond, with no time limit, until it shows a
// sleep or an end.
bool sleeping(pid_t pid)
{
	std::string stat = "/proc/" + std::to_string(pid) + "/stat";

	for (;;) {
		char buf[512];
		int fd = open(stat.c_str(), O_RDONLY | O_CLOEXEC);
		ssize_t n = fd >= 0 ? read(fd, buf, sizeof buf - 1) : -1;
		if (fd >= 0)
			close(fd);
		if (n <= 0)
			return false;
		buf[n] = '\0';
		/* The state follows the name, which may hold anything. */
		const char *end = strrchr(buf, ')');
		// In "42 (vorn) S 1" end points at the bracket, so end[2] is the S. Searching from the
		// right passes over brackets within the name.
		if (end == nullptr || end[1] == '\0' || end[2] == '\0')
			return false;
		if (end[2] == 'S')
			return true;
		// An ended process keeps its /proc entry until its parent waits for it, so a zombie has to
		// be recognised by its state.
		if (end[2] == 'Z' || end[2] == 'X')
			return false;
		usleep(1000);
	}
}

// Standard output and error share the terminal, so both land in r.out and r.err stays empty. If
// the terminal or pipe cannot be made, the status stays -1.
RunResult ask(const std::vector<std::string> &args,
    const std::map<std::string, std::string> &env,
    const std::function<void()> &change, const std::string &keys,
    bool nonblocking)
{
	RunResult r;
	int master, slave, in[2];
	struct termios raw;

	if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 ||
	    pipe(in) != 0)
		return r;
	// The flag belongs to the open pipe end, not the descriptor, so the child's standard input has
	// it too.
	if (nonblocking)
		fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK);
	signal(SIGPIPE, SIG_IGN);	/* keys for a run that has ended */
	tcgetattr(slave, &raw);
	cfmakeraw(&raw);	/* line feeds stay line feeds */
	tcsetattr(slave, TCSANOW, &raw);
	pid_t pid = fork();
	if (pid == 0) {
		dup2(in[0], 0);
		dup2(slave, 1);
		dup2(slave, 2);
		close(in[0]);
		close(in[1]);
		close(slave);
		close(master);
		std::vector<std::string> argv = { VORN_EXE };
		argv.insert(argv.end(), args.begin(), args.end());
		exec_program(argv, env, false);
	}
	// With the parent's slave closed, the program holds the last one, and its end shows as a
	// failed read on the master.
	close(slave);
	close(in[0]);
	bool asked = false;
	for (;;) {
		struct pollfd p = { master, POLLIN, 0 };
		// The ten seconds count from the last output, not from the start of the run.
		if (poll(&p, 1, 10000) <= 0) {
			kill(pid, SIGKILL);	/* hung: the test fails */
			break;
		}
		char buf[4096];
		ssize_t n = read(master, buf, sizeof buf);
		if (n <= 0)
			break;	/* EIO: the program has ended */
		r.out.append(buf, (size_t)n);
		// Searches all output so far, as the question may arrive split over several reads. The
		// flag limits the change and the keys to the first question.
		if (!asked && r.out.find("Are you sure? Y/N") != std::string::npos) {
			asked = true;
			/* The question shows before its file is held: change
			 * it once the run waits for the key. */
			sleeping(pid);
			change();
			if (write(in[1], keys.data(), keys.size()) < 0)
				break;
			// After the last key the program reads end of file.
			close(in[1]);
		}
	}
	if (!asked)
		close(in[1]);
	close(master);
	int st;
	waitpid(pid, &st, 0);
	r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
	return r;
}

Argv::Argv(const std::vector<std::string> &args) : all({ "vorn" })
{
	all.insert(all.end(), args.begin(), args.end());
	// Only now may pointers be taken: the insert above can move the strings.
	for (std::string &a : all)
		ptrs.push_back(a.data());
	ptrs.push_back(nullptr);
}

Keys::Keys(const std::string &keys) : saved(dup(0))
{
	int p[2];

	if (pipe(p) != 0)
		throw std::runtime_error("pipe");
	/* The answers fit a pipe's buffer. */
	if (write(p[1], keys.data(), keys.size()) != (ssize_t)keys.size())
		throw std::runtime_error("write");
	// With no writer left, reading past the last key gives end of file instead of blocking.
	close(p[1]);
	dup2(p[0], 0);
	close(p[0]);
}

Keys::~Keys()
{
	dup2(saved, 0);
	close(saved);
}

int openfds()
{
	int n = 0;
	DIR *d = opendir("/proc/self/fd");

	if (d == nullptr)
		return -1;
	// Skips "." and "..". With descriptors 0, 1 and 2 open, the listing itself adds a fourth, and
	// the result is 3.
	while (struct dirent *e = readdir(d))
		n += e->d_name[0] != '.';
	closedir(d);
	return n - 1;	/* less the listing's own */
}

std::string contents(int fd)
{
	std::string s;
	char buf[65536];
	ssize_t k;

	// pread leaves the file's own offset alone, so a later read or write through fd carries on
	// where it was. It needs a seekable file.
	for (off_t at = 0; (k = pread(fd, buf, sizeof buf, at)) > 0; at += k)
		s.append(buf, (size_t)k);
	return s;
}

size_t count(const std::string &s, const std::string &what)
{
	size_t n = 0;
	// Matches do not overlap: "aa" occurs once in "aaa". The string sought must not be empty, as
	// the position would then never advance.
	for (size_t at = 0; (at = s.find(what, at)) != std::string::npos;
	    at += what.size())
		n++;
	return n;
}

std::vector<std::string> search_lines(const std::string &out)
{
	std::vector<std::string> lines;
	if (out.size() < CLOSING.size() ||
	    out.compare(out.size() - CLOSING.size(), CLOSING.size(),
	    CLOSING) != 0) {
		// Output without the closing message becomes a single marked line, so a comparison fails
		// and shows all of it.
		lines.push_back("(no closing message) " + out);
		return lines;
	}
	std::string body = out.substr(0, out.size() - CLOSING.size());
	// CLOSING starts with a line feed of its own, so the body "A\nB\n" gives just A and B, with no
	// blank line after them.
	for (size_t at = 0, nl; (nl = body.find('\n', at)) != body.npos;
	    at = nl + 1)
		lines.push_back(body.substr(at, nl - at));
	return lines;
}

std::vector<std::string> sorted_lines(const std::string &out)
{
	std::vector<std::string> lines = search_lines(out);
	std::sort(lines.begin(), lines.end());
	return lines;
}

/* mapself -- map this process's own IDs into the user namespace it has
 * just made, so that its files stay its own */
static std::string mapself(uid_t uid, gid_t gid)
{
	// The order counts: an unprivileged process may write gid_map only after setgroups is denied.
	// Each map line gives the ID inside, the ID outside and a count, so user 1000 gets "1000 1000
	// 1".
	const std::pair<const char *, std::string> maps[] = {
		{ "/proc/self/setgroups", "deny" },
		{ "/proc/self/uid_map", std::to_string(uid) + " " +
		    std::to_string(uid) + " 1" },
		{ "/proc/self/gid_map", std::to_string(gid) + " " +
		    std::to_string(gid) + " 1" },
	};
	for (const auto &[file, line] : maps) {
		int fd = open(file, O_WRONLY | O_CLOEXEC);
		bool ok = fd >= 0 && write(fd, line.data(), line.size()) ==
		    (ssize_t)line.size();
		// Saved first, as close may overwrite errno.
		int e = errno;
		if (fd >= 0)
			close(fd);
		if (!ok)
			return std::string(file) + ": " + strerror(e);
	}
	return "";
}

/* The mounts this process has of its own: "-" before it asks, "" once
 * it has them, else why not; and whether a user namespace's. */
static std::string mountswhy = "-";
static bool userns;

/* privatemounts -- for root, a mount namespace of its own, as `unshare
 * -m --propagation private` makes one; "" when made, else why not */
static std::string privatemounts()
{
	if (unshare(CLONE_NEWNS) != 0)
		return std::string("no mount namespace: ") + strerror(errno);
	// A new namespace's mounts may still share events with those they were copied from; making all
	// of them private keeps the test's mounts from spreading back.
	if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
		return std::string("/ is no mount to make private: ") +
		    strerror(errno);
	return "";
}

std::string own_mounts()
{
	/* Once is enough: the namespace lasts as long as the process. */
	if (mountswhy != "-")
		return mountswhy;
	// Read the IDs before unshare: in a new user namespace they show as the overflow ID until they
	// are mapped.
	uid_t uid = geteuid();
	gid_t gid = getegid();
	/* A new user namespace's mounts are slaves of those they copy. */
	if (unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
		userns = true;
		// A failure is kept as well, so later calls return the same reason without trying again.
		return mountswhy = mapself(uid, gid);
	}
	std::string why = std::string("the kernel refuses a user namespace: ") +
	    strerror(errno);
	// Without a user namespace, only root can go on to make a mount namespace.
	if (uid != 0)
		return mountswhy = why;
	std::string more = privatemounts();
	return mountswhy = more.empty() ? "" : why + "; and " + more;
}

std::string root_mounts()
{
	if (geteuid() != 0)
		return "only root may mount a block device or FUSE by mount(2)";
	// Once own_mounts() has made a user namespace there is no way back, so a process that needs
	// root's mounts must call this function first.
	if (userns)
		return "this process's mounts are already a user namespace's";
	if (mountswhy == "-")
		mountswhy = privatemounts();
	return mountswhy;
}

bool required(const char *var)
{
	// Just the value "1" counts; "0", "yes" or an empty value is the same as unset.
	const char *v = getenv(var);
	return v != nullptr && strcmp(v, "1") == 0;
}

Nobody::Nobody()
{
	if (run_program({ "/bin/cp", VORN_EXE, exe }).status != 0)
		ADD_FAILURE() << "cannot copy " << VORN_EXE;
	// Others need search permission on the folder to reach the copy in it.
	chmod(bin.root.c_str(), 0755);	/* mkdtemp made it 0700 */
}

void Nobody::give(const std::string &root)
{
	std::string id = std::to_string(ID) + ":" + std::to_string(ID);
	// When not root, the tree is left with its owner, as the runs are then made by the current
	// user too.
	if (geteuid() == 0 && run_program({ "/bin/chown", "-R", id, root })
	    .status != 0)
		ADD_FAILURE() << "cannot give " << root << " to nobody";
}

bool Nobody::become()
{
	// Groups go first and the user ID last, as giving up root takes away the right to change the
	// others. Setting the real, effective and saved IDs leaves no way back.
	return geteuid() != 0 || (setgroups(0, nullptr) == 0 &&
	    setresgid(ID, ID, ID) == 0 && setresuid(ID, ID, ID) == 0);
}

RunResult Nobody::run(const std::vector<std::string> &args,
    const std::string &drive) const
{
	std::vector<std::string> argv;
	// setpriv changes the user in the child alone, so the test itself stays root.
	if (geteuid() == 0)
		argv = { "/usr/bin/setpriv", "--reuid=" + std::to_string(ID),
		    "--regid=" + std::to_string(ID), "--clear-groups" };
	argv.push_back(exe);
	argv.insert(argv.end(), args.begin(), args.end());
	return run_program(argv, { { "VORN_DRIVE_C", drive } });
}

Tmpdir::Tmpdir(const std::string &dir)
{
	// The value is copied before setenv replaces it. An unset variable leaves old without a value,
	// which the destructor tells apart from an empty one.
	if (const char *v = getenv("TMPDIR"); v != nullptr)
		old = v;
	setenv("TMPDIR", dir.c_str(), 1);
}

Tmpdir::~Tmpdir()
{
	if (old)
		setenv("TMPDIR", old->c_str(), 1);
	else
		unsetenv("TMPDIR");
}

Disk::Disk(Fs fs)
{
	struct Tool {
		const char *path, *package;
	};
	const Tool mkfs = fs == Fs::FUSE_FAT ?
	    Tool{ "/usr/sbin/mkfs.fat", "dosfstools" } :
	    Tool{ "/usr/sbin/mkfs.ext4", "e2fsprogs" };
	const Tool mounter = fs == Fs::FUSE_FAT ?
	    Tool{ "/usr/bin/fusefat", "fusefat" } :
	    Tool{ "/usr/bin/mount", "mount" };
	if (geteuid() != 0) {
		why = "as root only: a normal user may mount no image";
		return;
	}
	for (const Tool &t : { mkfs, mounter })
		if (access(t.path, X_OK) != 0) {
			why = std::string("no ") + t.path + " (Debian's " +
			    t.package + ")";
			// Only a missing tool is marked as a fault, which NEED_DISK turns into a failure where
			// tools are required; the other reasons lead to a skip.
			fault = true;
			return;
		}
	/* Where root cannot have them, the tests of mounts fail. */
	if (std::string w = root_mounts(); !w.empty()) {
		why = "no mounts of root's own: " + w;
		return;
	}
	std::string image = place.path("disk.img");
	at = place.path("at");
	mkdir(at.c_str(), 0755);
	chmod(place.root.c_str(), 0755);	/* for nobody's runs */
	int fd = open(image.c_str(), O_WRONLY | O_CREAT, 0600);
	// 16 << 20 is 16777216 bytes, 16 MiB. ftruncate sets the size without writing the data.
	bool sized = fd >= 0 && ftruncate(fd, 16 << 20) == 0;
	if (fd >= 0)
		close(fd);
	if (!sized) {
		why = "cannot make " + image;
		return;
	}
	std::vector<std::string> make = { mkfs.path, image };
	// "^filetype" switches the feature off, so folder entries record no type and a reader has to
	// stat each one.
	if (fs != Fs::FUSE_FAT)
		make = { mkfs.path, "-q", "-F", "-O", fs == Fs::EXT4 ?
		    "filetype" : "^filetype", image };
	if (RunResult r = run_program(make); r.status != 0) {
		why = mkfs.path + (": " + r.err);
		return;
	}
	// Kept in the member so that cold() can repeat the very same command.
	mount = { mounter.path, "-t", "ext4", "-o", "loop", image, at };
	/* One thread: the daemon then answers in the order in which it
	 * takes the requests. */
	if (fs == Fs::FUSE_FAT)
		mount = { mounter.path, "-s", "-o", "rw+", image, at };
	/* No loop device or no /dev/fuse is the machine's, not a missing
	 * tool. */
	if (RunResult r = run_program(mount); r.status != 0) {
		why = "cannot mount the image: " + r.err;
		return;
	}
}

bool Disk::cold()
{
	// A plain unmount fails while something on the disk is in use; cold() then returns false and
	// the disk stays mounted.
	return why.empty() && umount2(at.c_str(), 0) == 0 &&
	    run_program(mount).status == 0;
}

// The unmount comes before the members are destroyed, so place then removes the bare folder and
// the image, not the files on the disk.
Disk::~Disk()
{
	/* Lazily: the machine a test booted may hold it still. */
	if (why.empty())
		umount2(at.c_str(), MNT_DETACH);
}
