#pragma once
// Dynamic libraries in the Windows shape. A library named the Windows way ("LAME_ENC.DLL")
// is the shared object of the same name in the program folder, lower-cased and with
// ".so" for ".dll" ("lame_enc.so"); it is always opened by absolute path.

#include <string>

#include "platform/win/types.h"

// Name without a folder: that shared object of the program folder (a name without an
// extension gets ".so"). A relative name with folders: resolved against the program
// folder as ResolveProgramPath does, the file name mapped the same way. An absolute
// path: that file as given. Symbols are bound at once and kept local to the library.
// nullptr on failure, with the reason in LastLibraryError.
HMODULE LoadLibrary(const std::string& Name);
// The address of an exported symbol, or nullptr (reason in LastLibraryError).
void* GetProcAddress(HMODULE Module, const char* ProcName);
// Drops one reference; FALSE_ for a null or refused handle.
BOOL FreeLibrary(HMODULE Module);
// The reason the calling thread's last LoadLibrary or GetProcAddress failed.
std::string LastLibraryError();

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;
// There are no error boxes to switch off here; the mode is only kept and handed back.
UINT SetErrorMode(UINT Mode);
