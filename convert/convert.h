#pragma once
// CNF-to-INI conversion: turns the older TARN.CNF, NETAPI.CNF and CLSINFO.CNF files into one
// settings file tarncl.ini (sections GENERAL, SERVER, and "SERVER <name>" for every server that
// NETAPI.CNF lists). Used by iniforge and by the settings applet's import.

// The arguments are a program's: argv[1] is the CNF directory, argv[2] the INI directory, each
// optional (none means the bare file names, found as the CNF reader finds them, and tarncl.ini in
// the current directory). A directory that is only slashes counts as none.
// Returns 0 when done or when none of the three files was found (then nothing is written), and 5
// when tarncl.ini cannot be created (reported on the standard error stream).
int ConvertCnfToIni(int argc, const char* const* argv);
