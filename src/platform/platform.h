/*
 * platform.h -- the DOS and console services the program module calls.
 *
 * Two layers implement this interface: dos.cpp over INT 21h and INT 11h
 * for VORN.COM, and the files in host/, which simulate a DOS machine on
 * host folders.  The program module includes nothing else, so this header
 * may not include any standard header either.
 */
#ifndef VORN_PLATFORM_H
#define VORN_PLATFORM_H

namespace dos {

using i16 = short;
using u16 = unsigned short;

/* Drive letters A: to Z:. */
constexpr i16 NDRIVES = 26;

/*
 * Longest sub-directory path that a walk enters, drive letter and colon
 * included, without the terminator; and the sizes, terminator included,
 * of a search specification and of a file's full path, which hold such a
 * path with a backslash and "*.*", or with a backslash and an 8.3 name.
 * DOS's own MD makes folder paths of up to 66 characters (D: and 64 more);
 * the host's paths go as far as its 255-byte folder paths.
 */
#ifdef VORN_DOS
constexpr i16 MAXDIR = 66;
constexpr i16 SPECSIZE = 80;
constexpr i16 PATHSIZE = 128;
#else
constexpr i16 MAXDIR = 255;
constexpr i16 SPECSIZE = MAXDIR + 17;
constexpr i16 PATHSIZE = MAXDIR + 65;
#endif

constexpr unsigned char FA_RDONLY = 0x01;
constexpr unsigned char FA_HIDDEN = 0x02;
constexpr unsigned char FA_SYSTEM = 0x04;
constexpr unsigned char FA_LABEL = 0x08;
constexpr unsigned char FA_DIREC = 0x10;
constexpr unsigned char FA_ARCH = 0x20;

/* DOS find data area: DOS writes it in this exact layout, so no padding. */
struct __attribute__((packed)) ffblk {
	char ff_reserved[21];	/* search state, the layer's own */
	unsigned char ff_attrib;
	u16 ff_ftime;
	u16 ff_fdate;
	unsigned int ff_fsize;
	char ff_name[13];	/* 8.3 name, zero-terminated */
};
static_assert(sizeof(unsigned int) == 4, "ff_fsize is 32 bits");
static_assert(sizeof(ffblk) == 43, "the DOS find data area is 43 bytes");

/* Each returns what DOS itself would; see the layers for the details. */
int getdisk();
int setdisk(int drive);
int biosequip();
int findfirst(const char *path, ffblk *ff, int attrib);
int findnext(ffblk *ff);
int remove(const char *path);	/* the entry that the last search gave */

/* getch's answer once the input has ended, where no key can come; any
 * other answer is a key, 0 to 255. */
constexpr int NOKEY = -1;
int getch();
int printf(const char *format, ...);
[[noreturn]] void exit(int status);

unsigned strlen(const char *s);
char *strcpy(char *dst, const char *src);
char *strcat(char *dst, const char *src);
int tolower(int c);

} // namespace dos

#endif
