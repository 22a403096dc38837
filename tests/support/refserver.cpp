/*
 * Runs the reference server as a child process and sends it test requests over a plain socket.
 * Starting spawns the child and blocks on a pipe until its first line tells the URL, from which
 * the port is taken. The constructor lets the system choose the port, while a restart asks for the
 * one already known, so the URL stays the same. The data folder belongs to the object and outlives
 * a stop. post() and fault() need a running server.
 */
#include "support/refserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>

// POSIX leaves this declaration to the program; it hands the test's environment on to the child.
extern char** environ;

namespace tramelo::test {

namespace fs = std::filesystem;

RefServer::RefServer(const std::vector<std::string>& extra_args) : extra_args_(extra_args) {
  start("0");
}

void RefServer::stop() {
  // A second stop, such as the destructor's after an explicit one, does nothing. The guard matters
  // because kill with -1 would signal every process the user may reach. Waiting for the child
  // means it has ended before a restart asks for its port.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

void RefServer::restart() {
  stop();
  start(std::to_string(port_));
}

void RefServer::start(const std::string& port) {
  const auto& extra_args = extra_args_;
  const char* bin = std::getenv("TRAMELO_BIN_DIR");
  const auto exe = (fs::path(bin ? bin : ".") / "tramelo-refserver").string();
  std::vector<std::string> args = {exe,      "--data", (dir_ / "data").string(), "--port", port,
                                   "--user", std::string(DEMO_USER) + ":" + DEMO_PASSWORD,
                                   "--test-faults", "--cheap-hashes"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  // Points into the strings of args, which must not change or go away before the spawn; the list
  // ends with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in this order: standard output becomes the pipe, then the child
  // drops the read end it has no use for.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const auto log_path = (dir_ / "server.log").string();
  // O_TRUNC empties the log at each start, so after a restart log() shows the new run alone.
  posix_spawn_file_actions_addopen(&actions, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + exe);
  }
  pid_ = pid;
  // The first line names the address; reading it is the wait for the server.
  std::string line;
  // Reads one byte at a time up to the newline. The write end was closed on this side, so a child
  // that dies early ends the loop instead of blocking it.
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  // Parsing without exceptions turns bad or empty output into a value that is no object, so the
  // error below can quote what the server said.
  const auto j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object() || !j.contains("url")) throw std::runtime_error("refserver said: " + line);
  url_ = j["url"].get<std::string>();
  // The last colon comes before the port; the scheme has one earlier.
  port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
}

RefServer::~RefServer() { stop(); }

std::string RefServer::log() const { return read_text(dir_ / "server.log"); }

int RefServer::post(const std::string& path, const std::string& json_body,
                    const std::string& from) const {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  // Binding before connecting sets the sender's address. The port stays 0, which lets the system
  // pick one.
  if (!from.empty()) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      ::close(fd);
      return 0;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return 0;
  }
  // With HTTP/1.0 and no keep-alive the server closes the connection after its answer, and that
  // ends the read loop below.
  const std::string request = "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" +
                              "Content-Type: application/json\r\nContent-Length: " +
                              std::to_string(json_body.size()) + "\r\n\r\n" + json_body;
  (void)::write(fd, request.data(), request.size());
  std::string answer;
  char buf[512];
  ssize_t n = 0;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  const auto space = answer.find(' ');
  // The code follows the first space: "HTTP/1.1 200 OK" gives 200, as atoi stops at the next
  // space. An empty answer gives 0.
  return space == std::string::npos ? 0 : std::atoi(answer.c_str() + space + 1);
}

void RefServer::fault(const std::string& kind, const std::string& path, int status,
                      const std::string& body, int count) const {
  const nlohmann::json j{{"kind", kind}, {"path", path}, {"status", status}, {"body", body},
                         {"count", count}};
  if (post("/_test/fault", j.dump()) != 200) throw std::runtime_error("fault switch refused");
}

}  // namespace tramelo::test
