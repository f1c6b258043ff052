// Helpers shared by the tests: temporary folders, whole-file reads and writes,
// and child processes of the test executable itself.
#pragma once

#include <string>
#include <vector>

namespace testutil {

// A fresh empty folder under the system's temporary folder, removed on exit.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// The home and data folders of the whole test process, made at first use (the
// file layer fixes its search folders at its own first use).
const temp_dir& process_home_folder();
const temp_dir& process_data_folder();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// Points the file layer at the build's generated data, with `home` as the
// per-user data folder (searched first).
void use_generated_data(const std::string& home);

// What a child process left behind.
struct child_result {
    int exit_status;  // exit code, or 128 + signal
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs this test executable again with only `test_name` selected (as
// "Suite.Name"), with the environment changed by `env` entries "NAME=value"
// (and "NAME" alone to unset it), and CORVALE_CHILD=1 so the test knows it is the
// child. Waits for it.
child_result run_self(const std::string& test_name, const std::vector<std::string>& env);

// run_self with every allocation above `megabytes` made fatal (under
// AddressSanitizer; without it the limit is not kept): a test of a reader that
// must not allocate for what its file cannot back runs its reads there.
child_result run_self_with_allocation_limit(const std::string& test_name, int megabytes,
                                            const std::vector<std::string>& env = {});

// True inside a child started by run_self.
bool in_child();

// This process's environment changed by entries "NAME=value" (and "NAME"
// alone to unset it), as "NAME=value" strings.
std::vector<std::string> environment_with(const std::vector<std::string>& changes);

// Writes a gzip file that inflates to `copies` times `unit` (1 GiB from a file
// of about 1 MB): every copy is one identical deflate block after a full flush.
// True when the file was written.
bool write_inflating_gzip(const std::string& path, const std::string& unit, int copies);

// Runs a program with arguments (no shell); returns its exit status and output.
child_result run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                         const std::string& stdin_bytes = "");

}  // namespace testutil
