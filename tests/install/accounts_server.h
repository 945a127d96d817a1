/*
 * Runs an HTTPS test server as a child process for the lifetime of one AccountsServer. The
 * constructor makes the certificates in the given folder with shell commands and starts the script
 * with the key pair and a record file. It then reads the port from the child's first line of
 * standard output. Tests build addresses with base_url, trust the test authority through ca_file,
 * and read back what the server logged with requests(). The destructor stops and reaps the child.
 * closed_port gives a loopback port for tests that need a connection to fail.
 */
#pragma once
// A local HTTPS accounts service for the install report's tests: a certificate authority and a
// server certificate for 127.0.0.1 made with openssl for the test, and accounts_server.py serving
// with them. The status it answers is the first segment of the request's path ("/s204/...").

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/json.h"

// Declared so that posix_spawnp can hand the test's own environment to the child.
extern char** environ;

namespace quillmore::testing {

class AccountsServer {
 public:
  // If anything fails, the constructor either records a test failure or returns quietly. origin_
  // then stays empty and pid_ stays -1 unless the spawn succeeded.
  explicit AccountsServer(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    const std::string dir = folder_.string();
    const std::string make = "cd '" + dir + "' && " +
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
        "-days 2 -subj '/CN=Quillmore Test CA' && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
        "-subj '/CN=127.0.0.1' && "
        "printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > server.ext && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile server.ext";
    // Output is discarded and only the shell's exit status is checked.
    if (std::system((make + " >/dev/null 2>&1").c_str()) != 0) {
      ADD_FAILURE() << "openssl could not make the test certificates";
      return;
    }
    // The write end becomes the child's standard output, and the child closes its copy of the read
    // end.
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = std::string(QUILLMORE_SOURCE_DIR) + "/tests/support/accounts_server.py";
    std::vector<std::string> args = {"python3", script, "--cert", dir + "/server.pem", "--key", dir + "/server.key",
                                     "--record", record_file().string()};
    std::vector<char*> argv;
    // argv points into the strings in args, so args must outlive the spawn call.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string port;
    char c;
    while (spawned == 0 && ::read(out[0], &c, 1) == 1 && c != '\n') port += c;
    ::close(out[0]);
    if (spawned != 0 || port.empty()) {
      ADD_FAILURE() << "the accounts server did not start";
      return;
    }
    origin_ = "https://127.0.0.1:" + port;
  }

  // SIGTERM is followed by waitpid, so the child is reaped before the object goes away.
  ~AccountsServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // A copy would signal and wait on the same child a second time.
  AccountsServer(const AccountsServer&) = delete;
  AccountsServer& operator=(const AccountsServer&) = delete;

  // The base address whose requests are answered with `status`.
  std::string base_url(int status) const { return origin_ + "/s" + std::to_string(status); }
  std::filesystem::path ca_file() const { return folder_ / "ca.pem"; }

  // Every request received so far, oldest first.
  std::vector<json::Json> requests() const {
    // Rereads the file on every call, one JSON object per line. Lines that json::parse rejects are
    // skipped.
    std::vector<json::Json> seen;
    std::ifstream in(record_file());
    for (std::string line; std::getline(in, line);) {
      if (auto request = json::parse(line)) seen.push_back(*request);
    }
    return seen;
  }

 private:
  // This path is passed to the script as --record, and requests() reads it back.
  std::filesystem::path record_file() const { return folder_ / "requests.jsonl"; }

  std::filesystem::path folder_;
  std::string origin_;
  pid_t pid_ = -1;
};

// A loopback port with nothing listening on it.
inline int closed_port() {
  // address is zero-initialized, so its port is 0 and the kernel picks a free loopback port.
  // getsockname reads that port back, and closing the socket leaves nothing listening on it.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // The port comes back in network byte order, and ntohs converts it for the caller.
  return ntohs(address.sin_port);
}

}  // namespace quillmore::testing
