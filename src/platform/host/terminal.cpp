/*
 * terminal.cpp -- the keyboard of a /C run whose input is a terminal,
 * kept the way DOS's keyboard buffer keeps it.
 *
 * From the start of the run to its end no key echoes, and a key typed
 * while the walk is busy waits, unechoed, for the next question.
 * Between questions the terminal still makes Ctrl-C a break and Ctrl-S
 * a pause; at a question every key, Ctrl-C, Ctrl-Z and Ctrl-S too, is
 * read raw, as DOS reads it, but Ctrl-\ still quits: a long /C run needs
 * a way out that DOS's keys do not take.  Whenever the run ends or
 * stops, by its own exit or by a signal, the terminal gets its own mode
 * back; a stopped run that is continued takes its mode again.  Only a
 * run in the terminal's foreground, or on a terminal that is not its
 * controlling one, ever sets the mode, so a run in the background leaves
 * the shell's terminal alone.
 */
#include "layer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace {

enum { BUSY, ASK };

/* Shared with the handlers, which run only while no mode is changing. */
volatile sig_atomic_t wanted;	/* a /C run on a terminal, not yet ended */
volatile sig_atomic_t mode;	/* BUSY or ASK: what the run calls for */
volatile sig_atomic_t taken;	/* own holds the mode to give back */
struct termios own, busy, ask;

sigset_t handled;		/* the signals given a handler here */
struct sigaction onleave, onresume, bydefault;

/* Catchable signals whose default action ends the process, then those
 * whose default action stops it; the real-time ones end it as well. */
const int LEAVE[] = { SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT,
    SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
    SIGSYS, SIGTSTP, SIGTTIN, SIGTTOU };

/* confirming -- whether the command line is one that asks (/C) */
bool confirming(int argc, char **argv)
{
	/* The program takes an option only as the last argument, after at
	 * least one other; another option anywhere is refused. */
	if (argc < 3)
		return false;
	const char *o = argv[argc - 1];
	if (o[0] != '/' || (o[1] != 'c' && o[1] != 'C') || o[2] != '\0')
		return false;
	for (int i = 1; i < argc - 1; i++)
		if (argv[i][0] == '/')
			return false;
	return true;
}

/* foreground -- whether this process may set the terminal's mode */
bool foreground()
{
	pid_t fg = tcgetpgrp(0);

	/* A terminal that is not ours to control has no foreground for
	 * us to stay out of: its keys are ours as they come. */
	if (fg == -1)
		return errno == ENOTTY;
	return fg == getpgrp();
}

/* apply -- set the mode the run calls for, keeping the terminal's own */
void apply()
{
	if (!wanted || !foreground())
		return;
	if (!taken) {
		/* Read afresh each time: the mode may have been changed
		 * while the run was stopped. */
		if (tcgetattr(0, &own) != 0)
			return;
		busy = own;
		busy.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
		busy.c_cc[VMIN] = 1;
		busy.c_cc[VTIME] = 0;
		ask = busy;
		ask.c_cc[VINTR] = _POSIX_VDISABLE;
		ask.c_cc[VSUSP] = _POSIX_VDISABLE;
		/* Ctrl-S would stop the terminal's output until Ctrl-Q. */
		ask.c_iflag &= ~(tcflag_t)IXON;
		taken = 1;
	}
	/* TCSANOW: a key already typed stays for the next question. */
	tcsetattr(0, TCSANOW, mode == ASK ? &ask : &busy);
}

/* giveback -- restore the terminal's own mode */
void giveback()
{
	/* From the background the mode is the foreground's: keep own for
	 * when the run is in front again. */
	if (taken && foreground() && tcsetattr(0, TCSANOW, &own) == 0)
		taken = 0;
}

/* change -- switch the run to mode m, out of the handlers' way */
void change(int m)
{
	sigset_t old;

	if (!wanted)
		return;
	sigprocmask(SIG_BLOCK, &handled, &old);
	mode = m;
	apply();
	sigprocmask(SIG_SETMASK, &old, nullptr);
}

/* leave -- give the mode back, then let the signal act as by default */
void leave(int sig)
{
	int e = errno;
	sigset_t one;

	giveback();
	/* No flush here: what the output held is lost, as without us. */
	sigaction(sig, &bydefault, nullptr);
	raise(sig);
	sigemptyset(&one);
	sigaddset(&one, sig);
	sigprocmask(SIG_UNBLOCK, &one, nullptr);
	/* Only a stop comes back here, once continued, or a stop that the
	 * kernel dropped because no shell could continue the run. */
	sigaction(sig, &onleave, nullptr);
	apply();
	errno = e;
}

/* resume -- a run continued after any stop takes its mode again */
void resume(int)
{
	int e = errno;

	apply();
	errno = e;
}

/* adopt -- count sig among ours unless something else already has it */
void adopt(int sig)
{
	struct sigaction old;

	/* An ignored signal stays ignored (nohup, a background job), and a
	 * handler already there (a sanitizer's) keeps its signal. */
	if (sigaction(sig, nullptr, &old) == 0 &&
	    !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL)
		sigaddset(&handled, sig);
}

} // namespace

namespace host {

void terminal_start(int argc, char **argv)
{
	struct termios t;

	if (!confirming(argc, argv) || tcgetattr(0, &t) != 0)
		return;
	sigemptyset(&handled);
	for (int sig : LEAVE)
		adopt(sig);
	for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
		adopt(sig);
	adopt(SIGCONT);

	/* Each handler holds off all the others, so none sees another's
	 * half-made change; SA_RESTART keeps EINTR from the program. */
	onleave.sa_handler = leave;
	onleave.sa_mask = handled;
	onleave.sa_flags = SA_RESTART;
	onresume = onleave;
	onresume.sa_handler = resume;
	bydefault.sa_handler = SIG_DFL;
	sigemptyset(&bydefault.sa_mask);
	for (int sig = 1; sig < NSIG; sig++)
		if (sigismember(&handled, sig) == 1)
			sigaction(sig, sig == SIGCONT ? &onresume : &onleave,
			    nullptr);

	wanted = 1;
	std::atexit(terminal_end);
	change(BUSY);
}

void terminal_ask()
{
	change(ASK);
}

void terminal_busy()
{
	change(BUSY);
}

void terminal_end()
{
	sigset_t old;

	if (!wanted)
		return;
	sigprocmask(SIG_BLOCK, &handled, &old);
	giveback();
	wanted = 0;
	sigprocmask(SIG_SETMASK, &old, nullptr);
}

} // namespace host
