/*
 * vorn.h -- the program module's functions and flags, for its tests.
 */
#ifndef VORN_H
#define VORN_H

#include "platform/platform.h"

/* Drive letters A: to Z:, and the drive-letter list that holds them all. */
constexpr dos::i16 NDRIVES = 26;
constexpr dos::i16 DRIVELIST = NDRIVES + 1;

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
