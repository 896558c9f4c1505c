/*
 * Runs outside commands for the tests and gathers what they print. sh does the running for have,
 * symbols and dosbox, and quote keeps their paths and mount commands whole in the line it hands to
 * the shell. dosbox first writes its configuration and batch file into the caller's tree.
 */
#include "shell.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

ShellResult sh(const std::string &cmd)
{
	ShellResult r;
	FILE *p = popen(cmd.c_str(), "r");
	if (p == nullptr)
		return r;
	char buf[65536];
	size_t k;
	while ((k = fread(buf, 1, sizeof buf, p)) > 0)
		r.out.append(buf, k);
	int st = pclose(p);
	// A shell ended by a signal gives -1, as a failed popen does.
	r.status = st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	return r;
}

std::string quote(const std::string &s)
{
	std::string q = "'";
	// Single quotes allow no escape inside, so a quote closes the word, adds \' and reopens it:
	// it's becomes 'it'\''s'.
	for (char c : s)
		q += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return q + "'";
}

std::string slurp(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

bool have(const std::string &tool)
{
	return sh("command -v " + quote(tool) + " >/dev/null 2>&1").status == 0;
}

std::string symbols(const std::string &exe)
{
	ShellResult r = sh("LC_ALL=C readelf -SW " + quote(exe) + " 2>&1");
	if (r.status != 0)
		return "readelf failed: " + r.out;
	/* "  [27] .symtab  SYMTAB  0000000000000000 ..." */
	std::istringstream in(r.out);
	std::string found;
	for (std::string line, name; std::getline(in, line);) {
		// Reading on from the bracket treats "[ 1]" and "[27]" alike.
		size_t close = line.find(']');
		if (line.find('[') == line.npos || close == line.npos)
			continue;
		std::istringstream(line.substr(close + 1)) >> name;
		if (name == ".symtab" || name.rfind(".debug", 0) == 0)
			found += name + "\n";
	}
	return found;
}

std::string dos(const std::string &text)
{
	std::string d;
	for (char c : text)
		d += c == '\n' ? std::string("\r\n") : std::string(1, c);
	return d;
}

ShellResult dosbox(const TempTree &dir, const std::string &batch,
    const std::vector<std::string> &mounts)
{
	std::string cmd = "cd " + quote(dir.root) + " && HOME=" +
	    quote(dir.root) + " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy"
	    " timeout 60 dosbox -conf DOSBOX.CNF -noconsole -c " +
	    quote("mount e " + dir.root);
	for (const std::string &m : mounts)
		cmd += " -c " + quote(m);
	dir.file("DOSBOX.CNF", "[sdl]\noutput=surface\n[cpu]\ncycles=max\n"
	    "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n");
	// batch must end with a line feed, or exit would join its last line.
	dir.file("RUN.BAT", dos(batch + "exit\n"));
	// Output is discarded, so results must come from files the batch writes; a run cut off at 60
	// seconds gives status 124.
	return sh(cmd + " -c e: -c RUN.BAT >/dev/null 2>&1");
}
