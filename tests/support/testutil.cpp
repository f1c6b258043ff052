// Test helpers: temporary folders, files and child processes.
#include "support/testutil.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// Gives tests throwaway folders, whole-file reads and writes, and child processes whose output and
// exit status are captured. The child helpers stack: the allocation-limited run adds a variable
// and calls run_self, which marks the child and calls run_program, which merges all changes into a
// copy of this environment. The parent's own variables change only in use_generated_data, so
// children started after it inherit those folders.
extern char** environ;

namespace testutil {

const temp_dir& process_home_folder()
{
    // Made on the first call and removed at normal process exit, so all callers in one process
    // share the folder.
    static temp_dir d;
    return d;
}

const temp_dir& process_data_folder()
{
    static temp_dir d;
    return d;
}

// mkdtemp overwrites the X's in place, hence the writable, terminated copy. When it fails, path
// becomes /tmp, the value the destructor checks for so that it never deletes that folder.
temp_dir::temp_dir()
{
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/corvale-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    char* made = mkdtemp(buf.data());
    path = made ? made : "/tmp";
}

temp_dir::~temp_dir()
{
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // destructor.
    if (path != "/tmp") std::filesystem::remove_all(path, ec);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

bool file_exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void use_generated_data(const std::string& home)
{
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("KV_HOME", CORVALE_BINARY_DIR "/data", 1);
}

static std::string drain(int fd)
{
    std::string s;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
    return s;
}

// Applies the changes in order to a copy of the environment: "A=1" replaces every A entry, a bare
// "A" only removes it, and a later change to the same name wins.
std::vector<std::string> environment_with(const std::vector<std::string>& changes)
{
    std::vector<std::string> vars;
    for (char** e = environ; *e; e++) vars.push_back(*e);
    for (const std::string& change : changes) {
        std::string name = change.substr(0, change.find('='));
        for (size_t i = 0; i < vars.size();) {
            // Comparing with the "=" included keeps a change to PATH from also removing PATHS=x.
            // After an erase, i stays put because the next entry has moved into its place.
            if (vars[i].compare(0, name.size() + 1, name + "=") == 0) vars.erase(vars.begin() + (long)i);
            else i++;
        }
        if (change.find('=') != std::string::npos) vars.push_back(change);
    }
    return vars;
}

// Uses temporary files rather than pipes for the three streams, so a child can write any amount
// while the parent sits in waitpid without either blocking. If the spawn fails, the status stays
// -1.
child_result run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& stdin_bytes)
{
    std::vector<std::string> vars = environment_with(env);
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(&v[0]);
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args) argp.push_back(&a[0]);
    argp.push_back(nullptr);

    char out_tmpl[] = "/tmp/corvale-out-XXXXXX";
    char err_tmpl[] = "/tmp/corvale-err-XXXXXX";
    char in_tmpl[] = "/tmp/corvale-in-XXXXXX";
    int out_fd = mkstemp(out_tmpl), err_fd = mkstemp(err_tmpl), in_fd = mkstemp(in_tmpl);
    if (write(in_fd, stdin_bytes.data(), stdin_bytes.size()) < 0) {
    }
    // The child's descriptor shares this file offset, so without the rewind it would start at the
    // end and read nothing.
    lseek(in_fd, 0, SEEK_SET);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    pid_t pid;
    child_result result{-1, "", ""};
    if (posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal gives 128 plus its number, as shells do: SIGABRT, 6, gives
        // 134.
        result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // The child's writes moved the shared offsets to the end, so rewind before draining.
    lseek(out_fd, 0, SEEK_SET);
    lseek(err_fd, 0, SEEK_SET);
    result.out = drain(out_fd);
    result.err = drain(err_fd);
    close(out_fd);
    close(err_fd);
    close(in_fd);
    unlink(out_tmpl);
    unlink(err_tmpl);
    unlink(in_tmpl);
    return result;
}

child_result run_self(const std::string& test_name, const std::vector<std::string>& env)
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink adds no terminator; the size passed to it leaves one byte free for this.
    self[n > 0 ? n : 0] = '\0';
    std::vector<std::string> all_env = env;
    // Added after the caller's entries, so it overrides a CORVALE_CHILD among them.
    all_env.push_back("CORVALE_CHILD=1");
    return run_program({self, "--gtest_filter=" + test_name}, all_env);
}

child_result run_self_with_allocation_limit(const std::string& test_name, int megabytes,
                                            const std::vector<std::string>& env)
{
    std::vector<std::string> all_env = env;
    // Replaces any inherited ASAN_OPTIONS as a whole. With allocator_may_return_null=0,
    // AddressSanitizer ends the child on an allocation over the limit instead of returning null.
    all_env.push_back("ASAN_OPTIONS=max_allocation_size_mb=" + std::to_string(megabytes) +
                      ":allocator_may_return_null=0:detect_leaks=0");
    return run_self(test_name, all_env);
}

// Compresses the unit only twice and repeats the second result, so memory use doesn't grow with
// copies. The first block is written regardless, so copies must be at least 1.
bool write_inflating_gzip(const std::string& path, const std::string& unit, int copies)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    // Negative window bits select raw deflate without a wrapper; the gzip header and trailer are
    // written by hand below.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    std::string out(unit.size() + unit.size() / 100 + 1024, '\0');
    auto deflate_some = [&](const std::string& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = (uInt)in.size();
        z.next_out = reinterpret_cast<Bytef*>(&out[0]);
        z.avail_out = (uInt)out.size();
        if (deflate(&z, flush) == Z_STREAM_ERROR || z.avail_in != 0 || z.avail_out == 0) abort();  // never for these sizes
        return out.substr(0, out.size() - z.avail_out);
    };
    // After a full flush nothing refers back, so the same input deflates the same.
    const std::string first = deflate_some(unit, Z_FULL_FLUSH);
    const std::string block = deflate_some(unit, Z_FULL_FLUSH);
    const std::string end = deflate_some("", Z_FINISH);
    deflateEnd(&z);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(unit.data()), (uInt)unit.size());
    const uLong unit_crc = crc;
    // Extends the checksum by one unit arithmetically, without passing over the repeated bytes
    // again.
    for (int i = 1; i < copies; i++) crc = crc32_combine(crc, unit_crc, (z_off_t)unit.size());
    // The gzip trailer holds the length modulo 2^32: a 1 MiB unit times 4096 copies is stored as
    // 0.
    const uint32_t length = (uint32_t)((uint64_t)unit.size() * (uint64_t)copies);
    std::ofstream f(path, std::ios::binary);
    // The explicit length is needed because the header contains zero bytes.
    f.write("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
    f << first;
    for (int i = 1; i < copies; i++) f << block;
    f << end;
    for (uint32_t v : {(uint32_t)crc, length})
        for (int k = 0; k < 4; k++) f.put((char)(v >> (8 * k)));
    return (bool)f.flush();
}

bool in_child()
{
    const char* c = getenv("CORVALE_CHILD");
    return c && strcmp(c, "1") == 0;
}

}  // namespace testutil
