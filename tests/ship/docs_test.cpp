/*
 * docs_test.cpp -- the lines of VORN.COM's own DOS layer, read from the
 * image, where its users read of them: the manual page, the guide and
 * the README.  The runs that give them are on the DOS beds
 * (tests/dos/tables/: memory.sh and toolittle.sh, full.sh).
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "shell.h"

namespace {

const std::string COM = std::string(VORN_BUILD_DIR) + "/VORN.COM";
const std::string SOURCE = VORN_SOURCE_DIR;

TEST(DosLines, AreTheLinesTheManualGuideAndReadmeGive)
{
	/*
	 * The lines of the DOS layer's own, read from the image: the memory
	 * refusal (21h/09h prints up to the $), whose figure follows the
	 * link, and the write fault's line on standard error.
	 */
	const char *const lines[] = {
		"(vorn needs [0-9]+ KB of memory)\r\n[$]",
		"(vorn: standard output: [a-z ,]+)\r\n",
	};
	std::string com = slurp(COM);
	for (const char *re : lines) {
		std::smatch m;
		ASSERT_TRUE(std::regex_search(com, m, std::regex(re)))
		    << "no " << re << " in " << COM;
		std::string line = m[1];
		for (const char *doc : { "/man/vorn.1", "/dist/VORN.TXT.in",
		    "/README.md" })
			EXPECT_NE(slurp(SOURCE + doc).find(line), std::string::npos)
			    << doc << " does not give \"" << line << "\"";
	}
}

} // namespace
