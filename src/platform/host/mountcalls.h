/*
 * mountcalls.h -- the numbers of statmount(2) and listmount(2), which
 * this system's headers may be too old to give: for the layer's mount
 * table, the launcher that takes the calls away and the tests that ask
 * for them.
 *
 * The numbers are the same on every architecture that shares the
 * kernel's one table of new calls, compat ones included; x32's calls
 * carry X32_BIT besides.  KNOWN says whether this is one of them.
 */
#ifndef VORN_MOUNTCALLS_H
#define VORN_MOUNTCALLS_H

namespace mountcalls {

#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || \
    defined(__arm__) || defined(__riscv) || defined(__loongarch__)
constexpr bool KNOWN = true;
#else
constexpr bool KNOWN = false;
#endif

#if defined(__x86_64__) && defined(__ILP32__)
constexpr bool X32 = true;	/* this process's calls carry X32_BIT */
#else
constexpr bool X32 = false;
#endif

constexpr long STATMOUNT = 457;
constexpr long LISTMOUNT = 458;
constexpr long X32_BIT = 0x40000000;

} // namespace mountcalls

#endif
