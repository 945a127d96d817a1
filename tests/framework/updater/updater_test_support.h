#pragma once
// Fixtures of the updater tests: keys and signatures made by the real minisign program, tar
// archives written by Python (including entries a safe unpacker refuses), a snapshot of a folder
// to prove it unchanged, an installed copy of the program, and a local HTTPS release service with
// a CA made for the run.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "json/json.h"
#include "support/plugins_test_support.h"

namespace quillmore::framework::updater_testing {

namespace fs = std::filesystem;
using plugins::testing::read_text;
using plugins::testing::TempDir;
using plugins::testing::write_text;

// The release service and the archive maker are shared with the dashboard's update tests.
inline const fs::path kTestSupportFolder = fs::path(QUILLMORE_SOURCE_DIR) / "tests" / "support";

// Single-quoted for /bin/sh, whatever it contains.
inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1 </dev/null").c_str()), 0) << command;
}

// A minisign key pair without a password.
struct SigningKey {
  fs::path public_key;
  fs::path secret_key;

  static SigningKey make(const fs::path& folder, const std::string& name) {
    SigningKey key{folder / (name + ".pub"), folder / (name + ".key")};
    run("minisign -G -W -p " + quoted(key.public_key) + " -s " + quoted(key.secret_key));
    return key;
  }
  // The configuration's form: Base64 of the public key file.
  std::string config_pubkey() const {
    std::FILE* pipe = ::popen(("base64 -w0 " + quoted(public_key)).c_str(), "r");
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (pipe) ::pclose(pipe);
    return out;
  }
  // Signs `file` with this trusted comment ("" keeps minisign's own); the signature file's text.
  std::string sign(const fs::path& file, const std::string& trusted_comment, bool legacy = false) const {
    const fs::path signature = file.string() + ".minisig";
    fs::remove(signature);
    std::string command = "minisign -S -s " + quoted(secret_key) + " -m " + quoted(file) + " -x " + quoted(signature);
    if (!trusted_comment.empty()) command += " -t " + quoted(trusted_comment);
    if (legacy) command += " -l";
    run(command);
    return read_text(signature);
  }
};

// A tar.gz of entries as make_tar.py takes them.
inline void make_tar(const fs::path& out, const json::Json& entries) {
  run("python3 " + quoted(kTestSupportFolder / "make_tar.py") + " " + quoted(out) + " " + quoted(entries.dump()));
}

// Every path under `folder` with its kind, mode and content (or link target).
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    struct stat info {};
    ::lstat(it->path().c_str(), &info);
    std::string value = std::to_string(info.st_mode) + ":";
    if (it->is_symlink()) value += fs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) value += read_text(it->path());
    out[fs::relative(it->path(), folder).string()] = value;
  }
  return out;
}

// An installed copy of the program in a temporary prefix, as packaging/install leaves it, with its
// snapshot taken before the test.
class InstalledAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(app_ / "quillmore-webext");
    write_text(app_ / "quillmore", "old program");
    fs::permissions(app_ / "quillmore", fs::perms(0755));
    write_text(app_ / "bundle-info.json", "{}");
    write_text(app_ / "quillmore-webext/ext.so", "old extension");
    before_ = snapshot(app_);
  }
  // Nothing but the application folder is left beside it.
  void expect_nothing_beside() {
    EXPECT_EQ(plugins::testing::names_in(app_.parent_path()), std::vector<std::string>{"quillmore"});
  }
  // The folder is as it was, and nothing is left beside it.
  void expect_untouched() {
    EXPECT_EQ(snapshot(app_), before_);
    expect_nothing_beside();
  }

  TempDir dir_;
  fs::path app_ = dir_ / "prefix/lib/quillmore";
  std::map<std::string, std::string> before_;
};

// The release service of release_server.py on 127.0.0.1, serving `folder`.
class ReleaseServer {
 public:
  explicit ReleaseServer(const fs::path& folder, const fs::path& certificates) : folder_(folder) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      const std::string script = (kTestSupportFolder / "release_server.py").string();
      ::execlp("python3", "python3", script.c_str(), folder.c_str(), certificates.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // The server prints its port once it listens; a failed start closes the pipe instead.
    std::FILE* lines = ::fdopen(out[0], "r");
    char line[64] = {};
    if (!std::fgets(line, sizeof line, lines) || std::sscanf(line, "port %d", &port_) != 1) port_ = 0;
    std::fclose(lines);
    ca_file_ = certificates / "ca.pem";
  }
  ~ReleaseServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  bool listening() const { return port_ > 0; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  const fs::path& ca_file() const { return ca_file_; }
  // "path\tAccept" per request so far.
  std::string requests() const { return read_text(folder_ / "requests.log"); }

 private:
  fs::path folder_;
  fs::path ca_file_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace quillmore::framework::updater_testing
