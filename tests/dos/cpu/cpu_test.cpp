/*
 * cpu_test.cpp -- VORN.COM's processor check.  The code from 100h up to
 * vorn_386 must run on an 8086, so it is read back from the image; and
 * the refusal that an 8086 or 286 gets is seen in DOSBox through a build
 * whose check always refuses.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../support.h"
#include "../../ship/shell.h"

namespace {

const char *const TOOLS = "VORN_REQUIRE_TOOLS";
const char *const DOSBOX = "VORN_REQUIRE_DOSBOX";
const std::string BUILD = VORN_BUILD_DIR;
const std::string COM = BUILD + "/VORN.COM";
const std::string ELF = BUILD + "/dos/vorn.elf";
const std::string REFUSE = BUILD + "/dos/REFUSE.COM";

struct Insn {
	unsigned addr;
	std::vector<unsigned> bytes;
	std::string text;	/* objdump's mnemonic and operands */
};

/* symbol -- a symbol's address in the ELF file, or 0 */
unsigned symbol(const std::string &elf, const std::string &name)
{
	std::istringstream in(sh("nm " + quote(elf)).out);
	std::string addr, type, sym;
	while (in >> addr >> type >> sym)
		if (sym == name)
			return (unsigned)std::stoul(addr, nullptr, 16);
	return 0;
}

/* disassemble -- the instructions of com from 100h up to stop, as an 8086
 * decodes them, one line each with all its bytes */
std::vector<Insn> disassemble(const std::string &com, unsigned stop)
{
	std::vector<Insn> v;
	std::istringstream in(sh("objdump -D -b binary -m i8086"
	    " --adjust-vma=0x100 --insn-width=15 --start-address=0x100"
	    " --stop-address=" + std::to_string(stop) + " " + quote(com)).out);
	std::string line;
	while (std::getline(in, line)) {
		/* "     100:\t9c   \tpushf": address, bytes, text */
		size_t colon = line.find(":\t");
		if (colon == line.npos)
			continue;
		size_t tab = line.find('\t', colon + 2);
		Insn i;
		i.addr = (unsigned)std::stoul(line.substr(0, colon), nullptr, 16);
		std::istringstream hex(line.substr(colon + 2,
		    tab == line.npos ? line.npos : tab - colon - 2));
		std::string b;
		while (hex >> b)
			i.bytes.push_back((unsigned)std::stoul(b, nullptr, 16));
		if (tab != line.npos)
			i.text = line.substr(tab + 1);
		v.push_back(i);
	}
	return v;
}

/* opcode -- the first byte past the prefixes that an 8086 has, or -1 */
int opcode(const Insn &i)
{
	static const std::set<unsigned> prefixes = { 0x26, 0x2e, 0x36, 0x3e,
		0xf0, 0xf2, 0xf3 };
	for (unsigned b : i.bytes)
		if (!prefixes.count(b))
			return (int)b;
	return -1;
}

/* later -- whether an opcode byte means something else on an 8086: 0F
 * (POP CS there), 60-6F (jumps there, 186 and 386 instructions and prefixes
 * here), C0, C1, C8 and C9 (186 shifts, ENTER and LEAVE) */
bool later(int op)
{
	return op == 0x0f || (op >= 0x60 && op <= 0x6f) || op == 0xc0 ||
	    op == 0xc1 || op == 0xc8 || op == 0xc9;
}

TEST(ProcessorCheck, Is8086CodeUpToTheFirst386Instruction)
{
	NEED_TOOL("nm", TOOLS);
	NEED_TOOL("objdump", TOOLS);
	unsigned start = symbol(ELF, "_start"), stop = symbol(ELF, "vorn_386");
	ASSERT_EQ(start, 0x100u) << "the check must be where DOS enters";
	ASSERT_GT(stop, start) << "no vorn_386 in " << ELF;

	std::vector<Insn> code = disassemble(COM, stop);
	ASSERT_FALSE(code.empty());
	EXPECT_EQ(code.front().addr, 0x100u);
	bool popf = false;
	for (const Insn &i : code) {
		int op = opcode(i);
		if (op < 0)
			continue;	/* a prefix on a line of its own */
		EXPECT_FALSE(later(op)) << std::hex << "at " << i.addr << ": "
		    << i.text;
		popf = popf || op == 0x9d;
	}
	EXPECT_TRUE(popf) << "no popf: the FLAGS test is missing";
}

TEST(ProcessorCheck, OpcodeTableCatchesEveryLaterInstruction)
{
	/* The test above is only as good as this table: one case each way. */
	const struct {
		std::vector<unsigned> bytes;
		bool later;
	} cases[] = {
		{ { 0x9c }, false },			/* pushf */
		{ { 0x9d }, false },			/* popf */
		{ { 0xf3, 0xaa }, false },		/* rep stosb */
		{ { 0x2e, 0x8b, 0x07 }, false },	/* mov %cs:(%bx),%ax */
		{ { 0x66, 0x9c }, true },		/* pushfl */
		{ { 0x67, 0x8b, 0x03 }, true },		/* mov (%ebx),%ax */
		{ { 0x0f, 0x84, 0, 0 }, true },		/* je near */
		{ { 0x6a, 0x01 }, true },		/* push $1 */
		{ { 0xc1, 0xe0, 0x04 }, true },		/* shl $4,%ax */
		{ { 0xc8, 0, 0, 0 }, true },		/* enter */
		{ { 0xf3, 0x0f, 0xb8, 0xc0 }, true },	/* popcnt */
	};
	for (const auto &c : cases) {
		Insn i{ 0x100, c.bytes, "" };
		EXPECT_EQ(later(opcode(i)), c.later) << std::hex << c.bytes[0];
	}
}

TEST(ProcessorCheck, RefusalIsOneLineAndStatusOne)
{
	NEED_TOOL("dosbox", DOSBOX);
	TempTree t;
	t.file("REFUSE.COM", slurp(REFUSE));
	ASSERT_FALSE(slurp(t.path("REFUSE.COM")).empty()) << "no " << REFUSE;
	/*
	 * ERRORLEVEL n holds for a status of n or more, so each level that
	 * holds adds its line.  The search it must not start would list E:.
	 */
	dosbox(t, "REFUSE.COM e: *.* > OUT.TXT\n"
	    "if errorlevel 1 echo one>> LEVEL.TXT\n"
	    "if errorlevel 2 echo two>> LEVEL.TXT\n"
	    "echo end> END.TXT\n");
	ASSERT_TRUE(t.exists("END.TXT")) << "DOSBox did not run the batch";
	EXPECT_EQ(slurp(t.path("OUT.TXT")), "vorn needs a 386 or later\r\n");
	EXPECT_EQ(slurp(t.path("LEVEL.TXT")), "one\r\n");
}

} // namespace
