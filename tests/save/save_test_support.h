#pragma once
// What the save tests share: a temporary folder that cleans up after itself, a
// look at a folder's files, and a loopback HTTP server that can also answer in
// ways a plain reply cannot: bodies cut short, endless bodies, slow bodies.

#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <httplib.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace raziriz::testing {

// A fresh folder under the system's temporary folder, removed with everything
// in it by the destructor.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "raziriz-save-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The names of everything in `folder` (hidden temporary files included).
inline std::set<std::string> NamesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Picture bytes of each format: the magic number, then `size` bytes in all.
inline std::string Picture(std::string_view magic, std::size_t size = 1000, char fill = 'p') {
  std::string bytes(magic);
  bytes.resize(std::max(size, magic.size()), fill);
  return bytes;
}
inline const std::string kJpegMagic("\xFF\xD8\xFF\xE0", 4);
inline const std::string kPngMagic("\x89PNG\r\n\x1A\n", 8);

// An HTTP server on 127.0.0.1 on a free port; stopped and joined by its
// destructor. Handlers run on the server's threads.
class PictureServer {
 public:
  using Handler = httplib::Server::Handler;

  // `threads` connections are served at once; more wait for a free thread.
  explicit PictureServer(std::size_t threads = 8) {
    // httplib owns and deletes the queue this returns.
    server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_timeout(1);
    int listening = -1;
    server_.set_socket_options([&listening](int socket) {
      httplib::default_socket_options(socket);
      listening = socket;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server could not bind");
    // httplib queues only 5 connections not yet accepted; the 6th to 8th of a
    // client opening 8 at once would have their connects dropped and retried a
    // second later. Listening again sets a longer queue.
    ::listen(listening, 64);
    // Recorded before the request is handled: a logger runs only after the
    // answer went out, when the client may already have finished and looked.
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      std::lock_guard lock(mutex_);
      targets_.push_back(request.target);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PictureServer() {
    server_.stop();
    thread_.join();
  }
  PictureServer(const PictureServer&) = delete;
  PictureServer& operator=(const PictureServer&) = delete;

  // `path` is a regular expression over the request path.
  void Handle(const std::string& path, Handler handler) { server_.Get(path, std::move(handler)); }

  void Serve(const std::string& path, std::string body, int status = 200) {
    Handle(path, [body = std::move(body), status](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content(body, "image/jpeg");
    });
  }

  // Announces `declared` bytes, sends `sent` of them, then drops the connection.
  void ServeCut(const std::string& path, std::size_t declared, std::size_t sent) {
    Handle(path, [declared, sent](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(declared, "image/jpeg",
                                    [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset >= sent) return false;
                                      const std::string bytes = kJpegMagic + std::string(sent - 4, 'c');
                                      return sink.write(bytes.data(), bytes.size());
                                    });
    });
  }

  // A chunked body with no announced length that goes on for as long as the
  // client reads, `chunk` bytes at a time after a pause of `pause`. Counts the
  // bytes it sent in `sentBytes`.
  void ServeEndless(const std::string& path, std::size_t chunk, std::chrono::milliseconds pause,
                    std::shared_ptr<std::atomic<std::size_t>> sentBytes = {}) {
    Handle(path, [=](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("image/jpeg", [=](std::size_t offset, httplib::DataSink& sink) {
        std::this_thread::sleep_for(pause);
        std::string bytes(chunk, 'e');
        if (offset == 0) bytes.replace(0, kJpegMagic.size(), kJpegMagic);
        if (!sink.write(bytes.data(), bytes.size())) return false;
        if (sentBytes) *sentBytes += bytes.size();
        return true;
      });
    });
  }

  [[nodiscard]] std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  [[nodiscard]] int port() const { return port_; }

  // The request targets answered so far, as sent.
  [[nodiscard]] std::vector<std::string> Targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
};

}  // namespace raziriz::testing
