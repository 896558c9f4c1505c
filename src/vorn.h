/*
 * vorn.h -- the program module's functions and flags, for its tests.
 */
#ifndef VORN_H
#define VORN_H

#include "platform/platform.h"

/* The drive-letter list: every drive letter and the terminator. */
constexpr dos::i16 DRIVELIST = dos::NDRIVES + 1;

extern dos::i16 COMFIRM;
extern dos::i16 DELETE;

void CmdProc(dos::i16 *argc, char **argv, char *drivers);
void printmsg();
int FindDrives(char *drivers);
int FnMatch(const char *pat, const char *name);
void DoADir(const char *patternp, const char *patternn, const char *include);
void FindFile(const char *drives, const char *pattern);
void printCodeMsg();

#endif
