// tramelo-refserver --data DIR [--host 127.0.0.1] [--port N] [--user NAME:PASSWORD]...
//                   [--quota BYTES] [--client-version V --client-package FILE]
//                   [--test-faults] [--cheap-hashes]
//
// --test-faults opens /_test/fault (break the next requests of a path) and
// /_test/advance (move the server's clock on); --cheap-hashes makes password
// hashing as cheap as libsodium allows. Both are for tests only.
//
// A reference server of the maker's API. The first line on standard output is
// {"url": "http://HOST:PORT"} (with --port 0 the port is a free one); the log
// goes to standard error. SIGINT or SIGTERM ends it cleanly.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "routes.h"
#include "store.h"

namespace {

constexpr std::size_t WORKERS = 64;

int usage(const char* why) {
  std::fprintf(stderr,
               "tramelo-refserver: %s\n"
               "usage: tramelo-refserver --data DIR [--host 127.0.0.1] [--port N] "
               "[--user NAME:PASSWORD]... [--quota BYTES] [--client-version V "
               "--client-package FILE] [--test-faults] [--cheap-hashes]\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data, host = "127.0.0.1";
  int port = 8000;
  long long quota = -1;
  bool cheap_hashes = false;
  std::vector<std::pair<std::string, std::string>> users;
  refserver::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    try {
      if (arg == "--data") data = value();
      else if (arg == "--host") host = value();
      else if (arg == "--port") port = std::stoi(value());
      else if (arg == "--quota") quota = std::stoll(value());
      else if (arg == "--client-version") options.client_version = value();
      else if (arg == "--client-package") options.client_package = value();
      else if (arg == "--test-faults") options.test_faults = true;
      else if (arg == "--cheap-hashes") cheap_hashes = true;
      else if (arg == "--user") {
        const auto spec = value();
        const auto colon = spec.find(':');
        if (colon == std::string::npos || colon == 0) return usage("--user needs NAME:PASSWORD");
        users.emplace_back(spec.substr(0, colon), spec.substr(colon + 1));
      } else {
        return usage(("unknown argument " + arg).c_str());
      }
    } catch (const std::exception& e) {
      return usage(e.what());
    }
  }
  if (data.empty()) return usage("--data DIR is required");
  if (port < 0 || port > 65535) return usage("--port out of range");

  // Signals are taken by one thread with sigwait, so stopping the server never
  // runs inside a signal handler; every other thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  try {
    refserver::Store store(data);
    if (quota >= 0) store.quota = quota;
    store.cheap_hashes = cheap_hashes;
    for (const auto& [name, password] : users) store.put_user(name, password);

    httplib::Server server;
    // A client that sends or reads slowly holds one worker at most until a
    // time limit ends its wait, and there are enough workers that a handful
    // of such clients cannot keep everyone else waiting.
    server.new_task_queue = [] { return new httplib::ThreadPool(WORKERS); };
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_keep_alive_timeout(2);
    // Clients keep their connection for a whole run of small requests.
    server.set_keep_alive_max_count(1000);
    // Headers and body go out in separate writes: without this, a kept-alive
    // connection waits for the client's delayed acknowledgement each time.
    server.set_tcp_nodelay(true);
    refserver::Faults faults;
    const int bound = port == 0 ? server.bind_to_any_port(host)
                                : (server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
      std::fprintf(stderr, "tramelo-refserver: cannot listen on %s:%d\n", host.c_str(), port);
      return 1;
    }
    const bool v6 = host.find(':') != std::string::npos;
    options.base_url = "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(bound);
    refserver::install_routes(server, store, faults, options);

    std::thread stopper([&] {
      int sig = 0;
      sigwait(&stop_signals, &sig);
      server.stop();
    });
    std::cout << nlohmann::json{{"url", options.base_url}}.dump() << std::endl;
    std::fprintf(stderr, "[refserver] listening on %s, data in %s\n", options.base_url.c_str(),
                 data.c_str());
    server.listen_after_bind();
    // listen ended without a signal (an error): wake the stopper so it can end.
    if (stopper.joinable()) {
      pthread_kill(stopper.native_handle(), SIGTERM);
      stopper.join();
    }
    std::fprintf(stderr, "[refserver] stopped\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tramelo-refserver: %s\n", e.what());
    return 1;
  }
  return 0;
}
