// The fixed collision shapes of the bike and rider parts, which the race
// server expects unchanged: their digest against the one built into the
// program (net_check_fixed_files and net_fixed_files_ok in net/net.h).
#pragma once

// The fixed files, in the order they are hashed.
constexpr int net_fixed_file_count = 7;
extern const char* const net_fixed_files[net_fixed_file_count];
// The digest the shipped files give: the build makes it from the generated
// shapes, 40 lowercase hexadecimal digits.
extern const char* const net_fixed_files_expected;
// RIPEMD-160 of the fixed files' bytes one after another (a file that cannot
// be opened adds nothing), as 40 lowercase hexadecimal digits and a zero.
void net_fixed_files_digest(char hex[41]);
